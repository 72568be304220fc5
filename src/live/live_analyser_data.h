#pragma once

// What the live analyser window owns for its worker threads: the 310-line transfer table, the
// history rings, the band table, the impulse history, the sample buffers, the live values the
// threads read each cycle (delay, averaging, level limit, modes, hold), the analyser's copy of
// its measurement header, and the operations that start, reset and stop the threads. Results
// reach the window through WM_VIEWCMD posts to its handle.
//
// Locks, in the order they may be taken: "ZORNEEDSDATA" (mode changes, the sample buffers),
// "Party" (line table, histories, band table; never taken inside "ZORNEEDSDATA"), the analyser's
// critical section (impulse history). The live values are atomics; the window sets them, the
// threads read them once per cycle.
//
// Stopping never waits for a thread while holding a lock that thread may need: the stop flag is
// set, the lock left, and only then does the wait begin. The waits for the threads and for the
// mutexes have a time-out; a thread that does not end in time is reported and kept until the
// object goes, whose end then waits for it without one. The critical sections are entered
// without a time-out, so no transform runs inside them: the impulse step computes into a buffer
// of its own and enters only to swap it into the history and to average the history.

#include "core/complex.h"
#include "core/mess_info.h"
#include "live/delay_suggestion.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quorvel {

class TBandTransferThread;
class TDelayCalcThread;
class TMATCALC;
class TTimeDelayFinder;
class TMemTrace;

inline constexpr int kLiveLines = 310;
inline constexpr int kHistorySlots = 65;
inline constexpr int kMaxBands = 64;
inline constexpr int kLiveBlock = 32768;
// The longest impulse block the analyser offers; its buffers hold the half of it it shows.
inline constexpr int kMaxImpulseBlock = 524288;
inline constexpr int kBlockBufferLength = kMaxImpulseBlock / 2;
inline constexpr int kBandThreadCount = 7;

// Live modes of the analyser.
inline constexpr int kModeFFT = 1;
inline constexpr int kModeTransfer = 2;
inline constexpr int kModeRta10 = 3;
inline constexpr int kModeRta15 = 4;
inline constexpr int kModeRta32 = 5;
inline constexpr int kModeImpulse = 6;
inline constexpr int kModeImpedance = 7;
inline constexpr int kModeMixed = 8;

// WM_VIEWCMD codes the live threads post to the analyser.
inline constexpr platform::WParam kViewClearData = 3;
inline constexpr platform::WParam kViewNewDelay = 29;
inline constexpr platform::WParam kViewDelaySearchDone = 36;
inline constexpr platform::WParam kViewRepaint = 40;
// LParam: the impulse averages taken so far (n of N).
inline constexpr platform::WParam kViewImpulseProgress = 60;

// One record of the line table: the first six fields those of a band-list point.
struct TLiveTransferLine {
    double coherence = kNoCoherenceMarker;
    std::uint8_t ringFull = 0;
    std::int32_t count = 0;
    double freq = 0.0;
    double value1 = -200.0;  // real part, or linear magnitude without phase; -200 none
    double value2 = -9999.0; // imaginary part; -9999 no phase
    double currentMag = -200.0;
    double currentPhase = -9999.0;

    static constexpr double kNoCoherenceMarker = -0.2;
};

// One band of the RTA modes as the calculation uses it: the FFT bins it sums (of the
// 32768-point transform) and the sum. The stored band record is dsp's RTABandRecord.
struct RTABandBins {
    std::int32_t upperBin = 0; // its absolute value is the band's last bin
    std::int32_t lowerBin = 0;
    double bandSum = 0.0;
};

// Program-wide settings the live threads use, copied when the analyser starts its threads so
// that no thread reads the settings store while the window writes it.
struct LiveSettings {
    std::int32_t ReadBackoffMs = 5;     // "LazzyDel"
    std::int32_t TimeOffsetSamples = 0; // "Time Offset"
    std::int32_t UpdateSpeedMs = 100;   // "Update Speed"
    bool FreeRunSetting = false;        // "mPer"
    bool FreshFramesOnly = false;       // "OFrames"
    std::int32_t FFTWeightingMode = 2;  // "FFTSM"
    std::int32_t LiveChannelSelect = 2; // "Seite"
    std::int32_t ThreadPriority = 2;    // "Priority"/"Calculation"
    // Pacing periods are divided by this: 1 paces by the sample rate, as the card delivers in
    // real time; a card run faster than real time (the benchmark) raises it to match.
    double PacingSpeed = 1.0;
};
// The values of the program's settings store.
LiveSettings LiveSettingsFromGlobal();

class LiveAnalyserData {
public:
    // Threads post to `window`; kNoWindow posts nothing.
    LiveAnalyserData(platform::WindowHandle window, const LiveSettings& settings,
                     const TMessInfo& header);
    // Stops every thread (the analyser closes).
    ~LiveAnalyserData();
    LiveAnalyserData(const LiveAnalyserData&) = delete;
    LiveAnalyserData& operator=(const LiveAnalyserData&) = delete;

    // ---- operations of the analyser (UI thread) -------------------------------------------
    // Transfer mode start: stops running band threads, then starts the delay thread and the
    // seven band threads; an existing delay or lowest-band thread is asked to reset instead.
    void restartTransfer();
    // Leaving the transfer mode: stops the eight threads. False when one did not end in time.
    bool StopTransfer();
    // WM_VIEWCMD 3: every band thread and the live calculation thread reset at their next cycle.
    void resetData();
    // Level limit in dB; the threads take the new threshold at their next cycle. A rise clears
    // the data as well.
    void setLevelLimit(double dB);
    // The live calculation thread (created when the analyser opens).
    void StartCalculation();
    bool StopCalculation();
    TMATCALC* Calculation() { return calc_.get(); }
    // Asks for a live mode; the calculation thread switches at its next cycle.
    void setLiveMode(int mode);
    void SetImpulseFlag(bool on);
    // A new averaging ring of `averageCount` responses of `blockSize` samples: the response
    // shown so far is gone with the old ring.
    void SetImpulseBlock(std::int32_t blockSize, std::int32_t averageCount);
    // The averaged impulse response is gone (its buffers cleared): nothing is shown or latched
    // until the calculation has averaged a response of its own again. The caller holds
    // "ZORNEEDSDATA".
    void ForgetImpulseResponseLocked();
    // Starts a delay search against `trace` over the frequency and delay range (ms); false when
    // one is running.
    bool StartDelaySuggestion(const TMemTrace& trace, double lower, double upper, double startMs,
                              double endMs);
    // WM_VIEWCMD 36: takes the finder's results into the suggestion store and ends the finder.
    // False when the search failed (the store then keeps its earlier suggestions).
    bool TakeDelaySuggestion();
    TDelaySuggestion& Suggestions() { return suggestions_; }

    // ---- live values (any thread) ----------------------------------------------------------
    std::atomic<std::int32_t> liveDelay{0};
    // The display holds (or goes on): the band, delay and calculation threads rest until it goes
    // on again.
    void SetHold(bool on);
    bool Held() const { return hold_.load(); }
    std::atomic<std::int32_t> requestedMode{kModeTransfer};
    std::atomic<std::int32_t> currentMode{0};
    std::atomic<bool> impulseFlag{false};
    std::atomic<std::uint8_t> windowShape{2};
    std::atomic<std::uint8_t> requestedWindowShape{2};
    std::atomic<std::uint8_t> transferWindowShape{2};
    std::atomic<bool> cumulativeTransfer{false};
    std::atomic<bool> cumulativeSpectrum{false};
    std::atomic<std::int32_t> lowLimitSamples{0};
    std::atomic<bool> closing{false}; // RTAClosing
    std::atomic<std::int32_t> lastLiveMode{0};
    // How many responses the display copy (blockBuffer1) averages; 0 while it holds none. It
    // changes only together with the display copy, under "ZORNEEDSDATA": a reader holding that
    // lock sees a count of 1 or more only with a finished response in the copy.
    std::atomic<std::int32_t> liveIRAverageCount{0};

    // Transfer averaging count, kept within 2..64.
    void SetAverageCount(std::int32_t count);
    std::int32_t AverageCount() const { return averageCount_.load(); }
    // 0 magnitude only, otherwise complex with coherence.
    void SetAveragingMode(std::int32_t mode) { averagingMode_.store(mode); }
    std::int32_t AveragingMode() const { return averagingMode_.load(); }
    double LevelLimit() const { return levelLimit_.load(); }
    bool Alive() const { return alive_.load(std::memory_order_acquire); }
    bool IsBandMode() const;

    // The analyser's header (RTAMessInfo): sample rate and microphone flag read by the threads.
    void SetMessInfo(const TMessInfo& header);
    TMessInfo MessInfo() const;
    std::int32_t SampleRate() const { return sampleRate_.load(); }
    bool MicCorrected() const { return micCorrected_.load(); }
    const LiveSettings& Settings() const { return settings_; }
    // The input channels the FFT and band steps compute (bit 0 reference, bit 1 measurement);
    // starts as the settings' choice and follows the level panels while the analyser runs.
    void SetChannelSelect(std::int32_t channels) { channelSelect_.store(channels); }
    std::int32_t ChannelSelect() const { return channelSelect_.load(); }

    // ---- shared data -----------------------------------------------------------------------
    // Guarded by "Party".
    std::array<TLiveTransferLine, kLiveLines> lines{};
    std::vector<TComplex> historyA; // HistoryA: kHistorySlots × kLiveLines
    std::vector<TComplex> historyB; // HistoryB
    TComplex& HistoryA(int slot, int index) { return historyA[slot * kLiveLines + index]; }
    TComplex& HistoryB(int slot, int index) { return historyB[slot * kLiveLines + index]; }
    std::array<RTABandBins, kMaxBands + 1> bands{}; // numbered from 1
    std::int32_t bandsInUse = 0;

    // Guarded by the critical section.
    std::vector<std::vector<double>> impulseHistory;
    std::int32_t impulseIndex = 0;
    std::uint8_t impulseFull = 0;
    // Counts on with each new ring and each clear: a response averaged in an earlier generation
    // is not published into the display copy.
    std::uint32_t impulseGeneration = 0;
    platform::CriticalSection section;
    std::int32_t GetBlockSize();
    std::int32_t GetAverageCount();

    // The two sample buffers: reference and measurement (in the impulse mode the display copy,
    // under "ZORNEEDSDATA", and the averaged response, under the critical section).
    std::vector<double> blockBuffer1;
    std::vector<double> blockBuffer2;

    // ---- kernel objects and posting --------------------------------------------------------
    platform::Mutex& Party() { return *party_; }
    platform::Mutex& NeedsData() { return *needsData_; }
    platform::Event& StopMatCalc() { return *stopMatCalc_; }
    platform::Event& StopMat() { return *stopMat_; }
    // Wakes the calculation thread's pacing wait (mode and impulse-range changes).
    platform::Event& Wake() { return wake_; }
    // Set while the display does not hold.
    platform::Event& NotHeld() { return notHeld_; }
    platform::WindowHandle Window() const { return window_; }
    void Post(platform::WParam code, platform::LParam arg = 0) const;

    // The band threads in the order of their FFT sizes (32768 first); null when not running.
    TBandTransferThread* BandThread(int i) { return bandThreads_[i].get(); }
    TDelayCalcThread* DelayThread() { return delayThread_.get(); }

private:
    bool stopThread(platform::Thread* thread, const char* name);
    void keepStuck(platform::ThreadPtr<platform::Thread> thread);

    platform::WindowHandle window_;
    LiveSettings settings_;
    std::atomic<bool> alive_{true};
    std::atomic<std::int32_t> averageCount_{16};
    std::atomic<std::int32_t> averagingMode_{1};
    std::atomic<std::int32_t> channelSelect_{2};
    std::atomic<double> levelLimit_{0.0};
    std::atomic<std::int32_t> sampleRate_{0};
    std::atomic<bool> micCorrected_{false};
    std::atomic<std::int32_t> blockSize_{4096};
    std::atomic<std::int32_t> irAverageCount_{4};
    mutable platform::CriticalSection headerLock_;
    TMessInfo header_;

    std::shared_ptr<platform::Mutex> party_;
    std::shared_ptr<platform::Mutex> needsData_;
    std::shared_ptr<platform::Event> stopMatCalc_;
    std::shared_ptr<platform::Event> stopMat_;
    platform::Event wake_{platform::EventReset::Auto, false};
    // Written together by SetHold alone: the flag for those who look, the event for those who
    // wait.
    std::atomic<bool> hold_{false};
    platform::Event notHeld_{platform::EventReset::Manual, true};

    platform::ThreadPtr<TDelayCalcThread> delayThread_;
    std::array<platform::ThreadPtr<TBandTransferThread>, kBandThreadCount> bandThreads_;
    platform::ThreadPtr<TMATCALC> calc_;
    platform::ThreadPtr<TTimeDelayFinder> finder_;
    std::vector<platform::ThreadPtr<platform::Thread>> stuck_;
    TDelaySuggestion suggestions_;
};

} // namespace quorvel
