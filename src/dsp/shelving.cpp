/*
 * Evaluates a shelving filter's magnitude and phase at one frequency. The gain setter caches the
 * powers of V that the response formulas need, so Response does no pow call. Response chooses a
 * formula by slope, shelf type and the sign of the gain, and works with a complex numerator over a
 * real denominator.
 */
#include "dsp/shelving.h"

#include <cmath>
#include <numbers>

namespace quorvel {

bool TShelving::Setup(std::int32_t type, std::int32_t slope, double fc, double gainDb) {
    type_ = type;
    SetGain(gainDb);
    SetFrequency(fc);
    return SetSlope(slope);
}

bool TShelving::SetGain(double gainDb) {
    // Skipping 0 dB on a new object is correct because the cached defaults already belong to V =
    // 1.
    if (gainDb == gainDb_) return false;
    gainDb_ = gainDb;
    // The sign is dropped here and read again in Response: +20 and -20 dB both give V = 10.
    v_ = std::pow(10.0, std::abs(gainDb) / 20.0);
    sqrtV_ = std::sqrt(v_);
    sqrt2V_ = std::sqrt(2 * v_);
    v2_ = v_ * v_;
    return true;
}

bool TShelving::SetFrequency(double fc) {
    if (fc == fc_) return false;
    fc_ = fc;
    return true;
}

bool TShelving::SetSlope(std::int32_t slope) {
    if (slope == slope_) return false;
    slope_ = slope;
    return true;
}

void TShelving::GetParams(double& fc, double& gainDb, std::int32_t& slope) const {
    fc = fc_;
    gainDb = gainDb_;
    slope = slope_;
}

void TShelving::Response(double f, double& magnitude, double& phase) const {
    magnitude = 1.0;
    phase = 0.0;
    // Written as a negation so that a NaN corner also returns unity gain.
    if (gainDb_ == 0 || (type_ != kShelfHigh && type_ != kShelfLow) || !(fc_ > 0)) return;
    const bool low = type_ == kShelfLow;
    const bool boost = gainDb_ > 0;
    const double v = v_;
    // The response as (re + j·im)/den.
    double re = 0, im = 0, den = 1;
    if (slope_ == kShelfFirstOrder) {
        const double o = f / fc_;
        const double o2 = o * o;
        if (low) {
            // Multiplying by the conjugate of the denominator makes it real. Boost and cut share
            // the real part; the imaginary part changes sign. With V = 2 and o = 1, a boost gives
            // (3 - j)/2, magnitude about 1.58.
            re = v + o2;
            im = boost ? (1 - v) * o : (v - 1) * o;
            den = boost ? 1 + o2 : v2_ + o2;
        } else {
            re = 1 + v * o2;
            im = boost ? (v - 1) * o : (1 - v) * o;
            den = boost ? 1 + o2 : 1 + v2_ * o2;
        }
    } else if (slope_ == kShelfSecondOrder) {
        // The high shelf is the low shelf at the mirrored frequency u = fc/f, where its response
        // is the complex conjugate: its phase has the other sign.
        if (!low && !(f > 0)) return; // unity gain at 0 Hz
        const double u = low ? f / fc_ : fc_ / f;
        const double w = u * u;
        const double s2 = std::numbers::sqrt2;
        re = w * w + (1 - w) * v + (2 * sqrtV_ - 1) * w;
        if (boost) {
            im = (1 - w) * sqrt2V_ * u - (v - w) * s2 * u;
            den = 1 + w * w;
        } else {
            im = sqrt2V_ * u * w + s2 * u * v - sqrt2V_ * u - s2 * u * w;
            den = v2_ + w * w;
        }
        if (!low) im = -im;
    } else {
        return;
    }
    // den is positive, so the argument of re + j·im is already that of the response.
    magnitude = std::sqrt(re * re + im * im) / den;
    phase = std::atan2(im, re);
}

} // namespace quorvel
