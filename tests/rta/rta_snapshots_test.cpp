// The impulse snapshot's samples, the WAV's 16-bit samples, and the spectrogram picture's
// columns and time labels.

#include "rta/rta_snapshots.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

TEST(LiveSnapshots, ImpulseSnapshotTakesThePreRollBeforeTheDelay) {
    struct Case {
        std::int32_t block, delay, available;
        std::int32_t start, count;
    } cases[] = {
        {8192, 100, 4096, 1748, 2248},
        {8192, 0, 4096, 1848, 2248},
        // A delay beyond the pre-roll and the quarter block would start before the buffer.
        {8192, 3000, 4096, 0, 2248},
        // The end stays inside what the buffer holds.
        {8192, -2000, 4096, 3848, 248},
        {524288, 100, 262144, 130772, 131272},
    };
    for (const Case& c : cases) {
        const SampleRange r = ImpulseSnapshotRange(c.block, c.delay, c.available);
        EXPECT_EQ(r.start, c.start) << c.block << " " << c.delay;
        EXPECT_EQ(r.count, c.count) << c.block << " " << c.delay;
    }
}

TEST(LiveSnapshots, WaveSamplesScaleThePeakTo32766) {
    const std::vector<double> x = {0.0, 0.5, -0.25, 0.125};
    const std::vector<std::int16_t> w = WaveSamples16(x);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[1], 32766);
    EXPECT_EQ(w[2], -16383);
    EXPECT_EQ(w[3], 8192); // 8191.5 rounds to the even neighbour
    EXPECT_TRUE(WaveSamples16(std::vector<double>(8, 0.0)).empty());
}

TEST(LiveSnapshots, SpectrogramPictureKeepsTheNewestColumnAndLabelsWholeSeconds) {
    TSpectrogram s;
    s.Reset(400);
    // 120 columns, 100 ms apart.
    for (int c = 0; c < 120; ++c) {
        ASSERT_TRUE(s.TakeCounter(c + 1, c * 100));
        s.Advance(false);
    }
    const auto width = [](const std::string& t) { return static_cast<int>(t.size()) * 6; };
    const SpectrogramPicture p = LayoutSpectrogramPicture(s, width);
    ASSERT_EQ(p.columns.size(), 120u);
    EXPECT_EQ(p.columns.back(), 119);
    EXPECT_GE(p.intervalMs, 1000);
    EXPECT_EQ(p.intervalMs % 1000, 0);
    ASSERT_FALSE(p.labels.empty());
    // Labels stand where the column time first reaches each step: 0 s at x 0, then every
    // interval.
    EXPECT_EQ(p.labels[0].x, 0);
    EXPECT_EQ(p.labels[0].text, "0s");
    for (std::size_t i = 1; i < p.labels.size(); ++i)
        EXPECT_EQ(p.labels[i].x - p.labels[i - 1].x, p.intervalMs / 100);
    // Columns written within one second: the interval is still one second, not 0.
    TSpectrogram quick;
    quick.Reset(400);
    for (int c = 0; c < 50; ++c) {
        ASSERT_TRUE(quick.TakeCounter(c + 1, c * 10));
        quick.Advance(false);
    }
    const SpectrogramPicture q = LayoutSpectrogramPicture(quick, width);
    EXPECT_EQ(q.intervalMs, 1000);
    EXPECT_EQ(q.labels.size(), 1u);
}

} // namespace
} // namespace quorvel::test
