#include "dsp/acoustic_conversions.h"

#include "core/global_settings.h"
#include "core/program_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

class AcousticConversionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTemperature(20.0);
        GlobalSettings().Reg.ISO = true;
    }
    void TearDown() override {
        SetTemperature(20.0);
        GlobalSettings() = TGlobalSettings{};
    }
};

TEST_F(AcousticConversionsTest, BandwidthAndQ) {
    EXPECT_NEAR(BandwidthToQ(1.0), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(BandwidthToQ(1.0 / 3.0), 4.318473046963146, 1e-12); // third octave
    EXPECT_NEAR(QToBandwidth(1000.0, std::sqrt(2.0)), 1.0, 1e-12);
    // Q = fc/B: 1000 Hz with 231.6 Hz is Q 4.318 and a third of an octave, whichever way.
    EXPECT_NEAR(BandwidthHzToQ(1000.0, 231.6), 1000.0 / 231.6, 1e-12);
    EXPECT_NEAR(BandwidthHzToQ(1000.0, 231.6), 4.318, 5e-4);
    EXPECT_NEAR(BandwidthHzToOctaves(1000.0, 231.6), 1.0 / 3.0, 5e-4);
    EXPECT_NEAR(QToBandwidth(1000.0, 1000.0 / 231.6), BandwidthHzToOctaves(1000.0, 231.6), 1e-12);
    EXPECT_NEAR(QToBandwidthHz(1000.0, 4.318), 231.6, 0.02); // 4.318 is rounded
    // The edges of a band of N octaves around fc: f1 = fc·2^(-N/2), f2 = fc·2^(N/2).
    for (const double n : {0.1, 1.0 / 6.0, 0.5, 1.0, 2.0, 3.5}) {
        for (const double fc : {31.5, 1000.0, 12500.0}) {
            const double f1 = fc * std::exp2(-n / 2);
            const double f2 = fc * std::exp2(n / 2);
            EXPECT_NEAR(QToBandwidth(fc, BandwidthToQ(n)), n, 1e-12 * n);
            EXPECT_NEAR(BandwidthHzToOctaves(fc, f2 - f1), n, 1e-12 * n);
            EXPECT_NEAR(BandwidthHzToQ(fc, f2 - f1), BandwidthToQ(n), 1e-12 * BandwidthToQ(n));
            double centre = 0, bw = 0;
            EdgesToCentreAndBandwidth(f1, f2, centre, bw);
            EXPECT_NEAR(centre, fc, 1e-12 * fc);
            EXPECT_NEAR(bw, f2 - f1, 1e-12 * fc);
            double other = 0;
            EdgeAndCentreToBandwidth(f1, fc, other, bw);
            EXPECT_NEAR(other, f2, 1e-12 * fc);
            EXPECT_NEAR(bw, f2 - f1, 1e-12 * fc);
        }
    }
    EXPECT_DOUBLE_EQ(QToRelativeBandwidth(4.0), 0.25);
    EXPECT_DOUBLE_EQ(RelativeBandwidthToQ(0.25), 4.0);
    EXPECT_DOUBLE_EQ(QToBandwidthHz(1000.0, 4.0), 250.0);
}

TEST_F(AcousticConversionsTest, InvalidInputsGiveTheirConstants) {
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    const Case cases[] = {
        {"BandwidthToQ(0)", BandwidthToQ(0.0), -1},
        {"BandwidthToQ(-1)", BandwidthToQ(-1.0), -1},
        {"QToBandwidth(fc 0)", QToBandwidth(0.0, 1.0), -1},
        {"QToBandwidth(Q 0)", QToBandwidth(1000.0, 0.0), -1},
        {"BandwidthHzToOctaves(bw 0)", BandwidthHzToOctaves(1000.0, 0.0), -1},
        {"BandwidthHzToOctaves(fc -1)", BandwidthHzToOctaves(-1.0, 10.0), -1},
        {"QToRelativeBandwidth(0)", QToRelativeBandwidth(0.0), 1},
        {"RelativeBandwidthToQ(-2)", RelativeBandwidthToQ(-2.0), 1},
        {"BandwidthHzToQ(bw 0)", BandwidthHzToQ(1000.0, 0.0), -1},
        {"QToBandwidthHz(Q 0)", QToBandwidthHz(1000.0, 0.0), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;

    double fc = 77, bw = 0;
    EdgesToCentreAndBandwidth(0.0, 100.0, fc, bw);
    EXPECT_EQ(bw, -1);
    EXPECT_EQ(fc, 77); // left alone
    double f2 = 55;
    EdgeAndCentreToBandwidth(-3.0, 100.0, f2, bw);
    EXPECT_EQ(bw, -1);
    EXPECT_EQ(f2, 55);
    EdgeAndCentreToBandwidth(10.0, 0.0, f2, bw); // the other edge would be 0
    EXPECT_EQ(bw, -1);
}

TEST_F(AcousticConversionsTest, DistanceAndWavelength) {
    // c = 331.3 + 0.6·T m/s; 20 °C: 343.3 m/s.
    EXPECT_NEAR(DelayMsToDistance(10.0), 3.433, 1e-12);
    EXPECT_EQ(FormatDelayAsDistance(10.0), "3.43m");
    EXPECT_EQ(FormatDelayAsDistance(10000.0), "3,433.00m");
    EXPECT_NEAR(WavelengthOfFrequency(343.3), 1.0, 1e-15);
    struct Case {
        double temperature;
        bool metric;
        double f;
        const char* text;
    };
    const Case cases[] = {
        {20, true, 343.0, "1.00m"},     {20, true, 34.33, "10.00m"},
        {20, true, 1716.5, "20.0cm"},   {20, true, 686.6, "50.0cm"},
        {20, true, 34330.0, "10.0mm"},  {20, true, 343300.0, "1.0mm"},
        {20, true, 0.0, "Error"},       {20, true, -5.0, "Error"},
        {0, true, 331.3, "1.00m"},      {20, false, 343.3, "3.281ft"},
        {20, false, 3433.0, "0.328ft"}, {20, false, 0.0, "Error"},
    };
    for (const Case& c : cases) {
        SetTemperature(c.temperature);
        GlobalSettings().Reg.ISO = c.metric;
        EXPECT_EQ(FormatWavelength(c.f), c.text) << c.f << " " << c.metric;
    }
    SetTemperature(20.0);
    GlobalSettings().Reg.ISO = false;
    EXPECT_NEAR(DelayMsToDistance(10.0), 3.433 / 0.3048, 1e-12);
    EXPECT_EQ(FormatDelayAsDistance(10.0), "11.26ft");
    EXPECT_NEAR(WavelengthOfFrequency(0.0), -1.0 / 0.3048, 1e-12);
}

// Lines of a pure delay τ: phase -2π·f·τ, wrapped into (-π, π].
std::vector<TTransferPoint> delayLines(double tau, double f0, double step, int count,
                                       double coherence = 0.99) {
    std::vector<TTransferPoint> lines(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TTransferPoint& p = lines[static_cast<std::size_t>(i)];
        p.freq = f0 + step * i;
        p.phase = std::remainder(-2 * kPi * p.freq * tau, 2 * kPi);
        p.coherence = coherence;
        p.count = 16;
        p.magDb = 0;
    }
    return lines;
}

TEST_F(AcousticConversionsTest, UnwrappedPhaseFollowsTheDelay) {
    CoherenceThresholds thresholds;
    thresholds.fill(0.5);
    const double tau = 0.003;                       // 3 ms: the wrapped phase jumps every 333 Hz
    auto lines = delayLines(tau, 100.0, 10.0, 200); // 100 .. 2090 Hz, steps of 0.19 rad
    const double start = lines[0].phase;
    // At line k the unwrapped phase is start - 2π·τ·(f_k - f_0).
    for (const double f : {100.0, 455.0, 1000.0, 2000.0}) {
        const double fk = 100.0 + 10.0 * std::floor((f - 100.0) / 10.0);
        EXPECT_NEAR(UnwrappedPhaseAt(lines, thresholds, f), start - 2 * kPi * tau * (fk - 100.0),
                    1e-9)
            << f;
    }
    // The last line never counts; a frequency above it ends at the line before.
    EXPECT_NEAR(UnwrappedPhaseAt(lines, thresholds, 1e6), start - 2 * kPi * tau * (2080.0 - 100.0),
                1e-9);
    // Lines below their threshold are stepped over: scrambled phases there change nothing.
    auto noisy = lines;
    for (std::size_t i = 3; i < noisy.size(); i += 4) {
        noisy[i].phase = 3.0;
        noisy[i].coherence = 0.4;
    }
    EXPECT_NEAR(UnwrappedPhaseAt(noisy, thresholds, 2000.0),
                UnwrappedPhaseAt(lines, thresholds, 2000.0), 1e-9);
    // A line with few averages meets the threshold of its count; the valid flag means 16.
    thresholds[1] = 0.999; // two averages
    noisy[3].count = 2;
    noisy[3].coherence = 0.99;
    EXPECT_NEAR(UnwrappedPhaseAt(noisy, thresholds, 130.0),
                UnwrappedPhaseAt(lines, thresholds, 120.0), 1e-12);
    noisy[3].valid = 1;
    const double unwrapped2 = start - 2 * kPi * tau * 20.0;
    EXPECT_NEAR(UnwrappedPhaseAt(noisy, thresholds, 130.0),
                unwrapped2 + std::remainder(3.0 - lines[2].phase, 2 * kPi), 1e-12);
    EXPECT_EQ(UnwrappedPhaseAt({}, thresholds, 1000.0), 0.0);
}

TEST_F(AcousticConversionsTest, GroupDelayOfADelay) {
    CoherenceThresholds thresholds;
    thresholds.fill(0.5);
    const double tau = 0.003;
    const auto lines = delayLines(tau, 100.0, 10.0, 200);
    // Δφ/Δf = -2π·τ on every pair, so the mean over 2π is -τ.
    for (const int half : {1, 3, 10})
        for (const double f : {100.0, 1003.0, 2080.0})
            EXPECT_NEAR(GroupDelayAt(lines, thresholds, half, f), -tau, 1e-12) << half << f;
    EXPECT_EQ(GroupDelayAt(lines, thresholds, 3, 2090.5), 999.0); // above the lines
    EXPECT_EQ(GroupDelayAt(lines, thresholds, 3, 2090.0), 999.0); // only the last line
    EXPECT_EQ(GroupDelayAt(lines, thresholds, 0, 1000.0), 999.0); // no pair
    const auto weak = delayLines(tau, 100.0, 10.0, 200, 0.3);
    EXPECT_EQ(GroupDelayAt(weak, thresholds, 5, 1000.0), 999.0);
    // Two lines at one frequency say nothing instead of dividing by zero.
    auto doubled = lines;
    doubled[100] = doubled[99];
    EXPECT_NEAR(GroupDelayAt(doubled, thresholds, 3, 1090.0), -tau, 1e-12);
}

} // namespace
} // namespace quorvel
