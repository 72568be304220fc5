/*
 * Measures the input level on a worker thread and holds the step, entry and reference arithmetic
 * that goes with it. The constructor starts the thread, which for each block marks a start, polls
 * the reader until a block is accepted, and adds up that block's RMS and peak. Cancellation and
 * progress pass between the threads as atomics, while the result is stored once, before the
 * finished flag. Its mean RMS and crest are the values CalibrationReference and
 * CalibrationCrestIsSine work on.
 */
#include "audio/level_calibration.h"

#include "audio/audio_control.h"
#include "platform/number_format.h"
#include "platform/sync/thread_role.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 10ms;
constexpr auto kRetry = 5ms;

// A block in which the driver lost input or played silence would read the level low: it is not
// taken, and the next newest block is read in its place.
bool readNewestBlock(double* a, double* b, std::int32_t n) {
    std::int32_t lastPos = -1;
    // The dropout check runs only after a successful read, because it needs the position that read
    // stored in lastPos.
    return ReadInputBlock(a, b, n, n, true, 0, true, lastPos) && !CaptureDropoutSince(lastPos, n);
}

} // namespace

// With a calibrator, step 1 advances to 2 and is moved on to 4, and step 4 advances to 5 and is
// moved on to 6.
std::int32_t NextCalibrationStep(std::int32_t step, bool calibrator) {
    ++step;
    if (calibrator && step == 5) step = 6;
    if (calibrator && step == 2) step = 4;
    return step;
}

std::int32_t PreviousCalibrationStep(std::int32_t step, bool calibrator) {
    if (step < 1) return -1;
    --step;
    if (calibrator && step == 5) step = 4;
    if (calibrator && step == 3) step = 1;
    return step;
}

namespace {

// Strips spaces only, not tabs, and returns a view into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<double> ParseCalibrationLevel(std::string_view text) {
    // A level written with a decimal comma, as many users type it, means the same.
    double value = 0.0;
    if (!platform::TryStrToFloatDecimalComma(trimmed(text), value)) return std::nullopt;
    return value;
}

// Both bounds are exclusive, and a NaN fails both comparisons, so it is refused too.
bool CalibrationLevelAcceptable(double level) {
    return level > kMinCalibrationLevel && level < kMaxCalibrationLevel;
}

CalibrationEntryProblem CalibrationEntryCheck(std::string_view text) {
    if (trimmed(text).empty()) return CalibrationEntryProblem::Empty;
    const auto level = ParseCalibrationLevel(text);
    if (!level) return CalibrationEntryProblem::NotANumber;
    if (!CalibrationLevelAcceptable(*level)) return CalibrationEntryProblem::OutOfRange;
    return CalibrationEntryProblem::None;
}

// An entered level of 94 with a mean RMS of 0.1 gives 94 + 20 = 114. The mean must be above zero
// for a finite result.
double CalibrationReference(double enteredLevel, double meanRms) {
    return enteredLevel - 20.0 * std::log10(meanRms);
}

// A sine's peak is √2 ≈ 1.414 times its RMS; a square wave, at 1.0, falls outside.
bool CalibrationCrestIsSine(double crest) {
    return crest > 1.2 && crest < 1.6;
}

TLevelMeasurement::TLevelMeasurement(std::chrono::milliseconds blockTimeout, BlockReader reader,
                                     Reset reset)
    : blockTimeout_(blockTimeout), reader_(std::move(reader)), reset_(std::move(reset)),
      blockA_(kCalibrationBlockLength), blockB_(kCalibrationBlockLength) {
    if (!reader_) reader_ = readNewestBlock;
    if (!reset_) reset_ = [] { ResetSamplingCounter(); };
    // Started last, since run() uses the reader and reset chosen just above.
    thread_ = std::thread([this] {
        const platform::WorkerThreadMark worker;
        run();
    });
}

TLevelMeasurement::~TLevelMeasurement() {
    Cancel();
    if (thread_.joinable()) thread_.join();
}

bool TLevelMeasurement::WaitFinished(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Finished()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

CalibrationResult TLevelMeasurement::Result() const {
    if (!Finished()) return {};
    return result_;
}

void TLevelMeasurement::run() {
    CalibrationResult r;
    double sumRms = 0.0;
    double sumPeak = 0.0;
    try {
        for (std::int32_t i = 1;
             i <= kCalibrationBlocks && r.status == CalibrationResult::Status::Running; ++i) {
            reset_();
            std::this_thread::sleep_for(kSettle);
            // Each block gets the whole time-out afresh, counted after the settling pause.
            const auto deadline = std::chrono::steady_clock::now() + blockTimeout_;
            bool read = false;
            while (!read) {
                if (cancel_.load()) {
                    r.status = CalibrationResult::Status::Cancelled;
                    break;
                }
                read = reader_(blockA_.data(), blockB_.data(), kCalibrationBlockLength);
                if (read) break;
                // Tested after a failed attempt, so even a zero time-out allows one read per
                // block.
                if (std::chrono::steady_clock::now() >= deadline) {
                    r.status = CalibrationResult::Status::TimedOut;
                    break;
                }
                std::this_thread::sleep_for(kRetry);
            }
            if (!read) break;
            double squares = 0.0;
            double peak = 0.0;
            // Only the second channel is measured; the first is read and ignored.
            for (const double x : blockB_) {
                squares += x * x;
                peak = std::max(peak, std::abs(x));
            }
            sumRms += std::sqrt(squares / kCalibrationBlockLength);
            sumPeak += peak;
            progress_.store(i);
        }
    } catch (...) {
        // An exception leaving the thread function would terminate the program, so it ends the
        // measurement as a failure instead.
        r.status = CalibrationResult::Status::TimedOut;
    }
    if (r.status == CalibrationResult::Status::Running) {
        r.status = CalibrationResult::Status::Done;
        r.meanRms = sumRms / kCalibrationBlocks;
        // Peaks summing to 40 over 80 blocks with a mean RMS of 0.354 give a crest of about 1.41;
        // silence gives 0 instead of a division by zero.
        r.crest = r.meanRms > 0 ? sumPeak / (kCalibrationBlocks * r.meanRms) : 0.0;
    }
    result_ = r;
    // The release store pairs with the acquire load in Finished(), so a caller that sees true also
    // sees the complete result_.
    finished_.store(true, std::memory_order_release);
}

} // namespace quorvel
