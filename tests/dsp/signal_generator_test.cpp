#include "dsp/signal_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

TSinus periodic(std::int32_t kind, std::int32_t frequency, double amplitude = 0.5) {
    TSinus p;
    p.Kind = kind;
    p.Frequency = frequency;
    p.Amplitude = amplitude;
    p.SampleRate = 48000;
    return p;
}

// Generates the blocks one after the other and returns them joined.
std::vector<double> generateBlocks(const TSinus& p, std::initializer_list<std::int32_t> sizes) {
    std::vector<double> all;
    for (std::int32_t n : sizes) {
        std::vector<double> block(static_cast<std::size_t>(n), 123.0);
        EXPECT_EQ(GenerateSignal(p, block, n), 0);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// A sine A·sin(φ + kω) satisfies A² = x(k)² + ((x(k+1) - x(k-1)) / (2 sin ω))² at every k; a
// phase jump between two blocks breaks it at the join.
TEST(SignalGeneratorTest, SineContinuesAcrossBlocks) {
    for (std::int32_t kind : {kSignalSine1k, kSignalSine}) {
        const TSinus p = periodic(kind, 1000, 0.7);
        const std::vector<double> x = generateBlocks(p, {480, 480});
        const double w = 2 * kPi * 1000 / 48000;
        for (std::size_t k = 1; k + 1 < x.size(); ++k) {
            const double slope = (x[k + 1] - x[k - 1]) / (2 * std::sin(w));
            ASSERT_NEAR(std::hypot(x[k], slope), 0.7, 1e-12) << "sample " << k;
            ASSERT_NEAR(x[k + 1] + x[k - 1], 2 * std::cos(w) * x[k], 1e-12) << "sample " << k;
        }
    }
}

// Per shape: the level range, the step between neighbours (which a jump at the join of two
// blocks would break) and the number of periods in one second, counted at the shape's falling
// edge (saws, square) or its rising zero crossing (triangle). Frequencies whose period is not a
// whole number of samples keep their frequency.
TEST(SignalGeneratorTest, PeriodicShapes) {
    struct Case {
        std::int32_t kind;
        std::int32_t frequency;
    };
    const Case cases[] = {
        {kSignalRisingSawtooth, 1000},  {kSignalRisingSawtooth, 700},
        {kSignalRisingSawtooth, 15000}, {kSignalFallingSawtooth, 1000},
        {kSignalFallingSawtooth, 7000}, {kSignalTriangle, 1000},
        {kSignalTriangle, 3300},        {kSignalSquare, 1000},
        {kSignalSquare, 700},
    };
    constexpr double kA = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " at " << c.frequency << " Hz");
        const TSinus p = periodic(c.kind, c.frequency, kA);
        const std::vector<double> x = generateBlocks(p, {20000, 333, 27667});
        ASSERT_EQ(x.size(), 48000u);
        const double perSample = double(c.frequency) / 48000;
        int cycles = 0;
        for (std::size_t k = 1; k < x.size(); ++k) {
            const double step = x[k] - x[k - 1];
            switch (c.kind) {
            case kSignalRisingSawtooth:
                ASSERT_GE(x[k], -kA - 1e-12);
                ASSERT_LE(x[k], kA + 1e-12);
                if (step < 0) {
                    ++cycles;
                    ASSERT_NEAR(step, 2 * kA * perSample - 2 * kA, 1e-9) << k;
                } else {
                    ASSERT_NEAR(step, 2 * kA * perSample, 1e-9) << k;
                }
                break;
            case kSignalFallingSawtooth:
                ASSERT_GE(x[k], -kA - 1e-12);
                ASSERT_LE(x[k], kA + 1e-12);
                if (step > 0) {
                    ++cycles;
                    ASSERT_NEAR(step, 2 * kA - 2 * kA * perSample, 1e-9) << k;
                } else {
                    ASSERT_NEAR(step, -2 * kA * perSample, 1e-9) << k;
                }
                break;
            case kSignalTriangle:
                ASSERT_GE(x[k], -kA - 1e-12);
                ASSERT_LE(x[k], kA + 1e-12);
                ASSERT_LE(std::abs(step), 4 * kA * perSample + 1e-9) << k;
                if (x[k - 1] < 0 && x[k] >= 0) ++cycles;
                break;
            case kSignalSquare:
                ASSERT_TRUE(x[k] == 0.9 * kA || x[k] == -0.9 * kA) << k;
                if (step < 0) ++cycles;
                break;
            }
        }
        EXPECT_NEAR(cycles, c.frequency, 1);
        if (c.kind == kSignalSquare) {
            const auto high = std::count(x.begin(), x.end(), 0.9 * kA);
            EXPECT_NEAR(double(high) / x.size(), 0.5, 0.01);
        }
    }
}

// The shapes share one accumulator; a shape that takes over from another starts inside its own
// range, so no sample leaves the amplitude.
TEST(SignalGeneratorTest, SwitchingShapesStaysInRange) {
    const std::int32_t order[] = {kSignalSquare,         kSignalSine,     kSignalRisingSawtooth,
                                  kSignalTriangle,       kSignalSquare,   kSignalFallingSawtooth,
                                  kSignalRisingSawtooth, kSignalTriangle, kSignalSine};
    for (std::int32_t kind : order) {
        const std::vector<double> x = generateBlocks(periodic(kind, 31, 1.0), {517});
        for (double v : x)
            ASSERT_LE(std::abs(v), 1.0 + 1e-12) << "kind " << kind;
    }
}

// No frequency or no sample rate: silence, not a constant level.
TEST(SignalGeneratorTest, NoFrequencyOrRateGivesSilence) {
    for (std::int32_t kind : {kSignalSine, kSignalSquare, kSignalRisingSawtooth,
                              kSignalFallingSawtooth, kSignalTriangle}) {
        for (auto [frequency, rate] :
             {std::pair{0, 48000}, std::pair{-5, 48000}, std::pair{1000, 0}, std::pair{1000, -1}}) {
            TSinus p = periodic(kind, frequency, 1.0);
            p.SampleRate = rate;
            EXPECT_EQ(generateBlocks(p, {64}), std::vector<double>(64, 0.0))
                << "kind " << kind << " f " << frequency << " fs " << rate;
        }
    }
}

// Table kinds and unknown kinds are not produced here; counts are bounded by the buffer.
TEST(SignalGeneratorTest, BufferLimits) {
    for (std::int32_t kind : {kSignalMls, kSignalPinkMls, kSignalLowPink, 5, 13, -1}) {
        std::vector<double> buffer(16, 3.0);
        EXPECT_EQ(GenerateSignal(periodic(kind, 1000), buffer, 16), 0);
        EXPECT_EQ(buffer, std::vector<double>(16, 3.0)) << "kind " << kind;
    }
    std::vector<double> buffer(8, 3.0);
    GenerateSignal(periodic(kSignalSquare, 1000), buffer, 0);
    GenerateSignal(periodic(kSignalSquare, 1000), buffer, -4);
    EXPECT_EQ(buffer, std::vector<double>(8, 3.0));
    GenerateSignal(periodic(kSignalSquare, 1000), std::span(buffer).first(4), 100);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 3.0), 4);
    EXPECT_EQ(std::count(buffer.begin() + 4, buffer.end(), 3.0), 4);
}

TSinus sweepRecord() {
    TSinus p;
    p.Kind = kSignalSweep;
    p.Amplitude = 0.8;
    p.F1 = 100;
    p.F2 = 10000;
    p.SampleRate = 48000;
    p.SweepLength = 3000;
    p.Period = 4000;
    return p;
}

// Sample k of a pass: A·sin(ω1·(1 + (r^k - 1)/(r - 1))) with ω1 = 2π·f1/fs and r = (f2/f1)^(1/L):
// the phase starts at ω1 and grows by ω1·r^j after sample j.
double sweepSample(const TSinus& p, int k) {
    const double w1 = 2 * kPi * p.F1 / p.SampleRate;
    const double r = std::pow(p.F2 / p.F1, 1.0 / p.SweepLength);
    return p.Amplitude * std::sin(w1 * (1 + (std::pow(r, k) - 1) / (r - 1)));
}

TEST(SignalGeneratorTest, SweepFollowsItsClosedFormAndRepeats) {
    const TSinus p = sweepRecord();
    ResetGenerator(false);
    const std::vector<double> x = generateBlocks(p, {10000});
    for (int k = 0; k < 10000; ++k) {
        const int inCycle = k % p.Period;
        const double expected = inCycle < p.SweepLength ? sweepSample(p, inCycle) : 0.0;
        ASSERT_NEAR(x[static_cast<std::size_t>(k)], expected, 1e-9) << "sample " << k;
    }
}

TEST(SignalGeneratorTest, SweepIsTheSameInBlocksOfAnySize) {
    const TSinus p = sweepRecord();
    ResetGenerator(false);
    const std::vector<double> whole = generateBlocks(p, {9000});
    ResetGenerator(false);
    const std::vector<double> pieces = generateBlocks(p, {1, 480, 2519, 1000, 3001, 1999});
    EXPECT_EQ(pieces, whole);
}

TEST(SignalGeneratorTest, SingleSweepFallsSilentAfterItsPass) {
    const TSinus p = sweepRecord();
    ResetGenerator(true);
    const std::vector<double> x = generateBlocks(p, {2000, 14000});
    for (int k = 0; k < p.SweepLength; ++k)
        ASSERT_NEAR(x[static_cast<std::size_t>(k)], sweepSample(p, k), 1e-9) << k;
    EXPECT_TRUE(std::all_of(x.begin() + p.SweepLength, x.end(), [](double v) { return v == 0; }));

    // Repeating, then asked to stop: the pass being played ends, the next one does not come.
    ResetGenerator(false);
    std::vector<double> y = generateBlocks(p, {5000});
    SetSweepRepeat();
    const std::vector<double> rest = generateBlocks(p, {12000});
    y.insert(y.end(), rest.begin(), rest.end());
    for (int k = 4000; k < 4000 + p.SweepLength; ++k)
        ASSERT_NEAR(y[static_cast<std::size_t>(k)], sweepSample(p, k - 4000), 1e-9) << k;
    EXPECT_TRUE(
        std::all_of(y.begin() + 4000 + p.SweepLength, y.end(), [](double v) { return v == 0; }));

    // A reset starts it again.
    ResetGenerator(false);
    const std::vector<double> again = generateBlocks(p, {10});
    EXPECT_NEAR(again[0], sweepSample(p, 0), 1e-12);
}

// A sweep without length or rate stays silent and does not spin.
TEST(SignalGeneratorTest, EmptySweepIsSilent) {
    for (auto [length, period, rate] : {std::tuple{0, 4000, 48000}, std::tuple{3000, 4000, 0},
                                        std::tuple{0, 0, 48000}, std::tuple{-5, -5, 48000}}) {
        TSinus p = sweepRecord();
        p.SweepLength = length;
        p.Period = period;
        p.SampleRate = rate;
        ResetGenerator(false);
        const std::vector<double> x = generateBlocks(p, {5000});
        EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return v == 0; }))
            << length << " " << period << " " << rate;
    }
}

TEST(SignalGeneratorTest, GeneratorDelay) {
    struct Case {
        std::int32_t rate;
        std::int32_t period;
        std::int32_t delayMs;
        std::int32_t result;
        std::int32_t length; // after the call (starting from -7)
    };
    const Case cases[] = {
        {48000, 12000, 100, 0, 7200},                               // exactly 0.4 of the period
        {48000, 12000, 101, 1, -7},                                 // 4848 samples
        {48000, 12000, 0, 0, 12000},  {44100, 100000, 1, 0, 99956}, // 44.1 -> 44
        {500, 1000, 1, 0, 1000},                                    // 0.5 -> 0
        {1500, 1000, 1, 0, 998},                                    // 1.5 -> 2
    };
    for (const Case& c : cases) {
        TSinus p;
        p.SampleRate = c.rate;
        p.Period = c.period;
        p.DelayMs = c.delayMs;
        p.SweepLength = -7;
        EXPECT_EQ(SetGeneratorDelay(p), c.result) << c.rate << " " << c.delayMs;
        EXPECT_EQ(p.SweepLength, c.length) << c.rate << " " << c.delayMs;
    }
}

} // namespace
} // namespace quorvel
