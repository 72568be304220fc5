// Sums and magnitude averages of memory traces.

#include "traces/mem_trace.h"

#include "core/program_constants.h"

#include "core/complex.h"
#include "core/language_texts.h"
#include "dsp/smoothing.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int kTextComplexSum = 1061;
constexpr int kTextAverage = 1060;
constexpr double kNoMagnitude = -200.0;
constexpr double kNoPhase = -9999.0;

} // namespace

void SmoothGridCurve(const GridCurve& source, GridCurve& destination, double fs, int smoothing,
                     double lowerLimit, double bandTop) {
    destination.fill({});
    int peakIndex = -1;
    double peakValue = 0.0;
    double average = 0.0;
    SmoothTrace(peakIndex, peakValue, average, source, destination, fs,
                SmoothingIdToFraction(smoothing), lowerLimit, lowerLimit, bandTop);
}

int TMemTrace::GetSmoothedGridCurve(GridCurve& out, double lowerLimit) const {
    out.fill({});
    platform::CriticalSectionGuard guard(lock_);
    const int smoothing = info_.Smoothing >= 0 ? info_.Smoothing : params_.DefaultSmoothing;
    const double fs = info_.SampleRate;
    if (info_.DataType != kDataBandList) {
        GridCurve grid{};
        const int result = GetGridCurve(grid);
        if (result == kGridOk)
            SmoothGridCurve(grid, out, fs, smoothing, lowerLimit, HeaderBandTop(info_));
        return result;
    }
    // A band list's records without a valid value hold -200 where a level would be: a window
    // that averaged them as levels would pull its points far below the curve, and often below
    // zero. The painter smooths over the valid records only, and so does this.
    const std::size_t n = std::min(bands_.size(), out.size());
    std::vector<TTransferPoint> smoothed(n);
    int peak = -1;
    double peakValue = 0.0;
    double average = 0.0;
    SmoothTransfer(peak, peakValue, average, params_.Thresholds, info_.LowerFrequencyLimit,
                   SmoothingIdToFraction(smoothing), fs,
                   std::span<TTransferPoint>(smoothed.data(), n),
                   std::span<const TTransferPoint>(bands_.data(), n));
    // The smoother leaves out the records below the curve's lower limit and starts its output
    // with the first one it keeps: each output record goes back to its record's grid index.
    std::size_t first = 0;
    while (first < n && bands_[first].freq != smoothed[0].freq)
        ++first;
    if (first == n) first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out[i].freq = bands_[i].freq;
        out[i].mag = kNoMagnitude;
        out[i].phase = kNoPhase;
    }
    for (std::size_t at = 0; first + at < n; ++at) {
        const TTransferPoint& b = smoothed[at];
        if (b.freq != bands_[first + at].freq) break;
        if (!bandValid(b) || !(b.magDb > 0.0)) continue;
        TTracePoint& p = out[first + at];
        p.mag = info_.Inverted != 0 ? 1.0 / b.magDb : b.magDb;
        p.phase = info_.Inverted != 0 ? -b.phase : b.phase;
    }
    return kGridOk;
}

void TMemTrace::BuildSum(std::span<TMemTrace* const> traces, std::span<const bool> selected,
                         int high) {
    platform::CriticalSectionGuard guard(lock_);
    const int mode = sumMode_;
    GridCurve sum{};
    std::array<int, kTraceGridPoints> counts{};
    // The phases of an average are averaged as unit phasors.
    std::array<TComplex, kTraceGridPoints> phasors{};
    GridCurve grid{};
    GridCurve smoothed{};
    TMessInfo h;
    h.DataType = kDataEmpty;
    h.SampleRate = 0;
    double fs = 0.0;
    const std::size_t last =
        high < 0 ? 0
                 : std::min({static_cast<std::size_t>(high) + 1, traces.size(), selected.size()});

    for (std::size_t i = 0; i < last; ++i) {
        TMemTrace* t = traces[i];
        if (t == nullptr || t == this || !selected[i] || !t->IsSummable()) continue;
        const TMessInfo info = t->GetInfo();
        if (fs != 0.0 && fs != info.SampleRate) continue;
        grid.fill({});
        if (t->GetGridCurve(grid) != kGridOk) continue;
        if (fs == 0.0) {
            h = info;
            h.Inverted = 0;
            h.ZeroRef = 1.0;
            h.Calibrated = 1;
            h.Smoothing = 0;
            h.LevelOffset = 0.0;
            h.Mode = mode == kSumComplex ? kModeComplexSum : kModeAverage;
            if (mode == kSumComplex) h.RefLevel = 1.0;
            fs = h.SampleRate;
        } else {
            h.LowerFrequencyLimit = std::max(h.LowerFrequencyLimit, info.LowerFrequencyLimit);
        }
        // An average lies among its members as they are drawn: each over the magnitude it is
        // drawn against (its zero reference, else its reference level), with its gain. (A band
        // list's mean magnitude, its reference for other purposes, would lift every member to
        // about 0 dB.)
        const double r = info.ZeroRef > 0 ? info.ZeroRef : info.RefLevel;
        const double w = (r > 0 ? 1.0 / r : 1.0) * std::pow(10.0, info.LevelOffset / 20.0);
        const double reference = info.RefLevel > 0 ? info.RefLevel : 1.0;
        // Each member as it is drawn, smoothed by its own smoothing.
        if (t->GetSmoothedGridCurve(smoothed, h.LowerFrequencyLimit) != kGridOk) continue;

        const auto take = [&](std::size_t j, const TTracePoint& m) {
            TTracePoint& s = sum[j];
            s = m;
            if (!(m.mag > -100)) {
                s.mag = kNoMagnitude;
                s.phase = kNoPhase;
                return false;
            }
            if (mode == kSumAverage) {
                s.mag = w * m.mag;
                phasors[j] = {std::cos(m.phase), std::sin(m.phase)};
            } else if (mode == kSumComplex) {
                s.mag = m.mag / reference;
            }
            return true;
        };

        std::size_t j = 0;
        while (j < kTraceGridPoints && smoothed[j].freq < h.LowerFrequencyLimit &&
               smoothed[j].freq < fs / 2) {
            sum[j] = smoothed[j];
            ++j;
        }
        for (; j < kTraceGridPoints && smoothed[j].freq < fs / 2; ++j) {
            const TTracePoint& m = smoothed[j];
            TTracePoint& s = sum[j];
            int& n = counts[j];
            if (n == 0) {
                if (take(j, m)) n = 1;
            } else if (m.mag > -100) {
                if (s.mag == kNoMagnitude) {
                    take(j, m);
                } else if (mode == kSumAverage) {
                    s.mag = s.mag * m.mag * w;
                    phasors[j] = ComplexAdd(phasors[j], {std::cos(m.phase), std::sin(m.phase)});
                } else if (mode == kSumComplex) {
                    const TPolar added = PolarAdd({s.mag, s.phase}, {m.mag / reference, m.phase});
                    s.mag = added.mag;
                    s.phase = added.phase;
                }
                ++n;
            }
        }
        h.DataType = kDataSmoothed;
        if (j < kTraceGridPoints) sum[j].freq = fs;
    }

    if (fs > 0 && mode == kSumAverage) {
        std::size_t j = 0;
        for (; j < kTraceGridPoints && sum[j].freq < fs / 2; ++j) {
            TTracePoint& s = sum[j];
            const int n = counts[j];
            if (n < 1 || !(s.mag > 0)) {
                s.mag = kNoMagnitude;
            } else if (n >= 2) {
                s.mag = std::pow(s.mag, 1.0 / n);
                s.phase = std::atan2(phasors[j].im, phasors[j].re);
            }
        }
        if (j < kTraceGridPoints) sum[j].freq = fs;
    }
    SetCurve(h, std::span<const TTracePoint>(sum));
    SetName(SumTraceName(mode));
}

std::string SumTraceName(int mode) {
    return LanguageText(mode == kSumComplex ? kTextComplexSum : kTextAverage);
}

} // namespace quorvel
