// The micro-tile grid, its rectangle lists and the optimizer fed by a bitmap's notifications.

#include "graphics/repaint_optimizer.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::vector<TRect> rectsOf(const TTileGrid& grid, bool round = false) {
    TRectList list;
    TileGridToRects(grid, &list, false, round);
    return list.Items();
}

TEST(MicroTiles, SmallRectangleGivesOneExactBox) {
    TTileGrid grid;
    TileGridSetSize(grid, {0, 0, 200, 100});
    // Tiles are 32 pixels wide and high: 200 / 32 = 6.25 needs seven columns and 100 / 32 = 3.125
    // needs four rows. The rectangle lies in tile (1, 1), whose box is relative to the tile, so 40
    // - 32 = 8 and 50 - 32 = 18.
    EXPECT_EQ(grid.Columns, 7);
    EXPECT_EQ(grid.Rows, 4);
    TileGridAddRect(grid, {40, 40, 50, 50}, false);
    EXPECT_EQ(grid.at(1, 1), MakeTile(8, 8, 18, 18));
    EXPECT_EQ(rectsOf(grid), (std::vector<TRect>{{40, 40, 50, 50}}));
}

TEST(MicroTiles, RightEdgeOnATileBorder) {
    TTileGrid grid;
    TileGridSetSize(grid, {0, 0, 200, 100});
    TileGridAddRect(grid, {10, 5, 64, 20}, false);
    EXPECT_NE(grid.at(0, 0), kTileClean);
    EXPECT_NE(grid.at(1, 0), kTileClean);
    // The right edge is exclusive: the last pixel is x = 63, in column 1, so column 2 stays clean.
    // The boxes of the two tiles are then joined into one rectangle.
    EXPECT_EQ(grid.at(2, 0), kTileClean);
    EXPECT_EQ(rectsOf(grid), (std::vector<TRect>{{10, 5, 64, 20}}));
}

TEST(MicroTiles, WholeBufferAndWholeTileRounding) {
    TTileGrid grid;
    TileGridSetSize(grid, {0, 0, 100, 70});
    TileGridAddRect(grid, {0, 0, 100, 70}, false);
    // The last column and row of tiles reach past 100 and 70, yet the rectangle stops at the
    // buffer's edge.
    EXPECT_EQ(rectsOf(grid), (std::vector<TRect>{{0, 0, 100, 70}}));
    TTileGrid coarse;
    TileGridSetSize(coarse, {0, 0, 100, 70});
    TileGridAddRect(coarse, {33, 33, 35, 35}, true);
    EXPECT_EQ(rectsOf(coarse, true), (std::vector<TRect>{{32, 32, 64, 64}}));
}

TEST(MicroTiles, LineNotificationIsAddedInPieces) {
    TTileGrid grid;
    TileGridSetSize(grid, {0, 0, 200, 200});
    // The optimizer inflates (10, 10)–(10, 100) by 2 to (8, 8)–(12, 102) and hands it on.
    TileGridAddLine(grid, 8, 8, 12, 102, 2, false);
    // Three pieces, 40 rows high and starting 32 rows apart, so neighbours overlap by 8 rows. The
    // left edge drifts from 4 to 7 because the line leans from x = 8 to 12.
    TTileGrid expected;
    TileGridSetSize(expected, {0, 0, 200, 200});
    TileGridAddRect(expected, {4, 4, 13, 44}, false);
    TileGridAddRect(expected, {5, 36, 15, 76}, false);
    TileGridAddRect(expected, {7, 68, 16, 108}, false);
    EXPECT_EQ(grid.Tiles, expected.Tiles);
}

TEST(MicroTiles, FarLinesAddOnlyThePiecesOnTheGrid) {
    TTileGrid grid;
    TileGridSetSize(grid, {0, 0, 100, 100});
    // Across the whole 32-bit range: only the few pieces over the grid are walked.
    TileGridAddLine(grid, INT32_MIN, 10, INT32_MAX, 11, 2, false);
    TileGridAddLine(grid, 50, INT32_MAX, 51, INT32_MIN, 2, false);
    // The flat line marks tile row 0; the steep one at x = 50 marks column 1, as 50 / 32 = 1.56.
    // Tile (3, 3) is on neither.
    EXPECT_NE(grid.at(0, 0), kTileClean);
    EXPECT_NE(grid.at(3, 0), kTileClean);
    EXPECT_NE(grid.at(1, 3), kTileClean);
    EXPECT_EQ(grid.at(3, 3), kTileClean);
    TileGridAddLine(grid, -5000, -5000, -4000, -4500, 2, false);
    EXPECT_EQ(grid.at(0, 3), kTileClean);
}

TEST(MicroTiles, UnionAndFill) {
    TMicroTile t = kTileClean;
    TileBoxUnion(t, MakeTile(3, 3, 3, 9)); // an empty box changes nothing
    EXPECT_EQ(t, kTileClean);
    TileBoxUnion(t, MakeTile(1, 2, 5, 6));
    // The union takes the smaller left and top and the larger right and bottom.
    TileBoxUnion(t, MakeTile(4, 0, 8, 3));
    EXPECT_EQ(t, MakeTile(1, 0, 8, 6));
    TileBoxUnion(t, kTileFull);
    EXPECT_EQ(t, kTileFull);
    TTileGrid a, b;
    TileGridSetSize(a, {0, 0, 64, 64});
    TileGridSetSize(b, {0, 0, 64, 64});
    TileGridAddRect(b, {1, 1, 2, 2}, false);
    TileGridUnion(a, b, true);
    EXPECT_EQ(a.at(0, 0), kTileFull);
    TileGridFillUsed(a, kTileClean);
    EXPECT_EQ(a.at(0, 0), kTileClean);
    // An empty used range is stored inverted, with left and top at the grid's size and right and
    // bottom at 0.
    EXPECT_EQ(a.UsedRange, (TRect{a.Columns, a.Rows, 0, 0}));
}

TEST(RectList, GrowthAndAccess) {
    TRectList list;
    EXPECT_EQ(list.Get(0), nullptr);
    list.Add({1, 2, 3, 4});
    EXPECT_EQ(list.Capacity(), 8);
    for (int i = 0; i < 8; ++i)
        list.Add({i, 0, 0, 0});
    EXPECT_EQ(list.Capacity(), 16); // +8 below 9
    list.Delete(0);
    EXPECT_EQ(list.Get(0)->Left, 0);
    EXPECT_EQ(list.Get(-1), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 10);
}

TEST(Optimizer, CollectsTheBufferNotifications) {
    TBitmap32 buffer;
    buffer.SetSize(200, 100);
    TRectList dirty;
    TMicroTilesRepaintOptimizer optimizer(buffer, dirty);
    // The optimizer learns of changes through this handler, so without the forwarding the later
    // fills would go unrecorded.
    buffer.OnAreaChanged = [&](TBitmap32& s, const TRect& a, std::uint32_t i) {
        optimizer.AreaChangedHandler(s, a, i);
    };
    optimizer.SetEnabled(true);
    EXPECT_TRUE(optimizer.HasDirtyTiles());
    optimizer.BuildDirtyList(); // everything dirty after enabling
    EXPECT_EQ(dirty.Items(), (std::vector<TRect>{{0, 0, 200, 100}}));
    dirty.Clear();

    buffer.FillRectClipped(40, 40, 50, 50, 0xFFFFFFFF);
    optimizer.BuildDirtyList();
    EXPECT_EQ(dirty.Items(), (std::vector<TRect>{{40, 40, 50, 50}}));
    dirty.Clear();

    // The line includes x = 99, which becomes the exclusive edge 100, and row 5 becomes 5 to 6.
    buffer.HorzLineClipped(0, 5, 99, 0xFFFFFFFF);
    optimizer.BuildDirtyList();
    EXPECT_EQ(dirty.Items(), (std::vector<TRect>{{0, 5, 100, 6}}));
    dirty.Clear();

    buffer.Clear(0);
    optimizer.BuildDirtyList();
    EXPECT_EQ(dirty.Items(), (std::vector<TRect>{{0, 0, 200, 100}}));
    dirty.Clear();
    // Building the list uses up the dirty tiles, so a second call with no change in between adds
    // nothing.
    optimizer.BuildDirtyList();
    EXPECT_TRUE(dirty.Items().empty());

    optimizer.SetEnabled(false);
    EXPECT_FALSE(optimizer.HasDirtyTiles());
}

} // namespace
} // namespace quorvel
