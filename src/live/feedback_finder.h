#pragma once

// The feedback finder's detection: it watches the measurement input, takes one block when the
// level rises above the trigger, finds the strongest frequency and names it as a nominal band
// frequency (third-octave, 2/3-octave, octave) or as the plain frequency, with the deviation from
// the band's centre that the eleven tuning lamps show. After a hit it holds the result until the
// level falls below the release level (automatic re-arm) or the user re-arms it.
//
// The search is a state machine stepped from the window's timer (`Pass`), so that closing the
// window simply stops stepping it; it reads audio through the program's capture read.

#include "core/global_settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The lamps of the tuning indicator.
enum class LampColour : std::uint8_t { White, Silver, Green, Yellow };
using TuningLamps = std::array<LampColour, 11>;

// Shape1..Shape11 for a deviation of d percent at resolution r (0..3): the centre lamp silver,
// the others white; with r = 3 (plain frequency) the centre is green; otherwise i = round(d/20):
// 0 the centre green, 1..4 Shape7..Shape10 green, -1..-4 Shape5..Shape2 green, 5 Shape11 and -5
// Shape1 yellow, any other value lights nothing.
TuningLamps SetTuningLamps(std::int32_t deviation, std::int32_t resolution);

// 8192, 4096 or 2048 samples for the transform-size setting 0, 1, 2 (other values: 4096).
std::int32_t FBFTransformSize(std::int32_t setting);

// The settings record with its fields brought into their ranges: resolution 0..3, trigger one of
// -3, -6, -10, -15, -20 dB, transform size 0..2, release step 0..1; an out-of-range field takes
// its default.
TFBFSettings CheckedFBFSettings(const TFBFSettings& s);

// Trigger and release levels (linear) of the settings: release dB = trigger dB - 10·(step + 1).
struct FBFLevels {
    std::int32_t triggerDb = -20;
    std::int32_t releaseDb = -40;
    double trigger = 0.1;
    double release = 0.01;
};
FBFLevels FBFLevelsOf(const TFBFSettings& s);

// The peak level of a block about its mean: the largest |x - m| over the samples.
double BlockLevel(std::span<const double> block);

// The analysis of one block: the strongest bin k of the n-point transform of the block windowed
// with the shared window table; a result when k > 3.
struct FBFResult {
    bool found = false;
    std::int32_t bin = 0;
    double frequency = 0.0;
    std::string text;
    std::int32_t deviation = 0;
};
FBFResult AnalyseFeedbackBlock(std::span<const double> block, double sampleRate,
                               std::int32_t resolution);
// The text and deviation of a held bin at another resolution.
FBFResult FeedbackResultForBin(std::int32_t bin, std::int32_t n, double sampleRate,
                               std::int32_t resolution);

// The capture read the finder uses: ReadInputBlock's arguments (channel A reference, B
// measurement); true when a block came.
struct FBFCapture {
    std::function<bool(double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                       std::int32_t delay, bool sinceReset, std::int32_t& lastPos)>
        read;
    std::function<void()> resetCounter;
};
// The program's capture read.
FBFCapture ProgramCapture();

class TFeedbackFinder {
public:
    enum class State { Idle, Sampling, Found };

    explicit TFeedbackFinder(FBFCapture capture);

    // Takes the settings: levels, transform size (the program-wide FFT size and the shared
    // window table follow it); sampling is cleared.
    void ApplySettings(const TFBFSettings& settings, double sampleRate);
    const TFBFSettings& Settings() const { return settings_; }
    const FBFLevels& Levels() const { return levels_; }
    std::int32_t TransformSize() const { return n_; }

    // One pass of the search; true when the status changed. Nothing once closing.
    bool Pass();
    // How long the window may wait before the next pass: `minimumMs` while a block is being
    // sampled (or asked for); while watching, the time one watch block takes to arrive, so that
    // every input sample is still looked at once, but not four times over.
    std::int32_t PassIntervalMs(std::int32_t minimumMs) const;
    // The samples one watching pass reads.
    static constexpr std::int32_t kWatchBlock = 2048;

    // The buttons: take a block at the next pass whatever the level; drop the result.
    void RequestSample() { requested_ = true; }
    void Resample();
    void SetAutoRearm(bool on) { settings_.AutoRearm = on ? 1 : 0; }
    // A new resolution; a held result is named anew.
    void SetResolution(std::int32_t resolution);

    void SetClosing() { closing_ = true; }
    // Back to the start: watching, no result, "NO DATA" on the lamps.
    void Reopen();
    bool Closing() const { return closing_; }

    State Status() const;
    bool Found() const { return found_; }
    bool Sampling() const { return sampling_; }
    const std::string& ResultText() const { return result_.text; }
    const FBFResult& Result() const { return result_; }
    const TuningLamps& Lamps() const { return lamps_; }
    // Counts the results taken (a new block or a new naming), so that a window sees a new
    // result even when its text is the same.
    std::int64_t ResultCount() const { return results_; }
    double LastLevel() const { return lastLevel_; }

private:
    void takeResult(const FBFResult& r);

    FBFCapture capture_;
    TFBFSettings settings_{};
    FBFLevels levels_{};
    double sampleRate_ = 48000.0;
    std::int32_t n_ = 4096;
    bool closing_ = false;
    bool found_ = false;
    bool sampling_ = false;
    bool requested_ = false;
    double lastLevel_ = 0.0;
    FBFResult result_{};
    std::int64_t results_ = 0;
    TuningLamps lamps_;
    std::vector<double> a_, b_;
};

} // namespace quorvel
