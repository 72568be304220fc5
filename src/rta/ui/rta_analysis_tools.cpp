// The live analyser's analysis tools on the stored curves: the intersection of the live transfer
// function with the mode's memory trace, and the calibration EQ of the RTA band modes.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "dsp/ui/auto_cross.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"
#include "platform/sync/waitable_object.h"
#include "platform/text.h"
#include "rta/rta_engine.h"
#include "rta/rta_intersection.h"
#include "rta/rta_layout.h"
#include "rta/rta_pointer.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace platform;

namespace {
// Both waits are for the same data mutex. The search at the cursor gives up after 200 ms without a
// word, while the crossover check waits up to 20000 ms and reports an error when that runs out.
constexpr TimeoutMs kIntersectionWait = 200;
constexpr TimeoutMs kCrossoverWait = 20000;
// Said when the calibration EQ has no reference band.
constexpr int kCalEqRefusedText = 1800;
// The hint of the greyed intersection search.
constexpr int kIntersectionNeedsBandsText = 3341;
} // namespace

// Moves the program cursor to the crossing of the live transfer function and the memory trace.
// Each failed condition returns false before the cursor is touched, so true means that the cursor
// has moved and a repaint is requested.
bool TRTATraces::FindIntersectionAtCursor() {
    if (!rta_.engine_ || rta_.engine_->RunningMode() != kModeTransfer) return false;
    const TMemTrace* memory = rta_.TransferMemTrace();
    if (!memory || memory->GetInfo().DataType != kDataBandList) return false;
    // The lock covers just the copy of the lower frequency limit, so the search itself does not
    // hold up whoever else waits for the data.
    Mutex& lock = rta_.engine_->Data().NeedsData();
    // A busy calculation: the search gives up silently.
    if (!WaitForSingle(lock, kIntersectionWait).Acquired()) return false;
    const double lowest = rta_.engine_->Data().MessInfo().LowerFrequencyLimit;
    lock.Release();
    const auto live = rta_.TransferPoints();
    // Point i of the live curve is compared with band point i of the memory trace, so both must
    // use the same line order. The min keeps first() within the span, because asking a span for
    // more elements than it has is undefined.
    const std::optional<int> n = FindIntersection(
        live.first(std::min<std::size_t>(live.size(), kLiveLines - 1)),
        [memory](int i) { return memory->GetBandPoint(i).mag; }, lowest);
    if (!n) return false;
    // The index found counts from the first live point, as the searched part starts there, so it
    // can index the full span.
    ProgramCursor().CursorRecord.Frequency = live[static_cast<std::size_t>(*n)].freq;
    rta_.engine_->Cursor().toPeak = false;
    rta_.PostPaintRequest();
    return true;
}

// Keeps the toolbar item in step with what the search needs. It looks at LiveMode() while the
// search asks for RunningMode(), so an enabled item can still meet a search that returns false.
void TRTATraces::UpdateIntersectionItem() {
    TTBCustomItem* item = rta_.Toolbars().Item("aFindIntersection");
    if (!item) return;
    const bool transfer = rta_.engine_ && rta_.engine_->LiveMode() == kModeTransfer;
    const TMemTrace* memory = rta_.TransferMemTrace();
    const bool bands =
        memory && memory->GetState() != 0 && memory->GetInfo().DataType == kDataBandList;
    item->SetEnabled(transfer && bands);
    // The hint explains the greyed item only where a band list would help, in transfer mode. In
    // the other cases the empty string removes a hint set earlier.
    item->SetHint(transfer && !bands
                      ? LanguageTextOr(kIntersectionNeedsBandsText,
                                       "Needs a band list in the memory trace: latch the live "
                                       "transfer function with F5, or load a band list.")
                      : std::string());
}

// Asks for state 1 exactly, which is stricter than the intersection item, where any state but 0
// will do.
bool TRTATraces::CrossoverWithMemoryAvailable() const {
    if (!rta_.engine_ || rta_.engine_->LiveMode() != kModeTransfer) return false;
    const TMemTrace* memory = rta_.TransferMemTrace();
    return memory && memory->GetState() == 1;
}

bool TRTATraces::CrossoverWithOverlayAvailable() const {
    if (!rta_.engine_ || rta_.engine_->LiveMode() != kModeTransfer) return false;
    return GlobalSettings().Anzeige.OverlayAn && Overlay().OverlayInfo.DataType == kDataSmoothed;
}

// -100.0 stands for "no crossover", so callers can test the sign. The availability check has to
// come first, because crossover() uses the engine and the memory trace without testing for null.
double TRTATraces::CrossoverWithMemory(bool show) {
    if (!CrossoverWithMemoryAvailable()) return -100.0;
    return crossover(false, show);
}

double TRTATraces::CrossoverWithOverlay(bool show) {
    if (!CrossoverWithOverlayAvailable()) return -100.0;
    return crossover(true, show);
}

// The check of the live transfer function against the overlay or the memory trace.
double TRTATraces::crossover(bool overlay, bool show) {
    double f = -100.0;
    // The window does the check while the mutex is held but is shown by exec() only after the
    // release. A modal window opened under the lock would keep the data blocked until the user
    // closed it.
    TAutoCross window(&rta_);
    Mutex& lock = rta_.engine_->Data().NeedsData();
    // Nothing was acquired here, so this path leaves without a release.
    if (!WaitForSingle(lock, kCrossoverWait).Acquired()) {
        ReportError(overlay ? "TO AutoX in RTA Overlay" : "TO AutoX in RTA Memory");
        return -100.0;
    }
    // Whatever throws in here is reported and swallowed, so the release below is still reached. f
    // then keeps -100.0 and the cursor stays where it is.
    try {
        // The live curve: the drawn transfer function, its points without a valid value left
        // out; levels against a reference of 1, like the memory trace latched from it.
        TMessInfo liveHeader = rta_.engine_->Data().MessInfo();
        // liveHeader is a copy, so these two settings describe the curve for the check and do not
        // reach the engine's own header.
        liveHeader.Calibrated = 1;
        liveHeader.Smoothing = 0;
        std::vector<TTracePoint> live;
        const CoherenceThresholds thresholds = rta_.thresholds_;
        for (const TTransferPoint& p : rta_.TransferPoints().first(kLiveLines - 1)) {
            // A refused point keeps its place and frequency and gets -1.0 as its magnitude. A
            // point of 0.8 that fails the thresholds goes in as -1.0 with its phase unchanged, so
            // the following points do not move up.
            const bool valid = p.magDb > 0.0 && BandPointValid(p, thresholds, true);
            live.push_back({p.freq, valid ? p.magDb : -1.0, p.phase});
        }
        // One closing point at the sample rate with magnitude 0 brings the curve to kLiveLines
        // points: at 48000 samples per second it lies at 48000 Hz.
        live.push_back({static_cast<double>(liveHeader.SampleRate), 0.0, 0.0});
        const std::string liveName = LanguageText(229) + ": ";
        if (overlay) {
            const OverlayCurve& o = Overlay();
            f = window
                    .CheckCrossover(live, o.OverlayPoints, LanguageText(178) + ": ", liveName,
                                    o.OverlayInfo, liveHeader)
                    .value_or(-100.0);
        } else {
            // The caller has made sure that the trace exists. GetGridCurve fills a fixed array of
            // kTraceGridPoints that starts out zeroed.
            const TMemTrace& memory = *rta_.TransferMemTrace();
            std::array<TTracePoint, kTraceGridPoints> stored{};
            memory.GetGridCurve(stored);
            f = window
                    .CheckCrossover(live, stored, LanguageText(477) + ": ", liveName,
                                    memory.GetInfo(), liveHeader)
                    .value_or(-100.0);
        }
    } catch (...) {
        ReportError(overlay ? "AutoX in RTA Overlay" : "AutoX in RTA Memory");
    }
    lock.Release();
    if (f > 0.0) {
        ProgramCursor().CursorRecord.Frequency = f;
        const RTASettings& s = rta_.engine_->Settings();
        // Both comparisons are strict: with limits of 20 and 20000, a crossover at exactly 20
        // counts as out of range.
        ProgramCursor().CursorInRange = s.FreqLow < f && f < s.FreqHigh;
    }
    // With a stored curve selected the background carries the cursor's curve as well.
    if (overlay && ProgramCursor().SelectedTrace >= 1)
        PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
    rta_.PostPaintRequest();
    if (show) window.exec();
    return f;
}

// Asks for the settings and analyses the selected curve. The live curve is done at once; the
// overlay or a memory trace is only armed here and analysed by the next background drawing. True
// therefore means "analysed or armed".
bool TRTATraces::RunTraceAnalyser() {
    if (!rta_.engine_) return false;
    TATSettings s = StoredTraceAnalyserSettings();
    std::optional<TATSettings> chosen;
    // When askAnalyser is set it takes the place of the dialog; an empty answer counts as a cancel
    // in both cases.
    if (askAnalyser) {
        chosen = askAnalyser(s);
    } else {
        TTATSet dialog(s, &rta_);
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.Settings();
    }
    if (!chosen) return false;
    s = *chosen;
    // The choice is stored before the curve is checked, so it is kept even when there turns out to
    // be nothing to analyse.
    StoreTraceAnalyserSettings(s);
    // This click comes before the frequency limits are read below, so a change it makes to them at
    // once is already part of the analysis.
    if (s.Bereich == 1) ClickItem("GanzerBereich");
    if (ProgramCursor().SelectedTrace == 0) return analyseLiveCurve(s);
    const RTASettings& r = rta_.engine_->Settings();
    if (ProgramCursor().SelectedTrace == kSelectOverlay) {
        // The overlay is analysed as the background draws it.
        if (!rta_.DisplayOptions().OverlayAnalysable()) return false;
        rta_.DisplayOptions().ArmOverlayAnalyser(s, r.FreqLow, r.FreqHigh);
    } else {
        TMemTrace* trace = SelectedMemTrace();
        if (!trace || trace->GetState() != 1) return false;
        trace->SetAnalyzer(s, r.FreqLow, r.FreqHigh);
    }
    // The next background draws the armed curve and runs the analyser on it; the result is
    // shown after that drawing (ShowTraceAnalyserResult).
    analysisRange_ = s.Range;
    // Stays set until ShowTraceAnalyserResult() finds the curve no longer armed.
    analysisPending_ = true;
    PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
    return true;
}

// Shows the result of an armed analysis once. While the curve is still armed the pending flag
// stays set, so a later call can try again.
void TRTATraces::ShowTraceAnalyserResult() {
    if (!analysisPending_) return;
    if (ProgramCursor().SelectedTrace == kSelectOverlay) {
        const TRTADisplayOptions& overlay = rta_.DisplayOptions();
        if (overlay.OverlayAnalyserArmed()) return;
        analysisPending_ = false;
        showAnalyserBox(analysisRange_, overlay.OverlayAnalyserText());
        return;
    }
    TMemTrace* trace = SelectedMemTrace();
    if (!trace || trace->AnalyzerArmed()) return;
    // Cleared before the box opens, so a further call while the box is up does not show the same
    // result again.
    analysisPending_ = false;
    showAnalyserBox(analysisRange_, trace->GetAnalyzerText());
}

void TRTATraces::showAnalyserBox(double rangeDb, const std::string& text) {
    MessageBoxRequest box;
    box.caption = platform::FormatNumber(rangeDb, 15, 0) + " dB Points";
    box.text = text;
    box.icon = MessageIcon::Information;
    box.systemModal = true;
    ShowMessageBox(box);
    rta_.PostPaintRequest();
}

// The live curve as the last pass drew it: the transfer function, the impedance or the
// measurement input's spectrum; linear magnitudes (below 0 where a point has no value).
std::vector<TTracePoint> TRTATraces::drawnLiveCurve() const {
    std::vector<TTracePoint> curve;
    // Uses the engine unchecked, so callers test it first. Modes without a case here give an empty
    // curve, which analyseLiveCurve() answers with false.
    switch (rta_.engine_->RunningMode()) {
    case kModeTransfer:
        for (const TTransferPoint& p : rta_.ShownTransfer())
            curve.push_back({p.freq, p.magDb, p.phase});
        break;
    case kModeImpedance:
        curve = rta_.impedanceCurve_;
        break;
    case kModeFFT:
    case kModeMixed: {
        const auto& drawn = rta_.Spectra().Drawn(true);
        curve.assign(drawn.begin(), drawn.end());
        break;
    }
    default:
        break;
    }
    return curve;
}

bool TRTATraces::analyseLiveCurve(const TATSettings& s) {
    const std::vector<TTracePoint> curve = drawnLiveCurve();
    if (curve.empty()) return false;
    // The changes go to a copy of the header. A sample rate of 0 or less is replaced by the
    // engine's.
    TMessInfo header = rta_.engine_->Data().MessInfo();
    header.DataType = kDataSmoothed;
    if (header.SampleRate <= 0) header.SampleRate = rta_.engine_->SampleRate();
    const RTASettings& r = rta_.engine_->Settings();
    std::string text;
    double low = 0.0, high = 0.0, peak = 0.0;
    // The upper frequency limit is passed before the lower one. Only the text is used afterwards;
    // low, high and peak are there to receive the other results.
    TraceAnalyze(s, TraceAnalyzeCurve{curve, {}}, header, text, low, high, peak, r.FreqHigh,
                 r.FreqLow);
    // The side panel's range line keeps the result; the box says it once.
    if (rta_.RTAFrame)
        rta_.RTAFrame->ShowAnalyzer(QString::fromStdString(text).replace(QChar('\r'), QChar('\n')));
    showAnalyserBox(s.Range, text);
    return true;
}

void TRTATraces::NoticeMissingBandCorrection(std::int32_t mode) {
    if (!rta_.engine_ || !IsBandModeNumber(mode)) return;
    const RTAProgramSettings& p = rta_.engine_->ProgramSettings();
    const std::vector<double>& table = mode == kModeRta10   ? p.corr10
                                       : mode == kModeRta15 ? p.corr15
                                                            : p.corr32;
    // One non-zero value is enough to suppress the notice. An empty table counts as all zero and
    // brings it up.
    if (!std::all_of(table.begin(), table.end(), [](double c) { return c == 0.0; })) return;
    MessageBoxRequest box;
    for (int id : {615, 82, 83, 84, 86})
        box.text += platform::Concat(box.text.empty() ? "" : "\r", LanguageText(id));
    box.icon = MessageIcon::Information;
    ShowMessageBox(box);
}

// Takes the present band levels as the reference and derives a correction for each band from them.
// The given mode must be the one running, because the levels belong to the running mode.
bool TRTATraces::CalibrateBands(std::int32_t mode) {
    if (!rta_.engine_ || !IsBandModeNumber(mode) || rta_.engine_->RunningMode() != mode)
        return false;
    std::vector<RTABand>& bands = rta_.engine_->Bands();
    const std::vector<BandLevel>& levels = rta_.bandLevels_;
    // levels has one entry ahead of the bands, so bands[k] goes with levels[k + 1]: 10 bands need
    // 11 levels. The test for empty keeps size() - 1 from wrapping round to a huge unsigned
    // number.
    const std::size_t count = std::min(bands.size(), levels.empty() ? 0 : levels.size() - 1);
    std::vector<double> centres(count), linear(count);
    for (std::size_t k = 0; k < count; ++k) {
        // mean is a squared quantity, so its root is the amplitude: 0.25 gives 0.5. Zero or
        // negative means become 0.0.
        centres[k] = bands[k].centre;
        // The band's amplitude without its present correction.
        linear[k] = levels[k + 1].mean > 0.0 ? std::sqrt(levels[k + 1].mean) : 0.0;
    }
    // Without a result nothing has been written yet, so the old corrections stay in force after
    // the warning.
    const auto corrections = CalibrationCorrections(centres, linear);
    if (!corrections) {
        MessageBoxRequest r;
        r.text = LanguageText(kCalEqRefusedText);
        r.icon = MessageIcon::Warning;
        ShowMessageBox(r);
        return false;
    }
    RTAProgramSettings& p = rta_.engine_->ProgramSettings();
    std::vector<double>& table = mode == kModeRta10   ? p.corr10
                                 : mode == kModeRta15 ? p.corr15
                                                      : p.corr32;
    // The table only grows, so entries beyond the present bands survive.
    if (table.size() < count) table.resize(count, 0.0);
    for (std::size_t k = 0; k < count; ++k) {
        // A band without a correction of its own keeps its old value in all the tables.
        if (!(*corrections)[k]) continue;
        const double c = *(*corrections)[k];
        bands[k].correction = c;
        table[k] = c;
        // Each correction goes to three places: the running band, the program settings and the
        // global settings. The global tables have sizes of their own, hence the bound check on
        // each.
        auto& g = GlobalSettings();
        if (mode == kModeRta10 && k < g.EQCorr10.size()) g.EQCorr10[k] = c;
        if (mode == kModeRta15 && k < g.EQCorr15.size()) g.EQCorr15[k] = c;
        if (mode == kModeRta32 && k < g.EQCorr32.size()) g.EQCorr32[k] = c;
    }
    rta_.PostPaintRequest();
    return true;
}

} // namespace quorvel
