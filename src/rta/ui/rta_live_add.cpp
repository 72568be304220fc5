// The live add of the transfer mode: while memory trace n is the selected curve, the live
// transfer curve and that trace are summed (complex, with the live-add delay and polarity) into
// the live-add trace, and their magnitudes into the optimum trace; both are drawn under the
// other stored curves when shown.

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "platform/messages/window_messages.h"
#include "rta/rta_engine.h"
#include "rta/rta_settings.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/live_traces.h"
#include "traces/mem_trace.h"
#include "traces/ui/trace_painters.h"

#include <QCheckBox>

#include <algorithm>

namespace quorvel {

namespace {
constexpr int kLiveAddName = 1296, kOptimumName = 1297;
constexpr int kOptimumSlot = 998;
// Colours of the two curves: those of the live-add and optimum lines in the scheme.
constexpr int kLiveAddColour = 12, kOptimumColour = 13;
// The width items (their tag is the live-add trace's width; the optimum is drawn 2 wider).
constexpr const char* kWidthItems[] = {"tbaddw1", "tbAddW2", "tbAddW4", "tbAddW8"};
constexpr int kOptimumExtraWidth = 2;
// The hint on a live add without a stored trace closes itself after this time.
constexpr int kLiveAddHintCloseMs = 5560;
constexpr int kLiveAddHintHelpContext = 5000;
constexpr int kTextSelectStoredTrace = 3170, kTextShowStoredTrace = 3171;
} // namespace

// The pointer still belongs to this object and is null until connectLiveAdd has run.
const TMemTrace* TRTATraces::LiveAddTrace() const {
    return liveAdd_.get();
}

// Both traces are made before any item is wired, because useGain takes references to them and the
// handlers use them without a null check. Each item is looked up by name and skipped when the
// toolbars don't have it.
void TRTATraces::connectLiveAdd() {
    liveAdd_ = std::make_unique<TLiveAdd>();
    liveAdd_->SetName(LanguageText(kLiveAddName));
    optimum_ = std::make_unique<TMemTrace>(kOptimumSlot);
    optimum_->SetName(LanguageText(kOptimumName));
    TRTAToolbars& tb = rta_.Toolbars();
    if (TTBCustomItem* i = tb.Item("tbShowLiveADD"))
        i->OnClick = [this](TTBCustomItem&) { SetLiveAddShown(!rta_.liveAddShown_); };
    if (TTBCustomItem* i = tb.Item("tbShowOptiTrace"))
        i->OnClick = [this](TTBCustomItem& item) {
            // The check mark is read back from the trace after the switch, so item and trace can't
            // disagree. The redraw is posted, so the click handler returns first.
            optimum_->IsShown() ? optimum_->Hide() : optimum_->Show();
            item.SetChecked(optimum_->IsShown());
            platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        };
    // Builds one click handler per trace. It holds the trace by reference, so the objects behind
    // liveAdd_ and optimum_ must not be replaced while the items can still be clicked.
    const auto useGain = [this](TMemTrace& t) {
        return [this, &t](TTBCustomItem& item) {
            t.SetUseGain(!t.GetUseGain());
            item.SetChecked(t.GetUseGain());
            platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
        };
    };
    if (TTBCustomItem* i = tb.Item("tbUseGAin")) i->OnClick = useGain(*liveAdd_);
    if (TTBCustomItem* i = tb.Item("tbUseGainOpti")) i->OnClick = useGain(*optimum_);
    for (const char* name : kWidthItems)
        if (TTBCustomItem* i = tb.Item(name))
            i->OnClick = [this](TTBCustomItem& item) {
                // The item's tag is the width itself: tag 4 makes the live add 4 wide and the
                // optimum 6.
                liveAdd_->SetLineWidth(item.Tag());
                optimum_->SetLineWidth(item.Tag() + kOptimumExtraWidth);
                checkAddTraceItems();
                platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
            };
    if (TTBCustomItem* menu = tb.Item("tbAddTraces")) {
        // A handler already set on the menu is kept and run first; assigning OnPopup alone would
        // drop it.
        auto previous = menu->OnPopup;
        menu->OnPopup = [this, previous](TTBCustomItem& m, bool fromLink) {
            if (previous) previous(m, fromLink);
            checkAddTraceItems();
            UpdateCommandChecks();
        };
    }
}

// Only the flag changes here. The live-add trace is shown or hidden by DrawLiveAdd, which reads
// the flag, so a change posts a redraw of the background.
void TRTATraces::SetLiveAddShown(bool shown) {
    const bool changed = rta_.liveAddShown_ != shown;
    rta_.liveAddShown_ = shown;
    if (TTBCustomItem* i = rta_.Toolbars().Item("tbShowLiveADD")) i->SetChecked(shown);
    if (changed) platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    // memTraceSelected_ is the result of the last DrawLiveAdd, so the hint goes by the last
    // drawing and can appear on switching off as well. The box below follows once the hint has
    // closed.
    if (!memTraceSelected_) ShowLiveAddHint();
    if (TsetLiveDelay* dialog = rta_.liveDelay_) {
        // The dialog's box follows without reporting back as a click would.
        const QSignalBlocker quiet(dialog->cbShowTrace);
        dialog->cbShowTrace->setChecked(shown);
        dialog->UpdateMenuState();
    }
}

// The hint names what the live add lacks: a stored trace, a shown one, or one selected.
int TRTATraces::liveAddMissingText() const {
    // State 0 is an empty trace and 1 a shown one; another value counts as stored but hidden. With
    // one hidden trace and seven empty ones, stored is true and shown false, so the text asks to
    // show it.
    bool stored = false;
    bool shown = false;
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        if (const TMemTrace* t = MemTrace(n)) {
            stored = stored || t->GetState() != 0;
            shown = shown || t->GetState() == 1;
        }
    if (!stored) return 1379;
    return shown ? kTextSelectStoredTrace : kTextShowStoredTrace;
}

void TRTATraces::ShowLiveAddHint() {
    TMBSilent box(&rta_);
    box.setObjectName(QStringLiteral("LiveAddHint"));
    SetHelpContext(&box, kLiveAddHintHelpContext);
    box.Setup(QString::fromStdString(LanguageText(1381)),
              QString::fromStdString(LanguageText(liveAddMissingText())),
              QString::fromStdString(LanguageText(830)));
    box.SetCloseDelay(kLiveAddHintCloseMs);
    box.exec();
}

// The marks are taken from the flag and the two traces, not from the items' earlier marks. The
// width items follow the live add's width alone; a width that matches no tag leaves all of them
// unchecked.
void TRTATraces::checkAddTraceItems() {
    TRTAToolbars& tb = rta_.Toolbars();
    const auto check = [&tb](const char* name, bool on) {
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(on);
    };
    check("tbShowLiveADD", rta_.liveAddShown_);
    check("tbShowOptiTrace", optimum_->IsShown());
    check("tbUseGAin", liveAdd_->GetUseGain());
    check("tbUseGainOpti", optimum_->GetUseGain());
    for (const char* name : kWidthItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == liveAdd_->GetLineWidth());
}

// The optimum gets its own stored width here, not the live add's plus 2. Inversion and delay are
// only starting values, since DrawLiveAdd sets both again from the window before each calculation.
void TRTATraces::ApplyAddTraceSettings(const RTASettings& s) {
    liveAdd_->SetInverted(s.InvertLiveAdd);
    liveAdd_->SetShowDelay(s.UseDelayForLiveAdd);
    liveAdd_->SetUseGain(s.LiveAddTraceGain);
    liveAdd_->SetLineWidth(s.LiveAddWidth);
    optimum_->SetUseGain(s.PerfectTraceGain);
    optimum_->SetLineWidth(s.OptiTraceWidth);
    s.ShowOptiTrace ? optimum_->Show() : optimum_->Hide();
    checkAddTraceItems();
}

// Writes back gain, width and visibility. InvertLiveAdd and UseDelayForLiveAdd, which
// ApplyAddTraceSettings reads, are not touched here.
void TRTATraces::KeepAddTraceSettings(RTASettings& s) const {
    s.LiveAddTraceGain = liveAdd_->GetUseGain();
    s.LiveAddWidth = liveAdd_->GetLineWidth();
    s.ShowOptiTrace = optimum_->IsShown();
    s.PerfectTraceGain = optimum_->GetUseGain();
    s.OptiTraceWidth = optimum_->GetLineWidth();
}

// Calculates the sum anew on each drawing and leaves in memTraceSelected_ whether that was
// possible. The calculation also runs while the live add is hidden, because the optimum can be
// shown without it.
void TRTATraces::DrawLiveAdd(QPainter& painter) {
    if (!liveAdd_ || !rta_.engine_) return;
    try {
        const std::int32_t selected = ProgramCursor().SelectedTrace;
        // Selection codes of the memory traces are consecutive: kSelectQuickFirst gives n = 1 and
        // kSelectQuickFirst + 2 gives n = 3. A code outside the set means another curve is
        // selected.
        const int n = selected - kSelectQuickFirst + 1;
        if (n < 1 || n > kMemTracesPerSet) {
            memTraceSelected_ = false;
            return;
        }
        const TMemTrace* memory = MemTrace(n);
        const auto points = rta_.TransferPoints();
        // first(kLiveLines) below needs at least that many points. The negated comparison also
        // turns away a first frequency that is not a number.
        if (!memory || memory->GetState() != 1 || points.size() < kLiveLines ||
            !(points[0].freq > 0.0)) {
            memTraceSelected_ = false;
            return;
        }
        liveAdd_->SetInverted(rta_.LiveAddInverted());
        liveAdd_->SetShowDelay(rta_.LiveAddUsesDelay());
        // At least 1, so the division below can't be by zero. A delay of 480 samples at 48000 Hz
        // becomes 480 * 1000 / 48000 = 10 ms.
        const std::int32_t fs = std::max(1, rta_.engine_->SampleRate());
        const double delayMs =
            rta_.LiveAddUsesDelay() ? rta_.LiveAddDelaySamples() * 1000.0 / fs : 0.0;
        TMessInfo header = rta_.engine_->Data().MessInfo();
        // These neutral references go into a local header, so the engine's own header keeps its
        // values.
        header.ZeroRef = 1.0;
        header.RefLevel = 1.0;
        header.LevelCorrection = 0.0;
        // Read before Calculate, which is handed the optimum trace, so that the user's choice can
        // be restored afterwards.
        const bool optimumShown = optimum_->IsShown();
        liveAdd_->Calculate(points.first(kLiveLines), memory, header, optimum_.get(), delayMs);
        memTraceSelected_ = true;
        // What is shown is the user's choice, not the calculation's.
        rta_.liveAddShown_ ? liveAdd_->Show() : liveAdd_->Hide();
        optimumShown ? optimum_->Show() : optimum_->Hide();
        const GraphParams g = graphParams();
        TCanvas canvas(painter);
        const double cursor = ProgramCursor().CursorRecord.Frequency;
        // Draws one curve with its own copy of the parameters, so its colour doesn't carry over to
        // the next. The clip is cleared afterwards for the same reason.
        const auto draw = [&](TMemTrace& t, int colour) {
            if (!t.IsShown() || t.GetState() != 1) return;
            GraphParams p = g;
            p.SecondColor = rta_.scheme_.Color(colour);
            t.SetColor(p.SecondColor);
            t.SetDrawParams(p);
            DrawMemTrace(t, canvas, false, 0, cursor, 1, false);
            canvas.ClearClip();
        };
        // The optimum goes first, so the live add lies on top where they meet.
        draw(*optimum_, kOptimumColour);
        draw(*liveAdd_, kLiveAddColour);
    } catch (...) {
        ReportError("DrawLiveAdd");
    }
}

} // namespace quorvel
