/*
 * Checks complex arithmetic and the conversions between Cartesian and polar form, mostly at the
 * edges: zero and NaN input, magnitudes whose squares leave the range of double, and phases on the
 * axes. Expected values are worked out by hand or by converting there and back.
 */
#include "core/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is absolute and applies to each part separately, so it suits values of ordinary
// size only.
void expectNear(TComplex actual, TComplex expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.re, expected.re, tolerance);
    EXPECT_NEAR(actual.im, expected.im, tolerance);
}

TEST(ComplexTest, Arithmetic) {
    const TComplex a{1.0, 2.0};
    const TComplex b{3.0, 4.0};
    expectNear(ComplexAdd(a, b), {4.0, 6.0});
    expectNear(ComplexSub(a, b), {-2.0, -2.0});
    // The first two are added and the third taken away: 1 + 3 - 0.5 = 3.5 and 2 + 4 + 1 = 7.
    expectNear(ComplexAddSub(a, b, {0.5, -1.0}), {3.5, 7.0});
    expectNear(ComplexMul(a, b), {-5.0, 10.0});
    expectNear(ComplexDiv(a, b), {11.0 / 25.0, 2.0 / 25.0}); // (1+2i)(3-4i)/25
    expectNear(ComplexDiv(ComplexMul(a, b), b), a);
    EXPECT_DOUBLE_EQ(ComplexAbs(b), 5.0);
}

TEST(ComplexTest, DivisionByZeroGivesZero) {
    const TComplex zero = ComplexDiv({3.0, -7.0}, {0.0, 0.0});
    EXPECT_EQ(zero.re, 0.0);
    EXPECT_EQ(zero.im, 0.0);
    // A NaN divisor is treated like a zero one, so no NaN spreads into the result.
    const TComplex byNaN = ComplexDiv({3.0, -7.0}, {kNaN, 0.0});
    EXPECT_EQ(byNaN.re, 0.0);
    EXPECT_EQ(byNaN.im, 0.0);
}

TEST(ComplexTest, AbsoluteValueDoesNotOverflow) {
    // Squaring 1e200 would overflow to infinity, and squaring 1e-200 below would give 0, so a
    // plain root of the sum of squares fails both checks.
    EXPECT_DOUBLE_EQ(ComplexAbs({1e200, 1e200}), std::sqrt(2.0) * 1e200);
    EXPECT_DOUBLE_EQ(ComplexAbs({-3e-200, 4e-200}), 5e-200);
}

TEST(ComplexTest, PhaseEdges) {
    const struct {
        TComplex z;
        double expected;
    } cases[] = {
        {{0.0, 0.0}, -kPi / 2},                           // zero real part, imaginary not above 0
        {{0.0, 1.0}, kPi / 2},                            //
        {{0.0, -2.0}, -kPi / 2},                          //
        {{-0.0, 1.0}, kPi / 2},                           // a negative zero is still zero
        {{-1.0, 0.0}, kPi},                               //
        {{-1.0, -0.0}, kPi},                              // the range is (-pi, pi]
        {{1.0, 1.0}, kPi / 4},                            //
        {{-1.0, -1.0}, -3 * kPi / 4}, {{kNaN, 1.0}, 0.0}, // an arithmetic failure gives 0
        {{0.0, kNaN}, 0.0},
    };
    // For -1 with a negative zero imaginary part, std::atan2 would give -pi; here it has to be
    // +pi.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ComplexPhase(c.z), c.expected) << c.z.re << " " << c.z.im;
    }
}

// The real part comes first, the reverse of std::atan2(y, x): (1, -1) is 1 - i, hence -pi/4 and
// not 3 pi/4.
TEST(ComplexTest, ArcTan2Safe) {
    EXPECT_DOUBLE_EQ(ArcTan2Safe(0.0, 3.0), kPi / 2);
    EXPECT_DOUBLE_EQ(ArcTan2Safe(0.0, 0.0), -kPi / 2);
    EXPECT_DOUBLE_EQ(ArcTan2Safe(0.0, -3.0), -kPi / 2);
    EXPECT_DOUBLE_EQ(ArcTan2Safe(-1.0, 0.0), kPi);
    EXPECT_DOUBLE_EQ(ArcTan2Safe(1.0, -1.0), -kPi / 4);
}

TEST(ComplexTest, PolarConversions) {
    const TPolar p = ComplexToPolar({-1.0, 0.0});
    EXPECT_DOUBLE_EQ(p.mag, 1.0);
    EXPECT_DOUBLE_EQ(p.phase, kPi);
    const TPolar down = ComplexToPolar({0.0, -3.0});
    EXPECT_DOUBLE_EQ(down.mag, 3.0);
    EXPECT_DOUBLE_EQ(down.phase, -kPi / 2);
    expectNear(PolarToComplex({2.0, kPi / 2}), {0.0, 2.0});
    expectNear(PolarToComplex({2.0, -3 * kPi / 4}), {-std::sqrt(2.0), -std::sqrt(2.0)});
    // The last value lies almost on the imaginary axis; its real part of 1e-9 is still well above
    // the tolerance and must survive.
    for (const TComplex z : {TComplex{3.0, -4.0}, TComplex{-0.5, 0.25}, TComplex{1e-9, 7.0}}) {
        expectNear(PolarToComplex(ComplexToPolar(z)), z);
    }
}

TEST(ComplexTest, PolarAdd) {
    // Only the magnitude is checked, since the phase of a sum that is nothing but rounding error
    // means nothing.
    EXPECT_NEAR(PolarAdd({1.0, 0.0}, {1.0, kPi}).mag, 0.0, 1e-15); // opposite vectors cancel
    // 1 + i, so the length is the root of 2 and the angle 45 degrees.
    const TPolar right = PolarAdd({1.0, 0.0}, {1.0, kPi / 2});
    EXPECT_DOUBLE_EQ(right.mag, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(right.phase, kPi / 4);
    const TPolar same = PolarAdd({2.0, 1.0}, {3.0, 1.0});
    EXPECT_DOUBLE_EQ(same.mag, 5.0);
    EXPECT_NEAR(same.phase, 1.0, 1e-15);
}

} // namespace
} // namespace quorvel
