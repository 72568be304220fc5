/*
 * Checks how eight delay search results become four stored suggestions, and how a lag is estimated
 * from two sample blocks. The search values are made up by hand, so the choice rules are tested
 * without any audio. ChooseDelaySuggestions reads the results and fills a TDelaySuggestion, whose
 * getters and formatter are then compared with expected values for slots 1 to 4. EstimateDelay is
 * tested separately on generated noise and does not touch the store.
 */
#include "live/delay_calc_thread.h"
#include "live/delay_suggestion.h"

#include "core/language_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
namespace {

DelaySearchPair Found(double delay, double value) {
    return {delay, value, true};
}

TEST(DelaySuggestion, EmptyStoreAndInvalidSlots) {
    TDelaySuggestion store;
    // 0 and 5 lie just outside the slot range, 1 and 4 are its ends but still unset; both kinds
    // must read alike.
    for (int n : {0, 1, 4, 5}) {
        EXPECT_FALSE(store.IsValid(n));
        EXPECT_EQ(store.GetDelayMs(n), kNoSuggestion);
        EXPECT_EQ(store.GetDelaySamples(n, 48000), 0);
        EXPECT_EQ(store.FormatSlot(n, true), "---");
    }
    EXPECT_EQ(store.GetMetric(7), kNoSuggestion);
    EXPECT_EQ(store.DescribeSlot(9, false), "Invalid ID: 9");
}

TEST(DelaySuggestion, FormatAndSamples) {
    TDelaySuggestion store;
    store.SetSlot(2, true, 5.0, 1.25, 87.0);
    // 1.25 ms at 48000 Hz is 1.25 * 48 = 60 samples.
    EXPECT_EQ(store.GetDelaySamples(2, 48000), 60);
    EXPECT_EQ(store.FormatSlot(2, true),
              LanguageText(1373) + ": 1.250ms (" + LanguageText(1001) + "), 87%");
    // Without the second argument's true, the leading label and the percentage drop out, while the
    // flag's text stays.
    EXPECT_EQ(store.FormatSlot(2, false), "1.250ms (" + LanguageText(1001) + ")");
}

TEST(DelaySuggestion, ChoiceRulesTiesAndEmptyResults) {
    struct Case {
        const char* name;
        DelaySearchResults r;
        bool valid[4];
        bool inverted[4];
        double delay[4];
        double percent[4];
    };
    // Equal values show which side wins a tie: the normal one in slot 1 (1 ms), the inverted one
    // in slots 2 to 4 (4, 6 and 8 ms).
    DelaySearchResults ties;
    ties.powerNormal = Found(1.0, 10.0);
    ties.powerInverted = Found(2.0, 10.0);
    ties.powerNormalZ = Found(3.0, 10.0);
    ties.powerInvertedZ = Found(4.0, 10.0);
    ties.flatNormal = Found(5.0, 0.5);
    ties.flatInverted = Found(6.0, 0.5);
    ties.flatNormalZ = Found(7.0, 0.5);
    ties.flatInvertedZ = Found(8.0, 0.5);

    // The larger power wins but the smaller flat value does. Slot 1 takes 30 and slot 2 takes 15,
    // which is 50% of slot 1. Slot 3 takes 0.2 and slot 4 takes 0.4, rated the other way up: 0.2 /
    // 0.4 = 50%.
    DelaySearchResults mixed;
    mixed.powerNormal = Found(-2.0, 20.0);
    mixed.powerInverted = Found(1.0, 30.0);
    mixed.powerNormalZ = Found(0.5, 15.0);
    mixed.powerInvertedZ = Found(1.0, 12.0);
    mixed.flatNormal = Found(-1.0, 0.2);
    mixed.flatInverted = Found(3.0, 0.4);
    mixed.flatNormalZ = Found(2.0, 0.8);
    mixed.flatInvertedZ = Found(3.0, 0.4);

    // Nothing coherent was found: every pair keeps its start value; zero powers never divide.
    DelaySearchResults nothing;
    nothing.powerNormal = {-100.0, 0.0, false};
    nothing.powerInverted = {-100.0, 0.0, false};
    nothing.powerNormalZ = Found(2.0, 1.0);

    const Case cases[] = {
        {"ties", ties, {1, 1, 1, 1}, {0, 1, 1, 1}, {1, 4, 6, 8}, {100, 100, 100, 100}},
        {"mixed", mixed, {1, 1, 1, 1}, {1, 0, 0, 1}, {1, 0.5, -1, 3}, {100, 50, 100, 50}},
        {"nothing",
         nothing,
         {0, 1, 0, 0},
         {0, 0, 0, 0},
         {kNoSuggestion, 2, kNoSuggestion, kNoSuggestion},
         {0, std::nan(""), 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so an invalid slot cannot show a value left by the case
        // before.
        TDelaySuggestion store;
        ChooseDelaySuggestions(c.r, store);
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(store.IsValid(n), c.valid[n - 1]);
            EXPECT_EQ(store.GetFlag(n), c.inverted[n - 1] && c.valid[n - 1]);
            EXPECT_DOUBLE_EQ(store.GetDelayMs(n), c.delay[n - 1]);
            // NaN compares unequal to everything, itself included, so it needs its own check.
            if (std::isnan(c.percent[n - 1]))
                EXPECT_TRUE(std::isnan(store.GetPercent(n))) << store.GetPercent(n);
            else
                EXPECT_NEAR(store.GetPercent(n), c.percent[n - 1], 1e-9);
        }
        // A percentage against a zero metric is shown as "---", never as a number.
        if (std::string(c.name) == "nothing") {
            EXPECT_EQ(store.FormatSlot(2, true), LanguageText(1373) + ": 2.000ms, ---");
        }
    }
}

// The delay estimate on a white-noise reference and a shifted copy of it.
TEST(DelayEstimate, PeakPositionGivesTheLag) {
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 0.1);
    std::vector<double> signal(kDelayBlock + 2000);
    for (double& x : signal)
        x = g(rng);
    // The measurement block is read 256 samples older than the reference block.
    const auto run = [&](int lag, double gain) {
        std::vector<double> reference(kDelayBlock), measurement(kDelayBlock);
        // The 600 samples left at the end and the 1400 before the block keep every shifted index
        // inside the signal for lags from -200 to 100.
        const int end = static_cast<int>(signal.size()) - 600;
        for (int i = 0; i < kDelayBlock; ++i) {
            reference[i] = signal[end - kDelayBlock + i];
            // With lag 100 the measurement trails the reference by 356 samples, and the estimate
            // must report 100, without the fixed 256. The gain scales the peak but does not move
            // it.
            measurement[i] = gain * signal[end - kDelayBlock + i - 256 - lag];
        }
        return EstimateDelay(reference.data(), measurement.data(), 1e-9);
    };
    struct Case {
        int lag;
        bool valid;
    };
    for (const Case c : {Case{0, true}, Case{100, true}, Case{-50, true}, Case{-200, true}}) {
        SCOPED_TRACE(c.lag);
        const DelayEstimate d = run(c.lag, 0.5);
        EXPECT_EQ(d.valid, c.valid);
        EXPECT_EQ(d.delay, c.lag);
    }
    // A silent measurement gives a zero impulse: nothing to post.
    EXPECT_FALSE(run(0, 0.0).valid);
    // A reference below the threshold: nothing either.
    std::vector<double> quiet(kDelayBlock, 0.0);
    EXPECT_FALSE(EstimateDelay(quiet.data(), quiet.data(), 0.1).valid);
}

} // namespace
} // namespace quorvel
