#include "live/live_analyser_data.h"

#include "audio/capture_rings.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "live/band_estimator.h"
#include "live/band_transfer_threads.h"
#include "live/delay_calc_thread.h"
#include "live/delay_finder.h"
#include "live/live_calc_thread.h"
#include "live/time_delay_finder.h"
#include "platform/sync/named_objects.h"
#include "traces/mem_trace.h"
#include "traces/trace_grid.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
constexpr platform::TimeoutMs kStopPartyWait = 10000;
constexpr platform::TimeoutMs kThreadEndWait = 10000;
constexpr int kMinAverageCount = 2;
constexpr int kMaxAverageCount = 64;
} // namespace

LiveSettings LiveSettingsFromGlobal() {
    TGlobalSettings& g = GlobalSettings();
    // A priority outside the six levels (a hand-edited file) is the normal one, also in the
    // settings, which then show and keep what the threads run with.
    if (g.Priority.Calculation < platform::kPriorityLowest ||
        g.Priority.Calculation > platform::kPriorityTimeCritical)
        g.Priority.Calculation = platform::kPriorityNormal;
    LiveSettings s;
    s.ReadBackoffMs = g.Messung.LazzyDel;
    s.TimeOffsetSamples = ClampTimeOffset(g.Reg.TimeOffset);
    s.UpdateSpeedMs = g.Anzeige.UpdateSpeed;
    s.FreeRunSetting = g.Anzeige.mPer;
    s.FreshFramesOnly = g.Reg.OFrames;
    s.FFTWeightingMode = g.Messung.FFTSM;
    s.LiveChannelSelect = g.RTA.Seite;
    s.ThreadPriority = g.Priority.Calculation;
    return s;
}

LiveAnalyserData::LiveAnalyserData(platform::WindowHandle window, const LiveSettings& settings,
                                   const TMessInfo& header)
    : historyA(static_cast<std::size_t>(kHistorySlots) * kLiveLines),
      historyB(static_cast<std::size_t>(kHistorySlots) * kLiveLines),
      blockBuffer1(kBlockBufferLength), blockBuffer2(kBlockBufferLength), window_(window),
      settings_(settings), party_(platform::CreateNamedMutex("Party").object),
      needsData_(platform::CreateNamedMutex("ZORNEEDSDATA").object),
      stopMatCalc_(
          platform::CreateNamedEvent("STOPMATCALC", platform::EventReset::Manual, false).object),
      stopMat_(platform::CreateNamedEvent("STOPMAT", platform::EventReset::Manual, false).object) {
    settings_.ReadBackoffMs = std::max(settings_.ReadBackoffMs, 1);
    channelSelect_.store(settings_.LiveChannelSelect);
    SetMessInfo(header);
}

LiveAnalyserData::~LiveAnalyserData() {
    closing.store(true);
    // Tell every thread first, then wait for each: none waits for another's lock meanwhile.
    alive_.store(false, std::memory_order_release);
    StopTransfer();
    StopCalculation();
    if (finder_) finder_->Terminate();
    finder_.reset();
    stuck_.clear(); // waits for what did not end in time
}

void LiveAnalyserData::SetMessInfo(const TMessInfo& header) {
    {
        platform::CriticalSectionGuard guard(headerLock_);
        header_ = header;
    }
    sampleRate_.store(header.SampleRate);
    micCorrected_.store(header.MicCorrected != 0);
    if (platform::WaitForSingle(*party_, kStopPartyWait).Acquired()) {
        for (int i = 0; i < kLiveLines; ++i)
            lines[i].freq = TraceGridFrequency(header.SampleRate, static_cast<std::size_t>(i));
        party_->Release();
    } else {
        ReportError("TO AOD RTA Z 2501, ");
    }
}

TMessInfo LiveAnalyserData::MessInfo() const {
    platform::CriticalSectionGuard guard(headerLock_);
    return header_;
}

void LiveAnalyserData::SetAverageCount(std::int32_t count) {
    averageCount_.store(std::clamp(count, kMinAverageCount, kMaxAverageCount));
}

bool LiveAnalyserData::IsBandMode() const {
    const int mode = currentMode.load();
    return mode >= kModeRta10 && mode <= kModeRta32 && !impulseFlag.load();
}

std::int32_t LiveAnalyserData::GetBlockSize() {
    return blockSize_.load();
}

std::int32_t LiveAnalyserData::GetAverageCount() {
    return irAverageCount_.load();
}

void LiveAnalyserData::SetImpulseBlock(std::int32_t blockSize, std::int32_t averageCount) {
    blockSize = std::clamp(blockSize, 4, kMaxImpulseBlock);
    averageCount = std::max(averageCount, 1);
    {
        platform::CriticalSectionGuard guard(section);
        // After a new start the averaging writes each place of the ring before it reads it, so
        // the places are not cleared: a block of the same length stays as a buffer, one of
        // another length goes, and a new place stays empty until the calculation brings it a
        // response of its own. (64 blocks of the longest length are 64 MiB, which every new
        // averaging count or clear would otherwise fill on the window's thread while the
        // calculation waits for the section.)
        const auto half = static_cast<std::size_t>(blockSize / 2);
        for (std::vector<double>& block : impulseHistory)
            if (block.size() != half) std::vector<double>().swap(block);
        impulseHistory.resize(static_cast<std::size_t>(averageCount));
        impulseIndex = 0;
        impulseFull = 0;
        // The display copy holds a response of the old ring, or a block of another mode: none
        // of it is shown. (A count of 0 never claims a response, so it needs no other lock.)
        ++impulseGeneration;
        liveIRAverageCount.store(0);
        blockSize_.store(blockSize);
        irAverageCount_.store(averageCount);
    }
    Wake().Set();
}

void LiveAnalyserData::ForgetImpulseResponseLocked() {
    platform::CriticalSectionGuard guard(section);
    ++impulseGeneration;
    liveIRAverageCount.store(0);
}

void LiveAnalyserData::SetImpulseFlag(bool on) {
    impulseFlag.store(on);
    Wake().Set();
}

void LiveAnalyserData::setLiveMode(int mode) {
    requestedMode.store(mode);
    Wake().Set();
}

void LiveAnalyserData::Post(platform::WParam code, platform::LParam arg) const {
    if (window_ != platform::kNoWindow)
        platform::PostMessage(window_, platform::WM_VIEWCMD, code, arg);
}

void LiveAnalyserData::keepStuck(platform::ThreadPtr<platform::Thread> thread) {
    if (thread) stuck_.push_back(std::move(thread));
}

bool LiveAnalyserData::stopThread(platform::Thread* thread, const char* name) {
    if (!thread) return true;
    const platform::ThreadWaitResult r = thread->WaitFor(kThreadEndWait);
    if (r.status == platform::ThreadWait::Finished) return true;
    ReportError(std::string("TO RTA 6054 ") + name);
    return false;
}

void LiveAnalyserData::restartTransfer() {
    const bool running = delayThread_ && std::all_of(bandThreads_.begin(), bandThreads_.end(),
                                                     [](const auto& t) { return t != nullptr; });
    if (running) {
        // The mode started again while its threads run: they start their averages afresh.
        delayThread_->RequestReset();
        for (auto& t : bandThreads_)
            t->RequestReset();
        return;
    }
    StopTransfer();
    using platform::CreateThread;
    using platform::ThreadStart;
    const auto start = [&](auto& slot, auto make) {
        if (slot) return;
        slot = make();
        slot->SetPriority(settings_.ThreadPriority);
        slot->Resume();
    };
    start(delayThread_,
          [&] { return CreateThread<TDelayCalcThread>(ThreadStart::Suspended, *this); });
    const auto make = [&](int i) -> platform::ThreadPtr<TBandTransferThread> {
        switch (i) {
        case 0:
            return CreateThread<TLowTransCalc>(ThreadStart::Suspended, *this);
        case 1:
            return CreateThread<TLowMidTransCalc>(ThreadStart::Suspended, *this);
        case 2:
            return CreateThread<TMidTransCalc>(ThreadStart::Suspended, *this);
        case 3:
            return CreateThread<THighMidTransCalc>(ThreadStart::Suspended, *this);
        case 4:
            return CreateThread<THighTransCalc>(ThreadStart::Suspended, *this);
        case 5:
            return CreateThread<TUltraHighTransCalc>(ThreadStart::Suspended, *this);
        default:
            return CreateThread<TMegaHighTransCalc>(ThreadStart::Suspended, *this);
        }
    };
    for (int i = 0; i < kBandThreadCount; ++i)
        start(bandThreads_[i], [&] { return make(i); });
}

bool LiveAnalyserData::StopTransfer() {
    const bool any = delayThread_ || std::any_of(bandThreads_.begin(), bandThreads_.end(),
                                                 [](const auto& t) { return t != nullptr; });
    if (!any) return true;
    stopMatCalc_->Set();
    CaptureRings::WakeWaiters(); // reads waiting for samples see the stop
    // "Party" only keeps the threads out of the table while they are told to end; it is left
    // before any wait for them, since a thread may be waiting for it.
    const bool held = platform::WaitForSingle(*party_, kStopPartyWait).Acquired();
    if (!held) ReportError("TO RTA 6054");
    if (delayThread_) delayThread_->Terminate();
    for (auto& t : bandThreads_)
        if (t) t->Terminate();
    if (held) party_->Release();

    bool ok = held;
    if (!stopThread(delayThread_.get(), "delay")) {
        ok = false;
        keepStuck(std::move(delayThread_));
    }
    delayThread_.reset();
    for (auto& t : bandThreads_) {
        if (!stopThread(t.get(), "band")) {
            ok = false;
            keepStuck(std::move(t));
        }
        t.reset();
    }
    stopMatCalc_->Reset();
    return ok;
}

void LiveAnalyserData::resetData() {
    for (auto& t : bandThreads_)
        if (t) t->RequestReset();
    if (calc_) calc_->RequestReset();
}

void LiveAnalyserData::setLevelLimit(double dB) {
    const double linear = std::pow(10.0, dB / 20.0);
    const double before = levelLimit_.exchange(linear);
    if (currentMode.load() == kModeTransfer || requestedMode.load() == kModeTransfer) {
        for (auto& t : bandThreads_)
            if (t) t->RequestRefresh();
        if (delayThread_) delayThread_->RequestRefresh();
    }
    // Lines measured under the lower limit would stay in the averages otherwise.
    if (linear > before) resetData();
}

void LiveAnalyserData::SetHold(bool on) {
    hold_.store(on);
    if (on)
        notHeld_.Reset();
    else
        notHeld_.Set();
}

void LiveAnalyserData::StartCalculation() {
    if (calc_) return;
    calc_ = platform::CreateThread<TMATCALC>(platform::ThreadStart::Suspended, *this);
    calc_->SetPriority(settings_.ThreadPriority);
    calc_->Resume();
}

bool LiveAnalyserData::StopCalculation() {
    if (!calc_) return true;
    // Flag and event first, outside the critical section; then the wait.
    stopMat_->Set();
    calc_->Terminate();
    CaptureRings::WakeWaiters();
    const bool ok = stopThread(calc_.get(), "calculation");
    if (!ok) keepStuck(std::move(calc_));
    calc_.reset();
    return ok;
}

bool LiveAnalyserData::StartDelaySuggestion(const TMemTrace& trace, double lower, double upper,
                                            double startMs, double endMs) {
    if (finder_) return false;
    const std::int32_t fs = SampleRate();
    if (fs <= 0) return false;
    if (lower > upper) std::swap(lower, upper);
    std::vector<TTransferPoint> live(kLiveLines);
    if (!platform::WaitForSingle(*party_, kStopPartyWait).Acquired()) return false;
    for (int i = 0; i < kLiveLines; ++i) {
        const TLiveTransferLine& l = lines[i];
        // The curve as a band list: linear magnitude and phase.
        double mag = l.value1, phase = 0.0;
        if (l.value1 != kNoMagnitude && l.value2 != kNoPhase) {
            mag = std::hypot(l.value1, l.value2);
            phase = std::atan2(l.value2, l.value1);
        }
        live[i] = {l.coherence, l.ringFull, l.count, l.freq, mag, phase};
    }
    party_->Release();
    auto finder = platform::CreateThread<TTimeDelayFinder>(platform::ThreadStart::Suspended);
    {
        platform::CriticalSectionGuard guard(section);
        TMessInfo header = MessInfo();
        header.DataType = kDataBandList;
        header.Count = kLiveLines;
        finder->SetParameters(header, live, lower, upper, kLiveLines - 1, trace, startMs, endMs,
                              1000.0 / fs, window_);
    }
    finder->Resume();
    finder_ = std::move(finder);
    return true;
}

bool LiveAnalyserData::TakeDelaySuggestion() {
    if (!finder_) return false;
    const bool failed = finder_->Failed();
    const DelaySearchResults results = finder_->GetResults();
    finder_->Terminate();
    if (!stopThread(finder_.get(), "delay search")) keepStuck(std::move(finder_));
    finder_.reset();
    if (failed) return false;
    ChooseDelaySuggestions(results, suggestions_);
    return true;
}

} // namespace quorvel
