// The transfer-function display's repetition of the MLS measurement, the snapshot of its set-up
// into a measurement macro, the trace analyser, the quick-trace buttons' rename and clear, and
// the two toolbar arrangements.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "graphics/ui/canvas.h"
#include "platform/number_format.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "traces/trace_slots.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_menu_items.h"

#include <QCursor>
#include <QPainter>

#include <cmath>

namespace quorvel {

namespace {

using fft_display_shared::slotOfTarget;

// The rename image of the program's image list.
constexpr int kRenameImage = 110;

// Slot numbers of the cursor targets 1..5 and 11..13 (0: not a slot).
// The analyser over a slot's curve between `lower` and `upper` Hz; the result goes into the slot.
void analyseSlot(Ttrace& trace, const TATSettings& settings, double lower, double upper) {
    trace.SetAnalyzer(lower, upper);
    std::vector<TTracePoint> points;
    {
        // The guard covers just the copying. The bands are a view into the trace and the grid is
        // held by reference, so both have to be copied into `points` before the lock is released;
        // the analysis then runs on the copy without holding up other users of the trace.
        platform::CriticalSectionGuard guard(trace.Lock());
        const std::span<const TTransferPoint> bands = trace.GetBands();
        if (!bands.empty()) {
            // Bands take precedence over the grid. A band with a count of 0 is entered at 0.0 dB
            // and not skipped, so the point list keeps one entry per band with its frequency and
            // phase.
            for (const TTransferPoint& b : bands)
                points.push_back({b.freq, b.count > 0 ? b.magDb : 0.0, b.phase});
        } else {
            const SlotGrid& grid = trace.GetGridData();
            points.assign(grid.begin(), grid.end());
        }
    }
    TMessInfo header = trace.GetInfo();
    // This changes a local copy of the header: the analysis gets a plain list of points in either
    // case, so it is told the data is smoothed, while the trace keeps its own type.
    header.DataType = kDataSmoothed;
    std::string text;
    double low = 0.0, high = 0.0, peak = 0.0;
    // Mind the argument order. The results come back as low, high, peak and the limits go in as
    // upper, lower, whereas TakeAnalyzerResult expects low, peak, high. All of them are doubles,
    // so a mix-up would compile without complaint.
    TraceAnalyze(settings, {points, {}}, header, text, low, high, peak, upper, lower);
    trace.TakeAnalyzerResult(text, low, peak, high);
    trace.DisarmAnalyzer();
}

} // namespace

// One set of links for the whole program, created at the first call and handed out by reference so
// that it can be filled in from elsewhere. A link may be unset, so test it before calling it, as
// the methods below do.
TransferLinks& TransferWindowLinks() {
    static TransferLinks links;
    return links;
}

// Finds the curve behind a cursor target: 6 is the manager's main trace, and the other codes go
// through slotOfTarget, where 0 means no slot. The result is null without a manager and for an
// empty or hidden curve, so a caller that gets a pointer has a visible curve to work on.
Ttrace* TFFTDISPLAY::traceManagerTrace(std::int32_t target) {
    TTraceMan* manager = TraceMan();
    if (!manager) return nullptr;
    if (target == 6) {
        TMAINTRACE* main = manager->MainTrace();
        return main && main->Status() != kSlotEmpty && main->IsShown() ? main : nullptr;
    }
    const int slot = slotOfTarget(target);
    if (slot == 0) return nullptr;
    Ttrace* t = manager->Slot(slot);
    return t && t->Status() != kSlotEmpty && t->IsShown() ? t : nullptr;
}

// ---- toolbars ----------------------------------------------------------------------------------

void TFFTDISPLAY::buildToolBars2() {
    // Common set-up for the toolbars made here. LiveToolBar is used further down without a test,
    // so it has to be built before this method runs.
    const auto bar = [this](const char* name, int caption) {
        auto* b = new TTBToolbar(this);
        b->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
        b->setObjectName(QString::fromLatin1(name));
        b->setWindowTitle(QString::fromStdString(LanguageText(caption)));
        b->SetChevronHint(LanguageText(950));
        b->SetCurrentDock(FFTDockTop);
        b->SetDockRow(1); // a row of their own below the menus and the quick traces
        return b;
    };
    // Repetition and snapshot: on a toolbar of their own in the laboratory style and in the live
    // toolbar's file menu otherwise; the repeat item is shared by both through UpdateRepeatItem.
    TBToolbar3 = bar("TBToolbar3", 2325);
    Arepeat = AddClickItem(TBToolbar3->Items(), LanguageText(649), [this] { ArepeatExecute(); });
    Arepeat->SetName("Arepeat");
    Arepeat->SetHint(LanguageText(649));
    Arepeat->SetEnabled(false);
    LabSnap = AddClickItem(TBToolbar3->Items(), LanguageText(314), [this] { LabSnapClick(); });
    LabSnap->SetName("LabSnap");
    LabSnap->SetHint(LanguageText(314));
    SnapTo = new TTBPopupMenu(this);
    auto* liveRepeat = LiveToolBar->Items().AddNew<TTBSubmenuItem>();
    liveRepeat->SetCaption(LanguageText(649));
    liveRepeat->SetLinkSubitems(&TBToolbar3->Items());

    // The presets of the laboratory style.
    TBToolbar4 = bar("TBToolbar4", 2326);
    TBToolbar5 = bar("TBToolbar5", 2327);
    const std::array<TTBCustomItem*, 4> presets =
        addPresetMenus(TBToolbar4->Items(), TBToolbar5->Items());
    // The positions in the array are an agreement with addPresetMenus: a changed order there would
    // put the wrong menu behind these names, and SetToolbarMode would then show and hide the wrong
    // ones.
    Labyrange = presets[0];
    LabSpace = presets[1];
    slowDB = presets[2];
    Laboverlaygain = presets[3];

    labCalOver = bar("labCalOver", 2328);
    overlayToggles_.push_back(AddClickItem(labCalOver->Items(), LanguageText(2031) + " (O)",
                                           [this] { LiveOverlayExecute(); }));
    AddClickItem(labCalOver->Items(), LanguageText(179), [this] { LoadOverExecute(); });

    // The cursor tools, in both styles.
    LabPeaks = bar("LabPeaks", 2329);
    TTBCustomItem& peaks = LabPeaks->Items();
    AddClickItem(peaks, LanguageText(632), [this] {
        SetOnPeakExecute();
    })->SetHint(LanguageText(126) + " (P)");
    TraceAnalyzerTool1 = AddClickItem(peaks, LanguageText(819), [this] { TraceAnalyserExecute(); });
    TraceAnalyzerTool1->SetName("TraceAnalyzerTool1");
    TraceAnalyzerTool1->SetHint(LanguageText(819) + " (A)");
    tbHideRangeCursors = AddClickItem(peaks, LanguageText(905), [this] { HideRangeCursors(); });
    tbHideRangeCursors->SetEnabled(false);
    aXCurve = AddClickItem(peaks, LanguageText(1254), [this] {
        if (TTargetTrace* target = TargetTrace()) {
            target->SetVisible(!target->GetVisible());
            UpdateXCurveOffset();
        }
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    aXCurve->SetName("aXCurve");
    AddClickItem(peaks, LanguageText(1256), [this] {
        ShowXCurveSet(this);
    })->SetHint(LanguageText(1256) + " (Shift+X)");
    // The plot's popup offers the analyser too.
    if (pop1) {
        // These entries are added to a popup that buildMagicBar creates. If this method ran first,
        // `pop1` would still be null and the popup would go without them.
        TTBCustomItem& p = pop1->Items();
        p.AddNew<TTBSeparatorItem>();
        AddClickItem(p, LanguageText(819), [this] { TraceAnalyserExecute(); });
        TTBCustomItem* hide = AddClickItem(p, LanguageText(905), [this] { HideRangeCursors(); });
        // The popup already has a handler that refreshes the cursor targets and the cross-check
        // items. It is copied before being replaced and is called first, otherwise those items
        // would go stale. The added step takes over the toolbar item's enabled state at each
        // opening, so other code has to switch just the toolbar item.
        const auto previous = pop1->OnPopup;
        pop1->OnPopup = [this, previous, hide](TTBPopupMenu& menu) {
            if (previous) previous(menu);
            hide->SetEnabled(tbHideRangeCursors->Enabled());
        };
    }
    arrangeToolbars();
}

void TFFTDISPLAY::SetToolbarMode(std::int32_t mode) {
    // Any value other than 1 selects the live style, so 2 or -1 ends up as 0.
    toolbarMode_ = mode == 1 ? 1 : 0;
    const bool lab = toolbarMode_ == 1;
    LiveToolBar->SetVisible(!lab);
    LabSetting->SetVisible(lab);
    // The null tests let the mode be set before buildToolBars2 has made these bars. The loop also
    // shows the overlay's bar in laboratory style, so the option test that hides it again must
    // stay after the loop.
    for (TTBToolbar* b : {labCalOver, TBToolbar3, TBToolbar4, TBToolbar5})
        if (b) b->SetVisible(lab);
    // The overlay's bar only while overlays are offered.
    if (labCalOver && !GlobalSettings().Option.ShowOverlay) labCalOver->SetVisible(false);
    for (TTBCustomItem* sub : {LabSpace, Labyrange, slowDB})
        if (sub) sub->SetVisible(lab);
    showOverlayGainItems();
    if (LabPeaks) {
        LabPeaks->SetVisible(true);
        LabPeaks->Items().SetOptions(lab ? 0u : (tboImageAboveCaption | tboSameWidth));
    }
    if (TBMagic) TBMagic->SetVisible(true);
}

// ---- quick-trace buttons -----------------------------------------------------------------------

void TFFTDISPLAY::addQuickTraceActions(TTBCustomItem& button, int n) {
    // `n` counts from 1 and the arrays from 0: button 3 uses index 2. An `n` of 0 would wrap round
    // to a huge index, so callers must pass 1 to 8, as buildMagicBar does.
    const std::size_t i = static_cast<std::size_t>(n - 1);
    tbRenameQT[i] = AddClickItem(button, LanguageText(1035), [this, n] {
        if (const auto& rename = TransferWindowLinks().renameQuickTrace) rename(n);
        // The new name in the button's hint and the legend at once.
        QuickTraceHints();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    tbRenameQT[i]->SetImageIndex(kRenameImage);
    clearQT[i] = AddClickItem(button, LanguageText(701), [this, n] {
        if (const auto& clear = TransferWindowLinks().clearQuickTrace) clear(n);
        QuickTraceHints();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    // Both act on trace n and only when it holds a curve.
    const auto previous = button.OnPopup;
    // buildMagicBar sets the handler that enables the save item before it calls this method, and
    // that handler is kept and run first. Setting it afterwards would drop the two lines below.
    // State 0 is an empty trace, so a hidden one can still be renamed or cleared.
    button.OnPopup = [this, previous, i](TTBCustomItem& sender, bool fromLink) {
        if (previous) previous(sender, fromLink);
        const TMemTrace* t = QuickTrace(static_cast<int>(i) + 1);
        const bool full = t && t->GetState() != 0;
        tbRenameQT[i]->SetEnabled(full && TransferWindowLinks().renameQuickTrace != nullptr);
        clearQT[i]->SetEnabled(full && TransferWindowLinks().clearQuickTrace != nullptr);
    };
}

// ---- repetition and snapshot -------------------------------------------------------------------

void TFFTDISPLAY::ArepeatExecute() {
    const TransferLinks& links = TransferWindowLinks();
    if (!links.mlsPresent || !links.mlsPresent()) return;
    const std::string name = links.macroName ? links.macroName() : std::string();
    // Whether to stop or start is decided by the measurement's own state, not by the item's check
    // mark, which may lag behind. The hints set here are the same as in UpdateRepeatItem, so a
    // later refresh does not change them.
    if (links.mlsRepeating && links.mlsRepeating()) {
        if (links.stopRepeat) links.stopRepeat();
        Arepeat->SetHint(LanguageText(512) + name);
        Arepeat->SetChecked(false);
        return;
    }
    if (links.startRepeat && links.startRepeat()) {
        Arepeat->SetHint(LanguageText(184));
        // The repetition's status lines go to the MLS status window when the user wants it.
        if (GlobalSettings().Reg.StatusAn && links.showMlsStatus) links.showMlsStatus();
        Arepeat->SetChecked(true);
    }
}

// Puts the repeat item into one of three states: running (enabled and checked), ready because a
// macro above 0 is active (enabled, unchecked), or unavailable. The snapshot item is judged
// separately and stays grey for a curve that came from a file.
void TFFTDISPLAY::UpdateRepeatItem() {
    if (!Arepeat) return;
    const TransferLinks& links = TransferWindowLinks();
    const bool present = links.mlsPresent && links.mlsPresent();
    if (LabSnap) LabSnap->SetEnabled(present && links.snapshotToMacro && !data_.FromFile);
    if (present && links.mlsRepeating && links.mlsRepeating()) {
        Arepeat->SetEnabled(true);
        Arepeat->SetChecked(true);
        Arepeat->SetHint(LanguageText(184));
    } else if (present && links.activeMacro && links.activeMacro() > 0) {
        Arepeat->SetEnabled(true);
        Arepeat->SetChecked(false);
        Arepeat->SetHint(LanguageText(512) + (links.macroName ? links.macroName() : ""));
    } else {
        Arepeat->SetChecked(false);
        Arepeat->SetEnabled(false);
    }
}

void TFFTDISPLAY::LabSnapClick() {
    const TransferLinks& links = TransferWindowLinks();
    if (!links.snapshotToMacro) return;
    controlsUpdating_ = true;
    try {
        TTBCustomItem& root = SnapTo->Items();
        root.Clear();
        // Entries 1 to 10 stand for macro slots 3 to 12, so "snap1" writes slot 3 and "snap10"
        // slot 12. SnapshotTo accepts exactly this range; change both together. An empty slot name
        // falls back to the slot's number so that no entry is blank.
        for (std::int32_t i = 1; i <= 10; ++i) {
            const std::int32_t slot = i + 2;
            const std::string name =
                links.macroSlotName ? links.macroSlotName(slot) : std::to_string(slot);
            TTBCustomItem* item = AddClickItem(root, name.empty() ? std::to_string(slot) : name,
                                               [this, slot] { SnapshotTo(slot); });
            item->SetName("snap" + std::to_string(i));
        }
    } catch (...) {
        ReportError("Set-Snap Caption");
    }
    // Reset after the catch, so a failed name lookup cannot leave the flag set. The menu then
    // opens with the entries added up to that point.
    controlsUpdating_ = false;
    const QPoint at = QCursor::pos();
    SnapTo->Popup(at.x(), at.y());
}

bool TFFTDISPLAY::SnapshotTo(std::int32_t slot) {
    const TransferLinks& links = TransferWindowLinks();
    if (slot < 3 || slot > 12 || !links.snapshotToMacro) return false;
    const TMessInfo& info = data_.FFTMessInfo;
    TransferSnapshot s;
    s.useCal = info.Calibrated != 0;
    s.useMic = info.MicCorrected != 0;
    s.calFile = info.CalFile.Get();
    s.micFile = info.MicFile.Get();
    // A grid curve is the smoothed evaluation; a linear one names its FFT size.
    s.fftSizeId = data_.CurveKind == 1 ? 100 : FFTSizeToId(data_.FFTLength);
    s.roundEdge = info.EdgeWindowApplied != 0;
    // The top bit of the low byte is masked off before the range test: 0x83 gives shape 3, while
    // 0x86 gives 6, which is outside 1 to 5 and is stored as 0.
    const std::int32_t shape = info.WindowShape & 0x7F;
    s.windowShape = shape >= 1 && shape <= 5 ? shape : 0;
    controlsUpdating_ = true;
    const bool written = links.snapshotToMacro(slot, s);
    controlsUpdating_ = false;
    // A written macro may change what the repeat item has to show, so its state and the macro name
    // in its hint are read again.
    if (written) UpdateRepeatItem();
    return written;
}

// ---- trace analyser ----------------------------------------------------------------------------

void TFFTDISPLAY::HideRangeCursors() {
    tbHideRangeCursors->SetEnabled(false);
    // Borders are drawn for frequencies above 0, so -1 takes both lines off the plot at the next
    // redraw.
    rangeBorders_ = {-1.0, -1.0};
    analyzerFlags_ = 0;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::ToggleRangeAnalyser() {
    // Flips bit 0 and leaves the other bits alone. Switching off also clears the text, the borders
    // and the frame's range display; switching on leaves them as they are.
    analyzerFlags_ ^= 1;
    if ((analyzerFlags_ & 1) == 0) {
        rangeAnalyserText_.clear();
        rangeBorders_ = {-1.0, -1.0};
        if (frame_) frame_->SetRangeInfo({});
    }
    RequestRedraw(kFftRedrawCurves);
}

bool TFFTDISPLAY::TraceAnalyserExecute() {
    std::optional<TATSettings> chosen;
    const TATSettings stored = StoredTraceAnalyserSettings();
    if (askAnalyser) {
        chosen = askAnalyser(stored);
    } else {
        TTATSet dialog(stored, this);
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.Settings();
    }
    // Cancelling ends here, before the stored settings, the borders or the flags have been
    // touched.
    if (!chosen) return false;
    StoreTraceAnalyserSettings(*chosen);
    // Runs before the frequency limits are read below, so the analysis uses whatever limits are in
    // force afterwards.
    if (chosen->Bereich == 1) MaxFQExecute();
    tbHideRangeCursors->SetEnabled(true);
    Ttrace* trace = traceManagerTrace(selectedTrace_);
    // With the range analyser off, old borders are blanked and bit 1 is set for the duration of
    // the run. Both low bits are cleared at the end, so flags of 0 go to 2 and back to 0, and a
    // running range analyser (1) is ended as well.
    if ((analyzerFlags_ & 1) == 0) {
        rangeBorders_ = {0.0, 0.0};
        analyzerFlags_ |= 2;
    }
    bool shown = false;
    if (trace) {
        const double start = GlobalSettings().Anzeige.LowFFT;
        const double stop = GlobalSettings().Anzeige.HighFFT;
        analyseSlot(*trace, *chosen, start, stop);
        rangeBorders_ = {trace->GetAnalyzerLow(), trace->GetAnalyzerHigh()};
        peakFrequency_ = trace->GetAnalyzerPeak();
        MessageBoxRequest box;
        box.caption = platform::FormatNumber(chosen->Range, 15, 0) + " dB Points";
        box.text = trace->GetAnalyzerText();
        box.icon = MessageIcon::Information;
        box.systemModal = true;
        ShowMessageBox(box);
        shown = true;
    }
    // The overlay is target 10 and does not belong to the trace manager, hence its own path. With
    // no curve to analyse the method returns false, though the chosen settings have been stored.
    if (!trace && selectedTrace_ == 10 && overlayTrace_->IsShown()) shown = analyseOverlay(*chosen);
    analyzerFlags_ &= ~3;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    return shown;
}

bool TFFTDISPLAY::analyseOverlay(const TATSettings& settings) {
    // On the overlay as it is drawn: smoothed, over this display's frequency range.
    overlayTrace_->SetAnalyzer(settings, GlobalSettings().Anzeige.LowFFT,
                               GlobalSettings().Anzeige.HighFFT);
    // The overlay is analysed as a by-product of drawing it, so it is drawn into a throwaway image
    // and the window's picture stays untouched. The image needs the plot's size because
    // drawOverlay takes its axes from it; without a back bitmap a blank one of that size serves.
    QImage scratch =
        backBitmap_.isNull() ? QImage(pbFFT->size(), QImage::Format_RGB32) : backBitmap_.copy();
    {
        QPainter painter(&scratch);
        TCanvas canvas(painter);
        drawOverlay(canvas, scratch, {});
    }
    // Drawing disarms the analyser when it has taken the curve, so one that is still armed means
    // there is no result. Leaving here keeps the borders and the cursor from being set from empty
    // values.
    if (overlayTrace_->AnalyzerArmed()) {
        // A curve the analyser does not take (a linear spectrum) is left as it was.
        overlayTrace_->SetAnalyzerResults({}, 0.0, 0.0, 0.0);
        return false;
    }
    rangeBorders_ = {overlayTrace_->GetAnalyzerLow(), overlayTrace_->GetAnalyzerHigh()};
    // The cursor goes to the overlay's peak.
    if (overlayTrace_->GetAnalyzerPeak() > 0.0) {
        cursorFreq_ = overlayTrace_->GetAnalyzerPeak();
        cursorActive_ = true;
    }
    MessageBoxRequest box;
    box.caption = platform::FormatNumber(settings.Range, 15, 0) + " dB Points";
    box.text = overlayTrace_->GetAnalyzerText();
    box.icon = MessageIcon::Information;
    box.systemModal = true;
    ShowMessageBox(box);
    return true;
}

} // namespace quorvel
