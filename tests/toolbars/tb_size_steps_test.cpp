// The sizes a floating toolbar steps through, for a toolbar of three 30 px items: one line is
// 90 x 20, two lines 60 x 40, three lines 30 x 60 (worked out by hand from the fake measure).
#include "toolbars/tb_size_steps.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Items 30 px wide and 20 px high that wrap at the given width.
TBSize threeItems(int wrap) {
    if (wrap == 0 || wrap >= 90) return {90, 20};
    if (wrap >= 60) return {60, 40};
    return {30, 60}; // below 30 the one item still needs 30
}

TEST(TBSizeSteps, OneSizePerLineCountAtItsNarrowestWidth) {
    int calls = 0;
    const std::vector<TBSize> sizes = FloatingClientSizes(
        [&](int wrap) {
            ++calls;
            return threeItems(wrap);
        },
        0);
    EXPECT_EQ(sizes, (std::vector<TBSize>{{90, 20}, {60, 40}, {30, 60}}));
    // Narrower results skip the widths between: 0, 89 (-> 60), 59 (-> 30), 29 stops.
    EXPECT_EQ(calls, 4);
}

const TBSize kNonClient{6, 21}; // 3 px frames, a 15 px caption
const TBRect kOneLine{100, 100, 196, 141};

TEST(TBSizeSteps, TheRightEdgeSnapsToTheSizesAndHoldsNearTheStart) {
    TTBSizeStepper s(FloatingClientSizes(threeItems, 0), kNonClient, tbseRight, kOneLine, 3);
    EXPECT_EQ(s.Steps(), (std::vector<TBSize>{{96, 41}, {66, 61}, {36, 81}}));
    EXPECT_EQ(s.DistanceToSmaller(), 12); // 30 capped at 12
    EXPECT_EQ(s.DistanceToLarger(), 0);

    struct Case {
        int right;
        TBRect expected;
        int wrap;
    };
    const Case cases[] = {
        {190, kOneLine, 0},              // 6 px: less than the distance, nothing changes
        {180, {100, 100, 166, 161}, 60}, // two lines
        {193, {100, 100, 166, 161}, 60}, // still shrinking after a change: no snapping back
        {140, {100, 100, 136, 181}, 30}, // three lines
        {100, {100, 100, 136, 181}, 30}, // nothing narrower
        {250, kOneLine, 0},              // back to one line, never wider
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        TBRect proposed = kOneLine;
        proposed.right = c.right;
        EXPECT_EQ(s.SizeChanging(proposed), c.expected);
        EXPECT_EQ(s.WrapWidth(), c.wrap);
    }
}

TEST(TBSizeSteps, LeftAndTopEdgesMoveTheirOwnSide) {
    TTBSizeStepper left(FloatingClientSizes(threeItems, 0), kNonClient, tbseLeft, kOneLine, 3);
    TBRect p = kOneLine;
    p.left = 125;
    EXPECT_EQ(left.SizeChanging(p), (TBRect{130, 100, 196, 161}));

    // From two lines, the top edge: taller is three lines, shorter one line.
    const TBRect twoLines{100, 100, 166, 161};
    TTBSizeStepper top(FloatingClientSizes(threeItems, 0), kNonClient, tbseTop, twoLines, 3);
    EXPECT_EQ(top.DistanceToLarger(), 12);
    EXPECT_EQ(top.DistanceToSmaller(), 12);
    p = twoLines;
    p.top = 95;
    EXPECT_EQ(top.SizeChanging(p), twoLines);
    p.top = 80;
    EXPECT_EQ(top.SizeChanging(p), (TBRect{100, 80, 136, 161}));
    EXPECT_EQ(top.WrapWidth(), 30);
    p.top = 130;
    EXPECT_EQ(top.SizeChanging(p), (TBRect{100, 120, 196, 161}));
    EXPECT_EQ(top.WrapWidth(), 0);
}

} // namespace
} // namespace quorvel
