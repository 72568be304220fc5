/*
 * Watches the input level, takes one block when the level passes the trigger, and turns the
 * strongest FFT bin of that block into a frequency text, a deviation and lamp colours. Pass drives
 * it all: a watching read may start sampling, and a later sampling read goes through the block
 * analysis to takeResult. ApplySettings must come before the first Pass, because it allocates the
 * buffers both reads fill and builds the window table the analysis uses.
 */
#include "live/feedback_finder.h"

#include "audio/audio_control.h"
#include "core/program_constants.h"
#include "dsp/fft_wrappers.h"
#include "dsp/nominal_frequency.h"
#include "dsp/window_functions.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvel {

namespace {

// The level watch reads this many samples a pass.
// The result text: at most a short string.
constexpr int kResultLength = 255;
// Middle index of the eleven lamps, so offsets from -5 to 5 stay inside the array.
constexpr std::int32_t kCentreLamp = 5;

} // namespace

TuningLamps SetTuningLamps(std::int32_t deviation, std::int32_t resolution) {
    TuningLamps lamps;
    lamps.fill(LampColour::White);
    lamps[kCentreLamp] = LampColour::Silver;
    if (resolution == 3) {
        lamps[kCentreLamp] = LampColour::Green;
        return lamps;
    }
    // One lamp covers 20 units of deviation: 47 gives 2.35, rounds to 2 and lights lamps[7] green,
    // while -100 gives -5 and lights lamps[0] yellow. Beyond five steps only the silver centre
    // remains.
    const auto i = static_cast<std::int32_t>(platform::Round(deviation / 20.0));
    if (i >= -4 && i <= 4)
        lamps[static_cast<std::size_t>(kCentreLamp + i)] = LampColour::Green;
    else if (i == 5)
        lamps[10] = LampColour::Yellow;
    else if (i == -5)
        lamps[0] = LampColour::Yellow;
    return lamps;
}

std::int32_t FBFTransformSize(std::int32_t setting) {
    constexpr std::array<std::int32_t, 3> sizes = {8192, 4096, 2048};
    return setting >= 0 && setting < 3 ? sizes[static_cast<std::size_t>(setting)] : 4096;
}

TFBFSettings CheckedFBFSettings(const TFBFSettings& s) {
    const TFBFSettings d{};
    TFBFSettings r = s;
    if (r.Resolution < 0 || r.Resolution > 3) r.Resolution = d.Resolution;
    constexpr std::array<std::int32_t, 5> triggers = {-3, -6, -10, -15, -20};
    if (std::find(triggers.begin(), triggers.end(), r.Trigger) == triggers.end())
        r.Trigger = d.Trigger;
    if (r.TransformSize < 0 || r.TransformSize > 2) r.TransformSize = d.TransformSize;
    if (r.ReleaseStep < 0 || r.ReleaseStep > 1) r.ReleaseStep = d.ReleaseStep;
    r.AutoRearm = r.AutoRearm != 0 ? 1 : 0;
    return r;
}

FBFLevels FBFLevelsOf(const TFBFSettings& s) {
    FBFLevels l;
    l.triggerDb = s.Trigger;
    // Step 0 puts the release 10 dB below the trigger and step 1 puts it 20 dB below: -20 dB with
    // step 1 gives -40 dB, or 0.1 and 0.01 linear.
    l.releaseDb = s.Trigger - (s.ReleaseStep + 1) * 10;
    l.trigger = std::pow(10.0, l.triggerDb / 20.0);
    l.release = std::pow(10.0, l.releaseDb / 20.0);
    return l;
}

double BlockLevel(std::span<const double> block) {
    // An empty block counts as silence; the mean below would otherwise divide by zero.
    if (block.empty()) return 0.0;
    // The exact mean: samples are full-scale doubles, so a mean rounded to an integer would be
    // 0 and leave any offset in the level.
    const double m = std::accumulate(block.begin(), block.end(), 0.0) / block.size();
    double level = 0.0;
    for (double x : block)
        level = std::max(level, std::fabs(x - m));
    return level;
}

FBFResult FeedbackResultForBin(std::int32_t bin, std::int32_t n, double sampleRate,
                               std::int32_t resolution) {
    FBFResult r;
    r.bin = bin;
    // The lowest bins are no hit: the result goes back with found false, no text and only its bin
    // filled in.
    if (bin <= 3 || n <= 0) return r;
    r.found = true;
    // Bin 85 of 4096 points at 48000 Hz gives about 996.1 Hz.
    r.frequency = bin * sampleRate / n;
    r.text = NominalFrequencyText(resolution + 1, kResultLength, r.deviation, r.frequency);
    return r;
}

FBFResult AnalyseFeedbackBlock(std::span<const double> block, double sampleRate,
                               std::int32_t resolution) {
    const auto n = static_cast<std::int32_t>(block.size());
    std::vector<double> work(block.size());
    // The shared table must have been built for this block length, as ApplySettings does for n_.
    ApplyWindowTable(block, work);
    const std::int32_t k = FftPeakBin(work, static_cast<std::uint16_t>(n));
    return FeedbackResultForBin(k, n, sampleRate, resolution);
}

FBFCapture ProgramCapture() {
    FBFCapture c;
    c.read = [](double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                std::int32_t delay, bool sinceReset, std::int32_t& lastPos) {
        return ReadInputBlock(a, b, n, minNew, relatch, delay, sinceReset, lastPos);
    };
    c.resetCounter = [] { ResetSamplingCounter(); };
    return c;
}

namespace {
// No result yet: the centre silver, the others white.
TuningLamps IdleLamps() {
    TuningLamps lamps;
    lamps.fill(LampColour::White);
    lamps[kCentreLamp] = LampColour::Silver;
    return lamps;
}
} // namespace

TFeedbackFinder::TFeedbackFinder(FBFCapture capture)
    : capture_(std::move(capture)), lamps_(IdleLamps()) {}

void TFeedbackFinder::ApplySettings(const TFBFSettings& settings, double sampleRate) {
    settings_ = CheckedFBFSettings(settings);
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    levels_ = FBFLevelsOf(settings_);
    // A block begun under the old size is abandoned; the next pass watches again.
    sampling_ = false;
    n_ = FBFTransformSize(settings_.TransformSize);
    SetFFTSize(n_);
    BuildWindowTable(n_, n_, WindowType::Rectangle);
    // Both kinds of read share these buffers, so they hold the longer of the transform and the
    // watch block.
    a_.assign(static_cast<std::size_t>(std::max(n_, kWatchBlock)), 0.0);
    b_.assign(a_.size(), 0.0);
}

TFeedbackFinder::State TFeedbackFinder::Status() const {
    // Found wins over Sampling, so a block requested while a hit is held does not change the
    // status.
    return found_ ? State::Found : sampling_ ? State::Sampling : State::Idle;
}

void TFeedbackFinder::takeResult(const FBFResult& r) {
    // A miss leaves the previous result, lamps and count untouched.
    if (!r.found) return;
    result_ = r;
    ++results_;
    lamps_ = SetTuningLamps(r.deviation, settings_.Resolution);
}

bool TFeedbackFinder::Pass() {
    if (closing_ || !capture_.read) return false;
    const State before = Status();
    std::int32_t last = -1;
    if (sampling_) {
        // Until n_ samples have come in since the counter reset, the read fails and sampling_
        // stays set, so the next pass tries again.
        if (capture_.read(a_.data(), b_.data(), n_, n_, true, 0, true, last)) {
            sampling_ = false;
            const FBFResult r =
                AnalyseFeedbackBlock(std::span(b_).first(static_cast<std::size_t>(n_)), sampleRate_,
                                     settings_.Resolution);
            found_ = r.found;
            takeResult(r);
        }
    } else if (capture_.read(a_.data(), b_.data(), kWatchBlock, kWatchBlock, true, 0, false,
                             last) &&
               !closing_) {
        lastLevel_ = BlockLevel(std::span(b_).first(kWatchBlock));
        // A held hit blocks the level trigger, but a request gets through at any level.
        if ((lastLevel_ > levels_.trigger && !found_ && !sampling_) || requested_) {
            sampling_ = true;
            requested_ = false;
            // The block of N samples starts now.
            if (capture_.resetCounter) capture_.resetCounter();
        }
        // Levels between release and trigger change nothing, which keeps a level hovering near the
        // trigger from re-arming the search repeatedly.
        if (settings_.AutoRearm && lastLevel_ < levels_.release) found_ = false;
    }
    return Status() != before;
}

std::int32_t TFeedbackFinder::PassIntervalMs(std::int32_t minimumMs) const {
    if (sampling_ || requested_ || sampleRate_ <= 0.0) return minimumMs;
    // Rounded down so that the pass is not late: 2048 samples at 48000 Hz last 42.67 ms, giving
    // 42.
    const double blockMs = std::floor(kWatchBlock * 1000.0 / sampleRate_);
    return std::max(minimumMs, static_cast<std::int32_t>(blockMs));
}

void TFeedbackFinder::Reopen() {
    // Settings, levels and the result count survive; the count must keep rising for a window that
    // compares it.
    closing_ = found_ = sampling_ = requested_ = false;
    result_ = FBFResult{};
    lamps_ = IdleLamps();
}

// Only the state is cleared: the last text and lamps stay until another hit replaces them, and a
// pending request is kept.
void TFeedbackFinder::Resample() {
    found_ = false;
    sampling_ = false;
}

void TFeedbackFinder::SetResolution(std::int32_t resolution) {
    settings_.Resolution = std::clamp(resolution, 0, 3);
    // Renames from the stored bin without a new block; takeResult then raises the count and resets
    // the lamps.
    if (result_.bin > 3 && n_ > 0)
        takeResult(FeedbackResultForBin(result_.bin, n_, sampleRate_, settings_.Resolution));
}

} // namespace quorvel
