#pragma once

// One impulse-response measurement: the run is prepared on the UI thread (Start), and a worker
// thread waits for one stimulus period at a time on the pacing timer, reads the newest samples of
// both inputs through the capture read, checks their level, deconvolves them (fast Hadamard
// transform for the sequences, spectral division for MIR and sweep), checks that the impulse did
// not move, averages the accepted periods and hands the mean to `IRBuffer`. Channel A is the
// reference (the stimulus as played), channel B the measurement microphone.
//
// Delays: every response carries a pre-roll of kIRPreRoll samples plus the time offset, and
// index j of the deconvolution is a delay of j samples, delay 0 included; so a delay of d samples
// puts the peak at index kIRPreRoll + offset + d of `IRBuffer`.
//
// The window learns of every step through WM_VIEWCMD notifications posted to its handle and
// through the host's status calls; the worker never touches a window itself.

#include "mls/signal_settings.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable_timer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::int32_t kIRBufferLength = 524288;
inline constexpr std::int32_t kCaptureBufferLength = 1048576;
inline constexpr std::int32_t kIRPreRoll = 200;

// WM_VIEWCMD codes of the MLS window.
inline constexpr platform::WParam kMlsStop = 4;
inline constexpr platform::WParam kMlsLeave = 6;
inline constexpr platform::WParam kMlsFinished = 9;
inline constexpr platform::WParam kMlsHandOver = 10;
inline constexpr platform::WParam kMlsRepaintMain = 11;
inline constexpr platform::WParam kMlsStartAgain = 12;
inline constexpr platform::WParam kMlsRequestPaint = 13;
// The response in IRBuffer is new; its argument is 0 for a measurement's result, else the
// number of periods whose mean the intermediate display shows.
inline constexpr platform::WParam kMlsUpdateDisplays = 14;
inline constexpr platform::WParam kMlsRepaintOverview = 15;
inline constexpr platform::WParam kMlsEndThread = 16;
inline constexpr platform::WParam kMlsStopGenerator = 17;
inline constexpr platform::WParam kMlsResetActions = 18;
inline constexpr platform::WParam kMlsDoneNoRepeat = 19;

// Results of the level check.
inline constexpr std::int32_t kLevelGood = 1;
inline constexpr std::int32_t kLevelBad = 4;
inline constexpr std::int32_t kLevelDropPeriod = 6;
inline constexpr double kLevelTooLow = 0.005;
inline constexpr double kLevelOverload = 0.98;

// The settings of the run ("Messung", "Sound", "Priority" and the registry's version key).
struct TMlsRunSettings {
    std::int32_t IgnoreMls = 1;     // sequence periods discarded at the start
    std::int32_t LazzyDelMs = 5;    // sleep before every capture attempt
    std::int32_t SetupTimeMs = 500; // settling time before the first period
    std::int32_t Priority = 2;
    bool PeakSync = true;
    std::int32_t SyncMode = 0; // 0 reject a moved period, 1 re-align it
    std::int32_t SyncTime = 20;
    bool ShowIntermediate = false;
    std::int32_t NGres = 3;
    bool DoResync = true;
    std::int32_t TimeOffset = 0;
};

// The program's settings of the run as they are now: the measurement keys of the main settings
// and the values kept in the registry's version key, as the program read them at its start and
// its settings pages changed them since. A calculation priority outside 0..5 is set back to 2
// in the program's settings as well.
TMlsRunSettings LoadMlsRunSettings();

// What the start routine decided for this run.
struct TMlsRunSignal {
    std::int32_t Type = kMeasureWhiteMls;
    std::int32_t N = 16384; // samples of the measurement (sequence period + 1, MIR or sweep record)
    std::int32_t Averages = 1;
    std::int32_t SampleRate = 48000;
    bool MirSync = true;
    std::int32_t WindowShape = 5; // MIR: the edge shape of both blocks (the sweep uses none)
    double SweepLow = 0.0;        // sweep: the band it covers, Hz (0 and 0: not known)
    double SweepHigh = 0.0;
    bool CorrectionOn = false;
    bool MacroRunning = false;
};

// The large buffers of the measurement, allocated once and kept for the program's life.
struct TMlsBuffers {
    std::vector<double> IRBuffer = std::vector<double>(kIRBufferLength);
    std::vector<double> CaptureRef = std::vector<double>(kCaptureBufferLength);
    std::vector<double> CaptureMeas = std::vector<double>(kCaptureBufferLength);
    std::vector<double> Deconv = std::vector<double>(kIRBufferLength);
    std::vector<double> Work = std::vector<double>(kIRBufferLength);
};

// What the run needs of its window. The worker calls these on its own thread unless said.
class TMlsRunHost {
public:
    virtual ~TMlsRunHost() = default;
    // A status text for a status-bar panel (1 status, 2 averages).
    virtual void ShowStatus(std::int32_t panel, const std::string& text) = 0;
    virtual bool RepeatOn() const = 0;
    virtual bool WindowExists() const = 0;
    // The level window: shows a problem, or hides it (text empty).
    virtual void ShowLevelProblem(const std::string& text) = 0;
    // The measurement's complex correction, when the signal has it switched on.
    virtual void ApplyCorrection(std::span<double> response) = 0;
    // Starts the stimulus when the generator is muted (also from the UI thread).
    virtual void TriggerStimulus() = 0;
    // The next measurement of a repeated run begins.
    virtual void RestartProgress() = 0;
};

class TMlsMeasurement {
public:
    // `timer` paces the worker ("WTMLS"); `resultMutex` ("ZORNEEDSDATA") and `bufferMutex`
    // (MlsBufferMutex) both guard IRBuffer while the result is written into it.
    TMlsMeasurement(TMlsRunHost& host, platform::WindowHandle window,
                    platform::WaitableTimer& timer, platform::Mutex& resultMutex,
                    platform::Mutex& bufferMutex, TMlsBuffers& buffers);
    ~TMlsMeasurement();
    TMlsMeasurement(const TMlsMeasurement&) = delete;
    TMlsMeasurement& operator=(const TMlsMeasurement&) = delete;

    // Prepares the run and starts a new worker (ending one that is left). UI thread. For the
    // sweep this waits the setup time before the stimulus starts.
    // False, with nothing started, for a length that is not a power of two from 4096 to 524288
    // or a sample rate that is not positive.
    bool Start(const TMlsRunSignal& signal, const TMlsRunSettings& settings);
    // Ends the worker: terminate, then wait for it while serving synchronised calls (UI thread).
    // True when no worker is left.
    bool EndThread(platform::TimeoutMs timeout = 10000);
    bool Running() const;

    // The level check: 1 good, 4 bad (level problem shown, the run starts again), 6 bad during a
    // repeated or MIR run without macros (level problem shown, the period dropped, the run goes
    // on).
    std::int32_t CheckInputLevel(double peakA, double peakB);

    // Progress of the measurement in progress, 0..1; a 250 ms step for the window's timer.
    double ProgressStep() const { return progressStep_; }
    std::int32_t PeriodMs() const { return periodMs_; }
    bool LevelProblem() const { return levelProblem_.load(); }
    void ClearLevelProblem() { levelProblem_.store(false); }
    void SetMacroUsed() { macroUsed_.store(true); }
    const TMlsRunSignal& Signal() const { return signal_; }
    std::int32_t Delivered() const { return delivered_.load(); }
    // Workers started so far (a level problem starts the run again with a new one).
    std::int32_t RunsStarted() const { return runsStarted_.load(); }

    // The program's buffers.
    static TMlsBuffers& SharedBuffers();

private:
    class Worker;
    friend class Worker;

    void execute(Worker& self);
    void evaluateMlsPeriod(Worker& self);
    bool evaluateSpectralPeriod(Worker& self);
    void completeMeasurement(Worker& self);
    // Hands the sum to IRBuffer: the measurement's result (periods 0), or the mean of the
    // `periods` summed so far for the intermediate display.
    void deliverResult(Worker& self, std::int32_t periods = 0);
    void post(platform::WParam code, platform::LParam arg = 0) const;
    void status(std::int32_t panel, const std::string& text) const;
    void trackCandidate(std::int32_t p);
    std::int32_t captureCount() const;
    // Reads the block again as far back as the mark when the read came too late for the slack;
    // returns the slack of the block now in the capture buffers.
    std::int32_t reachBackToMark(std::int32_t count, std::int32_t slack, std::int32_t markPos,
                                 std::int32_t& writePos);
    void alignToMark(std::int32_t count, std::int32_t slack, std::int32_t markPos,
                     std::int32_t writePos);

    TMlsRunHost& host_;
    platform::WindowHandle window_;
    platform::WaitableTimer& timer_;
    platform::Mutex& resultMutex_;
    platform::Mutex& bufferMutex_;
    TMlsBuffers& buffers_;

    std::unique_ptr<Worker, platform::ThreadDeleter> worker_;
    TMlsRunSignal signal_;
    TMlsRunSettings settings_;
    std::vector<double> sum_;
    // A sweep's reference power per bin, from the first period of a measurement.
    std::vector<double> stimulusPower_;
    std::int32_t periodMs_ = 0;
    double progressStep_ = 0.0;
    // Frames the first capture of a sequence waits for after the stimulus started: what the
    // first due time asks of the wall clock, asked of the card too.
    std::int32_t firstMinNew_ = 0;
    // Set by the worker once it has restarted the stimulus for its first period: the stimulus is
    // switched on only after that.
    platform::Event stimulusRestarted_{platform::EventReset::Manual, false};

    // The worker's state of the measurement in progress.
    std::int32_t averageCount_ = 0;
    std::int32_t ignoreRemaining_ = 0;
    std::int32_t referencePeak_ = 0;
    std::int32_t candidatePeak_ = 0;
    std::int32_t candidateCount_ = 0;
    std::atomic<bool> levelProblem_{false};
    std::atomic<bool> macroUsed_{false};
    std::atomic<std::int32_t> delivered_{0};
    std::atomic<std::int32_t> runsStarted_{0};
};

} // namespace quorvel
