/*
 * Stateless arithmetic on complex values: sums, products and quotients work on real and imaginary
 * parts, and a polar sum converts to that form and back.
 */
#include "core/complex.h"

#include <cmath>
#include <numbers>

namespace quorvel {

TComplex ComplexAdd(TComplex a, TComplex b) {
    return {a.re + b.re, a.im + b.im};
}

TComplex ComplexSub(TComplex a, TComplex b) {
    return {a.re - b.re, a.im - b.im};
}

TComplex ComplexAddSub(TComplex a, TComplex b, TComplex c) {
    return {a.re + b.re - c.re, a.im + b.im - c.im};
}

TComplex ComplexMul(TComplex a, TComplex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Multiplies a by the conjugate of b and divides by d, the squared magnitude of b: (1, 2) / (3, 4)
// has d = 25 and gives (0.44, 0.08).
TComplex ComplexDiv(TComplex a, TComplex b) {
    const double d = b.re * b.re + b.im * b.im;
    // Squaring can underflow, so a tiny non-zero divisor such as (1e-200, 0) ends here too.
    if (!(d > 0.0)) return {0.0, 0.0}; // also for a not-a-number divisor
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

double ComplexAbs(TComplex a) {
    return std::hypot(a.re, a.im);
}

double ComplexPhase(TComplex a) {
    // Must precede the zero test, which would answer -pi/2 for (0, not-a-number).
    if (std::isnan(a.re) || std::isnan(a.im)) return 0.0;
    if (a.re == 0.0) return a.im > 0.0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    const double phase = std::atan2(a.im, a.re);
    // atan2 gives -pi for a negative zero imaginary part; the range is (-pi, pi].
    return phase == -std::numbers::pi ? std::numbers::pi : phase;
}

double ArcTan2Safe(double x, double y) {
    if (x == 0.0) return y > 0.0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    return std::atan2(y, x);
}

// ArcTan2Safe passes on the -pi of atan2, so this phase can be -pi where ComplexPhase gives pi.
TPolar ComplexToPolar(TComplex a) {
    return {ComplexAbs(a), ArcTan2Safe(a.re, a.im)};
}

TComplex PolarToComplex(TPolar p) {
    return {p.mag * std::cos(p.phase), p.mag * std::sin(p.phase)};
}

TPolar PolarAdd(TPolar p, TPolar q) {
    return ComplexToPolar(ComplexAdd(PolarToComplex(p), PolarToComplex(q)));
}

} // namespace quorvel
