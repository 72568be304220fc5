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
