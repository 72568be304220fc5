/*
 * Checks the calculations behind the STI display without opening a window: areas and cells, curve
 * and legend positions, colour fractions, menu choices and number texts. The layout tests give a
 * drawing area to a layout function and compare the coordinates it returns with values worked out
 * by hand. The last test covers the text printed with the results, from the bytes stored on disk
 * to reading them back and to writes that fail.
 */
#include "room/sti_display.h"

#include "platform/file_io.h"
#include "room_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

using test::RoomTest;

TEST_F(RoomTest, DiagramKeepsThreeToTwoAtTheTopLeft) {
    // The origin stays and the side that is too long shrinks. Here the height limits the area, so
    // the width becomes 300 * 1.5 = 450; in the tall case below the width limits it and the height
    // is rounded to whole pixels.
    const StiRect wide = StiAspectArea({5, 7, 900, 300});
    EXPECT_DOUBLE_EQ(wide.w, 450);
    EXPECT_DOUBLE_EQ(wide.h, 300);
    EXPECT_DOUBLE_EQ(wide.x, 5);
    EXPECT_DOUBLE_EQ(wide.y, 7);
    const StiRect tall = StiAspectArea({0, 0, 301, 900});
    EXPECT_DOUBLE_EQ(tall.w, 301);
    EXPECT_DOUBLE_EQ(tall.h, 201); // 200.67 rounded
    const StiRect half = StiAspectArea({0, 0, 303.75, 900});
    EXPECT_DOUBLE_EQ(half.h, 202); // 202.5, halves to even
}

TEST_F(RoomTest, MatrixCells) {
    // The margin is 2 % of each dimension on every side: 12 of 600 and 8 of 400, leaving 576 by
    // 384.
    const StiMatrixLayout m = MakeStiMatrixLayout({0, 0, 600, 400});
    EXPECT_DOUBLE_EQ(m.area.x, 12);
    EXPECT_DOUBLE_EQ(m.area.y, 8);
    EXPECT_DOUBLE_EQ(m.area.w, 576);
    EXPECT_DOUBLE_EQ(m.area.h, 384);
    // The column comes first, then the row. Columns are 576 / 8 = 72 wide and count from 0, so
    // column 7 starts at 516 and is the last one; row 14 ends on the lower edge of the area.
    const StiRect cell = m.Cell(7, 14);
    EXPECT_DOUBLE_EQ(cell.x, 12 + 7 * 72.0);
    EXPECT_DOUBLE_EQ(cell.y + cell.h, 8 + 384.0);
}

TEST_F(RoomTest, CellColourFractions) {
    struct Case {
        double value, border, fraction;
    };
    // The fraction is (value - border) / (1 - border), and 0 for values at or below the border:
    // 0.7 with border 0.4 gives 0.3 / 0.6 = 0.5.
    const Case cases[] = {
        {0.4, 0.4, 0.0},
        {0.3, 0.4, 0.0},
        {0.7, 0.4, 0.5},
        {1.0, 0.4, 1.0},
        {0.5, 0.0, 0.5},
        {0.75, 0.5, 0.5},
        // A border beyond what the menu offers is held at 0.5; a negative one at 0.
        {0.75, 1.0, 0.5},
        {0.75, 3.0, 0.5},
        {0.5, -1.0, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(StiCellFraction(c.value, c.border), c.fraction)
            << c.value << " " << c.border;
    EXPECT_DOUBLE_EQ(ClampLowColorBorder(0.45), 0.45);
}

TEST_F(RoomTest, MenuChoicesFollowTheSettings) {
    // A setting between two menu entries marks a neighbouring one: 0.46 goes to 45 and 0.49 to 50.
    // The halfway values here go to the even tenth, 0.35 to 40 and 0.05 to 0, and 1.0 ends at the
    // highest entry.
    const std::pair<double, int> borders[] = {{0.45, 45}, {0.46, 45}, {0.49, 50}, {0.4, 40},
                                              {0.35, 40}, {0.3, 30},  {0.2, 20},  {0.1, 10},
                                              {0.05, 0},  {0.0, 0},   {1.0, 50}};
    for (auto [value, tag] : borders)
        EXPECT_EQ(StiLowBorderTag(value), tag) << value;
    // Smoothing has steps of 0.2 and no nearest match: a value off the steps or beyond 0.6 gives
    // -1, no item.
    const std::pair<double, int> smooth[] = {{0.0, 0}, {0.2, 1},  {0.4, 2},
                                             {0.6, 3}, {0.1, -1}, {0.8, -1}};
    for (auto [value, item] : smooth)
        EXPECT_EQ(StiSmoothItem(value), item) << value;
}

TEST_F(RoomTest, CurveLayout) {
    const StiRect area{0, 0, 600, 400};
    const StiCurveLayout bands = MakeStiCurveLayout(area, 2);
    EXPECT_EQ(bands.points, 7);
    EXPECT_DOUBLE_EQ(bands.cw, 75);
    EXPECT_DOUBLE_EQ(bands.left, 48);
    EXPECT_DOUBLE_EQ(bands.top, 48);
    // A transmission index of 1 lies on the top grid line, 0 on the horizontal axis.
    EXPECT_DOUBLE_EQ(bands.Y(1.0), bands.y0);
    EXPECT_DOUBLE_EQ(bands.Y(0.0), bands.AxisY());
    // The first point sits half a cell to the right of the axis: 48 + 75 / 2 = 85.5.
    EXPECT_DOUBLE_EQ(bands.X(0), 48 + 37.5);
    // View 2 draws its curves over the seven bands, view 3 over the 14 modulation frequencies,
    // hence the narrower cells of 600 / 15.5.
    const StiCurveLayout mods = MakeStiCurveLayout(area, 3);
    EXPECT_EQ(mods.points, 14);
    // Fourteen points have 13 gaps between them, so the grid ends 13 cells after its first line.
    EXPECT_DOUBLE_EQ(mods.GridRight(), mods.x0 + 13 * 600 / 15.5);
}

TEST_F(RoomTest, LegendRows) {
    const StiRect area{0, 0, 600, 400};
    const StiCurveLayout l = MakeStiCurveLayout(area, 2);
    const double lw = StiLegendCellWidth(l);
    const double lh = StiLegendCellHeight(l, area);
    // Each set bit of the mask stands for one curve, and 0x3FFF sets bits 0 to 13.
    const auto all = StiLegendPlaces(l, area, 0x3FFF, 2);
    ASSERT_EQ(all.size(), 14u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Five curves share a row. Curve 7 lies in row 1 at the third place, with pen width 2 and
        // dash 2, so width and dash together tell the curves apart.
        const int row = static_cast<int>(i) / 5;
        EXPECT_EQ(all[i].bit, static_cast<int>(i));
        EXPECT_EQ(all[i].penWidth, row + 1) << i;
        EXPECT_EQ(all[i].dash, static_cast<int>(i) % 5) << i;
        EXPECT_DOUBLE_EQ(all[i].x, l.left + (i % 5) * lw) << i;
        EXPECT_DOUBLE_EQ(all[i].y, area.y + row * lh) << i;
    }
    // Without any of the first five curves the legend starts 0.6 cells in.
    const auto late = StiLegendPlaces(l, area, 0x3u << 10, 2);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_DOUBLE_EQ(late[0].x, l.left + 0.6 * lw);
    // The entry keeps the curve's own number, not its place in the shortened list.
    EXPECT_EQ(late[1].bit, 11);
    EXPECT_TRUE(StiLegendPlaces(l, area, 0, 3).empty());
    // View 3 knows seven bands only.
    EXPECT_EQ(StiLegendPlaces(MakeStiCurveLayout(area, 3), area, 0x3FFF, 3).size(), 7u);
}

TEST_F(RoomTest, MatrixNumbers) {
    EXPECT_EQ(StiValueText(0.85), "0.850");
    EXPECT_EQ(StiValueText(1.0), "1.000");
    EXPECT_EQ(StiValueText(0.12345), "0.123");
}

TEST_F(RoomTest, PrintTextIsKeptAsWindows1252) {
    const std::string path = (dir.path() / "STI_INFO.TXT").string();
    EXPECT_TRUE(LoadStiPrintText(path).empty());
    const std::vector<std::string> lines = {"Hall B, Zürich", "", "measured at 2 m, € 0"};
    ASSERT_TRUE(SaveStiPrintText(path, lines));
    std::string bytes;
    std::error_code error;
    ASSERT_EQ(platform::ReadFileBytes(path, bytes, error), platform::FileReadResult::Ok);
    // The umlaut and the euro sign become one byte each, and the last line gets its line break
    // too. The joined text further down has none at its end.
    EXPECT_EQ(bytes, "Hall B, Z\xFCrich\r\n\r\nmeasured at 2 m, \x80 0\r\n");
    EXPECT_EQ(LoadStiPrintText(path), lines);
    EXPECT_EQ(JoinStiPrintText(lines), "Hall B, Zürich\r\n\r\nmeasured at 2 m, € 0");
    EXPECT_EQ(JoinStiPrintText({}), "");

    // A file that cannot be written leaves the previous one.
    const std::string blocked = (dir.path() / "missing" / "STI_INFO.TXT").string();
    EXPECT_FALSE(SaveStiPrintText(blocked, lines));
    EXPECT_FALSE(std::filesystem::exists(blocked));
    // Without write permission on the folder, no new file can be created in it, while the existing
    // file keeps its own permissions.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    // The outcome is stored and not asserted, because a privileged user is not held back by the
    // permission bits. They are restored before any check so that the folder can be changed again.
    const bool refused = !SaveStiPrintText(path, {"other"});
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (refused) {
        EXPECT_EQ(LoadStiPrintText(path), lines);
    }
}

} // namespace
} // namespace quorvel
