#pragma once

// The level calibration behind the calibration page: the seven steps of the guided procedure,
// the level the user enters, and the measurement of the microphone signal that turns that level
// into the dB value of full scale ("RefDB").
//
// The measurement reads 80 blocks of 4096 samples of the measurement channel through the capture
// read and runs on a thread of its own, so that the page stays responsive and can be closed at
// any moment: destroying the measurement (or Cancel) ends it within one read attempt. A block
// that does not arrive within the time-out ends the measurement as failed (the driver delivers
// nothing); the reference is then left as it was.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel {

inline constexpr std::int32_t kCalibrationSteps = 7;
inline constexpr std::int32_t kCalibrationBlocks = 80;
inline constexpr std::int32_t kCalibrationBlockLength = 4096;
inline constexpr double kMinCalibrationLevel = 50.0;
inline constexpr double kMaxCalibrationLevel = 120.0;

// The step after OK at `step` (above 6: the procedure ends); with a calibrator the tone steps
// are skipped (2 → 4, 5 → 6).
std::int32_t NextCalibrationStep(std::int32_t step, bool calibrator);
// The step after Cancel at `step` (-1: the procedure ends); with a calibrator 3 → 1, 5 → 4.
std::int32_t PreviousCalibrationStep(std::int32_t step, bool calibrator);
// The level typed into the entry, when it is a number ("." or "," as the decimal separator).
std::optional<double> ParseCalibrationLevel(std::string_view text);
// Whether the level may be taken: 50 < level < 120.
bool CalibrationLevelAcceptable(double level);
// What keeps the entry from being taken, for the page to say.
enum class CalibrationEntryProblem { None, Empty, NotANumber, OutOfRange };
CalibrationEntryProblem CalibrationEntryCheck(std::string_view text);

// The reference from the entered level and the mean RMS at the measurement input:
// level − 20·log10(mean RMS).
double CalibrationReference(double enteredLevel, double meanRms);
// Whether the crest factor is that of a clean sine (1.2 < crest < 1.6).
bool CalibrationCrestIsSine(double crest);

struct CalibrationResult {
    enum class Status { Running, Done, TimedOut, Cancelled };
    Status status = Status::Running;
    double meanRms = 0.0;
    double crest = 0.0; // mean peak over mean RMS
};

class TLevelMeasurement {
public:
    // Reads one block of both channels; the capture read in the program (ReadInputBlock with at
    // least n new samples since the reset, re-latched), replaceable for tests.
    using BlockReader = std::function<bool(double* a, double* b, std::int32_t n)>;
    // Marks the start of a block: ResetSamplingCounter in the program.
    using Reset = std::function<void()>;

    // Starts measuring at once. `blockTimeout`: how long a block may take to arrive.
    explicit TLevelMeasurement(std::chrono::milliseconds blockTimeout = std::chrono::seconds(5),
                               BlockReader reader = {}, Reset reset = {});
    // Cancels and waits for the thread (at most one read attempt).
    ~TLevelMeasurement();
    TLevelMeasurement(const TLevelMeasurement&) = delete;
    TLevelMeasurement& operator=(const TLevelMeasurement&) = delete;

    void Cancel() { cancel_.store(true); }
    // Blocks measured so far (0..80).
    std::int32_t Progress() const { return progress_.load(); }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Waits up to `timeout` for the end; true when it ended.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    // The outcome; Running until Finished.
    CalibrationResult Result() const;

private:
    void run();

    const std::chrono::milliseconds blockTimeout_;
    BlockReader reader_;
    Reset reset_;
    std::vector<double> blockA_;
    std::vector<double> blockB_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::int32_t> progress_{0};
    std::atomic<bool> finished_{false};
    CalibrationResult result_; // written by the thread before `finished_`
    std::thread thread_;
};

} // namespace quorvel
