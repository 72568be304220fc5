// The crossover check against curves whose crossing, phase and delays are known by
// construction: straight lines in level over frequency cross where the algebra says.

#include "dsp/crossover_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

// 300 points from 20 Hz to 23 kHz in equal ratios, closed by a point at the rate, with the
// magnitude and phase of f.
std::vector<TTracePoint> Curve(const std::function<double(double)>& mag,
                               const std::function<double(double)>& phase) {
    std::vector<TTracePoint> out;
    for (int i = 0; i < 300; ++i) {
        const double f = 20.0 * std::pow(23000.0 / 20.0, i / 299.0);
        out.push_back({f, mag(f), phase(f)});
    }
    out.push_back({static_cast<double>(kRate), 0.0, 0.0});
    return out;
}

TMessInfo Header(std::int32_t delay = 0) {
    TMessInfo h;
    h.SampleRate = kRate;
    h.Smoothing = 0;
    h.LowerFrequencyLimit = 20.0;
    h.Calibrated = 1;
    h.EvalDelay = delay;
    return h;
}

TEST(CrossoverCheck, StraightLinesCrossAtTheirAlgebraicCrossing) {
    // Rising f/2000 against falling 2 - f/2000: equal (1.0) at 2000 Hz; the second a quarter
    // turn ahead: 500·(π/2)/(π·2000) = 0.125 ms, plus the second's delay of 24 samples (0.5 ms).
    const auto rising = Curve([](double f) { return f / 2000.0; }, [](double) { return 0.0; });
    const auto falling = Curve([](double f) { return std::max(2.0 - f / 2000.0, 1e-6); },
                               [](double) { return std::numbers::pi / 2.0; });
    const TMessInfo h1 = Header(), h2 = Header(24);
    const CrossoverResult r = CheckCrossover({rising, h1, "A: "}, {falling, h2, "B: "}, 40.0);
    ASSERT_TRUE(r.crossed);
    EXPECT_NEAR(r.frequency, 2000.0, 1e-6);
    EXPECT_NEAR(r.phaseDifference, std::numbers::pi / 2.0, 1e-9);
    EXPECT_NEAR(r.timeDifferenceMs, 0.125 + 0.5, 1e-9);
    // Constant phases: no group delay of their own, only the delays (0 and 500 µs).
    ASSERT_TRUE(r.groupDelay1Us && r.groupDelay2Us);
    EXPECT_NEAR(*r.groupDelay1Us, 0.0, 1e-6);
    EXPECT_NEAR(*r.groupDelay2Us, 500.0, 1e-6);
    EXPECT_EQ(r.label3.rfind("A: ", 0), 0u);
    EXPECT_EQ(r.label4.rfind("B: ", 0), 0u);
}

TEST(CrossoverCheck, ReferencesScaleTheLevelsAndParallelCurvesDoNotCross) {
    // Uncalibrated: levels over their references. 2·f/2000 over 2 against 2 - f/2000 over 1
    // crosses at 2000 Hz as before.
    const auto rising = Curve([](double f) { return f / 1000.0; }, [](double) { return 0.0; });
    const auto falling = Curve([](double f) { return std::max(2.0 - f / 2000.0, 1e-6); },
                               [](double) { return 0.0; });
    TMessInfo h1 = Header(), h2 = Header();
    h1.Calibrated = 0;
    h1.ZeroRef = 2.0;
    EXPECT_NEAR(CheckCrossover({rising, h1, ""}, {falling, h2, ""}, 40.0).frequency, 2000.0, 1e-6);
    // One curve twice the other never crosses it: no crossing, -100.
    const auto twice = Curve([](double f) { return f / 1000.0; }, [](double) { return 0.0; });
    const auto once = Curve([](double f) { return f / 2000.0; }, [](double) { return 0.0; });
    const CrossoverResult none = CheckCrossover({twice, h2, ""}, {once, h2, ""}, 40.0);
    EXPECT_FALSE(none.crossed);
    EXPECT_EQ(none.frequency, -100.0);
    EXPECT_TRUE(none.label2.empty());
}

} // namespace
} // namespace quorvel::test
