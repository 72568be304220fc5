#pragma once

// The arithmetic of the small display elements: colour blending and gradients, the band range
// that marks a frequency band on a logarithmic graph, the level-meter segment's threshold and the
// weight button's state cycle. The widgets in ui/ draw with these.

#include <cstdint>
#include <span>

namespace quorvel {

// Per red, green and blue byte round(b1 + (b2 - b1) t), halves to even. Colours are platform
// colour values 0x00BBGGRR (system colours resolved first). A channel outside 0..255 (t outside
// 0..1) throws std::out_of_range.
std::uint32_t BlendColors(std::uint32_t c1, std::uint32_t c2, double t);
// Black for fewer than two entries; the first entry for t < 0, the last for t >= 1, otherwise the
// blend of the two entries around t.
std::uint32_t GradientColorAt(std::span<const std::uint32_t> table, double t);

// The columns a translucent band covers: strictly between x1 and x2, the right end cut at the
// clip's right edge and the left end at 0. False when |x1 - x2| <= 1 or alpha is 0.
struct BandColumns {
    std::int32_t left;  // the first x position (b); the band starts at left + 1
    std::int32_t right; // a; the band ends at right - 1
};
bool TranslucentBandColumns(std::int32_t x1, std::int32_t x2, std::uint8_t alpha,
                            std::int32_t clipRight, BandColumns& out);

// The band of PaintBandRange: mode 1 (f1, f2 the edges) or 2 (f1 an edge, f2 the centre).
struct BandRange {
    double centre = 0.0;
    double otherEdge = 0.0;
    double bandwidth = 0.0;
    bool draw = false; // something is drawn
};
BandRange ComputeBandRange(double f1, double f2, double startFrequency, std::int32_t mode);
// x of f on the band range's axis: round(ln(f / start) * scale) for f >= start, else 0.
std::int32_t BandRangeX(double f, double startFrequency, double xScale);

// A level-meter segment's threshold: 10^(dB / 20); and back, rounded to 0.01 dB (-100 when the
// threshold is not above 0).
double VuThresholdFromDb(double db);
double VuDbFromThreshold(double threshold);

// The weight button's next state after a click: 3 and above go to 1, others up by one.
constexpr std::int32_t NextWeightState(std::int32_t state) {
    return state >= 3 ? 1 : state + 1;
}

} // namespace quorvel
