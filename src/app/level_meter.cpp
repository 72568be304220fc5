/*
 * Keeps decaying peaks for two channels and a sliding sum of squares over the second one, from
 * which the number beside the meters is made. Process feeds both from one block of samples, and
 * NumberText reads the sum and the ring it left behind. ApplySettings empties the window but
 * leaves the peaks alone; Reset clears both.
 */
#include "app/level_meter.h"

#include "dsp/weighting_filter.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace quorvel {

std::vector<bool> MeterElementsLit(double rms, double peak) {
    std::vector<bool> lit(kMeterElements, false);
    for (int i = 0; i < kMeterElements; ++i)
        lit[i] = rms > std::pow(10.0, kMeterLevels[i] / 20.0);
    // Elements above the first one the peak exceeds are cleared, so a peak below the RMS level
    // also shortens the bar. With an RMS of 0.1 the bar starts at -21; a peak of 0.5 lights -9 and
    // leaves -12 to -18 dark.
    for (int i = 0; i < kMeterElements; ++i) {
        if (peak > std::pow(10.0, kMeterLevels[i] / 20.0)) {
            lit[i] = true;
            break;
        }
        lit[i] = false;
    }
    return lit;
}

TLevelMeter::TLevelMeter() : ring_(kRingSize, 0.0f) {
    ApplySettings({}, 48000);
}

void TLevelMeter::ApplySettings(const LevelMeterSettings& settings, std::int32_t sampleRate) {
    settings_ = settings;
    rate_ = sampleRate;
    const double w = std::max(100, settings.RMSTimeMS) * static_cast<double>(sampleRate) / 1000.0;
    // The limit is one less than the ring size, because Process writes a new entry before it drops
    // the oldest. At 48000 Hz, 100 ms gives 4800 entries and 2000 ms is cut to 50000.
    window_ = static_cast<std::int32_t>(std::clamp(std::nearbyint(w), 0.0, 50000.0));
    // Old ring entries may stay, since reading covers just the filled_ entries from ringRead_ on.
    ringWrite_ = ringRead_ = filled_ = 0;
    ringFull_ = false;
    levelSum_ = 0.0;
}

void TLevelMeter::Reset() {
    peakA_ = peakB_ = 0.0;
    ApplySettings(settings_, rate_);
}

std::int32_t TLevelMeter::BlockLength(double elapsedSeconds, std::int32_t sampleRate) {
    const double n = elapsedSeconds * sampleRate;
    if (!std::isfinite(n) || n <= 0.0) return kDefaultBlock;
    // Limited before the conversion, so a long pause can't overflow the integer.
    return static_cast<std::int32_t>(std::nearbyint(std::min(n, double(kMaxBlock))));
}

LevelReading TLevelMeter::Process(const double* a, const double* b, std::int32_t n,
                                  std::int32_t sampleRate, TdBFilter* filter) {
    LevelReading r;
    if (n < 1 || sampleRate < 1) return r;
    n = std::min(n, kMaxBlock);
    // The held peaks fall by a factor of e in PeakFallTime / 10 seconds of samples: with 10, a
    // block of 0.1 s leaves about 0.905 of them. This happens before the loop, so a new peak
    // enters at full height.
    const double fall =
        std::exp(-10.0 * n / (double(sampleRate) * std::max(1, settings_.PeakFallTime)));
    peakA_ *= fall;
    peakB_ *= fall;
    work_.assign(static_cast<std::size_t>(n), 0.0);
    double sA = 0.0, sB = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        sA += a[i] * a[i];
        sB += b[i] * b[i];
        peakA_ = std::max(peakA_, std::abs(a[i]));
        peakB_ = std::max(peakB_, std::abs(b[i]));
        // The filter works on this copy, so the peaks and RMS values stay unweighted.
        work_[i] = b[i];
    }
    // Every block read is shown: a silent channel shows silence (its bar goes dark and its held
    // peak falls) rather than the last reading it had.
    r.show = true;
    r.peakA = peakA_;
    r.peakB = peakB_;
    r.rmsA = std::sqrt(sA / n);
    r.rmsB = std::sqrt(sB / n);
    if (filter) {
        if (settings_.FilterModeVU == 1) filter->FilterA(std::span<double>(work_), n);
        if (settings_.FilterModeVU == 2) filter->FilterC(std::span<double>(work_), n);
    }
    for (double x : work_) {
        // The sum takes the same float that the ring stores, so an entry leaves the sum with
        // exactly the value it came in with.
        const float sq = static_cast<float>(x * x);
        ring_[ringWrite_] = sq;
        levelSum_ += sq;
        ++filled_;
        while (filled_ > window_) {
            levelSum_ -= ring_[ringRead_];
            ringRead_ = ringRead_ == kRingSize - 1 ? 0 : ringRead_ + 1;
            --filled_;
        }
        if (++ringWrite_ == kRingSize) {
            ringWrite_ = 0;
            ringFull_ = true;
        }
    }
    // The running sum drifts by rounding; an empty window is exactly 0.
    if (filled_ == 0 || levelSum_ < 0.0) levelSum_ = 0.0;
    return r;
}

std::string TLevelMeter::NumberText() const {
    // Written as a negated comparison so that a sum that is not a number also gives the dashes.
    if (!(levelSum_ > 0.0) || window_ < 1) return "---";
    const double w = window_;
    double value = 0.0;
    if (settings_.FilterModeVU == 3) {
        double m = 0.0;
        for (std::int32_t i = 0, k = ringRead_; i < filled_; ++i) {
            m = std::max(m, double(ring_[k]));
            k = k == kRingSize - 1 ? 0 : k + 1;
        }
        // Largest square over mean square: a full-scale sine has 1 over 0.5, which shows as 3.
        value = 10.0 * std::log10(w * m / levelSum_);
    } else {
        // Divides by the whole window even while it is filling, so a half-filled one reads about 3
        // dB low. A mean square of 0.01 gives -20, or 100 with a RefDB of 120.
        value = 10.0 * std::log10(levelSum_ / w);
        if (settings_.ShowAbsVal) value += settings_.RefDB;
    }
    const long long shown = std::llround(std::nearbyint(value));
    if (settings_.ShowAbsVal && shown < 1) return "---";
    return std::to_string(shown);
}

} // namespace quorvel
