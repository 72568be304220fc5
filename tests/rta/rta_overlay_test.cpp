// The overlay smoothing word: chosen, linked to the live smoothing (bit 0x40, whatever smoothing
// it carries), taken from the file; and the overlay's levels.

#include "rta/rta_overlay.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

TEST(LiveOverlay, LinkedSmoothingFollowsTheLiveSmoothingUntilOneIsChosen) {
    OverlaySmoothing s = ChooseOverlaySmoothing(8, 1);
    EXPECT_EQ(s.flags, 0x41);
    EXPECT_EQ(s.smoothing, 1);
    // Linked with the live smoothing 1 (the word 0x41, not the value 1): it still follows.
    s = FollowLiveSmoothing(s, 5);
    EXPECT_EQ(s.smoothing, 5);
    EXPECT_EQ(s.flags, 0x45);
    s = ChooseOverlaySmoothing(3, 5);
    EXPECT_EQ(s.flags, 3);
    s = FollowLiveSmoothing(s, 6);
    EXPECT_EQ(s.smoothing, 3);
}

TEST(LiveOverlay, LoadedOverlayTakesLinkedStoredOrChosenSmoothing) {
    EXPECT_EQ(SmoothingForLoadedOverlay({0x42, 2}, 6, 4).smoothing, 4);
    EXPECT_EQ(SmoothingForLoadedOverlay({0x80 | 2, 2}, 6, 4).smoothing, 6);
    EXPECT_EQ(SmoothingForLoadedOverlay({3, 3}, 6, 4).smoothing, 3);
}

TEST(LiveOverlay, LevelsOfASmoothedCurveAndOfABandList) {
    TMessInfo info = EmptyMessInfo();
    info.DataType = kDataSmoothed;
    info.SampleRate = 48000;
    info.RefLevel = 0.5;
    info.LevelOffset = 3.0;
    const std::vector<TTracePoint> points = {
        {100.0, 0.5, 0.0}, {200.0, 0.0, 0.0}, {300.0, 0.05, 0.0}, {48000.0, 0.0, 0.0}};
    auto l = OverlayLevels(info, points, {});
    ASSERT_EQ(l.size(), 2u);
    EXPECT_NEAR(l[0].db, 3.0, 1e-12);
    EXPECT_NEAR(l[1].db, -17.0, 1e-12);
    info.DataType = kDataBandList;
    std::vector<TTransferPoint> bands(2);
    bands[0].freq = 1000.0;
    bands[0].count = 4;
    bands[0].magDb = 0.1;
    bands[1].freq = 2000.0;
    l = OverlayLevels(info, {}, bands);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NEAR(l[0].db, -17.0, 1e-12);
    info.DataType = kDataTimeSignal;
    EXPECT_TRUE(OverlayLevels(info, points, bands).empty());
}

} // namespace
} // namespace quorvel::test
