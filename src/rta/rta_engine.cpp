/*
 * Runs the live analyser behind the window: it owns the data shared with the threads, switches
 * modes, carries the delay and other settings to them, and hands out copies of their tables. Init
 * must come first, as it starts the calculation; StartMode then selects what is measured, and
 * Close stops the threads and saves the settings. The sample side is guarded by NeedsData and the
 * result tables by Party, and code needing both waits for them together or takes NeedsData first.
 * A changed header is copied from the data, edited and sent through publishHeader, which also
 * updates the program-wide one.
 */
#include "rta/rta_engine.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "dsp/fft_wrappers.h"
#include "dsp/window_functions.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "rta/rta_data_pass.h"
#include "traces/cursor_state.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

constexpr platform::TimeoutMs kStartLockWait = 10000;
constexpr platform::TimeoutMs kResetWait = 2000;
// The lower limit is a fixed number of samples, while the upper one follows the sample rate in
// LimitDelay.
constexpr std::int32_t kMinDelay = -16000;

// Sets a flag for the life of a scope.
struct BusyScope {
    // The exchange tests and claims the flag in one step. A scope that found it already set has
    // not entered, and its destructor leaves the flag to the scope that owns it.
    explicit BusyScope(std::atomic<int>& flag) : flag_(flag), entered_(flag.exchange(1) == 0) {}
    ~BusyScope() {
        if (entered_) flag_.store(0);
    }
    std::atomic<int>& flag_;
    bool entered_;
};

} // namespace

// The settings are taken as a snapshot, correction tables included, so a later change to the
// global settings does not reach an engine built from it.
RTAProgramSettings RTAProgramSettingsFromGlobal() {
    const TGlobalSettings& g = GlobalSettings();
    RTAProgramSettings p;
    p.transferRange = g.Anzeige.RangeTrans;
    p.bandRange = g.Anzeige.RangeEQ;
    p.bandTopLevel = g.Anzeige.TOPEQ;
    p.fftRange = g.Anzeige.RangeRTAFFT;
    p.fftTopLevel = g.Anzeige.TOPFFT;
    p.windowFFT = g.RTA.FFTwindow;
    p.windowBand = g.RTA.RTAwindow;
    p.windowTransfer = g.RTA.Transwindow;
    p.windowImpedance = g.RTA.IMPwindow;
    p.windowImpulse = g.RTA.Delaywindow;
    p.levelChannels = g.RTA.Seite;
    p.impedanceReference = g.Messung.ImpedanzRef;
    p.delayMode = g.RTA.Delaymodus;
    p.corr10.assign(g.EQCorr10.begin(), g.EQCorr10.end());
    p.corr15.assign(g.EQCorr15.begin(), g.EQCorr15.end());
    p.corr32.assign(g.EQCorr32.begin(), g.EQCorr32.end());
    return p;
}

// Only the display ranges and top levels go back. Windows, corrections, delay mode and the other
// values are not written, so a change made to them in p is not kept.
void KeepRTAProgramSettings(const RTAProgramSettings& p) {
    TGlobalSettings& g = GlobalSettings();
    g.Anzeige.RangeTrans = p.transferRange;
    g.Anzeige.RangeEQ = p.bandRange;
    g.Anzeige.TOPEQ = p.bandTopLevel;
    g.Anzeige.RangeRTAFFT = p.fftRange;
    g.Anzeige.TOPFFT = p.fftTopLevel;
}

TRTAEngine::TRTAEngine(platform::WindowHandle window, const LiveSettings& live,
                       const TMessInfo& header, const RTASettings& settings,
                       const RTAProgramSettings& program)
    : data_(std::make_unique<LiveAnalyserData>(window, live, header)), settings_(settings),
      program_(program) {
    // The range is put in order before the cursor is placed, because the cursor's start is derived
    // from both limits.
    RepairFrequencyRange(settings_.FreqLow, settings_.FreqHigh, header.SampleRate);
    ProgramCursor().CursorRecord.Frequency =
        CursorStartFrequency(settings_.FreqLow, settings_.FreqHigh);
}

TRTAEngine::~TRTAEngine() {
    // A fallback for an owner that did not close the engine: the threads are stopped, but with no
    // ini the analyser's settings are not saved.
    if (!closed_) Close(nullptr, 5000);
}

// Everything the calculation reads is set before StartCalculation at the end, so the thread does
// not begin with default averages, delay or header.
void TRTAEngine::Init() {
    data_->SetAverageCount(settings_.TransferAverages);
    data_->SetAveragingMode(settings_.TransferAveraging);
    data_->cumulativeTransfer.store(settings_.AddTrans);
    data_->cumulativeSpectrum.store(settings_.Add);
    // Close writes this value back to the global setting, so it has to be filled even if no mode
    // is switched in between.
    data_->lastLiveMode.store(GlobalSettings().Messung.MAT);
    data_->setLevelLimit(settings_.LevelLimit);
    // The stored delay obeys the limits of a delay set by hand.
    settings_.DelaySamples = LimitDelay(settings_.DelaySamples, data_->SampleRate());
    data_->liveDelay.store(settings_.DelaySamples);
    TMessInfo h = data_->MessInfo();
    h.Delay = h.EvalDelay = settings_.DelaySamples;
    publishHeader(h);
    data_->StartCalculation();
}

// At 48000 samples per second the result lies in -16000..24000: 30000 becomes 24000 and -20000
// becomes -16000.
std::int32_t TRTAEngine::LimitDelay(std::int32_t d, std::int32_t fs) {
    if (d > fs / 2.0) d = static_cast<std::int32_t>(platform::Round(fs / 2.0));
    return std::max(d, kMinDelay);
}

// Each choice is stored twice: in the settings, which Close saves, and in the shared flags the
// running analyser uses.
void TRTAEngine::SetCumulative(bool spectrum, bool transfer) {
    settings_.Add = spectrum;
    settings_.AddTrans = transfer;
    data_->cumulativeSpectrum.store(spectrum);
    data_->cumulativeTransfer.store(transfer);
}

// Impedance is shown in ohms, so no level offset applies. The mixed and impulse modes share the
// offset of the FFT mode through the default branch.
std::int32_t TRTAEngine::LevelOffsetFor(std::int32_t mode) const {
    switch (mode) {
    case kModeTransfer:
        return settings_.LevelOffsetTransfer;
    case kModeImpedance:
        return 0;
    case kModeRta10:
    case kModeRta15:
    case kModeRta32:
        return settings_.LevelOffsetRTA;
    default:
        return settings_.LevelOffsetFFT;
    }
}

// The analyser's header goes to the threads and to the program-wide live header, which the
// files and the traces latched from the analyser read.
void TRTAEngine::publishHeader(const TMessInfo& h) {
    // The program-wide header is filled field by field, so a field missing from this list, such as
    // MicCorrected, changes only in the analyser's own header. A new field that files or traces
    // need must be added here.
    data_->SetMessInfo(h);
    TMessInfo& g = RTAMessInfo();
    g.SampleRate = h.SampleRate;
    g.Mode = h.Mode;
    g.Count = h.Count;
    g.DataType = h.DataType;
    g.Calibrated = h.Calibrated;
    g.Shown = h.Shown;
    g.Inverted = h.Inverted;
    g.LevelOffset = h.LevelOffset;
    g.Delay = h.Delay;
    g.EvalDelay = h.EvalDelay;
    g.Smoothing = h.Smoothing;
    g.Name = h.Name;
}

bool TRTAEngine::TransferThreadsRunning() {
    // The delay thread stands for the whole group of transfer threads; the others are not looked
    // at.
    return data_->DelayThread() != nullptr;
}

void TRTAEngine::stopTransfer() {
    if (data_->StopTransfer()) return;
    // A thread did not end in time or "Party" was not free: one more attempt before the mode
    // goes on without them.
    if (!data_->StopTransfer()) ReportError("Stop Transfer");
}

// Leaves the old mode, prepares the new one under the data lock and starts the transfer threads
// after releasing it. False means that the call was refused, the mode was already running, the
// lock was not free in time or the setup threw.
bool TRTAEngine::StartMode(std::int32_t mode) {
    BusyScope busy(backgroundBusy_);
    if (!busy.entered_) return false;
    const ModeSetup& setup = ModeSetupFor(mode);
    // From here on the mode number of the table entry counts, which need not be the number passed
    // in.
    mode = setup.mode;
    // The call is skipped only if the running mode and the chosen one agree and no restart is due.
    // After a lock timeout liveMode_ is already the new mode while the running one may still be
    // the old, so a repeated call goes through.
    if (RunningMode() == mode && liveMode_ == mode && !modeRestart_) return false;
    if (mode == kModeTransfer && transferStarting_) return false;

    // Leaving the transfer mode ends its threads.
    if (liveMode_ == kModeTransfer && mode != kModeTransfer) stopTransfer();
    liveMode_ = mode;

    if (!platform::WaitForSingle(data_->NeedsData(), kStartLockWait).Acquired()) {
        ReportError(setup.timeoutText);
        return false;
    }
    bool ran = true;
    // All exceptions are caught so that control reaches the Release below; otherwise the data lock
    // would stay held and stall the threads.
    try {
        switch (mode) {
        case kModeTransfer: {
            transferStarting_ = true;
            modeRestart_ = false;
            ProgramCursor().CursorRecord.Frequency =
                CursorStartFrequency(settings_.FreqLow, settings_.FreqHigh);
            data_->requestedWindowShape.store(
                static_cast<std::uint8_t>(WindowTypeToInt(program_.windowTransfer)));
            data_->SetAverageCount(settings_.TransferAverages);
            data_->SetAveragingMode(settings_.TransferAveraging);
            break;
        }
        case kModeRta10:
        case kModeRta15:
        case kModeRta32:
            setupBands(mode);
            break;
        case kModeImpulse:
            // The calculation thread deconvolves blocks of the chosen length and averages them.
            modeRestart_ = false;
            data_->requestedWindowShape.store(
                static_cast<std::uint8_t>(WindowTypeToInt(program_.windowImpulse)));
            data_->SetImpulseBlock(settings_.ImpulseSize, settings_.ImpulseAverages);
            break;
        default:
            modeRestart_ = false;
            data_->requestedWindowShape.store(static_cast<std::uint8_t>(WindowTypeToInt(
                mode == kModeImpedance ? program_.windowImpedance : program_.windowFFT)));
        }
        data_->SetImpulseFlag(mode == kModeImpulse);
        // What the mode's data is, for the files and traces taken from it; the line
        // frequencies start afresh.
        TMessInfo h = data_->MessInfo();
        // A type of 0 in the mode table means that the header keeps the type it had.
        if (setup.dataType != 0) h.DataType = setup.dataType;
        h.Shown = 1;
        h.LevelOffset = LevelOffsetFor(mode);
        // Calibrated and Count are set only where the mode defines them; elsewhere they carry over
        // from the mode before. An impulse block of 8192 samples gives a Count of 4096.
        if (mode == kModeTransfer) {
            h.Calibrated = 1;
            h.Count = 16384;
        } else if (mode == kModeFFT) {
            h.Calibrated = 0;
        } else if (mode == kModeImpulse) {
            h.Count = settings_.ImpulseSize / 2;
        }
        h.Delay = h.EvalDelay = settings_.DelaySamples;
        publishHeader(h);
        // The mode changes last, with the lock still held, when window request, bands and header
        // are already in place for it.
        data_->setLiveMode(mode);
    } catch (...) {
        ReportError(*setup.exceptionText ? setup.exceptionText : setup.timeoutText);
        ran = false;
    }
    data_->NeedsData().Release();
    if (mode == kModeTransfer && ran) {
        // The threads start outside the data lock: they take it themselves.
        data_->restartTransfer();
        // A failed start is cleared away completely before the one further attempt, so that no
        // half-started group remains beside the new threads.
        if (!TransferThreadsRunning()) {
            ReportError("Reset Transfer failed");
            stopTransfer();
            data_->restartTransfer();
        }
    }
    transferStarting_ = false;
    return ran;
}

// Runs inside StartMode with NeedsData already held and takes Party on top of it. Any other code
// nesting the two must keep this order to avoid a deadlock.
void TRTAEngine::setupBands(std::int32_t mode) {
    modeRestart_ = false;
    const std::vector<double>& corr = mode == kModeRta10   ? program_.corr10
                                      : mode == kModeRta15 ? program_.corr15
                                                           : program_.corr32;
    const double fs = data_->SampleRate();
    bands_ = BuildBands(mode, fs, corr);
    const BandSetup setup = BandSetupFor(mode);
    bandCount_ = setup.bandCount;
    const std::uint8_t shape = static_cast<std::uint8_t>(WindowTypeToInt(program_.windowBand));
    data_->requestedWindowShape.store(shape);
    // The reference must come from the same window shape as the band powers, since the shape
    // decides how much power a unit sine leaves in a band. A mismatch would shift every level.
    bandReference_ = BandReferenceValue(WindowTypeFromInt(shape));
    if (platform::WaitForSingle(data_->Party(), kResetWait).Acquired()) {
        // The shared table counts bands from 1, so bands_[0] goes to entry 1 and entry 0 stays
        // empty. Clearing the table first removes bands left over from a finer division.
        data_->bands = {};
        for (std::size_t k = 0; k < bands_.size() && k < static_cast<std::size_t>(kMaxBands); ++k) {
            data_->bands[k + 1].lowerBin = bands_[k].lowerBin;
            data_->bands[k + 1].upperBin = bands_[k].upperBin;
        }
        data_->bandsInUse = static_cast<std::int32_t>(bands_.size());
        data_->Party().Release();
    } else {
        ReportError("TO Start 32Band EQ");
    }
    // The flag stays set for band modes, so choosing the same band mode again rebuilds the bands,
    // for instance after changed corrections. The other modes clear it and are then skipped when
    // already running.
    modeRestart_ = true;
}

void TRTAEngine::ResetData() {
    // The sample buffers belong to "ZORNEEDSDATA", the tables to "Party": both, in one wait.
    if (platform::WaitAll({&data_->NeedsData(), &data_->Party()}, kResetWait).Acquired()) {
        // The lines get the markers that BuildTransferDisplay tests for, so with a count of 0 they
        // show as having no value instead of as silence.
        for (TLiveTransferLine& l : data_->lines) {
            l.ringFull = 0;
            l.coherence = 0.0;
            l.count = 0;
            l.value1 = -200.0;
            l.value2 = -9999.0;
            l.currentMag = -200.0;
            l.currentPhase = -9999.0;
        }
        // Only the sums are cleared. The bin limits belong to the mode and must survive, because
        // setupBands does not run again here.
        if (IsBandModeNumber(liveMode_))
            for (int k = 1; k <= kMaxBands; ++k)
                data_->bands[k].bandSum = 0.0;
        std::fill(data_->historyA.begin(), data_->historyA.end(), TComplex{});
        std::fill(data_->historyB.begin(), data_->historyB.end(), TComplex{});
        std::fill(data_->blockBuffer1.begin(), data_->blockBuffer1.end(), 0.0);
        {
            // The impulse pass averages into the working buffer under the section alone.
            platform::CriticalSectionGuard guard(data_->section);
            std::fill(data_->blockBuffer2.begin(), data_->blockBuffer2.end(), 0.0);
        }
        // The averaged response went with the buffers; one the pass averaged before the clear
        // is not shown either.
        data_->ForgetImpulseResponseLocked();
        data_->Party().Release();
        data_->NeedsData().Release();
        data_->resetData();
    } else {
        ReportError("TO AOD RTA Z2541");
    }
    // The impulse averaging starts again over a ring of the chosen count and block length.
    if (liveMode_ == kModeImpulse)
        data_->SetImpulseBlock(settings_.ImpulseSize, settings_.ImpulseAverages);
    TMessInfo h = data_->MessInfo();
    // ShowNewDelay changes the setting without publishing a header, so the header can lag behind.
    // A reset brings both into line, and publishes only if they differ.
    if (h.Delay != settings_.DelaySamples || h.EvalDelay != settings_.DelaySamples) {
        h.Delay = h.EvalDelay = settings_.DelaySamples;
        publishHeader(h);
    }
    RTAMessInfo().Delay = RTAMessInfo().EvalDelay = settings_.DelaySamples;
    // The measurement starts now: reads that wait for fresh samples count from here.
    ResetSamplingCounter();
}

// Takes a delay at once and then holds back further ones until EndDelayGuard. If 120 and 130
// arrive while 100 is being shown, only 130 is kept. Only Delay changes in the program-wide
// header; EvalDelay waits for ApplyDelay or ResetData.
void TRTAEngine::ShowNewDelay(std::int32_t d) {
    d = LimitDelay(d, data_->SampleRate());
    if (delayGuard_) {
        pendingDelay_ = d; // shown when the change before it has been
        return;
    }
    delayGuard_ = true;
    settings_.DelaySamples = d;
    data_->liveDelay.store(d);
    RTAMessInfo().Delay = d;
}

// The pending value is taken out before ShowNewDelay runs, which sets the guard again, so another
// call is needed after that delay. A pending delay equal to the current one is dropped and the
// guard stays open.
void TRTAEngine::EndDelayGuard() {
    delayGuard_ = false;
    if (pendingDelay_) {
        const std::int32_t d = *pendingDelay_;
        pendingDelay_.reset();
        if (d != settings_.DelaySamples) ShowNewDelay(d);
    }
}

void TRTAEngine::ApplyDelay(std::int32_t d) {
    d = LimitDelay(d, data_->SampleRate());
    // This delay takes effect without regard to the guard. An older pending value must go, or
    // EndDelayGuard would later put it over this one.
    pendingDelay_.reset();
    settings_.DelaySamples = d;
    data_->liveDelay.store(d);
    // The phase of every curve taken from now on refers to this delay as well: the crossover
    // check and the group delays read it there.
    RTAMessInfo().Delay = RTAMessInfo().EvalDelay = d;
    TMessInfo h = data_->MessInfo();
    h.Delay = h.EvalDelay = d;
    publishHeader(h);
}

void TRTAEngine::SetSmoothing(std::int32_t id) {
    settings_.Smoothing = id;
    TMessInfo h = data_->MessInfo();
    h.Smoothing = id;
    publishHeader(h);
}

void TRTAEngine::SetMicCorrected(bool on) {
    TMessInfo h = data_->MessInfo();
    // The stored number is compared as a yes or no, so an unchanged state publishes no header.
    if ((h.MicCorrected != 0) == on) return;
    h.MicCorrected = on ? 1 : 0;
    publishHeader(h);
}

bool TRTAEngine::PauseForDelayFinder() {
    bool ok = true;
    if (liveMode_ == kModeTransfer) ok = data_->StopTransfer();
    // StopCalculation stands on the left so that it runs even if the transfer threads failed to
    // stop. With the operands swapped, a failure there would leave the calculation running.
    return data_->StopCalculation() && ok;
}

void TRTAEngine::ResumeAfterDelayFinder() {
    // The finder's response was windowed through the shared window table: the band steps need
    // the analyser's shape back in it.
    if (platform::WaitForSingle(data_->NeedsData(), 10000).Acquired()) {
        // The table is rebuilt before the threads start below, so their first blocks already use
        // the right shape. After a timeout they are started all the same, with an error logged.
        BuildWindowTable(kLiveBlock, kLiveBlock, WindowTypeFromInt(data_->windowShape.load()));
        data_->NeedsData().Release();
    } else {
        ReportError("TO Delayfinder Execute set Window");
    }
    data_->StartCalculation();
    if (liveMode_ == kModeTransfer) data_->restartTransfer();
}

// Mode 3 follows the finder only beyond the jitter: with a delay of 100 and a jitter of 2, 102 is
// ignored and 103 is taken. Mode 4 leaves the delay alone and only sets or clears the warning;
// other modes do nothing.
void TRTAEngine::ApplyFoundDelay(std::int32_t d) {
    if (program_.delayMode == 3 && std::abs(d - settings_.DelaySamples) > settings_.Jitter)
        ShowNewDelay(d);
    else if (program_.delayMode == 4)
        delayWarning_ = d != settings_.DelaySamples;
}

bool TRTAEngine::Close(platform::IniFile* ini, platform::TimeoutMs lockWait) {
    if (closed_) return true;
    // Set before the slow steps, so a second call, the destructor's included, returns at once.
    // That call returns true whatever the first one achieved.
    closed_ = true;
    data_->closing.store(true);
    stopTransfer();
    bool stopped = false;
    try {
        stopped = data_->StopCalculation();
    } catch (...) {
        ReportError("Stop HCALC");
    }
    // The transforms are kept out as well while the settings are saved and the buffers go.
    const bool locked =
        platform::WaitAll({&data_->NeedsData(), &GetFftMutex()}, lockWait).Acquired();
    // A missed lock does not stop the saving; it only means that nothing may be released further
    // down.
    if (!locked) ReportError("Time Out M1, settings saved without the data lock");
    // The live mode of the last switch, for the next start ("MAT").
    GlobalSettings().Messung.MAT = data_->lastLiveMode.load();
    bool saved = true;
    if (ini) {
        // The mode chosen last: the calculation thread, which starts in a mode of its own, may
        // not have followed it yet when the analyser closes soon after a switch.
        saved = SaveRTASettings(*ini, settings_, liveMode_ > 0 ? liveMode_ : RunningMode(),
                                data_->SampleRate());
        if (!saved) ReportError("RTA Setting save to: " + ini->FileName());
    }
    if (locked) {
        GetFftMutex().Release();
        data_->NeedsData().Release();
    }
    // A missing ini counts as saved, so the result then tells only whether the calculation
    // stopped.
    return stopped && saved;
}

// The table is copied whole under Party, so the caller can work on it without the lock. On a
// timeout the output is left untouched.
bool TRTAEngine::CopyLines(std::array<TLiveTransferLine, kLiveLines>& out,
                           platform::TimeoutMs wait) {
    if (!platform::WaitForSingle(data_->Party(), wait).Acquired()) return false;
    out = data_->lines;
    data_->Party().Release();
    return true;
}

bool TRTAEngine::CopyBands(bool measurement, BandSnapshot& out, platform::TimeoutMs wait) {
    if (!platform::WaitAll({&data_->NeedsData(), &data_->Party()}, wait).Acquired()) return false;
    const TLiveTransferLine& record = data_->lines[measurement ? 3 : 4];
    out.counter = record.count;
    out.full = record.ringFull != 0;
    out.values.resize(kMaxBandSlots);
    // Band powers sit in the real parts of the history. Index 0 is copied too, so that the second
    // index stays the band number.
    for (int s = 0; s < kMaxBandSlots; ++s)
        for (int k = 0; k <= kMaxBands; ++k)
            out.values[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] =
                measurement ? data_->HistoryB(s, k).re : data_->HistoryA(s, k).re;
    data_->Party().Release();
    data_->NeedsData().Release();
    return true;
}

// Returns the lower and upper end of the value axis: a top level of 100 with a range of 60 gives
// 40..100, and a transfer range of 24 gives -24..24. The minimum of 4 keeps the axis from
// collapsing. Impedance starts at 0 ohms, and the band and impulse modes share the default.
std::pair<double, double> TRTAEngine::ValueRange(std::int32_t mode) const {
    switch (mode) {
    case kModeFFT: {
        const double r = std::max(program_.fftRange, 4);
        return {program_.fftTopLevel - r, static_cast<double>(program_.fftTopLevel)};
    }
    case kModeTransfer: {
        const double r = std::max(program_.transferRange, 4);
        return {-r, r};
    }
    case kModeImpedance:
        return {0.0, static_cast<double>(settings_.ImpedanceRange)};
    case kModeMixed: {
        const double r = std::max(settings_.MixedRange, 4);
        return {settings_.TopLevelMixed - r, static_cast<double>(settings_.TopLevelMixed)};
    }
    default: {
        const double r = std::max(program_.bandRange, 4);
        return {program_.bandTopLevel - r, static_cast<double>(program_.bandTopLevel)};
    }
    }
}

std::int32_t TRTAEngine::GridStep(std::int32_t mode) const {
    const std::int32_t s = mode == kModeTransfer    ? settings_.TransferScaleStep
                           : mode == kModeImpedance ? settings_.ImpedanceScaleStep
                                                    : settings_.FFTScaleStep;
    // A stored step of 0 or less becomes 1, so that a caller can divide by it or advance with it.
    return std::max(s, 1);
}

double TRTAEngine::SplitFraction(std::int32_t mode) const {
    switch (mode) {
    case kModeMixed:
        return settings_.SplitMixed;
    case kModeImpedance:
        return settings_.SplitImpedance;
    case kModeImpulse:
        return settings_.SplitTime;
    default:
        return settings_.SplitTransfer;
    }
}

void TRTAEngine::SetSplitFraction(std::int32_t mode, double f) {
    // Each pane keeps at least a tenth of the height: 0.95 is stored as 0.9. The limit is applied
    // on writing, while SplitFraction returns the stored value as it is.
    f = std::clamp(f, 0.1, 0.9);
    switch (mode) {
    case kModeMixed:
        settings_.SplitMixed = f;
        break;
    case kModeImpedance:
        settings_.SplitImpedance = f;
        break;
    case kModeImpulse:
        settings_.SplitTime = f;
        break;
    default:
        settings_.SplitTransfer = f;
    }
}

double TRTAEngine::CursorFrequency() const {
    // The cursor belongs to the whole program and not to the engine, so this also reflects moves
    // made elsewhere.
    return ProgramCursor().CursorRecord.Frequency;
}

} // namespace quorvel
