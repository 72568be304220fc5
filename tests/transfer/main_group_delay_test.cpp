// The main curve's group delay: a pure delay, whose phase wraps many times over the band, must
// give back a flat delay of that size (τ = -dφ/dω), both for a linear spectrum and for a grid
// curve, with and without smoothing.

#include "transfer/main_group_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

double wrapped(double phase) {
    return std::remainder(phase, 2.0 * kPi);
}

struct Case {
    double delay;    // seconds
    double fraction; // smoothing window, 0 none
};

class MainGroupDelay : public ::testing::TestWithParam<Case> {};

TEST_P(MainGroupDelay, LinearSpectrumOfAPureDelayIsFlat) {
    const auto [tau, fraction] = GetParam();
    const double fs = 48000.0;
    const int count = 4096;
    const double binWidth = fs / (2.0 * count);
    std::vector<TPolar> bins(count);
    int wraps = 0;
    for (int k = 0; k < count; ++k) {
        bins[std::size_t(k)] = {1.0, wrapped(-2.0 * kPi * k * binWidth * tau)};
        if (k > 0 && std::abs(bins[std::size_t(k)].phase - bins[std::size_t(k - 1)].phase) > kPi)
            ++wraps;
    }
    ASSERT_GT(wraps, 3); // the phase wraps over the band
    std::vector<TPolar> out;
    MainGroupDelayLinear(bins, fs, 20.0, 4, fraction, out);
    ASSERT_GE(out.size(), bins.size());
    for (int k = 20; k < count - 200; ++k)
        ASSERT_NEAR(out[std::size_t(k)].phase, tau, 1e-9) << "bin " << k;
}

TEST_P(MainGroupDelay, GridCurveOfAPureDelayIsFlat) {
    const auto [tau, fraction] = GetParam();
    const double fs = 48000.0;
    const int count = 200;
    const double ratio = std::pow(1000.0, 1.0 / (count - 1));
    std::vector<TTracePoint> points(count + 1);
    for (int i = 0; i < count; ++i) {
        const double f = 20.0 * std::pow(ratio, i);
        points[std::size_t(i)] = {f, 1.0, wrapped(-2.0 * kPi * f * tau)};
    }
    points[std::size_t(count)] = {fs, 0.0, 0.0}; // the closing point
    std::vector<TTracePoint> out(points.size());
    int peak = -1;
    double peakLevel = 0.0;
    double mean = 0.0;
    MainGroupDelayGrid(points, fs, fraction, 20.0, out, peak, peakLevel, mean);
    // Up to where neighbouring points lie well under half a turn apart.
    const double top = std::min(15000.0, 0.2 / (tau * (ratio - 1.0)));
    int checked = 0;
    for (const TTracePoint& p : out) {
        if (!(p.freq > 40.0 && p.freq < top)) continue;
        ASSERT_NEAR(p.phase, tau, tau * 1e-6) << p.freq << " Hz";
        ++checked;
    }
    EXPECT_GT(checked, 60);
}

INSTANTIATE_TEST_SUITE_P(Delays, MainGroupDelay,
                         ::testing::Values(Case{0.00025, 0.0}, Case{0.0005, 0.0},
                                           Case{0.0005, 1.0 / 6.0}, Case{0.002, 0.0}));

TEST(MainGroupDelayModes, OnlyTheDelayModes) {
    for (int m = -1; m <= 25; ++m) {
        const bool expected = (m >= 3 && m <= 9) || m == 20 || m == 21;
        EXPECT_EQ(IsFftGroupDelayMode(m), expected) << m;
    }
}

} // namespace
} // namespace quorvel
