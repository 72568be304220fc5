// The delay finder's measurement on synthetic blocks (noise and a delayed, possibly inverted
// copy of it), its selection limits and the time offset the live analyser takes over.

#include "core/global_settings.h"
#include "live/delay_finder.h"
#include "live/live_analyser_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

namespace quorvel::test {
namespace {

constexpr std::chrono::milliseconds kNoPause{0};

struct Blocks {
    std::vector<double> reference, response;
};

// White noise on the reference; the response is it delayed by `delay` samples times `gain`.
Blocks DelayedNoise(std::int32_t delay, double gain, std::int32_t timeOffset = 0) {
    const std::int32_t n = DelayFinderReadLength(timeOffset);
    Blocks b{std::vector<double>(n), std::vector<double>(n, 0.0)};
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (double& v : b.reference)
        v = noise(gen);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = i - delay;
        if (j >= 0 && j < n) b.response[i] = gain * b.reference[j];
    }
    return b;
}

TEST(DelayFinderMeasurement, FindsTheDelayAndPolarityOfADelayedCopy) {
    struct Case {
        std::int32_t delay;
        double gain;
        double fs;
        std::int32_t lowCut;
    };
    for (const Case c :
         {Case{137, 0.5, 48000.0, 40}, Case{137, -0.5, 48000.0, 40}, Case{0, 1.0, 44100.0, 0},
          Case{-300, 0.8, 48000.0, 40}, Case{2400, -0.3, 96000.0, 1500}}) {
        const Blocks b = DelayedNoise(c.delay, c.gain);
        const DelayFinderResult r =
            MeasureDelay(b.reference, b.response, c.fs, c.lowCut, 0, kNoPause);
        ASSERT_EQ(r.outcome, DelayFinderResult::Outcome::Found) << c.delay;
        EXPECT_EQ(r.peak, c.delay);
        EXPECT_EQ(r.positive, c.gain > 0.0) << c.delay;
        const std::int32_t h = DelayFinderHalfWindow(c.fs);
        ASSERT_EQ(r.window.size(), static_cast<std::size_t>(2 * h + 1));
        // The window's centre is the peak.
        EXPECT_DOUBLE_EQ(std::abs(r.window[h]), r.peakMagnitude);
    }
}

TEST(DelayFinderMeasurement, APeakCloserThanTenMsToTheStartIsARangeError) {
    // 1024 samples before the zero point: a delay of -700 samples lies 324 samples from the start.
    const Blocks b = DelayedNoise(-700, 1.0);
    const DelayFinderResult r = MeasureDelay(b.reference, b.response, 48000.0, 40, 0, kNoPause);
    EXPECT_EQ(r.outcome, DelayFinderResult::Outcome::NegativeRange);
    EXPECT_TRUE(r.window.empty());
}

TEST(DelayFinderMeasurement, SilenceIsReportedAsTooLowALevel) {
    Blocks b = DelayedNoise(10, 1.0);
    std::fill(b.response.begin(), b.response.end(), 0.0);
    const DelayFinderResult r = MeasureDelay(b.reference, b.response, 48000.0, 40, 0, kNoPause);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.outcome, DelayFinderResult::Outcome::Found);
}

TEST(DelayFinderTimeOffset, IsClampedToThePreRollWhereTheAnalyserTakesItOver) {
    const std::int32_t saved = GlobalSettings().Reg.TimeOffset;
    for (auto [stored, used] :
         {std::pair{0, 0}, {100, 100}, {1024, 1024}, {5000, 1024}, {2000000000, 1024}, {-50, 0}}) {
        GlobalSettings().Reg.TimeOffset = stored;
        EXPECT_EQ(LiveSettingsFromGlobal().TimeOffsetSamples, used) << stored;
    }
    GlobalSettings().Reg.TimeOffset = saved;
    // An offset beyond the pre-roll measures as the largest one, not outside the block.
    const Blocks b = DelayedNoise(700, 1.0, 1024);
    const DelayFinderResult r = MeasureDelay(b.reference, b.response, 48000.0, 40, 50000, kNoPause);
    ASSERT_EQ(r.outcome, DelayFinderResult::Outcome::Found);
    EXPECT_EQ(r.peak, 700 - 1024);
}

DelaySelection SelectionAt(double fs) {
    DelayFinderResult r;
    r.peak = 137;
    const std::int32_t h = DelayFinderHalfWindow(fs);
    r.window.assign(static_cast<std::size_t>(2 * h + 1), 0.0);
    for (std::int32_t i = 0; i < 2 * h + 1; ++i)
        r.window[static_cast<std::size_t>(i)] = (i % 2 == 0) ? 1.0 : -1.0;
    return DelaySelection(r, fs);
}

TEST(DelayFinderSelection, StaysWithinThePictureAndTheWindow) {
    struct Case {
        double fs;
        std::int32_t rangeMs;
        std::int32_t limit; // min(round(fs·R/1000), H), halves to even
    };
    for (const Case c :
         {Case{48000.0, 1, 48}, Case{48000.0, 10, 480}, Case{44100.0, 1, 44}, Case{44100.0, 5, 220},
          Case{44100.0, 10, 441}, Case{22050.0, 2, 44}, Case{48000.0, 3, 48}}) {
        DelaySelection s = SelectionAt(c.fs);
        s.SetRange(c.rangeMs);
        EXPECT_EQ(s.Limit(), c.limit) << c.fs << " " << c.rangeMs;
        for (int i = 0; i < 1000; ++i)
            s.StepLeft();
        EXPECT_EQ(s.Selected(), 137 - c.limit) << c.fs << " " << c.rangeMs;
        // Every selection reads a sample of the window.
        EXPECT_NE(s.SampleAtSelection(), 0.0);
        s.ToPeak();
        for (int i = 0; i < 1000; ++i)
            s.StepRight();
        EXPECT_EQ(s.Selected(), 137 + c.limit);
        // Clicks: the left edge, the centre, the right edge and beyond it.
        s.ClickAt(0.0, 500.0);
        EXPECT_EQ(s.Selected(), 137 - c.limit);
        s.ClickAt(250.0, 500.0);
        EXPECT_EQ(s.Selected(), 137);
        s.ClickAt(500.0, 500.0);
        EXPECT_EQ(s.Selected(), 137 + c.limit);
        s.ClickAt(900.0, 500.0);
        EXPECT_EQ(s.Selected(), 137 + c.limit);
    }
}

TEST(DelayFinderSelection, PolarityFollowsTheSampleUnderTheSelection) {
    DelaySelection s = SelectionAt(48000.0); // centre (even index 480) positive
    EXPECT_TRUE(s.SelectionPositive());
    s.StepRight();
    EXPECT_FALSE(s.SelectionPositive());
    s.StepRight();
    EXPECT_TRUE(s.SelectionPositive());
}

} // namespace
} // namespace quorvel::test
