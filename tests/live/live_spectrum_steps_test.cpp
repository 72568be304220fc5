// The FFT and mixed steps of the live calculation on blocks of noise: the counters of the rings
// run 1..64 and wrap with the ring-full flag, and each slot holds its block's spectrum until the
// ring comes round to it again.

#include "live/live_analyser_data.h"
#include "live/live_calc_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quorvel {
namespace {

constexpr int kStepRate = 48000;
constexpr int kStepBlocks = 66;

struct StepBlocks {
    std::vector<std::vector<double>> reference, measurement;
};

StepBlocks StepNoise() {
    StepBlocks b;
    std::mt19937 rng(20261215);
    std::normal_distribution<double> normal(0.0, 0.05);
    for (int k = 0; k < kStepBlocks; ++k) {
        std::vector<double> a(kLiveBlock), m(kLiveBlock);
        // Levels that differ from block to block, so that a mean differs from every block.
        const double level = 1.0 + 0.5 * std::sin(k);
        for (int i = 0; i < kLiveBlock; ++i) {
            a[i] = level * normal(rng);
            m[i] = 0.5 * level * normal(rng);
        }
        b.reference.push_back(std::move(a));
        b.measurement.push_back(std::move(m));
    }
    return b;
}

TMessInfo StepHeader() {
    TMessInfo h;
    h.SampleRate = kStepRate;
    return h;
}

// The grid points the steps fill: below half the sample rate.
int StepFilledPoints(LiveAnalyserData& d) {
    int n = 0;
    while (n < kLiveLines && d.HistoryA(0, n).re != 0.0)
        ++n;
    return n;
}

TEST(LiveSpectrumSteps, RingCountersWrapAfter64AndEachSlotKeepsItsBlock) {
    const StepBlocks blocks = StepNoise();
    // Ring averaging: every block's spectrum in its slot, the counters wrapping after 64.
    LiveAnalyserData ring(platform::kNoWindow, LiveSettings{}, StepHeader());
    ring.SetChannelSelect(3);
    TMATCALC ringCalc(ring);
    std::vector<std::vector<TComplex>> spectraA, spectraB;
    for (int k = 0; k < kStepBlocks; ++k) {
        ringCalc.TakeBlock(blocks.reference[k], blocks.measurement[k]);
        ringCalc.FFTStep();
        const int expected = k < 64 ? k + 1 : k - 63;
        ASSERT_EQ(ring.lines[0].count, expected) << "block " << k;
        ASSERT_EQ(ring.lines[1].count, expected);
        EXPECT_EQ(ring.lines[0].ringFull, k >= 64 ? 1 : 0);
        EXPECT_EQ(ring.lines[1].ringFull, k >= 64 ? 1 : 0);
        std::vector<TComplex> a(kLiveLines), b(kLiveLines);
        for (int i = 0; i < kLiveLines; ++i) {
            a[i] = ring.HistoryA(expected - 1, i);
            b[i] = ring.HistoryB(expected - 1, i);
        }
        spectraA.push_back(std::move(a));
        spectraB.push_back(std::move(b));
    }
    // Each slot keeps the spectrum of its block until the ring comes round to it again: slot 1
    // holds block 65's, slot 2 block 2's.
    for (int i = 0; i < kLiveLines; ++i) {
        EXPECT_EQ(ring.HistoryA(0, i).re, spectraA[64][i].re);
        EXPECT_EQ(ring.HistoryB(1, i).im, spectraB[65][i].im);
        EXPECT_EQ(ring.HistoryA(2, i).re, spectraA[2][i].re);
    }
    // The spectra are filled up to half the sample rate, and differ from block to block.
    const int points = StepFilledPoints(ring);
    EXPECT_GT(points, 250);
    EXPECT_LT(points, kLiveLines);
    EXPECT_NE(spectraA[3][100].re, spectraA[4][100].re);

    // The mixed step counts its spectra of the measurement channel in record 0.
    LiveAnalyserData mixed(platform::kNoWindow, LiveSettings{}, StepHeader());
    TMATCALC mixedCalc(mixed);
    for (int k = 0; k < kStepBlocks; ++k) {
        mixedCalc.TakeBlock(blocks.reference[k], blocks.measurement[k]);
        mixedCalc.MixedStep();
        ASSERT_EQ(mixed.lines[0].count, k < 64 ? k + 1 : k - 63) << "block " << k;
        EXPECT_EQ(mixed.lines[0].ringFull, k >= 64 ? 1 : 0);
        EXPECT_EQ(mixed.lines[1].count, 0);
    }
}

} // namespace
} // namespace quorvel
