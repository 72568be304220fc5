// The block handed to the transfer-function view, the FFT size choice and the cursor time.

#include "mls/fft_hand_over.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace quorvel {
namespace {

TEST(FftHandOver, SizesAndHints) {
    struct Case {
        std::int32_t tag, size;
        const char* hint; // at 48 kHz
    };
    const Case cases[] = {
        {1, 2048, "FFT: 2kByte.  23.4Hz"},  {2, 4096, "FFT: 4kByte.  11.7Hz"},
        {3, 8192, "FFT: 8kByte.  5.9Hz"},   {4, 16384, "FFT: 16kByte.  2.9Hz"},
        {5, 32768, "FFT: 32kByte.  1.5Hz"}, {6, 65536, "FFT: 64kByte.  0.7Hz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FftSizeForTag(c.tag), c.size);
        EXPECT_EQ(FftTagForSize(c.size), c.tag);
        EXPECT_EQ(FftHint(c.size, 48000), c.hint);
    }
    for (std::int32_t tag : {0, 7, -1})
        EXPECT_EQ(FftSizeForTag(tag), 0);
    for (std::int32_t size : {1024, 131072, 30000})
        EXPECT_EQ(FftTagForSize(size), 0);
}

std::vector<double> ramp(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 1.0);
    return v;
}

TEST(FftHandOver, CopiesTheWindowAndPadsWithZeros) {
    const std::vector<double> ir = ramp(100000);
    TFftHandOver out;
    // Window shorter than the size: right − left samples, then zeros.
    ASSERT_TRUE(BuildFftHandOver(ir, 300, 1300, 2048, false, false, 2, out));
    ASSERT_EQ(out.Samples.size(), 2048u);
    EXPECT_EQ(out.Start, 0);
    EXPECT_EQ(out.End, 1000);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out.Samples[i], ir[300 + i]) << i;
    for (std::size_t i = 1000; i < 2048; ++i)
        ASSERT_EQ(out.Samples[i], 0.0) << i;
    // Window longer than the size: the block is full.
    ASSERT_TRUE(BuildFftHandOver(ir, 0, 40000, 32768, false, false, 2, out));
    EXPECT_EQ(out.Samples.size(), 32768u);
    EXPECT_EQ(out.Samples.back(), ir[32767]);
    EXPECT_EQ(out.End, 40000);
    // A size above 65536 is cut to 65536.
    ASSERT_TRUE(BuildFftHandOver(ir, 0, 90000, 131072, false, false, 2, out));
    EXPECT_EQ(out.Samples.size(), 65536u);
    EXPECT_EQ(out.Samples.back(), ir[65535]);
}

TEST(FftHandOver, RefusesBordersOutsideTheResponse) {
    const std::vector<double> ir = ramp(1000);
    TFftHandOver out;
    EXPECT_FALSE(BuildFftHandOver(ir, 500, 500, 2048, false, false, 2, out));
    EXPECT_FALSE(BuildFftHandOver(ir, -1, 500, 2048, false, false, 2, out));
    EXPECT_FALSE(BuildFftHandOver(ir, 1000, 1600, 2048, false, false, 2, out));
    EXPECT_FALSE(BuildFftHandOver(ir, 0, 500, 0, false, false, 2, out));
    EXPECT_TRUE(out.Samples.empty());
}

TEST(FftHandOver, AWindowPastTheResponseReadsZerosThere) {
    const std::vector<double> ir = ramp(1000);
    TFftHandOver out;
    ASSERT_TRUE(BuildFftHandOver(ir, 900, 900 + 2048, 2048, false, false, 2, out));
    ASSERT_EQ(out.Samples.size(), 2048u);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(out.Samples[i], ir[900 + i]) << i;
    for (std::size_t i = 100; i < 2048; ++i)
        ASSERT_EQ(out.Samples[i], 0.0) << i;
}

TEST(FftHandOver, RoundEdgeFadesTheEndUnlessSmoothed) {
    const std::vector<double> ones(50000, 1.0);
    TFftHandOver out;
    const int m = 1000;
    ASSERT_TRUE(BuildFftHandOver(ones, 10, 10 + m, 2048, true, false, 2, out)); // Hann
    // The first half untouched, the second the falling half of a Hann window of m samples.
    for (int i = 0; i < m / 2; ++i)
        ASSERT_DOUBLE_EQ(out.Samples[i], 1.0) << i;
    for (int i = m / 2; i < m; ++i) {
        const double hann = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (m - 1)));
        ASSERT_NEAR(out.Samples[i], hann, 1e-9) << i;
    }
    EXPECT_NEAR(out.Samples[m - 1], 0.0, 1e-9);
    // Smoothed hand-overs and a square edge keep the samples as they are.
    ASSERT_TRUE(BuildFftHandOver(ones, 10, 10 + m, 2048, true, true, 2, out));
    EXPECT_EQ(out.Samples[m - 1], 1.0);
    EXPECT_TRUE(out.Smoothed);
    ASSERT_TRUE(BuildFftHandOver(ones, 10, 10 + m, 2048, false, false, 2, out));
    EXPECT_EQ(out.Samples[m - 1], 1.0);
}

// A smoothed curve is shown from rate / window length up to half the rate, at the points of the
// program's grid: its highest point below half the rate is 63/128 of the rate, so windows of
// one or two samples leave nothing to show and three samples are enough.
TEST(FftHandOver, ASmoothedCurveNeedsAWindowOfThreeSamples) {
    struct Case {
        std::int32_t length, rate;
        bool points;
    };
    const Case cases[] = {
        {1, 48000, false},    {2, 48000, false},     {3, 48000, true},  {16384, 48000, true},
        {32768, 48000, true}, {65536, 48000, true},  {2, 44100, false}, {3, 44100, true},
        {2, 192000, false},   {3, 192000, true},     {0, 48000, false}, {-5, 48000, false},
        {1000, 0, false},     {1000, -48000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmoothedWindowHasPoints(c.length, c.rate), c.points) << c.length << " " << c.rate;
}

TEST(FftHandOver, LatchedCursorTime) {
    EXPECT_DOUBLE_EQ(LatchedCursorSeconds(200 + 480, 48000), 0.01);
    EXPECT_DOUBLE_EQ(LatchedCursorSeconds(100, 48000), -100.0 / 48000);
    EXPECT_EQ(LatchedCursorSeconds(-1, 48000), kNoLatchedTime);
}

} // namespace
} // namespace quorvel
