/*
 * Turns gain, Q and centre frequency into the coefficients of an analogue peaking section, then
 * evaluates its gain and phase at a given frequency. AnalogPeakDesign stores its results in the
 * caller's tAnalogFilter, which the two evaluation functions only read. A BSquared of -1 makes
 * both return their flat value at once, so the other fields may hold leftovers from an earlier
 * design.
 */
#include "dsp/analog_peak_filter.h"

#include "core/complex.h"

#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The exact comparison works because -1 is assigned, not computed, while a designed BSquared is a
// square and so never negative.
bool isFlat(const tAnalogFilter& filter) {
    return filter.BSquared == -1.0;
}

// The power gain at the band edges for the bandwidth definition.
double edgePowerGain(std::int32_t type, double v, double gainDb) {
    switch (type) {
    case 1:
        if (gainDb < -6) return 2 * v * v;
        if (gainDb > 6) return v * v / 2;
        return v;
    case 3:
        if (gainDb > 6) return 2;
        if (gainDb < -6) return 0.5;
        return v;
    case 4:
        return (v * v + 1) / 2;
    case 5:
        return v;
    default:
        return 0;
    }
}

} // namespace

void AnalogPeakDesign(tAnalogFilter& filter, std::int32_t bandwidthType, double q, double fc,
                      double gainDb) {
    if (gainDb == 0) {
        filter.BSquared = -1.0;
        return;
    }
    const double v = std::pow(10.0, gainDb / 20.0);
    const double bandwidth = q > 0 ? fc / q : 1.0;
    filter.Omega0 = kTwoPi * fc;
    // At 12 dB type 1 gives V² ≈ 15.85 and m ≈ 7.92, so the root below is about 0.93. V² equals m
    // when a tiny gain rounds V to 1; the fallback then avoids a division by zero.
    const double m = edgePowerGain(bandwidthType, v, gainDb);
    // Between the edges ω1·ω2 = ω0² and ω2 - ω1 = B·√((m - V²)/(1 - m)).
    const double b = v * v != m ? std::sqrt(std::abs((m - 1) / (v * v - m))) * kTwoPi * bandwidth
                                : std::numbers::sqrt2;
    filter.B = b;
    filter.VB = v * b;
    filter.BSquared = b * b;
    filter.VBSquared = filter.VB * filter.VB;
}

double AnalogPeakMagnitude(const tAnalogFilter& filter, double f) {
    if (isFlat(filter)) return 1.0;
    const double x = (kTwoPi * f) * (kTwoPi * f);
    const double w0 = filter.Omega0 * filter.Omega0;
    const double radicand =
        (x * filter.VBSquared + (x - w0) * (x - w0)) / ((x - w0) * (x - w0) + filter.BSquared * x);
    // A NaN radicand, from 0/0 when fc and f are both 0, fails this comparison and gives 0.
    return radicand > 0 ? std::sqrt(radicand) : 0.0;
}

double AnalogPeakPhase(const tAnalogFilter& filter, double f) {
    if (isFlat(filter)) return 0.0;
    const double w = kTwoPi * f;
    const double w2 = w * w;
    const double w0 = filter.Omega0 * filter.Omega0;
    // H(jω) times the conjugate of its denominator.
    const TComplex h{w2 * w2 + w0 * w0 + w2 * (filter.B * filter.VB - 2 * w0),
                     w * (w0 * (filter.VB - filter.B) + w2 * (filter.B - filter.VB))};
    // Leaving out the positive factor |denominator|² does not change the angle.
    return ComplexPhase(h);
}

} // namespace quorvel
