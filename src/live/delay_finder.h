#pragma once

// The delay finder's measurement and its selection, apart from any window: one long impulse
// response of the measurement input against the reference input, the window of 10 ms on either
// side of its peak, and the delay the user steps through on a picture of that window.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// Samples of the block the response is computed from, and the samples read before the zero
// point so that delays below 0 show as well.
inline constexpr std::int32_t kDelayFinderBlock = 262144;
inline constexpr std::int32_t kDelayFinderPreRoll = 1024;
// The peak is looked for in the first tenth of the response.
inline constexpr std::int32_t kDelayFinderSearch = kDelayFinderBlock / 10;
// The "no result" value of the delay memory the finder leaves its result in.
inline constexpr std::int32_t kNoDelayResult = 65535;
// The memory that holds the finder's result (1-based, as the user's memories 1..5).
inline constexpr int kDelayResultMemory = 10;

// The time offset the live reads and the finder subtract, limited so that the zero point stays
// inside the pre-roll.
std::int32_t ClampTimeOffset(std::int32_t samples);

// The block length one measurement reads.
inline std::int32_t DelayFinderReadLength(std::int32_t timeOffset) {
    return kDelayFinderBlock + kDelayFinderPreRoll + ClampTimeOffset(timeOffset);
}

struct DelayFinderResult {
    enum class Outcome { Found, ResponseFailed, NegativeRange };
    Outcome outcome = Outcome::ResponseFailed;
    std::int32_t status = 0; // of the impulse response calculation
    std::int32_t peak = 0;   // the peak's delay in samples
    double peakMagnitude = 0.0;
    bool positive = true;       // the peak's sign
    std::vector<double> window; // 2·H + 1 samples around the peak
};

// H: 10 ms in samples.
std::int32_t DelayFinderHalfWindow(double sampleRate);

// The response of `response` against `reference` (each at least DelayFinderReadLength samples)
// and the window around its peak. `lowCut` in Hz, 0 off; `pause` between the calculation's
// steps ("LazzyDel").
DelayFinderResult MeasureDelay(std::span<const double> reference, std::span<const double> response,
                               double sampleRate, std::int32_t lowCut, std::int32_t timeOffset,
                               std::chrono::milliseconds pause);

// The selected delay on the picture of a result: steps of one sample, the way back to the peak
// and a click on the picture, all within the picture's range and the window.
class DelaySelection {
public:
    DelaySelection() = default;
    DelaySelection(const DelayFinderResult& result, double sampleRate);

    bool Valid() const { return !window_.empty(); }
    std::int32_t Peak() const { return peak_; }
    std::int32_t Selected() const { return selected_; }
    // The picture's range in ms: 1, 2, 5 or 10; another value gives 1.
    void SetRange(std::int32_t ms);
    std::int32_t Range() const { return range_; }
    // Samples shown on either side of the peak: min(round(fs·R/1000), H).
    std::int32_t Limit() const;
    void StepLeft();
    void StepRight();
    void ToPeak() { selected_ = peak_; }
    // A click at x of a picture `width` pixels wide.
    void ClickAt(double x, double width);
    // The window sample under the selection, and its sign.
    double SampleAtSelection() const;
    bool SelectionPositive() const { return SampleAtSelection() > 0.0; }
    // The window sample t = 0..2·Limit() of the picture.
    double PictureSample(std::int32_t t) const;
    const std::vector<double>& Window() const { return window_; }

private:
    std::int32_t centre() const { return static_cast<std::int32_t>(window_.size() / 2); }
    std::vector<double> window_;
    double sampleRate_ = 0.0;
    std::int32_t peak_ = 0;
    std::int32_t selected_ = 0;
    std::int32_t range_ = 1;
    std::int32_t half_ = 0;
};

} // namespace quorvel
