/*
 * Measures the delay between two long recordings and lets the user adjust it sample by sample.
 * MeasureDelay computes an impulse response, finds its largest magnitude near the start and cuts
 * out a window around it. DelaySelection copies that window and moves a selection whose distance
 * from the peak is bounded by Limit. Delays are counted in samples relative to the zero point,
 * while window positions are counted from the window's middle.
 */
#include "live/delay_finder.h"

#include "core/error_log.h"
#include "dsp/impulse_response.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
constexpr double kMinLevel = 0.001;
constexpr double kMaxLevel = 0.99999;
constexpr std::int32_t kMaxPictureMs = 10;
} // namespace

std::int32_t ClampTimeOffset(std::int32_t samples) {
    // Beyond the pre-roll the zero point would lie before the block's start.
    return std::clamp(samples, 0, kDelayFinderPreRoll);
}

std::int32_t DelayFinderHalfWindow(double sampleRate) {
    return static_cast<std::int32_t>(platform::Round(sampleRate * kMaxPictureMs / 1000.0));
}

DelayFinderResult MeasureDelay(std::span<const double> reference, std::span<const double> response,
                               double sampleRate, std::int32_t lowCut, std::int32_t timeOffset,
                               std::chrono::milliseconds pause) {
    DelayFinderResult r;
    const std::int32_t offset = ClampTimeOffset(timeOffset);
    if (reference.size() < static_cast<std::size_t>(kDelayFinderBlock) ||
        response.size() < static_cast<std::size_t>(kDelayFinderBlock) || sampleRate <= 0.0) {
        r.status = kIRDivisionFailed;
        return r;
    }
    std::vector<double> ir(kDelayFinderBlock, 0.0);
    r.status = CalculateImpulseResponse(reference.first(kDelayFinderBlock),
                                        response.first(kDelayFinderBlock), ir, kDelayFinderBlock,
                                        kDelayFinderPreRoll - offset, 0, kMinLevel, kMaxLevel,
                                        WindowType::Rectangle, pause, lowCut, sampleRate);
    if (r.status != kIRSuccess) return r;
    // Index 0 is left out of the search, and of equal magnitudes the earliest wins.
    std::int32_t j = 1;
    for (std::int32_t i = 1; i <= kDelayFinderSearch; ++i)
        if (std::abs(ir[i]) > std::abs(ir[j])) j = i;
    r.peakMagnitude = std::abs(ir[j]);
    const std::int32_t h = DelayFinderHalfWindow(sampleRate);
    std::int32_t k = j - h;
    // The window must fit in front of the peak. At 48 kHz h is 480, so a peak at index 480 or
    // below ends here with an empty window, and the smallest delay that can be reported is 481 -
    // 1024 = -543 samples.
    if (k < 1) {
        r.outcome = DelayFinderResult::Outcome::NegativeRange;
        return r;
    }
    if (j + h > kDelayFinderBlock - 1) k = kDelayFinderBlock - 1 - 2 * h;
    // Holds 2h + 1 values, 961 at 48 kHz. Unless the line above moved it, the peak sits at index
    // h, which DelaySelection counts on when it takes half the size as the centre.
    r.window.assign(ir.begin() + k, ir.begin() + k + 2 * h + 1);
    r.peak = j - kDelayFinderPreRoll;
    r.positive = ir[j] > 0.0;
    r.outcome = DelayFinderResult::Outcome::Found;
    return r;
}

// A result without a window gives a half width of 0, so Limit is 0 and the steps leave the
// selection alone.
DelaySelection::DelaySelection(const DelayFinderResult& result, double sampleRate)
    : window_(result.window), sampleRate_(sampleRate), peak_(result.peak), selected_(result.peak),
      half_(static_cast<std::int32_t>(result.window.size() / 2)) {}

void DelaySelection::SetRange(std::int32_t ms) {
    range_ = (ms == 1 || ms == 2 || ms == 5 || ms == 10) ? ms : 1;
}

std::int32_t DelaySelection::Limit() const {
    // At 48 kHz a range of 2 ms gives 96 samples, and 10 ms gives 480, the whole half window.
    const auto r = static_cast<std::int32_t>(platform::Round(sampleRate_ * range_ / 1000.0));
    return std::max(0, std::min(r, half_));
}

void DelaySelection::StepLeft() {
    if (peak_ - selected_ < Limit()) --selected_;
}

void DelaySelection::StepRight() {
    if (selected_ - peak_ < Limit()) ++selected_;
}

void DelaySelection::ClickAt(double x, double width) {
    const std::int32_t r = Limit();
    if (!Valid() || width <= 0.0 || r <= 0) return;
    // Maps the picture's width onto 2r samples with the peak in the middle. With r = 48 and a
    // width of 960, x = 700 lies at 70 - 48 = 22 samples after the peak. The clamp catches clicks
    // beyond the edges.
    const auto d = static_cast<std::int32_t>(platform::Round(x / (width / (2.0 * r)) - r));
    selected_ = peak_ + std::clamp(d, -r, r);
}

double DelaySelection::SampleAtSelection() const {
    if (!Valid()) return 0.0;
    const std::int32_t i =
        std::clamp(centre() + selected_ - peak_, 0, static_cast<std::int32_t>(window_.size()) - 1);
    return window_[static_cast<std::size_t>(i)];
}

double DelaySelection::PictureSample(std::int32_t t) const {
    if (!Valid()) return 0.0;
    // The picture's left edge is t = 0, the peak lies at t = Limit(), and a t outside the window
    // repeats its end sample.
    const std::int32_t i =
        std::clamp(centre() - Limit() + t, 0, static_cast<std::int32_t>(window_.size()) - 1);
    return window_[static_cast<std::size_t>(i)];
}

} // namespace quorvel
