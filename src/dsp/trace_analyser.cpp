/*
 * Finds the highest point of a curve and the frequencies on either side where the curve crosses a
 * level set relative to that point, then words the three as text. CurveRange puts point lists and
 * evenly spaced bins behind one index, so the search need not know which kind it reads.
 * TraceAnalyze looks for the peak first, because the level follows from its magnitude, and then
 * walks either inwards from the edges or outwards from the peak. A Crossing carries the last
 * positive point along each walk for the interpolation. Throughout, a frequency of 0 stands for no
 * result.
 */
#include "dsp/trace_analyser.h"

#include "core/error_log.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

namespace quorvel {

namespace {

constexpr int kDataTypeSpectrum = 1;
constexpr int kDataTypeSmoothed = 2;
constexpr int kNoValueTextId = 602;
constexpr double kPeakStart = -200.0;

// The points of the analysed range, lo..hi, as frequency and magnitude.
class CurveRange {
public:
    // Any other data type leaves the range empty (lo == end), and the search then finds no peak.
    CurveRange(TraceAnalyzeCurve curve, const TMessInfo& header, double lower, double upper) {
        const double fs = header.SampleRate;
        if (header.DataType == kDataTypeSmoothed) {
            // The points must ascend in frequency: the first one at or below 0 Hz, or at or above
            // fs/2, ends the usable part even if good points follow. Without a sample rate the
            // fs/2 limit is dropped.
            points_ = curve.points;
            std::size_t count = 0;
            while (count < points_.size() && points_[count].freq > 0.0 &&
                   (fs <= 0.0 || points_[count].freq < fs / 2.0))
                ++count;
            lo_ = 0;
            while (lo_ < count && points_[lo_].freq < lower)
                ++lo_;
            end_ = lo_;
            while (end_ < count && points_[end_].freq <= upper)
                ++end_;
        } else if (header.DataType == kDataTypeSpectrum && header.Count > 0 && fs > 0.0) {
            // The header's count may exceed the bins handed over; the smaller number bounds every
            // access, while the bin width still follows from the header.
            bins_ = curve.bins.first(
                std::min(curve.bins.size(), static_cast<std::size_t>(header.Count)));
            // The bins span 0 to fs/2: at 48000 Hz and 16384 bins each is 1.4648 Hz wide, so 1000
            // Hz falls on bin 683 and 24000 Hz, computed as 16384, is clamped to 16383.
            binWidth_ = fs / (2.0 * header.Count);
            if (bins_.empty()) return;
            // The bin of fs/2 lies one past the last bin: the range ends at the last bin.
            const auto bin = [&](double f) {
                return static_cast<std::size_t>(
                    std::clamp<std::int64_t>(platform::Round(f / binWidth_), 0,
                                             static_cast<std::int64_t>(bins_.size()) - 1));
            };
            lo_ = bin(lower);
            end_ = std::max(lo_, bin(upper) + 1);
            // Also true when a limit is not a number, which empties the range.
            if (!(upper >= lower)) end_ = lo_;
        }
    }

    std::size_t lo() const { return lo_; }
    std::size_t end() const { return end_; }
    double freq(std::size_t i) const { return bins_.empty() ? points_[i].freq : i * binWidth_; }
    double mag(std::size_t i) const { return bins_.empty() ? points_[i].mag : bins_[i].re; }

private:
    std::span<const TTracePoint> points_;
    std::span<const TComplex> bins_;
    double binWidth_ = 0.0;
    std::size_t lo_ = 0;
    std::size_t end_ = 0;
};

// The crossing of `level` between the last point passed with positive magnitude and the point
// reached, by linear interpolation in frequency.
class Crossing {
public:
    explicit Crossing(double level) : level_(level) {}

    void pass(double f, double m) {
        if (m > 0.0) passed_ = {f, m};
    }
    double reach(double f1, double m1) const {
        // Nothing positive was passed, as when the walk began on a zero edge, so the reached point
        // itself is the answer.
        if (!passed_) return f1;
        const auto [f0, m0] = *passed_;
        if (f1 - f0 == 0.0 || m1 - m0 == 0.0) return f0;
        // With level 0.5, a passed point of 0.4 at 100 Hz and a reached one of 0.6 at 110 Hz give
        // 100 + 10 * 0.1 / 0.2 = 105 Hz.
        return f0 + (f1 - f0) * (level_ - m0) / (m1 - m0);
    }

private:
    struct Point {
        double f;
        double m;
    };
    double level_;
    std::optional<Point> passed_;
};

// Walks from `from` in steps of `step` (+1 or -1) over the range until a point reaches the
// level (m >= level when `rising`, m <= level otherwise); negative magnitudes are stepped over.
// 0 when the walk leaves the range first.
double walk(const CurveRange& range, std::ptrdiff_t from, int step, bool rising, double level,
            Crossing crossing) {
    const auto lo = static_cast<std::ptrdiff_t>(range.lo());
    const auto end = static_cast<std::ptrdiff_t>(range.end());
    // The index is signed so that a downward walk from 0 ends at -1 instead of wrapping round.
    // Each point is tested before it is passed, which keeps the previous point for the
    // interpolation.
    for (std::ptrdiff_t i = from; i >= lo && i < end; i += step) {
        const double m = range.mag(i);
        if (m < 0.0) continue;
        if (rising ? m >= level : m <= level) return crossing.reach(range.freq(i), m);
        crossing.pass(range.freq(i), m);
    }
    return 0.0;
}

// Walking in from an edge: no result when the edge point already reaches the level.
double walkFromEdge(const CurveRange& range, std::size_t edge, int step, double level) {
    if (range.mag(edge) >= level) return 0.0;
    Crossing crossing(level);
    crossing.pass(range.freq(edge), range.mag(edge));
    return walk(range, static_cast<std::ptrdiff_t>(edge) + step, step, true, level, crossing);
}

double walkFromPeak(const CurveRange& range, std::size_t peak, int step, double level) {
    Crossing crossing(level);
    crossing.pass(range.freq(peak), range.mag(peak));
    return walk(range, static_cast<std::ptrdiff_t>(peak) + step, step, false, level, crossing);
}

} // namespace

void TraceAnalyze(const TATSettings& settings, TraceAnalyzeCurve curve, const TMessInfo& header,
                  std::string& text, double& low, double& high, double& peak, double upper,
                  double lower) {
    try {
        const double factor = std::pow(10.0, settings.Range / 20.0);
        const std::string noValue =
            (settings.Optionen & 1) != 0 ? LanguageText(kNoValueTextId) : std::string("***");
        if (settings.Bereich == 1) {
            upper = header.SampleRate / 2.0;
            lower = header.LowerFrequencyLimit;
        }

        // The range takes the lower limit first, whereas TraceAnalyze receives the upper one
        // first; both are doubles, so a mix-up would compile.
        const CurveRange range(curve, header, lower, upper);
        low = 0.0;
        high = 0.0;
        peak = 0.0;
        double peakMagnitude = kPeakStart;
        std::size_t peakIndex = range.lo();
        for (std::size_t i = range.lo(); i < range.end(); ++i) {
            // The strict comparison keeps the lowest frequency among equal maxima.
            if (range.mag(i) > peakMagnitude) {
                peakMagnitude = range.mag(i);
                peakIndex = i;
                peak = range.freq(i);
            }
        }

        // A peak without positive magnitude has no level to fall from.
        if (peak > 0.0 && peakMagnitude > 0.0) {
            // At -6 dB the factor is 0.501, so a peak of 2.0 gives a level of 1.002. The test for
            // peak > 0 also proves that the range has a point, which end() - 1 below relies on; a
            // peak in the bin at 0 Hz gets no walks.
            const double level = peakMagnitude * factor;
            // On a curve with several humps the walks from the edges stop at the outermost
            // crossings and span the dips between, while those from the peak stop at the nearest
            // dip that reaches the level.
            if (settings.Start == 0) {
                low = walkFromEdge(range, range.lo(), +1, level);
                high = walkFromEdge(range, range.end() - 1, -1, level);
            } else {
                low = walkFromPeak(range, peakIndex, -1, level);
                high = walkFromPeak(range, peakIndex, +1, level);
            }
        }

        const auto frequencyText = [&](double f) {
            return f > 0.0 ? FormatFrequencyShort(f) : noValue;
        };
        text = "Low:  " + frequencyText(low) + "\r" + "Peak: " + frequencyText(peak) + "\r" +
               "High: " + frequencyText(high);
    } catch (const std::exception&) {
        ReportError("Analyzer Modul Error");
        text = "Error in Traceanalyzer";
        peak = 0.0;
        low = 0.0;
        high = 0.0;
    }
}

} // namespace quorvel
