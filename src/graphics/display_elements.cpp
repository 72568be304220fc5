/*
 * Does the arithmetic for translucent bands, gradients, frequency-band marks and level-meter
 * thresholds. GradientColorAt picks two neighbouring table entries and leaves the mixing to
 * BlendColors. The two band range functions report through a flag whether there is anything to
 * draw, so a caller tests that first. No state is kept between calls.
 */
#include "graphics/display_elements.h"

#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace quorvel {

std::uint32_t BlendColors(std::uint32_t c1, std::uint32_t c2, double t) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double b1 = (c1 >> shift) & 0xFF;
        const double b2 = (c2 >> shift) & 0xFF;
        const std::int64_t v = platform::Round(b1 + (b2 - b1) * t);
        if (v < 0 || v > 255) throw std::out_of_range("colour channel out of range");
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

std::uint32_t GradientColorAt(std::span<const std::uint32_t> table, double t) {
    if (table.size() < 2) return 0;
    if (t < 0.0) return table.front();
    if (t >= 1.0) return table.back();
    const double n = static_cast<double>(table.size() - 1);
    const auto i = static_cast<std::size_t>(std::trunc(n * t));
    // With three entries and t = 0.75, n is 2, i is 1 and the fraction is (0.75 - 0.5) * 2 = 0.5.
    // The early return for t >= 1 keeps i + 1 inside the table.
    const double fraction = (t - static_cast<double>(i) / n) * n;
    return BlendColors(table[i], table[i + 1], fraction);
}

bool TranslucentBandColumns(std::int32_t x1, std::int32_t x2, std::uint8_t alpha,
                            std::int32_t clipRight, BandColumns& out) {
    if (std::abs(static_cast<std::int64_t>(x1) - x2) <= 1 || alpha == 0) return false;
    std::int32_t a = x1 > x2 ? x1 : x2;
    std::int32_t b = x1 > x2 ? x2 : x1;
    if (clipRight < a) a = clipRight;
    if (b < 0) b = 0;
    // Clipping may leave no column: ends 100 and 20 with clipRight 60 leave 21 to 59, but
    // clipRight 21 leaves none.
    if (a - b - 1 <= 0) return false;
    out = {b, a};
    return true;
}

BandRange ComputeBandRange(double f1, double f2, double startFrequency, std::int32_t mode) {
    BandRange r;
    if (startFrequency < 5.0) {
        r.centre = f1;
        r.otherEdge = f1;
        return r;
    }
    if (mode == 1) {
        EdgesToCentreAndBandwidth(f1, f2, r.centre, r.bandwidth);
        r.otherEdge = f2;
    } else if (mode == 2) {
        EdgeAndCentreToBandwidth(f1, f2, r.otherEdge, r.bandwidth);
        r.centre = f2;
    }
    r.draw = std::fabs(r.otherEdge - f1) > 2.0;
    return r;
}

std::int32_t BandRangeX(double f, double startFrequency, double xScale) {
    // The negated tests also turn NaN away before the logarithm.
    if (!(f >= startFrequency) || !(startFrequency > 0.0)) return 0;
    return static_cast<std::int32_t>(platform::Round(std::log(f / startFrequency) * xScale));
}

double VuThresholdFromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

double VuDbFromThreshold(double threshold) {
    if (!(threshold > 0.0)) return -100.0;
    // Rounds in hundredths of a decibel: 0.5 gives -602.06, then -602, then -6.02.
    return static_cast<double>(platform::Round(2000.0 * std::log10(threshold))) / 100.0;
}

} // namespace quorvel
