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

TEST(LiveOverlay, LoadedOverlayTakesTheLiveSmoothingWhenLinkedElseItsFiles) {
    const struct {
        std::int32_t flags, chosen, stored, live, expected;
    } rows[] = {
        {0x42, 2, 6, 4, 4},     // linked: the live smoothing
        {0x80 | 2, 2, 6, 4, 6}, // as loaded: the file's
        {3, 3, 6, 4, 6},        // a smoothing chosen for the overlay before: the file's
        {3, 3, 0, 4, 0},        // a file without smoothing is drawn unsmoothed
        {0, 0, 9, 4, 7},        // a smoothing beyond the list: the last one
    };
    for (const auto& r : rows)
        EXPECT_EQ(SmoothingForLoadedOverlay({r.flags, r.chosen}, r.stored, r.live).smoothing,
                  r.expected)
            << r.flags << " " << r.stored;
}

} // namespace
} // namespace quorvel::test
