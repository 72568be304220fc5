// The overlay smoothing word: chosen, linked to the live smoothing (bit 0x40, whatever smoothing
// it carries), taken from the file.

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

} // namespace
} // namespace quorvel::test
