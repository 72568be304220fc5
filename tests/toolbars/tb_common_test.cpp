#include "toolbars/tb_common.h"
#include "toolbars/tb_popup_placement.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(TBCommonText, AcceleratorMarks) {
    struct Case {
        const char* text;
        const char* removed;
        const char* doubled;
        char accel;
    };
    for (const Case& c :
         {Case{"&File", "File", "&&File", 'F'}, Case{"Save &As", "Save As", "Save &&As", 'A'},
          Case{"R&&D", "R&D", "R&&&&D", 0}, Case{"&a&b", "ab", "&&a&&b", 'b'},
          Case{"&&&x", "&x", "&&&&&&x", 'x'}, Case{"end&", "end", "end&&", 0},
          Case{"", "", "", 0}}) {
        EXPECT_EQ(RemoveAccelMarks(c.text), c.removed) << c.text;
        EXPECT_EQ(DoubleAmpersands(c.text), c.doubled) << c.text;
        EXPECT_EQ(AccelCharOf(c.text), c.accel) << c.text;
    }
}

TEST(TBCommonText, TrimEllipsisOrColon) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c :
         {Case{"Open...", "Open"}, Case{"Name:", "Name"}, Case{"Wait..", "Wait.."},
          Case{"Dots....", "Dots...."}, Case{"...", ""}, Case{"Plain", "Plain"}, Case{"a::", "a:"}})
        EXPECT_EQ(TrimEllipsisOrColon(c.in), c.out) << c.in;
}

TEST(TBCommonSettings, MenuShowDelay) {
    EXPECT_EQ(MenuShowDelayFromSetting(std::nullopt), 400);
    EXPECT_EQ(MenuShowDelayFromSetting(std::string("abc")), 0);
    EXPECT_EQ(MenuShowDelayFromSetting(std::string("")), 0);
    EXPECT_EQ(MenuShowDelayFromSetting(std::string("12x")), 0);
    EXPECT_EQ(MenuShowDelayFromSetting(std::string("250")), 250);
    EXPECT_EQ(MenuShowDelayFromSetting(std::string("-5")), 0);
    EXPECT_EQ(MenuShowDelayFromQuery(-1), 0);
}

TEST(TBCommonLists, UniqueListsAreCreatedAndFreedOnDemand) {
    std::unique_ptr<std::vector<int>> list;
    EXPECT_TRUE(ListAddUnique(list, 1));
    EXPECT_FALSE(ListAddUnique(list, 1));
    EXPECT_TRUE(ListAddUniqueFront(list, 2));
    EXPECT_EQ(*list, (std::vector{2, 1}));
    ListRemoveAndFree(list, 2);
    ListRemoveAndFree(list, 1);
    EXPECT_EQ(list, nullptr);
}

// Placement on a 1024 x 768 monitor.
constexpr TBRect kMonitor{0, 0, 1024, 768};

TEST(TBPopupPlacement, AContextPopupInTheCornerOpensUpAndLeftOfThePoint) {
    TTBPopupPlacementInput in;
    in.size = {120, 200};
    in.item = {1000, 700, 1000, 700};
    in.monitor = kMonitor;
    const TTBPopupPlacement p = PlacePopup(in);
    EXPECT_EQ(p.pos, (TBPoint{880, 500})); // ends at the point on both axes
    EXPECT_EQ(p.animationDirection, unsigned(adUp | adLeft));
    // With room it opens at the point, down and to the right.
    in.item = {100, 100, 100, 100};
    EXPECT_EQ(PlacePopup(in).pos, (TBPoint{100, 100}));
    EXPECT_EQ(PlacePopup(in).animationDirection, unsigned(adDown | adRight));
}

// Drop-downs of toolbars: a chevron's popup ends at the chevron's right edge, and a popup keeps
// off as many of its toolbar's items as it can.
TEST(TBPopupPlacement, ChevronsAndTheToolbarsOwnItems) {
    struct Case {
        const char* name;
        TBRect item;
        bool vertical;
        bool chevron;
        std::vector<TBRect> parentItems;
        TBPoint pos;
        unsigned direction;
    };
    const Case cases[] = {
        {"chevron of a horizontal toolbar: below, ending at its right edge",
         {600, 40, 613, 62},
         false,
         true,
         {},
         {513, 62},
         adDown},
        {"chevron of a vertical toolbar: left of it, from its top",
         {600, 300, 622, 313},
         true,
         true,
         {},
         {500, 300},
         adLeft},
        {"chevron near the left edge: kept on the monitor",
         {40, 40, 53, 62},
         false,
         true,
         {},
         {0, 62},
         adDown},
        // A toolbar wrapped into two rows: below the first row's button the popup would cover
        // the second row; above the button it covers none.
        {"first row of a wrapped toolbar: above",
         {200, 400, 223, 422},
         false,
         false,
         {{200, 400, 223, 422}, {223, 400, 246, 422}, {200, 422, 223, 444}},
         {200, 250},
         adUp},
        {"second row of a wrapped toolbar: below",
         {200, 422, 223, 444},
         false,
         false,
         {{200, 400, 223, 422}, {223, 400, 246, 422}, {200, 422, 223, 444}},
         {200, 444},
         adDown},
        // A vertical toolbar of two columns at the monitor's left edge: pushed onto the monitor,
        // the popup of the right column's button covers the left column; beside it, nothing.
        {"right column of a vertical toolbar at the left edge: to the right",
         {23, 100, 46, 122},
         true,
         false,
         {{0, 100, 23, 122}, {23, 100, 46, 122}},
         {46, 100},
         adRight},
        // Away from the edge the popup left of the right column's button covers the left
        // column, though not the button: beside the button it covers nothing.
        {"right column of a vertical toolbar: to the right",
         {133, 100, 156, 122},
         true,
         false,
         {{110, 100, 133, 122}, {133, 100, 156, 122}},
         {156, 100},
         adRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTBPopupPlacementInput in;
        in.size = {100, 150};
        in.item = c.item;
        in.monitor = kMonitor;
        in.hasParentView = true;
        in.parentVertical = c.vertical;
        in.chevron = c.chevron;
        in.parentItems = c.parentItems;
        const TTBPopupPlacement p = PlacePopup(in);
        EXPECT_EQ(p.pos, c.pos);
        EXPECT_EQ(p.animationDirection, c.direction);
    }
}

TEST(TBPopupPlacement, DropDownsGoBelowTheirButtonOrAboveWhenThereIsNoRoom) {
    TTBPopupPlacementInput in;
    in.size = {100, 150};
    in.item = {50, 20, 80, 42};
    in.monitor = kMonitor;
    in.hasParentView = true;
    EXPECT_EQ(PlacePopup(in).pos, (TBPoint{50, 42}));
    EXPECT_EQ(PlacePopup(in).animationDirection, unsigned(adDown));
    in.item = {50, 700, 80, 722};
    EXPECT_EQ(PlacePopup(in).pos, (TBPoint{50, 550}));
    // Past the right edge it ends at the monitor's edge.
    in.item = {1000, 20, 1020, 42};
    EXPECT_EQ(PlacePopup(in).pos, (TBPoint{924, 42}));
}

TEST(TBPopupPlacement, SubmenusOpenRightThenLeftAndStayLeft) {
    TTBPopupPlacementInput in;
    in.size = {150, 100};
    in.hasParentView = true;
    in.asSubmenu = true;
    in.monitor = kMonitor;
    in.item = {100, 200, 250, 217};
    TTBPopupPlacement p = PlacePopup(in);
    EXPECT_EQ(p.pos, (TBPoint{247, 197}));
    EXPECT_FALSE(p.opensLeft);
    EXPECT_EQ(p.animationDirection, unsigned(adRight));
    // No room on the right: to the left of the item, and marked so.
    in.item = {800, 200, 950, 217};
    p = PlacePopup(in);
    EXPECT_EQ(p.pos, (TBPoint{653, 197}));
    EXPECT_TRUE(p.opensLeft);
    EXPECT_EQ(p.animationDirection, unsigned(adLeft));
    // Its own submenu opens to the left too although there would be room on the right.
    in.item = {653, 250, 803, 267};
    in.parentOpensLeft = true;
    p = PlacePopup(in);
    EXPECT_EQ(p.pos, (TBPoint{506, 247}));
    EXPECT_TRUE(p.opensLeft);
}

} // namespace
} // namespace quorvel
