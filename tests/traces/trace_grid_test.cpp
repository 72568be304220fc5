#include "traces/trace_grid.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Built the other way round: downwards from point 308, FFT size c = 128 ... 16384 with bins 63
// down to 32, then bins 63 down to 11 of 32768, point 309 the sample rate.
TEST(TraceGridTest, MatchesTheDownwardConstruction) {
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const auto grid = TraceGrid310(fs);
        std::size_t k = 308;
        for (int c = 128; c <= 16384; c *= 2)
            for (int n = 63; n >= 32; --n, --k)
                EXPECT_DOUBLE_EQ(grid[k].freq, fs / c * n) << k;
        for (int n = 63; n >= 11; --n, --k)
            EXPECT_DOUBLE_EQ(grid[k].freq, fs / 32768 * n) << k;
        EXPECT_EQ(k, static_cast<std::size_t>(-1));
        EXPECT_EQ(grid[309].freq, fs);
        for (std::size_t i = 1; i < kTraceGridPoints; ++i)
            EXPECT_GT(grid[i].freq, grid[i - 1].freq);
    }
    EXPECT_EQ(kTraceGridBytes, 7440u);
    EXPECT_EQ(TraceGridFrequency(48000.0, 310), 0.0);
}

} // namespace
} // namespace quorvel
