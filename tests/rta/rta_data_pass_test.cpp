// The arithmetic of the live data pass: the transfer display copy, the coherence runs, the band
// levels, the impedance and the band reference.

#include "rta/rta_data_pass.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

namespace quorvel::test {
namespace {

std::array<TLiveTransferLine, kLiveLines> Lines() {
    std::array<TLiveTransferLine, kLiveLines> l{};
    for (int i = 0; i < kLiveLines; ++i)
        l[i].freq = 20.0 * std::pow(1000.0, i / 309.0);
    return l;
}

TEST(TransferDisplay, ComplexAveragingValidity) {
    auto l = Lines();
    l[10] = {0.9, 0, 1, l[10].freq, 0.5, 0.0, 0.4, 0.1};    // one average, ring not full: invalid
    l[11] = {0.9, 0, 2, l[11].freq, 0.0, 0.5, 0.4, 0.1};    // two: valid, |H| 0.5, phase pi/2
    l[12] = {1.3, 1, 1, l[12].freq, 2.0, 0.0, 2.0, 0.0};    // ring full: valid, coherence capped
    l[13] = {0.8, 0, 5, l[13].freq, -200.0, 0.0, 0.4, 0.1}; // no value
    l[14] = {-0.1, 0, 5, l[14].freq, 1.0, 0.0, 1.0, 0.0};   // no coherence
    l[15] = {0.8, 0, 5, l[15].freq, 0.0, 0.0, 1.0, 0.0};    // |H| 0
    TransferDisplay d;
    BuildTransferDisplay(l, 1, 48000.0, nullptr, d);
    EXPECT_TRUE(d.hasPhase);
    EXPECT_DOUBLE_EQ(d.points[10].magDb, -200.0);
    EXPECT_DOUBLE_EQ(d.points[10].coherence, kNoCoherence);
    EXPECT_DOUBLE_EQ(d.points[11].magDb, 0.5);
    EXPECT_NEAR(d.points[11].phase, std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(d.points[11].count, 2);
    EXPECT_DOUBLE_EQ(d.points[12].coherence, 1.0);
    EXPECT_EQ(d.points[12].count, 64);
    for (int i : {13, 14, 15}) {
        EXPECT_DOUBLE_EQ(d.points[i].magDb, -200.0) << i;
        EXPECT_DOUBLE_EQ(d.points[i].coherence, kNoCoherence) << i;
    }
    EXPECT_DOUBLE_EQ(d.newest[11].first, 0.4);
    EXPECT_DOUBLE_EQ(d.points[kLiveLines - 1].freq, 48000.0);
}

TEST(TransferDisplay, MagnitudeOnlyAveraging) {
    auto l = Lines();
    l[20] = {0.0, 0, 3, l[20].freq, 0.7, -9999.0, 0.7, -9999.0};
    l[21] = {0.0, 0, 0, l[21].freq, 0.7, -9999.0, 0.7, -9999.0};
    TransferDisplay d;
    BuildTransferDisplay(l, 0, 48000.0, nullptr, d);
    EXPECT_FALSE(d.hasPhase);
    EXPECT_DOUBLE_EQ(d.points[20].coherence, kMagnitudeOnlyCoherence);
    EXPECT_DOUBLE_EQ(d.points[20].magDb, 0.7);
    EXPECT_DOUBLE_EQ(d.points[20].phase, -9999.0);
    EXPECT_EQ(d.points[21].count, 0);
    EXPECT_DOUBLE_EQ(d.points[21].magDb, -200.0);
}

TEST(TransferDisplay, MicrophoneCorrectionPerPoint) {
    auto l = Lines();
    for (int i : {30, 31})
        l[i] = {0.99, 1, 16, l[i].freq, -1.0, 0.0, 1.0, 0.0}; // |H| 1, phase pi
    std::vector<TPolar> c(kLiveLines, TPolar{1.0, 0.0});
    c[30] = {2.0, -0.5}; // halves, turns by +0.5 rad: pi + 0.5 wraps to 0.5 - pi
    c[31] = {0.0, 0.3};  // no usable point: this line stays as measured
    const LineCorrection correction{c, 1.0};
    TransferDisplay d;
    BuildTransferDisplay(l, 1, 48000.0, &correction, d);
    EXPECT_DOUBLE_EQ(d.points[30].magDb, 0.5);
    EXPECT_NEAR(d.points[30].phase, std::numbers::pi + 0.5 - 2 * std::numbers::pi, 1e-12);
    EXPECT_DOUBLE_EQ(d.points[31].magDb, 1.0);
    EXPECT_NEAR(std::abs(d.points[31].phase), std::numbers::pi, 1e-12);
    EXPECT_GT(d.points[31].count, 0);
    // The correction stays on for the lines after it.
    l[40] = {0.99, 1, 16, l[40].freq, 3.0, 0.0, 3.0, 0.0};
    c[40] = {3.0, 0.0};
    BuildTransferDisplay(l, 1, 48000.0, &correction, d);
    EXPECT_DOUBLE_EQ(d.points[40].magDb, 1.0);
}

TEST(CoherenceTrace, RunsBreakAtPointsWithoutCoherence) {
    std::vector<TTransferPoint> p(6);
    const double f[] = {50, 100, 200, 400, 800, 1600};
    const double c[] = {1.0, 0.5, -0.2, 0.0, 0.99, 0.75};
    for (int i = 0; i < 6; ++i) {
        p[i].freq = f[i];
        p[i].coherence = c[i];
    }
    const CurveAxis axis(true, 40.0, 1000.0, 500);
    const auto runs = CoherenceRuns(p, 40.0, 1000.0, axis, 100.0);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[0][0], std::make_pair(axis.X(50.0), 1)); // coherence 1 sits at row 1
    EXPECT_EQ(runs[0][1], std::make_pair(axis.X(100.0), 50));
    ASSERT_EQ(runs[1].size(), 2u); // 1600 Hz lies outside the range
    EXPECT_EQ(runs[1][0].second, 100);
    EXPECT_EQ(runs[1][1].second, 1);
}

TEST(BandLevels, NewestSlotsAveragedWithTheirPeak) {
    // Slots hold 10·(slot+1) for band 1, 0 for band 2.
    const auto value = [](int slot, int band) { return band == 1 ? 10.0 * (slot + 1) : 0.0; };
    const auto weight = [](int band, int which) {
        return which == 0 ? 1.0 : which == 2 ? -3.0 : 0.5;
    };
    BandLevelArgs a;
    a.counter = 2;
    a.full = true; // four newest: slots 1, 0, 63, 62
    a.averages = 4;
    a.bandCount = 3;
    a.reference = 10.0;
    auto levels = ComputeBandLevels(a, value, weight);
    const double mean = (20.0 + 10.0 + 640.0 + 630.0) / 4.0;
    EXPECT_DOUBLE_EQ(levels[1].mean, mean);
    // Band values are powers.
    EXPECT_NEAR(levels[1].level, 10.0 * std::log10(mean / 10.0) + 1.0, 1e-12);
    EXPECT_NEAR(levels[1].peakLevel, 10.0 * std::log10(64.0) + 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(levels[2].level, -100.0);
    // A-weighting and a counter below the average count.
    a.weighting = 2;
    a.full = false;
    a.counter = 3; // slots 2, 1, 0
    levels = ComputeBandLevels(a, value, weight);
    EXPECT_NEAR(levels[1].level, 10.0 * std::log10(2.0) + 1.0 - 3.0, 1e-12);
    // One slot: the newest alone.
    a.counter = 1;
    a.weighting = 1;
    levels = ComputeBandLevels(a, value, weight);
    EXPECT_NEAR(levels[1].level, 0.0 + 1.0 + 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(levels[1].level, levels[1].peakLevel);
}

TEST(Impedance, SeriesResistorDivider) {
    // Device voltage half of the circuit's: the device has the resistor's value.
    const std::vector<TComplex> a = {{1.0, 0.0}, {2.0, 0.0}};
    const std::vector<TComplex> b = {{0.5, 0.0}, {1.0, 0.0}};
    auto [z, phase] = LineImpedance(a, b, 8.0);
    EXPECT_NEAR(z, 8.0, 1e-12);
    EXPECT_NEAR(phase, 0.0, 1e-12);
    // Equal inputs contribute nothing; a line without contribution has no value.
    std::tie(z, phase) =
        LineImpedance(std::vector<TComplex>{{1.0, 0.0}}, std::vector<TComplex>{{1.0, 0.0}}, 8.0);
    EXPECT_DOUBLE_EQ(z, -200.0);
    EXPECT_DOUBLE_EQ(phase, -9999.0);
    // An inductive device: B/(A-B) = j.
    std::tie(z, phase) =
        LineImpedance(std::vector<TComplex>{{1.0, 1.0}}, std::vector<TComplex>{{0.0, 1.0}}, 4.0);
    EXPECT_NEAR(z, 4.0, 1e-12);
    EXPECT_NEAR(phase, std::numbers::pi / 2, 1e-12);
}

TEST(BandReference, MatchesTheIndependentFigure) {
    TempDir temp;
    for (const auto& [shape, name] :
         {std::pair{WindowType::Hann, "hann"}, std::pair{WindowType::Blackman, "blackman"}}) {
        const auto log = temp / (std::string(name) + ".out");
        ASSERT_TRUE(runOracle("rta_levels.py", {"bandref", name}, log));
        std::ifstream in(log);
        double expected = 0.0;
        ASSERT_TRUE(in >> expected);
        EXPECT_NEAR(BandReferenceValue(shape), expected, expected * 1e-3) << name;
    }
}

TEST(PhaseDots, NewestPhaseInItsPane) {
    constexpr double pi = std::numbers::pi;
    // A pane 360 pixels high from y = 100: one pixel a degree, 0 degrees at 280.
    struct Case {
        double phase;
        std::int32_t mode;
        std::int32_t rotation;
        bool inverted;
        std::int32_t y;
    } cases[] = {
        {0.0, 1, 0, false, 280},
        {pi / 2, 1, 0, false, 190},
        {-pi / 2, 1, 0, false, 370},
        {pi, 1, 0, false, 100},
        {3.5, 1, 0, false, 439}, // one turn back: -159.5 degrees
        // The shifted axis reads 360 at the top and 180 in the middle.
        {0.0, 2, 0, false, 100},
        {pi / 2, 2, 0, false, 370},
        // Turned by the phase steps as the curve is: +90 degrees, and -180 + 135 = -45.
        {0.0, 1, 2, false, 190},
        {-pi, 1, 3, false, 325},
        // Turned by four steps and the shifted axis: 170 + 180 + 180 is 170 again.
        {170.0 * pi / 180.0, 2, 4, false, 110},
        // A curve upside down has its phase axis upside down.
        {pi / 2, 1, 0, true, 370},
        {0.0, 1, 2, true, 370},
    };
    for (const Case& c : cases) {
        const auto y = PhaseDotY(c.phase, c.mode, 100.0, 360.0, c.rotation, c.inverted);
        ASSERT_TRUE(y.has_value()) << c.phase;
        EXPECT_NEAR(*y, c.y, 1) << c.phase << " mode " << c.mode << " rotation " << c.rotation;
    }
    EXPECT_FALSE(PhaseDotY(-9999.0, 1, 100.0, 360.0, 0, false).has_value());
}

} // namespace
} // namespace quorvel::test
