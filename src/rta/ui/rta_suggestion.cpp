// The live analyser's delay steps, delay memories and the delay suggestion: a search for the
// delay at which a stored transfer curve adds best to the live one, its result window, and the
// live-delay dialog the result is used with.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "graphics/ui/paint_box32.h"
#include "live/delay_suggestion.h"
#include "live/time_delay_finder.h"
#include "platform/number_format.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace quorvel {

using namespace platform;

namespace {
constexpr double kSearchMs = 25.0;
constexpr double kWideSearchBeforeMs = 15.0;
constexpr double kWideSearchAfterMs = 150.0;
constexpr int kNoSuggestionTraceText = 2820;
} // namespace

// ---- delay steps and memories ----------------------------------------------------------------

void TRTA::ShowNewDelay(std::int32_t d) {
    if (!engine_) return;
    try {
        engine_->ShowNewDelay(d);
        // A change that comes while this one is shown waits for the timer.
        TDelayDis->start();
        pbDel->Invalidate();
        PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
        PostMessage(Handle(), WM_VIEWCMD, kViewClearData, 0);
    } catch (...) {
        ReportError("Failed in Show new Delay, Delay New: " + std::to_string(d));
    }
}

void TRTA::NewCursorPos(std::int32_t oldDelay, std::int32_t newDelay, std::int32_t newLength,
                        std::int32_t oldLength) {
    if (!engine_) return;
    LiveAnalyserData& data = engine_->Data();
    if (!WaitForSingle(data.NeedsData(), 30000).Acquired()) {
        ReportError("TO NewCursorpos");
        return;
    }
    try {
        MoveCursorWithDelay(engine_->Cursor(), oldDelay, newDelay, newLength, oldLength);
        engine_->Settings().ImpulseSize = newLength;
        // The time strips are labelled for the length.
        if (newLength != oldLength) PostMessage(Handle(), WM_VIEWCMD, kViewLayout, 0);
    } catch (...) {
        ReportError("pNewCursorPos");
    }
    data.NeedsData().Release();
}

void TRTA::aCursorToDelayExecute() {
    if (!engine_) return;
    RTACursor& c = engine_->Cursor();
    const std::int32_t b = engine_->Settings().ImpulseSize;
    ShowNewDelay(c.pos - b / 4 + engine_->DelaySamples());
    c.pos = b / 4;
}

void TRTA::UpDown1Click(bool up) {
    if (!engine_) return;
    const auto ms = static_cast<std::int32_t>(std::lround(engine_->SampleRate() / 1000.0));
    ShowNewDelay(engine_->DelaySamples() + (up ? ms : -ms));
}

void TRTA::UpDown2Click(bool up) {
    if (!engine_) return;
    ShowNewDelay(engine_->DelaySamples() + (up ? 1 : -1));
}

void TRTA::mbSTD1Click(int slot) {
    if (!engine_ || slot < 1 || slot > 5 || engine_->SampleRate() <= 0) return;
    GlobalSettings().Reg.Delaytime[static_cast<std::size_t>(slot - 1)] =
        TDelayMemory{engine_->DelaySamples(), engine_->SampleRate(), 0};
    LiveDelayPopup();
}

// ---- the delay suggestion --------------------------------------------------------------------

double TRTA::getLatchFQ() const {
    const double f = ProgramCursor().CursorRecord.Frequency;
    if (!engine_ || !readouts_ || !engine_->Cursor().delta || !(f > 0.0)) return f;
    const double reference = readouts_->DeltaReference();
    if (!(reference > 0.0)) return f;
    switch (GlobalSettings().Anzeige.CUINFMODE) {
    case 1:
        return reference; // the reference is the band's other edge
    case 2:
        return reference * reference / f; // the reference is its centre on the log axis
    default:
        return f;
    }
}

FrequencyRange TRTA::GetDelaySearchBand() const {
    // The band the delta cursor marks, when it is wider than 5 Hz; else the display range.
    const double f = ProgramCursor().CursorRecord.Frequency;
    const double latch = getLatchFQ();
    if (engine_->Cursor().delta && f > 0.0 && std::fabs(latch - f) > 5.0)
        return {std::min(f, latch), std::max(f, latch)};
    const RTASettings& s = engine_->Settings();
    return {std::min(s.FreqLow, s.FreqHigh), std::max(s.FreqLow, s.FreqHigh)};
}

void TRTA::StartDelaySuggestion(const TMemTrace& trace) {
    if (!engine_ || finder_ || engine_->LiveMode() != kModeTransfer) return;
    try {
        const std::int32_t fs = engine_->SampleRate();
        if (fs <= 0) return;
        const bool wide = engine_->Settings().UseWideDelayRange;
        const double from = wide ? -kWideSearchBeforeMs : -kSearchMs;
        const double to = wide ? kWideSearchAfterMs : kSearchMs;
        const FrequencyRange band = GetDelaySearchBand();
        // The live records as the painter shows them, copied under the table's lock.
        std::array<TLiveTransferLine, kLiveLines> lines;
        if (!engine_->CopyLines(lines, 1000)) {
            ReportError("TO Delay suggestion");
            return;
        }
        TransferDisplay display;
        BuildTransferDisplay(lines, engine_->Settings().TransferAveraging, fs, nullptr, display);
        finder_ = std::make_unique<TTimeDelayFinder>();
        finder_->SetParameters(engine_->Data().MessInfo(), display.points, band.low, band.high,
                               kLiveLines - 1, trace, from, to, 1000.0 / fs, Handle());
        finder_->Resume();
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } catch (...) {
        finder_.reset();
        ReportError("Start delay suggestion");
    }
}

void TRTA::StopDelaySuggestion() {
    if (!finder_) return;
    finder_->Terminate();
    finder_->WaitFor(5000);
    finder_.reset();
    // The search's busy cursor goes with it: its result, which would have restored it, is not
    // taken any more.
    QApplication::restoreOverrideCursor();
}

bool TRTA::RequestDelaySuggestion() {
    if (!engine_ || engine_->LiveMode() != kModeTransfer) return false;
    if (finder_) return false;
    const std::int32_t c = ProgramCursor().SelectedTrace;
    const TMemTrace* trace = nullptr;
    if (c >= kSelectQuickFirst && c < kSelectQuickFirst + kMemTracesPerSet)
        trace = traces_->MemTrace(c - kSelectQuickFirst + 1);
    if (!trace || trace->GetState() == 0) {
        // A silent nothing leaves the user waiting for a result that never comes.
        MessageBoxRequest box;
        box.caption = LanguageText(1366);
        box.text = LanguageText(kNoSuggestionTraceText);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
        return false;
    }
    StartDelaySuggestion(*trace);
    return finder_ != nullptr;
}

void TRTA::DelaySuggestionDone() {
    if (!finder_) return;
    QApplication::restoreOverrideCursor();
    const DelaySearchResults results = finder_->GetResults();
    const auto range = finder_->GetSearchRange();
    const bool failed = finder_->Failed();
    finder_->Terminate();
    finder_->WaitFor(5000);
    finder_.reset();
    searchBand_ = {range.lower, range.upper};
    searchDelays_ = {range.startDelay, range.endDelay};
    // Without the suggestion store (it could not be made) there is nowhere to keep the results.
    if (failed || !suggestions_) return;
    ChooseDelaySuggestions(results, *suggestions_);
    EnableLastSuggestion(true);
    if (liveDelay_) liveDelay_->UpdateSuggestionMenu();
    ShowDelaySuggestion();
}

void TRTA::ShowDelaySuggestion() {
    if (!suggestions_ || suggestions_->GetDelayMs(3) == kNoSuggestion) return;
    const bool existed = vorschlag_ != nullptr;
    if (!vorschlag_)
        vorschlag_ = new TDelayVorschlag(this, Handle());
    else
        vorschlag_->hide();
    vorschlag_->Fill(searchBand_.low, searchBand_.high, searchDelays_.low, searchDelays_.high,
                     *suggestions_);
    vorschlag_->show();
    if (existed) reActivateVorschlag();
}

void TRTA::reActivateVorschlag() {
    if (!vorschlag_) return;
    const QScreen* screen =
        vorschlag_->screen() ? vorschlag_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QRect g = vorschlag_->frameGeometry();
        // Off the work area it comes back to its middle.
        if (!area.contains(g))
            vorschlag_->move(area.center() - QPoint(g.width() / 2, g.height() / 2));
    }
    vorschlag_->raise();
    vorschlag_->activateWindow();
}

void TRTA::EnableLastSuggestion(bool enabled) {
    // The item stands under the delay box's menu and in the delay menu of the toolbar.
    if (aLetzterVorschlag) aLetzterVorschlag->SetEnabled(enabled);
    if (TTBCustomItem* item = toolbars_ ? toolbars_->Item("aLetzterVorschlag") : nullptr)
        item->SetEnabled(enabled);
}

void TRTA::aLetzterVorschlagExecute() {
    if (vorschlag_) {
        vorschlag_->show();
        reActivateVorschlag();
    } else {
        ShowDelaySuggestion();
    }
}

// ---- the live-delay dialog -------------------------------------------------------------------

void TRTA::OpenLiveDelayDialog() {
    if (!engine_ || engine_->SampleRate() <= 0) return;
    if (!liveDelay_) {
        liveDelay_ = new TsetLiveDelay(this, Handle(), suggestions_.get(),
                                       [this] { RequestDelaySuggestion(); });
        liveDelay_->SetQuickTraceImages(quickTraceImages);
        liveDelay_->SetState(liveAddDelay_, liveAddInverted_, engine_->SampleRate(),
                             liveAddUseDelay_, liveAddShown_);
        liveDelay_->SetActive(liveAddAvailable_);
        liveDelay_->show();
    }
    liveDelay_->raise();
    liveDelay_->activateWindow();
}

void TRTA::SetLiveAddAvailable(bool available) {
    if (available == liveAddAvailable_) return;
    // The level box's menu holds the live-add items: it opens only while they have a stored
    // trace to add; the live-delay dialog's controls follow alike.
    if (RTAFrame) RTAFrame->AllowLevelBoxMenu(available);
    if (liveDelay_) liveDelay_->SetActive(available);
    liveAddAvailable_ = available;
}

void TRTA::ReleaseLiveDelayDialog() {
    if (!liveDelay_) return;
    TsetLiveDelay* dialog = liveDelay_;
    liveDelay_ = nullptr;
    // Hidden at once; freed once the events in hand, which may be the dialog's own, are served.
    dialog->hide();
    dialog->deleteLater();
}

bool TRTA::handleDelayDialogCommand(WParam w, LParam l) {
    switch (w) {
    case kViewSuggestionDone:
        if (vorschlag_) vorschlag_->deleteLater();
        vorschlag_ = nullptr;
        return true;
    case kViewLiveAddDelay:
        if (engine_->SampleRate() > 1) {
            liveAddDelay_ = static_cast<std::int32_t>(l);
            engine_->Settings().LiveAddDelayMs = liveAddDelay_ * 1000.0 / engine_->SampleRate();
            PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
        }
        return true;
    case kViewLiveDelayClosed:
        if (liveDelay_) liveDelay_->deleteLater();
        liveDelay_ = nullptr;
        return true;
    case kViewLiveAddUseDelay:
        liveAddUseDelay_ = l > 0;
        engine_->Settings().UseDelayForLiveAdd = liveAddUseDelay_;
        return true;
    case kViewLiveAddInvert:
        liveAddInverted_ = l > 0;
        return true;
    case kViewLiveAddShow:
        traces_->SetLiveAddShown(l > 0);
        return true;
    default:
        return false;
    }
}

} // namespace quorvel
