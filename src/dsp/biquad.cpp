/*
 * Designs second-order filter sections and runs samples through them. IIRDesign takes the shared
 * sample rate, pre-warps the frequencies, picks an analogue prototype for the section type and
 * maps it to digital coefficients with the bilinear transform. The filter functions need only
 * those coefficients: the array and block forms start from silence on each call, while the
 * single-sample form continues from the caller's history. A change of the sample rate affects
 * later designs only; coefficients already computed keep the rate they were made for.
 */
#include "dsp/biquad.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

std::atomic<std::int32_t>& sampleRate() {
    static std::atomic<std::int32_t> rate{48000};
    return rate;
}

// H(s) = (n0 + n1·s + n2·s²) / (d0 + d1·s + d2·s²)
struct Prototype {
    double n0, n1, n2, d0, d1, d2;
};

// Values shared by the prototypes, all derived from a single read of the sample rate so that fs
// and t always agree.
struct Design {
    double fs;
    double t;
    double v;  // 10^(|gain|/20)
    double w;  // 10^(|gain|/(20·√2))
    double wa; // pre-warped angular frequency of f0
    double k;  // pre-warped relative bandwidth, 1/Q

    // Cancels the frequency compression of the bilinear transform: at fs = 48000, 12000 Hz becomes
    // 48000/π·tan(π/4) ≈ 15279 Hz. The tangent has its pole at fs/2, so f must stay below that.
    double prewarp(double f) const {
        return fs / std::numbers::pi * std::tan(std::numbers::pi * f / fs);
    }
};

Design makeDesign(double f0, double q, double gainDb) {
    Design d{};
    d.fs = sampleRate().load();
    d.t = 1.0 / d.fs;
    d.v = std::pow(10.0, std::abs(gainDb) / 20.0);
    d.w = std::pow(10.0, std::abs(gainDb) / (20.0 * std::numbers::sqrt2));
    const double f = d.prewarp(f0);
    d.wa = 2.0 * std::numbers::pi * f;
    // Lower edge of a band of quality q around f0 (f0²/f1 is the upper one), both pre-warped.
    const double half = f0 / (2.0 * q);
    // For f0 = 1000 and q = 1, half is 500 and the lower edge 618 Hz before warping; its mirror
    // 1618 Hz lies f0/q = 1000 Hz higher.
    const double f1 = d.prewarp(std::sqrt(half * half + f0 * f0) - half);
    d.k = (f * f / f1 - f1) / f;
    return d;
}

// v comes from the magnitude of the gain, so the sign is handled here: a negative gain swaps
// numerator and denominator, which makes cut the inverse of boost. Only the peak, band-pass and
// notch use kw and thus depend on Q.
Prototype prototype(std::uint8_t type, const Design& d, double gainDb) {
    const double w = d.wa;
    const double w2 = w * w;
    const double v = d.v;
    const double sv = std::sqrt(v);
    const double kw = d.k * w;
    switch (type) {
    case kIIRLowShelf:
        if (gainDb >= 0) return {v * w2, 2 * sv * w, 1, w2, (v + 1) * w / d.w, 1};
        return {w2, (v + 1) * w / d.w, 1, v * w2, 2 * sv * w, 1};
    case kIIRHighShelf:
        if (gainDb >= 0) return {w2, 2 * sv * w, v, w2, (v + 1) * w / d.w, 1};
        return {w2, (v + 1) * w / d.w, 1, w2, 2 * sv * w, v};
    // At 20 dB, v is 10 and d.w about 5.09, which gives bw ≈ 0.58. At 0 dB the quotient would be
    // 0/0; with v = 1 both polynomials coincide, so the substitute does not affect the response.
    case kIIRPeak: {
        // The band edges lie where the gain is gainDb/√2 dB.
        const double bw =
            gainDb != 0 ? std::sqrt((d.w * d.w - 1) / (v * v - d.w * d.w)) : std::numbers::sqrt2;
        if (gainDb > 0) return {w2, bw * v * kw, 1, w2, bw * kw, 1};
        return {w2, bw * kw, 1, w2, bw * v * kw, 1};
    }
    case kIIRLowPass:
        return {w2, 0, 0, w2, std::numbers::sqrt2 * w, 1};
    case kIIRHighPass:
        return {0, 0, 1, w2, std::numbers::sqrt2 * w, 1};
    case kIIRBandPass:
        return {0, kw, 0, w2, kw, 1};
    case kIIRNotch:
        return {w2, 0, 1, w2, kw, 1};
    default: // kIIRAllPass
        return {w2, -2 * w, 1, w2, 2 * w, 1};
    }
}

// s = (2/T)·(z - 1)/(z + 1), multiplied through by T²·(z + 1)².
IIRCoefficients bilinear(const Prototype& h, double t) {
    const double t2 = t * t;
    // Dividing by the z² coefficient of the denominator normalises a0 to 1. The feedback terms are
    // negated because the filter loops add them.
    const double den = h.d0 * t2 + 2 * h.d1 * t + 4 * h.d2;
    return {
        (h.n0 * t2 + 2 * h.n1 * t + 4 * h.n2) / den,  (2 * h.n0 * t2 - 8 * h.n2) / den,
        (h.n0 * t2 - 2 * h.n1 * t + 4 * h.n2) / den,  -(2 * h.d0 * t2 - 8 * h.d2) / den,
        -(h.d0 * t2 - 2 * h.d1 * t + 4 * h.d2) / den,
    };
}

void filterInPlace(const IIRCoefficients& c, std::span<double> samples) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& s : samples) {
        // The input is saved before s is overwritten, as the next two outputs still need it.
        const double x = s;
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 + c.c1 * y1 + c.c2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s = y;
    }
}

} // namespace

void IIRSetSampleRate(std::int32_t fs) {
    if (fs > 0) sampleRate().store(fs);
}

std::int32_t IIRSampleRate() {
    return sampleRate().load();
}

std::int32_t IIRDesign(std::uint8_t type, IIRCoefficients& coefficients, double f0, double q,
                       double gainDb) {
    // Type 0 must be caught here, since prototype would treat it as an all-pass in its default
    // case.
    if (type == kIIRPassThrough) {
        coefficients = {1, 0, 0, 0, 0};
    } else if (type <= kIIRAllPass) {
        const Design d = makeDesign(f0, q, gainDb);
        coefficients = bilinear(prototype(type, d, gainDb), d.t);
    }
    return 0;
}

std::int32_t IIRFilterArray(const IIRCoefficients& coefficients, std::span<double> samples) {
    filterInPlace(coefficients, samples);
    return 0;
}

std::int32_t IIRFilterBlock(const IIRCoefficients& coefficients, std::int32_t n,
                            std::span<double> samples) {
    // A negative n becomes 0 before the conversion to unsigned. With n = 5 and 8 samples, count is
    // 5 and samples 0 to 2 are filtered.
    const std::size_t count = std::min<std::size_t>(samples.size(), n > 0 ? std::size_t(n) : 0);
    if (count >= 3) filterInPlace(coefficients, samples.first(count - 2));
    return 0;
}

double IIRFilterSample(const IIRCoefficients& coefficients, IIRHistory& h, double x) {
    // The history shifts from oldest to newest; in another order a value would be overwritten
    // before it had moved on.
    h.x2 = h.x1;
    h.y2 = h.y1;
    h.x1 = h.x0;
    h.y1 = h.y0;
    h.x0 = x;
    h.y0 = coefficients.b0 * h.x0 + coefficients.b1 * h.x1 + coefficients.b2 * h.x2 +
           coefficients.c1 * h.y1 + coefficients.c2 * h.y2;
    return h.y0;
}

} // namespace quorvel
