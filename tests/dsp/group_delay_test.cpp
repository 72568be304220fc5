#include "dsp/group_delay.h"

#include "dsp/lock_holder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

// The phase of a delay τ at f, wrapped into (-π, π].
double delayPhase(double f, double tau) {
    return std::remainder(-2 * kPi * f * tau, 2 * kPi);
}

// A linear phase gives its delay back at every computed bin, across the wraps of the phase.
TEST(GroupDelayTest, LinearSpectrumGivesTheDelay) {
    constexpr double fs = 48000;
    constexpr std::int32_t n = 4096;
    constexpr double tau = 0.0021; // 0.15 rad per bin: a wrap every 40 bins
    std::vector<TPolar> spectrum(n / 2);
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = {-10.0 - double(i) / 100, delayPhase(double(i) * fs / n, tau)};
    for (bool inPlace : {false, true}) {
        std::vector<TPolar> out(n / 2, TPolar{7, 7});
        if (inPlace) out = spectrum;
        ASSERT_TRUE(GroupDelayLinear(inPlace ? std::span<const TPolar>(out)
                                             : std::span<const TPolar>(spectrum),
                                     out, fs, 500, 20000, n));
        const std::size_t kStart = 43, kEnd = 1707; // round(500/11.72), round(20000/11.72)
        for (std::size_t k = 0; k + 1 < kStart; ++k) {
            EXPECT_EQ(out[k].mag, -200.0) << k;
            EXPECT_EQ(out[k].phase, inPlace ? spectrum[k].phase : 7.0) << k;
        }
        for (std::size_t k = kStart - 1; k < kEnd; ++k) {
            ASSERT_NEAR(out[k].phase, tau, 1e-12) << k;
            const std::size_t centre = std::clamp(k, kStart, kEnd - 2);
            ASSERT_EQ(out[k].mag, spectrum[centre].mag) << k;
        }
        EXPECT_EQ(out[kEnd].mag, inPlace ? spectrum[kEnd].mag : 7.0);
    }
}

// The layout at the edges, on a small spectrum whose group delay differs per centre.
TEST(GroupDelayTest, LinearSpectrumLayout) {
    constexpr double fs = 16;
    constexpr std::int32_t n = 16; // 1 Hz bins
    std::vector<TPolar> spectrum(8);
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = {double(i), -0.1 * double(i * i)}; // group delay 0.1·c/π at centre c
    const auto delay = [](double c) { return 0.1 * c / kPi; };
    struct Case {
        double fStart, fEnd;
        std::vector<std::pair<double, double>> expected; // per bin; NaN: not written
    };
    constexpr double kNo = 99;
    const Case cases[] = {
        // kStart 3, kEnd 7: bin 0 and 1 level -200, bins 2 and 3 centre 3, 4 and 5 their own,
        // bin 6 repeats 5.
        {3,
         7,
         {{-200, kNo},
          {-200, kNo},
          {3, delay(3)},
          {3, delay(3)},
          {4, delay(4)},
          {5, delay(5)},
          {5, delay(5)},
          {kNo, kNo}}},
        // kStart 0: centre 1 for bins 0 and 1; kEnd 3 < c0 + 3: bin 2 repeats.
        {0,
         3,
         {{1, delay(1)},
          {1, delay(1)},
          {1, delay(1)},
          {kNo, kNo},
          {kNo, kNo},
          {kNo, kNo},
          {kNo, kNo},
          {kNo, kNo}}},
        // kEnd beyond the spectrum: bounded by it.
        {5,
         100,
         {{-200, kNo},
          {-200, kNo},
          {-200, kNo},
          {-200, kNo},
          {5, delay(5)},
          {5, delay(5)},
          {6, delay(6)},
          {6, delay(6)}}},
    };
    for (const Case& c : cases) {
        std::vector<TPolar> out(8, TPolar{kNo, kNo});
        ASSERT_TRUE(GroupDelayLinear(spectrum, out, fs, c.fStart, c.fEnd, n));
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(out[k].mag, c.expected[k].first) << c.fStart << " bin " << k;
            EXPECT_NEAR(out[k].phase, c.expected[k].second, 1e-15) << c.fStart << " bin " << k;
        }
    }
}

class GroupDelayLogTest : public test::LogTest {};

TEST_F(GroupDelayLogTest, LinearSpectrumWithoutBinWidthFails) {
    std::vector<TPolar> spectrum(8), out(8);
    EXPECT_FALSE(GroupDelayLinear(spectrum, out, 0, 1, 5, 16));
    EXPECT_FALSE(GroupDelayLinear(spectrum, out, 48000, 1, 5, 0));
    EXPECT_NE(logText().find("GD Normal"), std::string::npos);
}

std::vector<TTracePoint> logCurve(std::size_t count, double tau) {
    std::vector<TTracePoint> curve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const double f = 20 * std::pow(2.0, double(i) / 12);
        curve[i] = {f, 1.0 + double(i), delayPhase(f, tau)};
    }
    curve[count] = {48000, 0, 0}; // closing point
    return curve;
}

TEST(GroupDelayTest, TraceGivesTheDelay) {
    constexpr double tau = 0.00125;
    // 20 Hz .. 1.9 kHz, 1/12 octave apart: the central differences span less than π below
    // about 3.4 kHz.
    const std::vector<TTracePoint> curve = logCurve(80, tau);
    std::vector<TTracePoint> out(curve.size(), TTracePoint{-1, -1, -1});
    ASSERT_TRUE(GroupDelayTrace(curve, out, 24000));
    for (std::size_t i = 0; i < 80; ++i) {
        EXPECT_EQ(out[i].freq, curve[i].freq);
        EXPECT_EQ(out[i].mag, curve[i].mag);
        EXPECT_NEAR(out[i].phase, tau, 1e-12) << i;
    }
    EXPECT_EQ(out[80].freq, 48000);

    // In place, with a maximum frequency inside the curve: the point that ends the run is
    // copied as it is.
    std::vector<TTracePoint> inPlace = curve;
    ASSERT_TRUE(GroupDelayTrace(inPlace, inPlace, 1000));
    std::size_t end = 0;
    while (curve[end].freq < 1000)
        ++end;
    for (std::size_t i = 0; i < end; ++i)
        EXPECT_NEAR(inPlace[i].phase, tau, 1e-12) << i;
    EXPECT_EQ(inPlace[end].phase, curve[end].phase);
    EXPECT_EQ(inPlace[end].freq, curve[end].freq);
}

// Runs, invalid points and the ends of a curve, with phases whose steps are known: forward,
// central and backward differences, and a step of almost 2π taken as a small step back.
TEST(GroupDelayTest, TraceRunsAndInvalidPoints) {
    const double step = 2 * kPi - 0.1; // a wrap: really -0.1 rad
    const std::vector<TTracePoint> curve = {
        {100, -1, 0.0}, // leading invalid: -9999
        {200, -1, 0.0}, // leading invalid: -9999
        {300, 1, 0.5},  // run of 2
        {400, 1, 0.3},  //
        {500, -1, 9.0}, // invalid inside: not written
        {600, 1, 1.0},  // isolated: not written
        {700, 0, 1.0},  // zero magnitude: not written
        {800, 1, 0.0},  // run of 4
        {900, 1, -0.2}, //
        {1000, 1, -0.2 + step},
        {1100, 1, 0.1}, //
        {0, 0, 0},      // end of the curve: copied, its frequency 2·fmax
        {5000, 1, 0},   // after the end: not written
    };
    std::vector<TTracePoint> out(curve.size(), TTracePoint{7, 7, 7});
    ASSERT_TRUE(GroupDelayTrace(curve, out, 2000));
    const auto g = [](double phaseDrop, double df) { return phaseDrop / (2 * kPi * df); };
    const std::vector<TTracePoint> expected = {
        {100, -1, kNoGroupDelay},
        {200, -1, kNoGroupDelay},
        {300, 1, g(0.2, 100)},
        {400, 1, g(0.2, 100)},
        {7, 7, 7},
        {7, 7, 7},
        {7, 7, 7},
        {800, 1, g(0.2, 100)},   // forward
        {900, 1, g(0.3, 200)},   // central over 800..1000, across the wrap
        {1000, 1, g(-0.3, 200)}, // central over 900..1100
        {1100, 1, g(-0.4, 100)}, // backward: -0.3 to 0.1
        {4000, 0, 0},
        {7, 7, 7},
    };
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_EQ(out[i].freq, expected[i].freq) << i;
        EXPECT_EQ(out[i].mag, expected[i].mag) << i;
        EXPECT_NEAR(out[i].phase, expected[i].phase, 1e-12) << i;
    }

    std::vector<TTracePoint> bad = curve;
    bad[0].freq = 0;
    EXPECT_FALSE(GroupDelayTrace(bad, out, 2000));
    EXPECT_FALSE(GroupDelayTrace({}, out, 2000));
}

std::array<double, 16> thresholds() {
    std::array<double, 16> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = 0.9 - 0.05 * double(i); // 0.9 for one average .. 0.15 for 16
    return t;
}

TEST(GroupDelayTest, BandsGiveTheDelayInPlace) {
    constexpr double tau = 0.0004;
    std::vector<TTransferPoint> points(60);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double f = 50 * std::pow(2.0, double(i) / 8);
        points[i] = {0.99, 1, 16, f, -3.0, delayPhase(f, tau)};
    }
    ASSERT_TRUE(GroupDelayBands(points, 40, thresholds(), 30000));
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_NEAR(points[i].phase, tau, 1e-12) << i;
    // The point at highIndex and those after it are left.
    for (std::size_t i = 40; i < 60; ++i)
        EXPECT_EQ(points[i].phase, delayPhase(points[i].freq, tau)) << i;
}

// Which points form runs: a point passes when its coherence exceeds the threshold of its count
// (capped at 16); a count below 1 ends a run; the valid flag counts as 16 on a run's first
// point only. A run of one keeps its phase.
TEST(GroupDelayTest, BandRuns) {
    const auto t = thresholds();
    std::vector<TTransferPoint> points = {
        {0.95, 0, 1, 100, 0, 0.0},   // 0: passes (0.95 > 0.9): run 0..1
        {0.91, 0, 1, 200, 0, -0.1},  // 1: passes
        {0.80, 0, 1, 300, 0, 5.0},   // 2: fails (0.8 < 0.9): alone
        {0.50, 1, 0, 400, 0, -0.4},  // 3: valid flag, count 0: starts a run as 16 (0.5 > 0.15)
        {0.50, 0, 40, 500, 0, -0.6}, // 4: count 40 -> 16: passes
        {0.99, 1, 0, 600, 0, 1.2},   // 5: count 0 ends the run before it, but its valid flag
        {0.99, 0, 3, 700, 0, 1.0},   // 6:   starts one of its own as 16: run 5..6
        {0.99, 0, 0, 800, 0, 2.0},   // 7: count 0, no flag: alone
        {0.99, 0, 5, 900, 0, 0.2},   // 8: run 8..9
        {0.99, 0, 5, 1000, 0, 0.0},  // 9
        {0.99, 0, 5, 1100, 0, 0.5},  // 10: highIndex: never in a run
        {0.99, 0, 5, 1200, 0, 0.7},  // 11
    };
    ASSERT_TRUE(GroupDelayBands(points, 10, t, 5000));
    const auto g = [](double drop, double df) { return drop / (2 * kPi * df); };
    const double expected[] = {g(0.1, 100), g(0.1, 100), 5.0,         g(0.2, 100),
                               g(0.2, 100), g(0.2, 100), g(0.2, 100), 2.0,
                               g(0.2, 100), g(0.2, 100), 0.5,         0.7};
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(points[i].phase, expected[i], 1e-15) << i;

    // fmax ends the walk.
    std::vector<TTransferPoint> low = {
        {0.99, 1, 16, 100, 0, 0.0}, {0.99, 1, 16, 200, 0, -0.1}, {0.99, 1, 16, 300, 0, -0.2}};
    ASSERT_TRUE(GroupDelayBands(low, 3, t, 150));
    EXPECT_NEAR(low[0].phase, g(0.1, 100), 1e-15);
    EXPECT_NEAR(low[1].phase, g(0.2, 200), 1e-15);
    EXPECT_NEAR(low[2].phase, g(0.1, 100), 1e-15);

    low[0].freq = 0;
    EXPECT_FALSE(GroupDelayBands(low, 3, t, 150));
}

} // namespace
} // namespace quorvel
