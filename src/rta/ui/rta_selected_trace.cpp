// The live analyser's selected trace (the curve that cursor and gain commands act on) with the
// target items of its menu, the live curve shown or hidden, and the five markers.

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "graphics/info_header.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/paint_box32.h"
#include "live/live_analyser_data.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/markers.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/trace_slots.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_painters.h"

#include <QPainter>

namespace quorvel {

using namespace platform;

namespace {

// The overlay's scheme colour and its name in the side frame.
constexpr int kSelectedOverlayColour = 6;
constexpr int kTextSelectedOverlay = 178;

// The target items of the selected-trace menu and their codes.
struct TargetItem {
    // Lookup key handed to the toolbars. The loops over the table skip a name for which they hold
    // no item.
    const char* name;
    // Selection code in the numbering that ProgramCursor().SelectedTrace uses, so an item can be
    // compared with the selection directly.
    std::int32_t code;
};
// The order matters: when the walk ends at a sum that is not there, updateMenus takes the first
// visible entry of this table, so earlier entries win.
constexpr TargetItem kTargets[] = {
    {"Main1", 0},  {"TM11", 1},    {"TM21", 2},      {"TM31", 3},   {"TM41", 4},   {"TM51", 5},
    {"MainT1", 6}, {"Memory1", 9}, {"Overlay2", 10}, {"mbTM6", 11}, {"mbTM7", 12}, {"mbTM8", 13},
    {"QT1", 20},   {"QT2", 21},    {"QT3", 22},      {"QT4", 23},   {"QT5", 24},   {"QT6", 25},
    {"QT7", 26},   {"QT8", 27},    {"QTSum", 28},    {"cPEQ", 29}};

// The walk of a selection whose curve is not there: trace-manager traces 1..5 -> 11..13 -> its
// main trace -> the memory trace -> the overlay -> memory traces 1..8 -> the EQ curve -> the sum.
std::int32_t chainNext(std::int32_t c) {
    // Codes 1 to 4 simply count up. The jumps follow below: 5 goes to 11, 13 goes back to 6, and 6
    // goes on to 9 and 10 before the memory traces begin at 20.
    if (c >= 1 && c <= 4) return c + 1;
    switch (c) {
    case 5:
        return 11;
    case 11:
        return 12;
    case 12:
        return 13;
    case 13:
        return 6;
    case 6:
    case 7:
    case 8:
        return 9;
    case 9:
        return 10;
    case 10:
        return 20;
    case 27:
        return 29;
    case 29:
        return 28;
    default:
        // Code 23 leads to 24, while 27 has its own case above so that the EQ curve comes before
        // the sum. Codes outside the walk, 0 included, go straight to 28, and 28 leads to itself,
        // which is why the caller has to stop there.
        return c >= 20 && c < 27 ? c + 1 : 28;
    }
}

constexpr std::int32_t kSelectTraceManagerMain = 6;

// The trace manager's slot behind a target code (1..5 and 11..13), 0 for any other code.
int TraceManagerSlotOf(std::int32_t code) {
    // These codes are the slot numbers themselves.
    if (code >= 1 && code <= 5) return code;
    // Codes 11 to 13 stand for slots 6 to 8, so 12 gives slot 7. The selection code 6 is the
    // manager's main trace and not a slot, hence the shift by five.
    if (code >= 11 && code <= 13) return code - 5;
    return 0;
}

} // namespace

// ---- the selected trace ---------------------------------------------------------------------

void TRTATraces::SelectDefaultTrace() {
    // A reference into the shared program cursor: the assignments below change the selection
    // itself. The menus are not refreshed here.
    std::int32_t& selected = ProgramCursor().SelectedTrace;
    // An existing selection is kept, even if its curve has gone; moving it on is the task of
    // updateMenus.
    if (selected != kSelectNone) return;
    const TMemTrace* memory = rta_.ModeMemTrace();
    // The live curve needs measured data here (DataType of at least 1), whereas updateMenus
    // accepts it as soon as it is not hidden. After it come the mode's memory trace, the memory
    // traces by number, the EQ curve and the sum.
    if (!mainHidden_ && rta_.engine_ && rta_.engine_->Data().MessInfo().DataType >= 1)
        selected = kSelectMain;
    else if (memory && memory->GetState() == 1)
        selected = kSelectMemory;
    else {
        // The loop condition ends the search at the first usable trace: if numbers 1 and 2 are
        // empty and 3 is in state 1, the code becomes kSelectQuickFirst + 2.
        for (int n = 1; n <= kMemTracesPerSet && selected == kSelectNone; ++n)
            if (const TMemTrace* t = MemTrace(n); t && t->GetState() == 1)
                selected = kSelectQuickFirst + n - 1;
        if (selected == kSelectNone && PEQTrace() && PEQTrace()->GetState() == 1)
            selected = kSelectEQ;
        else if (selected == kSelectNone && SumTrace() && SumTrace()->GetState() == 1)
            selected = kSelectSum;
    }
}

// Gives null for the live curve, the overlay, the trace manager's codes and also the EQ curve, and
// the lookups may give null themselves, so callers must test the result.
TMemTrace* TRTATraces::SelectedMemTrace() const {
    const std::int32_t c = ProgramCursor().SelectedTrace;
    if (c == kSelectMemory) return rta_.ModeMemTrace();
    if (c >= kSelectQuickFirst && c < kSelectSum) return MemTrace(c - kSelectQuickFirst + 1);
    if (c == kSelectSum) return SumTrace();
    return nullptr;
}

// Steps on from the present code. The new code may name a curve that is not there; updateMenus
// then moves it further before the redraw is posted.
void TRTATraces::SelectNextTrace() {
    const std::int32_t mode = rta_.Engine().LiveMode();
    if (mode != kModeFFT && mode != kModeTransfer && mode != kModeImpedance && mode != kModeMixed)
        return;
    ProgramCursor().SelectedTrace = NextTraceCode(ProgramCursor().SelectedTrace);
    updateMenus();
    PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
}

// The code is stored unchecked and corrected by updateMenus. Code 29 outside the transfer mode,
// for example, moves on to the sum, and without a sum to the first visible target. With no engine,
// the code stays as given.
void TRTATraces::SelectTrace(std::int32_t code) {
    ProgramCursor().SelectedTrace = code;
    updateMenus();
    PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
}

// Brings the target items in line with the curves that exist, then settles the selection on one of
// them and hands it to applySelection. Call it after anything that adds, removes, hides or shows a
// curve. An exception is reported and goes no further, so the items may then be only partly
// updated.
void TRTATraces::updateMenus() {
    // The live mode is read below, and applySelection uses the engine without a test of its own.
    if (!rta_.engine_) return;
    try {
        TRTAToolbars& tb = rta_.Toolbars();
        const TMemTrace* memory = rta_.ModeMemTrace();
        const std::int32_t mode = rta_.engine_->LiveMode();
        // Which curves are there to be selected: the stored curves of this window, the trace
        // manager's shown slots and main trace, and the shown overlay.
        const auto traceOf = [&](std::int32_t code) -> const TMemTrace* {
            // Null for codes that do not stand for a stored curve of this window; the visibility
            // test treats that as not there.
            if (code == kSelectMemory) return memory;
            if (code >= kSelectQuickFirst && code < kSelectQuickFirst + kMemTracesPerSet)
                return MemTrace(code - kSelectQuickFirst + 1);
            if (code == kSelectSum) return SumTrace();
            if (code == kSelectEQ) return PEQTrace();
            return nullptr;
        };
        TTraceMan* manager = TraceMan();
        // Decides both whether a menu item is shown and whether the selection may stay on a code,
        // so the two cannot disagree within one update.
        const auto visible = [&](std::int32_t code) {
            if (code == kSelectMain) return !mainHidden_;
            if (code == kSelectOverlay)
                return GlobalSettings().Anzeige.OverlayAn && Overlay().OverlayInfo.DataType > 0;
            if (code == kSelectTraceManagerMain)
                return manager && manager->MainTrace() && manager->MainTrace()->IsShown();
            // The manager's main trace was answered before this, so just the numbered slots are
            // left. A missing manager or an empty slot counts as not visible.
            if (const int slot = TraceManagerSlotOf(code); slot > 0)
                return manager && manager->Slot(slot) && manager->Slot(slot)->IsShown();
            const TMemTrace* t = traceOf(code);
            // A stored curve counts when it exists and its state is 1. The EQ curve must in
            // addition meet the transfer mode, so leaving that mode moves the selection off it.
            if (!t || t->GetState() != 1) return false;
            return code != kSelectEQ || mode == kModeTransfer;
        };
        for (const TargetItem& t : kTargets)
            if (TTBCustomItem* item = tb.Item(t.name)) {
                item->SetVisible(visible(t.code));
                // Memory traces carry their own names, which may have changed since the last
                // update. An empty place keeps its old caption, which does not show because the
                // item has just been hidden.
                if (t.code >= kSelectQuickFirst && t.code < kSelectSum)
                    if (const TMemTrace* m = traceOf(t.code))
                        item->SetCaption(CutLongCaption(m->GetDisplayName(false)));
            }
        // Worked on as a copy; the shared selection changes when applySelection stores the result.
        std::int32_t c = ProgramCursor().SelectedTrace;
        // The loop below leaves code 0 alone, and chainNext would send it straight to the sum, so
        // a hidden live curve enters the walk at its first code by hand.
        if (c == kSelectMain && mainHidden_) c = 1;
        // With code 9 gone, the overlay off and memory trace 1 empty, the walk runs 9, 10, 20 and
        // stops at 21 if that trace is there. It ends at the sum, and the guard of 40 is well
        // above the longest walk of 20 steps.
        for (int guard = 0; guard < 40 && c > 0 && c != kSelectSum && !visible(c); ++guard)
            c = chainNext(c);
        // The walk covers just the codes after its start. When it ends at a missing sum, the whole
        // table is searched, which also finds curves before the start, the live curve among them.
        // With nothing visible, the selection becomes none.
        if (c == kSelectSum && !visible(c)) {
            c = kSelectNone;
            for (const TargetItem& t : kTargets)
                if (t.code != kSelectSum && visible(t.code)) {
                    c = t.code;
                    break;
                }
        }
        applySelection(c);
    } catch (...) {
        ReportError("New Cursormode update");
    }
}

// Shows a settled selection in the menu, the side frame and the header, and then stores it. It
// does not check that the curve is there; updateMenus has done so.
void TRTATraces::applySelection(std::int32_t c) {
    TRTAToolbars& tb = rta_.Toolbars();
    // Setting and clearing in one pass keeps the items exclusive: the one with this code is
    // checked and the others are cleared. With no selection, none stays checked.
    for (const TargetItem& t : kTargets)
        if (TTBCustomItem* item = tb.Item(t.name)) item->SetChecked(t.code == c);
    TRTAFrame* frame = rta_.RTAFrame;
    // Stays null for the live curve, the overlay and the trace manager's codes; the branches below
    // tell these apart by the code.
    const TMemTrace* trace = nullptr;
    if (c == kSelectMemory) trace = rta_.ModeMemTrace();
    if (c >= kSelectQuickFirst && c < kSelectSum) trace = MemTrace(c - kSelectQuickFirst + 1);
    if (c == kSelectSum) trace = SumTrace();
    if (c == kSelectEQ) trace = PEQTrace();
    if (frame) {
        if (trace) {
            // The colour is packed with red in the low byte: 0xFF8000 gives red 0, green 128 and
            // blue 255. QColor takes the parts separately, in the order red, green, blue.
            const QColor colour(trace->GetColor() & 0xFF, (trace->GetColor() >> 8) & 0xFF,
                                (trace->GetColor() >> 16) & 0xFF);
            const std::string name =
                c == kSelectMemory ? LanguageText(477) : trace->GetDisplayName(false);
            frame->SetTraceName(colour, QString::fromStdString(name));
            // The frame takes whole numbers, and lround rounds halves away from zero: a gain of
            // -2.5 is shown as -3.
            frame->ShowOffset(static_cast<std::int32_t>(std::lround(trace->GetGain())));
        } else if (c == kSelectOverlay) {
            // The overlay: its gain is the offset, named and coloured as it is drawn.
            frame->SetTraceName(rta_.SchemeColour(kSelectedOverlayColour),
                                QString::fromStdString(LanguageText(kTextSelectedOverlay)));
            frame->ShowOffset(
                static_cast<std::int32_t>(std::lround(GlobalSettings().Reg.OverlayGain)));
        } else if (c >= 0) {
            // The trace manager's codes end up here together with the live curve, so they show its
            // name and the level offset of the live mode. A negative code leaves the frame as it
            // was.
            frame->SetTraceName(rta_.SchemeColour(2), QString::fromStdString(LanguageText(476)));
            frame->ShowOffset(rta_.engine_->LevelOffsetFor(rta_.engine_->LiveMode()));
        }
    }
    // The header's centre line names the cursor source, its marker box in the curve's colour,
    // in the modes whose cursor follows the selected curve.
    const std::int32_t mode = rta_.engine_->LiveMode();
    // Independent of the side frame, which may be missing. In the other modes the header's centre
    // text is left alone here.
    if (rta_.header_ && (mode == kModeFFT || mode == kModeTransfer || mode == kModeImpedance ||
                         mode == kModeMixed)) {
        const bool overlay = c == kSelectOverlay;
        // The stored curve's own colour goes first, then the overlay's scheme colour, and the live
        // curve's colour for the rest, no selection included. The name below is chosen in the same
        // order, so box and text belong together.
        const std::int32_t colour =
            trace     ? trace->GetColor()
            : overlay ? static_cast<std::int32_t>(rta_.scheme_.Color(kSelectedOverlayColour))
                      : static_cast<std::int32_t>(rta_.scheme_.Color(2));
        const std::string name = c == kSelectMemory ? LanguageText(477)
                                 : trace            ? trace->GetDisplayName(false)
                                 : overlay          ? LanguageText(kTextSelectedOverlay)
                                                    : LanguageText(476);
        rta_.header_->SetMarkerColors(colour, colour, false);
        rta_.header_->SetCentreText(name);
        rta_.pbTopN->Invalidate();
    }
    // The code stored may differ from the one requested, because updateMenus may have moved it on.
    ProgramCursor().SelectedTrace = c;
    UpdateSelectedTraceMenu();
}

// Finds the toolbar button whose picture a target item borrows. Memory trace codes index the
// button array from zero, so 23 gives buttons_[3]. Codes without a button, such as 9 and those of
// the trace manager, give null.
TTBCustomItem* TRTATraces::traceButton(std::int32_t code) const {
    TRTAToolbars& tb = rta_.Toolbars();
    if (code >= kSelectQuickFirst && code < kSelectQuickFirst + kMemTracesPerSet)
        return buttons_[static_cast<std::size_t>(code - kSelectQuickFirst)];
    switch (code) {
    case kSelectMain:
        return tb.Item("LiveModus");
    case kSelectOverlay:
        return tb.Item("LiveOver");
    case kSelectSum:
        return tb.Item("tbiSumme");
    case kSelectEQ:
        return tb.Item("smPEQ");
    default:
        return nullptr;
    }
}

void TRTATraces::takeButtonImage(TTBCustomItem& item, std::int32_t code) const {
    const TTBCustomItem* button = traceButton(code);
    const TTBAction* a = button ? button->Action() : nullptr;
    item.SetImages(button ? button->Images() : nullptr);
    // The action's image goes before the button's own index. Without a button, the list is null
    // and the index -1, which clears an image taken earlier.
    item.SetImageIndex(a ? a->ImageIndex() : button ? button->ImageIndex() : -1);
}

void TRTATraces::GiveTraceItemsTheirImages() {
    TRTAToolbars& tb = rta_.Toolbars();
    // Items that are hidden are passed over, so run this after updateMenus has set the visibility;
    // an item that appears later needs another call.
    for (const TargetItem& t : kTargets)
        if (TTBCustomItem* item = tb.Item(t.name); item && item->Visible())
            takeButtonImage(*item, t.code);
}

void TRTATraces::ToggleHideMain() {
    mainHidden_ = !mainHidden_;
    if (TTBCustomItem* item = rta_.Toolbars().Item("ahidemain")) item->SetChecked(mainHidden_);
    // Hiding the selected live curve moves the selection on, and updateMenus settles it on a curve
    // that is there. Showing the live curve again does not bring the selection back to it.
    if (mainHidden_ && ProgramCursor().SelectedTrace == kSelectMain) {
        ProgramCursor().SelectedTrace = NextTraceCode(kSelectMain);
    }
    updateMenus();
    // The graph's label says whether the main curve is hidden.
    platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// ---- markers --------------------------------------------------------------------------------

std::int32_t TRTATraces::MarkerKind() const {
    // Result 0 means no markers (no engine, or a band mode), 1 frequency markers and 2 time
    // markers in the impulse mode. It goes by the running mode, not the live mode that the menus
    // use.
    if (!rta_.engine_) return 0;
    const std::int32_t mode = rta_.engine_->RunningMode();
    if (IsBandModeNumber(mode)) return 0;
    return mode == kModeImpulse ? 2 : 1;
}

namespace {
// The first marker's item stands for all five. If it is missing, the markers count as disabled.
bool markersEnabled(TRTAToolbars& tb) {
    TTBCustomItem* m = tb.Item("Marker1");
    return m && m->Enabled();
}
} // namespace

// Switches marker n (1 to 5) on or off. An empty marker is first set at the cursor, and
// SetMarkerAtCursor calls back here once it holds a value, so the mutual call ends after one
// round.
void TRTATraces::ToggleMarker(int n) {
    TProgramTraces* p = ProgramTraces();
    if (!p || n < 1 || n > 5 || !markersEnabled(rta_.Toolbars())) return;
    const std::size_t k = static_cast<std::size_t>(n - 1);
    switch (MarkerKind()) {
    case 1: {
        TFQMarker& m = p->FQMarkers[k];
        if (!m.HasValue()) {
            SetMarkerAtCursor(n);
            return;
        }
        m.SetEnabled(!m.IsActive());
        break;
    }
    case 2: {
        TTimeMarker& m = p->TimeMarkers[k];
        if (!m.HasValue()) {
            SetMarkerAtCursor(n);
            return;
        }
        m.SetShown(!m.IsActive());
        break;
    }
    default:
        return;
    }
    UpdateMarkerItems();
    repaint();
}

void TRTATraces::SetMarkerAtCursor(int n) {
    TProgramTraces* p = ProgramTraces();
    if (!p || n < 1 || n > 5 || !markersEnabled(rta_.Toolbars())) return;
    const std::size_t k = static_cast<std::size_t>(n - 1);
    switch (MarkerKind()) {
    case 1: {
        const double f = ProgramCursor().CursorRecord.Frequency;
        const double lowest = rta_.engine_->Data().MessInfo().LowerFrequencyLimit;
        TFQMarker& m = p->FQMarkers[k];
        // The cursor must be above the measurement's lower frequency limit and above zero.
        // Otherwise the marker keeps what it had, and an empty one stays empty and is not toggled,
        // which also ends the mutual call.
        if (f > lowest && f > 0.0) m.SetValue(f);
        if (m.HasValue()) ToggleMarker(n);
        break;
    }
    case 2: {
        const RTASettings& s = rta_.engine_->Settings();
        const std::int32_t fs = rta_.engine_->SampleRate();
        // The sample rate is the divisor below.
        if (fs <= 0) return;
        TTimeMarker& m = p->TimeMarkers[k];
        // Time zero lies a quarter of the impulse length into the record. With a length of 4096,
        // position 1504, a delay of 48 samples and 48000 Hz, this gives (1504 - 1024 + 48) * 1000
        // / 48000 = 11 ms.
        m.SetValue((rta_.engine_->Cursor().pos - s.ImpulseSize / 4 + s.DelaySamples) * 1000.0 / fs);
        if (m.HasValue()) ToggleMarker(n);
        break;
    }
    default:
        break;
    }
}

void TRTATraces::ClearMarkers() {
    TProgramTraces* p = ProgramTraces();
    if (!p) return;
    // Clears just the kind in use, so the other kind's values survive a change of mode. A mode
    // without markers falls to the frequency markers.
    if (MarkerKind() == 2)
        for (TTimeMarker& m : p->TimeMarkers)
            m.Clear();
    else
        for (TFQMarker& m : p->FQMarkers)
            m.Clear();
    UpdateMarkerItems();
    repaint();
}

void TRTATraces::UpdateMarkerItems() {
    TProgramTraces* p = ProgramTraces();
    TRTAToolbars& tb = rta_.Toolbars();
    const char* names[] = {"Marker1", "Marker2", "Marker3", "Marker4", "marker5"};
    const std::int32_t kind = MarkerKind();
    for (int n = 1; n <= 5; ++n) {
        TTBCustomItem* item = tb.Item(names[n - 1]);
        if (!item) continue;
        std::string label;
        bool shown = false;
        // In a mode without markers, the label stays empty and the item unchecked, so the caption
        // is just the word and the number.
        if (p && kind == 1) {
            label = p->FQMarkers[static_cast<std::size_t>(n - 1)].GetLabel();
            shown = p->FQMarkers[static_cast<std::size_t>(n - 1)].IsActive();
        } else if (p && kind == 2) {
            label = p->TimeMarkers[static_cast<std::size_t>(n - 1)].GetLabel();
            shown = p->TimeMarkers[static_cast<std::size_t>(n - 1)].IsActive();
        }
        item->SetCaption(LanguageText(137) + " " + std::to_string(n) + label);
        item->SetChecked(shown);
        // Hidden while they had no caption; now they have one.
        item->SetVisible(true);
    }
}

void TRTATraces::drawMarkers(QPainter& painter) {
    TProgramTraces* p = ProgramTraces();
    // Time markers are not drawn here. Kind 1 also implies that the engine exists, so it is used
    // below without a test.
    if (!p || MarkerKind() != 1) return;
    const RTASettings& s = rta_.engine_->Settings();
    TCanvas canvas(painter);
    const std::int32_t width = rta_.background_.width();
    const std::int32_t height = rta_.background_.height();
    const std::int32_t fontSize = ZORGUI ? ZORGUI->LabelFontSize() : 8;
    for (const TFQMarker& m : p->FQMarkers)
        DrawFQMarker(m, canvas, rta_.scheme_.Color(11), rta_.scheme_.Color(1), width, 0, height, 0,
                     s.FreqLow, s.FreqHigh, fontSize);
}

} // namespace quorvel
