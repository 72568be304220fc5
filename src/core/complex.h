#pragma once

// Complex numbers as pairs of doubles, in (real, imaginary) and (magnitude, phase) form. Phases
// are in radians. The transfer functions, impulse responses, filters and corrections all use
// these; they are plain values, so any thread may call them.

namespace quorvel {

struct TComplex {
    double re = 0.0;
    double im = 0.0;
};

struct TPolar {
    double mag = 0.0;
    double phase = 0.0; // radians
};

TComplex ComplexAdd(TComplex a, TComplex b);
TComplex ComplexSub(TComplex a, TComplex b);
// a + b - c, the running-sum update of the averagers.
TComplex ComplexAddSub(TComplex a, TComplex b, TComplex c);
TComplex ComplexMul(TComplex a, TComplex b);
// a / b; (0, 0) when |b|^2 is not above 0 (a zero divisor is not an error here).
TComplex ComplexDiv(TComplex a, TComplex b);
// |a| without intermediate overflow.
double ComplexAbs(TComplex a);
// The argument in (-pi, pi]. A real part of exactly 0 gives +pi/2 for a positive imaginary part
// and -pi/2 otherwise (so (0, 0) gives -pi/2); a not-a-number part gives 0.
double ComplexPhase(TComplex a);
// atan2(y, x), except that x = 0 gives +pi/2 for y > 0 and -pi/2 otherwise.
double ArcTan2Safe(double x, double y);
TPolar ComplexToPolar(TComplex a);
TComplex PolarToComplex(TPolar p);
// The sum of two vectors given in polar form, in polar form.
TPolar PolarAdd(TPolar p, TPolar q);

} // namespace quorvel
