// Phase compensation at the impulse peak: the delay between the window start and the impulse
// peak, taken from the header, must take a pure delay of that size out of the phase.

#include "transfer/peak_compensation.h"

#include "dsp/phase_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(PeakCompensation, DelayOfThePeakBehindTheWindowStart) {
    struct Row {
        std::int32_t fs, peak, start;
        std::optional<std::int32_t> us;
    };
    const Row rows[] = {
        {48000, 1200, 240, 20000}, // 960 samples
        {44100, 441, 0, 10000},    // exactly 10 ms
        {48000, 100, 101, -21},    // peak before the start: -20.83 µs
        {96000, 5, 4, 10},         // 10.4 µs rounds down
        {48000, kNoDelay, 0, std::nullopt},
        {0, 1200, 240, std::nullopt},
    };
    for (const Row& r : rows) {
        TMessInfo h;
        h.SampleRate = r.fs;
        h.Delay = r.peak;
        h.EvalDelay = r.start;
        EXPECT_EQ(PeakCompensationMicroseconds(h), r.us) << r.fs << " " << r.peak << " " << r.start;
    }
}

TEST(PeakCompensation, RemovesThePureDelayFromTheCurve) {
    TMessInfo h;
    h.SampleRate = 48000;
    h.EvalDelay = 100;
    h.Delay = 196; // 2 ms
    const double tau = 96.0 / 48000.0;
    std::vector<TTracePoint> curve;
    for (double f = 20.0; f < 20000.0; f *= 1.02)
        curve.push_back({f, 1.0, std::remainder(-2.0 * kPi * f * tau, 2.0 * kPi)});
    curve.push_back({48000.0, 0.0, 0.0});
    const auto us = PeakCompensationMicroseconds(h);
    ASSERT_TRUE(us);
    TPComp comp;
    comp.SetMode(kPCompFixed, *us);
    comp.Apply(curve, h.SampleRate, 20.0);
    for (std::size_t i = 0; i + 1 < curve.size(); ++i)
        ASSERT_NEAR(std::remainder(curve[i].phase, 2.0 * kPi), 0.0, 1e-6) << curve[i].freq;
}

} // namespace
} // namespace quorvel
