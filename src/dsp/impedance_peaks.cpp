#include "dsp/impedance_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvel {

namespace {
// Maxima closer than this are one resonance.
constexpr double kMergeDistanceHz = 15.0;
} // namespace

void TImpAuswertung::SetPeaks(std::span<const TTracePoint> points) {
    points_.assign(points.begin(), points.end());
}

void TImpAuswertung::FindMainPeaks(double& f1, double& f2) const {
    f1 = -1.0;
    f2 = -1.0;
    if (points_.empty() || !(points_.front().freq > 0.0)) return;

    // Local maxima: a rise moves the last entry up with it; the first point after a rise that is
    // not higher opens a new entry, which then follows the curve down.
    std::vector<TTracePoint> maxima{points_.front()};
    bool rising = false;
    for (std::size_t i = 1; i < points_.size(); ++i) {
        const TTracePoint& p = points_[i];
        if (p.mag > maxima.back().mag) {
            maxima.back() = p;
            rising = true;
        } else if (rising) {
            maxima.push_back(p);
            rising = false;
        } else {
            maxima.back() = p;
        }
    }

    // Maxima close above a kept one are merged into it; the higher point stays.
    std::vector<TTracePoint> kept{maxima.front()};
    for (std::size_t i = 1; i < maxima.size(); ++i) {
        TTracePoint& slot = kept.back();
        if (maxima[i].freq - slot.freq < kMergeDistanceHz) {
            if (maxima[i].mag > slot.mag) slot = maxima[i];
        } else {
            kept.push_back(maxima[i]);
        }
    }

    std::size_t main = 0;
    double best = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].mag > best) {
            best = kept[i].mag;
            main = i;
        }
    }
    std::size_t second = 0;
    best = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != main && kept[i].mag > best) {
            best = kept[i].mag;
            second = i;
        }
    }
    f1 = kept[std::min(main, second)].freq;
    f2 = kept[std::max(main, second)].freq;
}

double TImpAuswertung::NextZeroCrossing(double f) const {
    if (points_.empty()) return -1.0;
    const std::size_t last = points_.size() - 1;
    std::size_t i = 0;
    while (i < last && points_[i].freq < f)
        ++i;
    while (i < last && points_[i].phase * points_[i + 1].phase > 0.0)
        ++i;
    if (i == last) return -1.0;
    return std::sqrt(points_[i].freq * points_[i + 1].freq);
}

} // namespace quorvel
