/*
 * Runs simulated card input through block reading, the windowed FFT and the band estimator, and
 * compares the coherence of each band line with an external calculation. Every time block goes
 * both to the estimator and to a text file, which the oracle reads once the loop is done.
 */
#include "live_oracle.h"
#include "live_rig.h"

#include "dsp/fft_wrappers.h"
#include "live/band_transfer_threads.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::test {
namespace {

// Blocks of the 4096-point band read from a noisy device: the coherence the band estimator
// reports equals numpy's on the very same blocks, and lies well below the clean device's.
TEST(LiveCoherence, NoisyDeviceCoherenceFollowsTheDefinition) {
    TempDir temp;
    constexpr int kRate = 48000;
    constexpr int kN = 4096;
    constexpr int kBlocks = 8;
    const BandParameters& band = kBandTable[3];
    ASSERT_EQ(band.fftSize, kN);
    CardRig rig(kRate, TestDevice(kRate, -10.0));
    rig.advance(kN * 2);
    TBandEstimator estimator(band.lines, true);
    estimator.Reset();
    BlockSettings settings;
    // The averaging window equals the number of blocks, so none has dropped out when the results
    // are compared.
    settings.averageCount = kBlocks;
    std::ofstream blocks(temp.path() / "blocks.txt");
    // Seventeen significant digits bring a double back unchanged from text, so the oracle works on
    // the same samples.
    blocks.precision(17);
    std::vector<double> a(kN), b(kN);
    std::vector<TComplex> sa(192), sb(192);
    std::int32_t lastPos = -1;
    for (int i = 0; i < kBlocks; ++i) {
        rig.advance(kN);
        ASSERT_TRUE(
            ReadInputBlock(a.data(), b.data(), kN, 0, false, DelaySamples(kRate), false, lastPos));
        ASSERT_EQ(WindowedFftPair(a, b, sa, sb, kN, WindowType::Hann, false, 0, false), 0);
        estimator.TakeBlock(std::span(sa).subspan(band.firstBin, band.lines),
                            std::span(sb).subspan(band.firstBin, band.lines), settings);
        for (double x : a)
            blocks << x << ' ';
        for (double x : b)
            blocks << x << ' ';
        blocks << '\n';
    }
    // Closing flushes the buffered text, so the oracle finds all eight blocks.
    blocks.close();
    std::istringstream in(
        Oracle({"coherence", (temp.path() / "blocks.txt").string(), std::to_string(kN),
                std::to_string(band.firstBin), std::to_string(band.lines)},
               temp.path() / "oracle.out"));
    double mean = 0.0;
    for (int k = 0; k < band.lines; ++k) {
        double expected = -1.0;
        ASSERT_TRUE(in >> expected);
        EXPECT_NEAR(estimator.Coherence(k), expected, 1e-9) << k;
        mean += expected / band.lines;
    }
    // Keeps the comparison meaningful: agreement on values close to 1 would say little about how
    // noise is handled.
    EXPECT_LT(mean, 0.9);
}

} // namespace
} // namespace quorvel::test
