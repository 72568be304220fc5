/*
 * Does the arithmetic behind the analyser's cursors, drags, zoom band, THD and band calibration.
 * The functions keep no state of their own: MoveCursorWithDelay changes the cursor it is handed,
 * the others return a value. Input that gives no usable result comes back as an empty optional or
 * a fixed fallback, so callers have to check before they apply it. Pixel positions count from the
 * left or the top, which is why the level drags subtract.
 */
#include "rta/rta_pointer.h"

#include "platform/number_format.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::int32_t ClampImpulseCursor(std::int32_t pos, std::int32_t blockLength) {
    // The inner maximum keeps the upper bound from falling below 1 for a tiny block, since
    // std::clamp needs ordered bounds.
    const std::int32_t last = std::max(1, blockLength / 2 - 1);
    return std::clamp(pos, 1, last);
}

void MoveCursorWithDelay(RTACursor& c, std::int32_t oldDelay, std::int32_t newDelay,
                         std::int32_t newLength, std::int32_t oldLength) {
    if (oldDelay != newDelay) {
        // A longer delay moves the sample under the cursor towards the block's start: from delay
        // 100 to 130, position 500 becomes 470.
        const std::int32_t delta = newDelay - oldDelay;
        if (c.pos > 0) c.pos -= delta;
        if (c.marker > oldDelay) {
            c.marker -= delta;
            if (c.marker < oldDelay) c.marker = 0;
        }
    }
    // Time zero sits at a quarter of the block, so a change of length moves it by a quarter of the
    // difference: from 4096 to 8192 samples that is 1024.
    const double x = (newLength - oldLength) / 4.0;
    c.pos = static_cast<std::int32_t>(platform::Round(c.pos + x));
    // An unset marker is -1 and has to stay so; adding the shift would turn it into a position.
    if (c.marker >= 0) c.marker += static_cast<std::int32_t>(platform::Round(x));
    // The clamp comes last and uses the new length, because both shifts can push the cursor out of
    // the shown half.
    c.pos = ClampImpulseCursor(c.pos, newLength);
}

double CursorFrequencyAt(double x, double scale, double freqLow, bool logarithmic) {
    if (scale == 0.0) return -1.0;
    return logarithmic ? freqLow * std::exp(x / scale) : x / scale + freqLow;
}

std::int32_t StepBandCursor(std::int32_t band, std::int32_t count, int direction) {
    if (count < 2) return band;
    // The middle is only the starting point and the step below still applies: with count 10 a
    // first step right lands on band 6.
    if (band == 0) band = static_cast<std::int32_t>(platform::Round(count / 2.0));
    if (direction < 0) {
        --band;
        if (band < 1) band = count - 1;
    } else {
        ++band;
        if (band > count - 1) band = 1;
    }
    return band;
}

std::int32_t RotatePhase(std::int32_t rotation, int direction) {
    if (direction > 0) {
        ++rotation;
        // Half a turn is written -4 when reached going up and 4 when reached going down; both
        // stand for the same angle.
        if (rotation >= 4) rotation = -4;
    } else {
        --rotation;
        if (rotation < -3) rotation = 4;
    }
    return rotation;
}

std::optional<std::int32_t> LevelDragOffset(int startY, int y, int h, double rangeDb, bool transfer,
                                            double offsetAtPress) {
    if (h < 1 || startY < 1 || y < 1 || y >= h) return std::nullopt;
    const double range = transfer ? 2.0 * rangeDb : rangeDb;
    // Moving up raises the level: 100 pixels up on a height of 400 with a 60 dB transfer range
    // give 100/400·120 = 30 dB.
    const double c = platform::Round(static_cast<double>(startY - y) / h * range);
    return static_cast<std::int32_t>(platform::Round(c + offsetAtPress));
}

std::optional<std::int32_t> LevelLimitFromDrag(double b, double h, double top, double range) {
    if (!(h > 0.0)) return std::nullopt;
    b = std::min(b, h);
    if (b <= 0.0) return std::nullopt;
    auto l = static_cast<std::int32_t>(platform::Round(top - b / h * range));
    // With top 0, range 120 and height 400, b = 50 gives -15 and becomes -30, b = 200 stays at
    // -60, and b = 350 gives -105 and becomes -300.
    if (l > -30) l = -30;
    if (l < -99) l = -300;
    return l;
}

std::optional<std::int32_t> CoherencePercentFromDrag(double c, double spanHeight,
                                                     double coherenceRange) {
    if (c <= 0.0 || !(coherenceRange > 0.0) || spanHeight < 1.0) return std::nullopt;
    // The pixels of one full unit of coherence: a span of 150 pixels for a range of 1.5 gives 100.
    const double v = platform::Round(spanHeight / coherenceRange);
    if (v < 1.0) return std::nullopt;
    c = std::min(c, v);
    // Rounding happens in tenths before scaling: c = 33 of v = 100 gives 6.7, then 7, then 70
    // percent. Near the top it gives 100, which the clamp lowers to 90.
    const auto p = static_cast<std::int32_t>(platform::Round((1.0 - c / v) * 10.0)) * 10;
    return std::clamp(p, 0, 90);
}

double SplitFractionAt(double y, double h) {
    if (!(h > 0.0)) return 0.5;
    return std::clamp(y / h, 0.1, 0.9);
}

double ZoomBandFrequency(double x, double pixelsPerUnit, double freqLow, bool logarithmic) {
    if (pixelsPerUnit <= 0.0) return freqLow;
    // The scale here is pixels per decade, while CursorFrequencyAt takes pixels per unit of the
    // natural logarithm; the two must not be swapped. At 200 pixels per decade, x = 400 from 20 Hz
    // is 2000 Hz.
    return logarithmic ? std::pow(10.0, x / pixelsPerUnit) * freqLow : x / pixelsPerUnit + freqLow;
}

std::optional<FrequencyRange> ZoomBandRange(int x1, int x2, int width, double pixelsPerUnit,
                                            double freqLow, bool logarithmic) {
    if (std::abs(x1 - x2) <= 5 || width <= 0) return std::nullopt;
    const int a = std::min(x1, x2);
    const int b = std::max(x1, x2);
    if (static_cast<double>(b - a) / width <= 0.1) return std::nullopt;
    FrequencyRange r;
    r.low = platform::Round(ZoomBandFrequency(a, pixelsPerUnit, freqLow, logarithmic));
    r.high = platform::Round(ZoomBandFrequency(b, pixelsPerUnit, freqLow, logarithmic));
    return r;
}

THDResult CalculateTHD(std::span<const TTracePoint> points, double f0, double fs, int order) {
    THDResult r;
    if (points.empty() || !(f0 > 0.0) || !(fs > 0.0)) return r;
    // The index and the previous magnitude carry over between calls of component, so frequencies
    // must be asked for in rising order: the fundamental first, then the harmonics.
    std::size_t i = 0;
    double previous = 0.0;
    // The component at f: the point at or above it with the one before.
    const auto component = [&](double f) {
        while (i < points.size() && points[i].freq < fs / 2.0 && points[i].freq < f) {
            previous = points[i].mag;
            ++i;
        }
        const double at = i < points.size() ? points[i].mag : 0.0;
        return std::hypot(previous, at);
    };
    // The harmonics are measured exactly like the fundamental, so their ratios need no
    // conversion between peak and RMS.
    r.fundamental = component(f0);
    double sum = 0.0;
    for (int h = 1; h <= order; ++h) {
        const double f = (h + 1) * f0;
        // A harmonic out of range keeps its place in the list with -1 but adds nothing to the sum.
        if (f >= fs / 2.0) {
            r.ratios.push_back(-1.0);
            continue;
        }
        const double ratio = r.fundamental > 0.0 ? component(f) / r.fundamental : 0.0;
        r.ratios.push_back(ratio);
        sum += ratio * ratio;
    }
    // Relating the harmonics to the whole signal keeps the result below 100: a single ratio of
    // 0.75 gives √(0.5625/1.5625), which is 60 percent.
    r.percent = 100.0 * std::sqrt(sum / (sum + 1.0));
    return r;
}

std::optional<std::vector<std::optional<double>>>
CalibrationCorrections(std::span<const double> centres, std::span<const double> levels) {
    const std::size_t n = std::min(centres.size(), levels.size());
    std::size_t ref = n;
    for (std::size_t k = 0; k < n; ++k)
        if (centres[k] >= 990.0) {
            ref = k;
            break;
        }
    if (ref == n || !(levels[ref] > 0.0)) return std::nullopt;
    std::vector<std::optional<double>> out(n);
    // A band at half the reference level gets about +6 dB; the test also keeps zero out of the
    // division.
    for (std::size_t k = 0; k < n; ++k)
        if (levels[k] > 0.0) out[k] = 20.0 * std::log10(levels[ref] / levels[k]);
    return out;
}

} // namespace quorvel
