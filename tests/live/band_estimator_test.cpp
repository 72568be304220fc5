/*
 * Checks the band estimator's transfer function, coherence, block count and level gate, line by
 * line, against values worked out independently. The tests hand blocks of spectrum lines to
 * TakeBlock one at a time and then read the results back for a line. Each test calls Reset on its
 * new estimator before the first block. For noisy input the expected values are summed afresh from
 * the stored blocks, so the estimator's running state is never compared with itself.
 */
#include "live/band_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace quorvel {
namespace {

using C = std::complex<double>;

std::vector<TComplex> Values(const std::vector<C>& v) {
    std::vector<TComplex> out;
    for (const C& c : v)
        out.push_back({c.real(), c.imag()});
    return out;
}

// Random blocks of one line: A, and B = H·A + noise.
struct Blocks {
    std::vector<C> a, b;
};
// The fixed seed gives the same blocks on every run. Noise of factor n on B alone pulls the
// coherence towards |h|²/(|h|² + n²): h = 0.5 - 0.8i with n = 0.3 gives 0.89/0.98, about 0.91, so
// the coherence checks don't just compare ones.
Blocks MakeBlocks(int count, C h, double noise, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    Blocks blocks;
    for (int i = 0; i < count; ++i) {
        const C a{g(rng), g(rng)};
        blocks.a.push_back(a);
        blocks.b.push_back(h * a + noise * C{g(rng), g(rng)});
    }
    return blocks;
}

// The window's expected result from the definition: sums over the last `m` blocks.
struct Expected {
    C h;
    double coherence;
};
Expected Direct(const Blocks& blocks, int last, int m) {
    double sxx = 0, syy = 0;
    C sxy;
    // Early blocks have a shorter window: with m = 16, block 3 sums blocks 0 to 3, and block 199
    // sums 184 to 199.
    for (int i = std::max(0, last - m + 1); i <= last; ++i) {
        sxx += std::norm(blocks.a[i]);
        syy += std::norm(blocks.b[i]);
        sxy += std::conj(blocks.a[i]) * blocks.b[i];
    }
    // std::norm is the squared magnitude, so this is H = Sxy/Sxx and the coherence
    // |Sxy|²/(Sxx·Syy).
    return {sxy / sxx, std::norm(sxy) / (sxx * syy)};
}

TEST(BandEstimator, SlidingWindowMatchesTheDefinitionAcrossTheRingWrap) {
    struct Case {
        int m;
        bool magnitudeOnly;
    };
    // The windows run from 2 blocks to 64, just under the 66 slots, and 200 blocks pass the wrap
    // three times.
    for (const Case c : {Case{16, false}, Case{2, false}, Case{64, false}, Case{16, true}}) {
        SCOPED_TRACE(c.m);
        const Blocks blocks = MakeBlocks(200, C{0.5, -0.8}, 0.3, 7);
        TBandEstimator e(1, false);
        e.Reset();
        BlockSettings s;
        s.averageCount = c.m;
        s.magnitudeOnly = c.magnitudeOnly;
        for (int i = 0; i < 200; ++i) {
            const auto a = Values({blocks.a[i]});
            const auto b = Values({blocks.b[i]});
            e.TakeBlock(a, b, s);
            const Expected x = Direct(blocks, i, c.m);
            if (c.magnitudeOnly) {
                // Without phase the expected magnitude is the root of the power ratio, which
                // includes the noise power in B and so differs from |Sxy|/Sxx.
                double sxx = 0, syy = 0;
                for (int j = std::max(0, i - c.m + 1); j <= i; ++j) {
                    sxx += std::norm(blocks.a[j]);
                    syy += std::norm(blocks.b[j]);
                }
                EXPECT_NEAR(e.Result(0).re, std::sqrt(syy / sxx), 1e-9);
                EXPECT_EQ(e.Result(0).im, kNoPhase);
                EXPECT_EQ(e.Coherence(0), kNoCoherence);
            } else {
                EXPECT_NEAR(e.Result(0).re, x.h.real(), 1e-9);
                EXPECT_NEAR(e.Result(0).im, x.h.imag(), 1e-9);
                EXPECT_NEAR(e.Coherence(0), x.coherence, 1e-9);
            }
            // The count is the slot: 1..66, wrapping with the ring-full flag.
            EXPECT_EQ(e.Count(0), i % 66 + 1);
            // Block 65 fills slot 66 with the flag still clear; block 66 goes back to slot 1 and
            // sets it.
            EXPECT_EQ(e.RingFull(0), i >= 66);
            // The block's own value.
            const C hc = blocks.b[i] / blocks.a[i];
            EXPECT_NEAR(e.Current(0).mag, std::abs(hc), 1e-9);
            EXPECT_NEAR(e.Current(0).phase, std::arg(hc), 1e-9);
        }
    }
}

TEST(BandEstimator, CumulativeMeanCoversEveryBlockAndCountsOn) {
    const Blocks blocks = MakeBlocks(1000, C{2.0, 1.0}, 0.5, 11);
    TBandEstimator e(1, false);
    e.Reset();
    BlockSettings s;
    s.cumulative = true;
    for (int i = 0; i < 1000; ++i)
        e.TakeBlock(Values({blocks.a[i]}), Values({blocks.b[i]}), s);
    // A window as long as the run makes the direct sums start at block 0.
    const Expected x = Direct(blocks, 999, 1000);
    EXPECT_NEAR(e.Result(0).re, x.h.real(), 1e-9);
    EXPECT_NEAR(e.Result(0).im, x.h.imag(), 1e-9);
    EXPECT_NEAR(e.Coherence(0), x.coherence, 1e-9);
    // In cumulative mode the count runs past 66 instead of wrapping, and the ring-full flag stays
    // clear.
    EXPECT_EQ(e.Count(0), 1000);
    EXPECT_FALSE(e.RingFull(0));
}

TEST(BandEstimator, IdenticalChannelsAndMicrophoneCorrection) {
    TBandEstimator e(2, false);
    e.Reset();
    const auto a = Values({C{0.3, 0.4}, C{-1.0, 0.2}});
    // corrMag 2, corrPhase 3 rad on line 1: the phase -3 stays in range; line 0 uncorrected.
    const std::vector<TPolar> correction = {{1.0, 0.0}, {2.0, 3.0}};
    e.TakeBlock(a, a, BlockSettings{}, correction);
    EXPECT_NEAR(e.Current(0).mag, 1.0, 1e-12);
    EXPECT_NEAR(e.Current(0).phase, 0.0, 1e-12);
    EXPECT_NEAR(e.Current(1).mag, 2.0, 1e-12);
    EXPECT_NEAR(e.Current(1).phase, -3.0, 1e-12);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(e.Coherence(k), 1.0, 1e-12);
        EXPECT_NEAR(e.Result(k).re, 1.0, 1e-12); // the correction never enters the sums
        EXPECT_NEAR(e.Result(k).im, 0.0, 1e-12);
    }
}

TEST(BandEstimator, LevelGateUsesThePinkTiltAndKeepsEarlierResults) {
    TBandEstimator e(33, true);
    EXPECT_NEAR(20 * std::log10(e.PinkWeight(32)), 3.0, 1e-12);
    e.Reset();
    BlockSettings s;
    // |A| = 1 on every line: line 0 weighs 1 (at the threshold: gated), line 32 weighs √2.
    s.threshold = 1.0;
    std::vector<TComplex> a(33, TComplex{1.0, 0.0}), b(33, TComplex{0.5, 0.0});
    e.TakeBlock(a, b, s);
    EXPECT_FALSE(e.HasNewValue(0));
    EXPECT_EQ(e.Count(0), 0);
    EXPECT_EQ(e.Result(0).re, kNoMagnitude);
    EXPECT_EQ(e.Coherence(0), kNoCoherence);
    EXPECT_TRUE(e.HasNewValue(32));
    EXPECT_NEAR(e.Result(32).re, 0.5, 1e-12);
    // A later gated block leaves the line's result and count alone.
    s.threshold = 10.0;
    e.TakeBlock(a, std::vector<TComplex>(33, TComplex{9.0, 0.0}), s);
    EXPECT_FALSE(e.HasNewValue(32));
    EXPECT_EQ(e.Count(32), 1);
    EXPECT_NEAR(e.Result(32).re, 0.5, 1e-12);
}

TEST(BandEstimator, ZeroMeasurementGivesNoCoherenceAndKeepsTheResult) {
    TBandEstimator e(1, false);
    e.Reset();
    const auto a = Values({C{1.0, 0.0}});
    e.TakeBlock(a, Values({C{0.5, 0.5}}), BlockSettings{});
    e.Reset();
    // A silent B makes Syy zero, so the coherence would be 0/0 and the marker value is expected. A
    // result recomputed from this block would be 0, which is how the checks below tell a kept
    // result from a new one.
    e.TakeBlock(a, Values({C{0.0, 0.0}}), BlockSettings{});
    EXPECT_EQ(e.Coherence(0), kNoCoherence);
    EXPECT_NEAR(e.Result(0).re, 0.5, 1e-12); // kept from before the reset
    EXPECT_NEAR(e.Result(0).im, 0.5, 1e-12);
}

} // namespace
} // namespace quorvel
