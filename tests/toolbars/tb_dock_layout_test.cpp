#include "toolbars/tb_dock_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TTBDockSlot bar(int row, int pos, int len, int cross = 22) {
    TTBDockSlot s;
    s.dockRow = row;
    s.dockPos = pos;
    s.fullLen = len;
    s.baseCross = cross;
    return s;
}

TEST(DockArrangement, EqualRequestsKeepTheListOrderAndPackSideBySide) {
    TTBDockSlot a = bar(0, 0, 50), b = bar(0, 0, 60);
    std::vector<TTBDockSlot*> order{&a, &b};
    const TTBDockArrangement r = ArrangeDockSlots(order, 300, false, false, true);
    EXPECT_EQ(a.effectivePos, 0);
    EXPECT_EQ(b.effectivePos, 50);
    EXPECT_EQ(order[0], &a);
    EXPECT_EQ(r.rowThickness, std::vector<int>{26}); // 22 + the 2-pixel frame on both sides
    EXPECT_EQ(r.thickness, 26);
    EXPECT_EQ(b.bounds, (TBRect{50, 0, 110, 26}));
}

TEST(DockArrangement, RequestedPositionsLeaveGapsWhileTheRowHasRoom) {
    TTBDockSlot a = bar(0, 10, 50), b = bar(0, 200, 60);
    std::vector<TTBDockSlot*> order{&b, &a}; // sorted by position on arrangement
    ArrangeDockSlots(order, 300, false, false, true);
    EXPECT_EQ(a.effectivePos, 10);
    EXPECT_EQ(b.effectivePos, 200);
    EXPECT_EQ(order[0], &a);
    // A position past the row end is pulled back so the row ends at the dock's end.
    TTBDockSlot c = bar(0, 280, 60);
    std::vector<TTBDockSlot*> one{&c};
    ArrangeDockSlots(one, 300, false, false, false);
    EXPECT_EQ(c.effectivePos, 240);
}

TEST(DockArrangement, AWindowThatDoesNotFitWrapsIntoTheNextRowUnlessItIsFirst) {
    struct Case {
        int rowLength;
        std::vector<int> lengths;
        std::vector<int> rows;
    } cases[] = {
        {100, {40, 40, 40}, {0, 0, 1}},
        {100, {150, 40}, {0, 1}}, // the first of a row never wraps, however long
        {100, {30, 30, 30}, {0, 0, 0}},
        {50, {40, 40, 40}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<TTBDockSlot> s;
        for (int len : c.lengths)
            s.push_back(bar(0, 0, len));
        std::vector<TTBDockSlot*> order;
        for (auto& x : s)
            order.push_back(&x);
        const TTBDockArrangement r = ArrangeDockSlots(order, c.rowLength, false, false, false);
        for (size_t i = 0; i < s.size(); ++i)
            EXPECT_EQ(s[i].effectiveRow, c.rows[i]) << c.rowLength << " window " << i;
        EXPECT_EQ(r.thickness, 26 * (c.rows.back() + 1));
    }
}

TEST(DockArrangement, AFullSizeWindowTakesAWholeRowOfItsOwn) {
    TTBDockSlot menu = bar(0, 0, 80), tools = bar(0, 100, 60);
    menu.fullSize = true;
    std::vector<TTBDockSlot*> order{&menu, &tools};
    ArrangeDockSlots(order, 400, false, false, true);
    EXPECT_EQ(menu.effectiveRow, 0);
    EXPECT_EQ(menu.effectivePos, 0);
    EXPECT_EQ(menu.len, 400);
    EXPECT_EQ(tools.effectiveRow, 1);
    EXPECT_EQ(tools.dockRow, 1); // committed
}

TEST(DockArrangement, OneRowDocksShrinkChevronToolbarsToTheirMinimum) {
    TTBDockSlot a = bar(0, 0, 120), b = bar(2, 0, 120);
    for (TTBDockSlot* s : {&a, &b}) {
        s->shrinkMode = tbsmChevron;
        s->minLen = 40;
        s->crossAt = [](int) { return 22; };
    }
    std::vector<TTBDockSlot*> order{&a, &b};
    ArrangeDockSlots(order, 160, false, true, false);
    EXPECT_EQ(a.effectiveRow, 0);
    EXPECT_EQ(b.effectiveRow, 0);
    // The second overlaps the first from its minimum on: the first gives way to its minimum.
    EXPECT_EQ(a.len + b.len, 160);
    EXPECT_EQ(a.len, 40);
    EXPECT_EQ(a.restricted, 40);
    EXPECT_EQ(b.len, 120);
    EXPECT_EQ(b.restricted, 0);
    EXPECT_EQ(b.effectivePos, 40);
}

TEST(DockArrangement, WrappedToolbarsGrowAcrossWhenShrunk) {
    TTBDockSlot a = bar(0, 0, 200);
    a.shrinkMode = tbsmWrap;
    a.minLen = 50;
    a.crossAt = [](int len) { return len < 100 ? 66 : 44; };
    std::vector<TTBDockSlot*> order{&a};
    const TTBDockArrangement r = ArrangeDockSlots(order, 80, false, false, false);
    EXPECT_EQ(a.len, 80);
    EXPECT_EQ(r.thickness, 70);
}

TEST(DockArrangement, HiddenRowsKeepTheirNumberButTakeNoRoom) {
    TTBDockSlot a = bar(0, 0, 50), hidden = bar(1, 0, 50), c = bar(2, 0, 50);
    hidden.visible = false;
    std::vector<TTBDockSlot*> order{&a, &hidden, &c};
    const TTBDockArrangement r = ArrangeDockSlots(order, 300, false, false, false);
    EXPECT_EQ(hidden.effectiveRow, 1);
    EXPECT_EQ(c.effectiveRow, 2);
    EXPECT_EQ(r.rowThickness, (std::vector<int>{26, 0, 26}));
    EXPECT_EQ(c.bounds.top, 26);
}

TEST(DockArrangement, EmptyRowsCloseUpAndVerticalDocksRunDown) {
    TTBDockSlot a = bar(3, 5, 50, 24);
    std::vector<TTBDockSlot*> order{&a};
    ArrangeDockSlots(order, 300, true, false, true);
    EXPECT_EQ(a.dockRow, 0);
    EXPECT_EQ(a.bounds, (TBRect{0, 5, 28, 55}));
}

TEST(DockArrangement, ADropBetweenRowsMakesANewRow) {
    TTBDockSlot a = bar(0, 0, 50), b = bar(0, 60, 50);
    b.newRow = true;
    std::vector<TTBDockSlot*> order{&a, &b};
    ArrangeDockSlots(order, 300, false, false, false);
    // The dropped window takes the row it was dropped at; the others move down.
    EXPECT_EQ(b.effectiveRow, 0);
    EXPECT_EQ(a.effectiveRow, 1);
}

TEST(DockPickRow, QuartersMakeNewRowsAndTheMiddleJoins) {
    const std::vector<TTBRowSize> rows{{28, false}, {28, false}};
    struct {
        int p;
        TTBPickedRow want;
    } cases[] = {
        {0, {0, true}},  {6, {0, true}},   {7, {0, false}}, {20, {0, false}}, {21, {1, true}},
        {28, {1, true}}, {40, {1, false}}, {56, {2, true}}, {500, {2, true}},
    };
    for (const auto& c : cases) {
        const TTBPickedRow got = PickRow(rows, c.p, false);
        EXPECT_EQ(got.row, c.want.row) << c.p;
        EXPECT_EQ(got.newRow, c.want.newRow) << c.p;
    }
    // A full-size row is never joined: its halves make new rows.
    const std::vector<TTBRowSize> full{{28, true}};
    EXPECT_EQ(PickRow(full, 13, false).row, 0);
    EXPECT_TRUE(PickRow(full, 13, false).newRow);
    EXPECT_EQ(PickRow(full, 14, false).row, 1);
    // Rows of no thickness are skipped.
    const std::vector<TTBRowSize> hidden{{0, false}, {28, false}};
    EXPECT_EQ(PickRow(hidden, 14, false).row, 1);
    EXPECT_FALSE(PickRow(hidden, 14, false).newRow);
}

TEST(DockHitTest, ABandOf25PixelsSkewedTowardsTheGrabbedSide) {
    const TBRect dock{0, 0, 400, 26};
    const TBSize ref{99, 25};
    const TBPoint grabLeftTop{0, 0};
    auto outline = [&](TBPoint c) { return DragOutline(c, {100, 26}, grabLeftTop, ref); };
    EXPECT_TRUE(DockHitTest({50, 10}, dock, outline({50, 10}), grabLeftTop, ref, false));
    // Grabbed at the top: the band reaches 25 + 3 pixels above the dock, none below.
    EXPECT_TRUE(DockHitTest({50, -28}, dock, outline({50, -28}), grabLeftTop, ref, false));
    EXPECT_FALSE(DockHitTest({50, -29}, dock, outline({50, -29}), grabLeftTop, ref, false));
    EXPECT_FALSE(DockHitTest({50, 29}, dock, outline({50, 29}), grabLeftTop, ref, false));
    // Grabbed at the bottom edge the band moves down.
    const TBPoint grabBottom{0, 25};
    EXPECT_TRUE(DockHitTest({50, 40}, dock, DragOutline({50, 40}, {100, 26}, grabBottom, ref),
                            grabBottom, ref, false));
}

TEST(FloatingGeometry, OutlinesStayReachableAndWindowsComeBackOnScreen) {
    const TBRect work{0, 0, 1024, 768};
    // Entirely right of the work area: its left edge comes back to the area less the margin.
    TBRect o = KeepFloatingOutlineVisible({2000, 100, 2100, 140}, work, 3, 18);
    EXPECT_EQ(o.left, 1024 - 7);
    // Above: the caption's lowest 4 pixels come onto the work area.
    o = KeepFloatingOutlineVisible({100, -300, 200, -260}, work, 3, 18);
    EXPECT_GE(o.top + 18 - 4, 0);
    EXPECT_EQ(MoveRectOnScreen({1500, 900, 1600, 940}, work, true), (TBRect{924, 728, 1024, 768}));
    // Partly visible stays where it is unless asked to come wholly on.
    EXPECT_EQ(MoveRectOnScreen({1000, 10, 1100, 50}, work, true), (TBRect{1000, 10, 1100, 50}));
    EXPECT_EQ(MoveRectOnScreen({1000, 10, 1100, 50}, work, false), (TBRect{924, 10, 1024, 50}));
    // Bigger than the screen: the top-left wins.
    EXPECT_EQ(MoveRectOnScreen({-50, -50, 2000, 100}, work, false), (TBRect{0, 0, 2050, 150}));
    EXPECT_EQ(ClampPoint({-5, 900}, work), (TBPoint{0, 767}));
}

} // namespace
} // namespace quorvel
