// Views laid out with fixed metrics (6 px a character, 13 px text height). The expected
// rectangles are worked out by hand from the layout rules:
//   toolbar button with a caption of n characters: 6 + 6n + 6 wide, 6 + 13 = 19 high;
//   with an image w x h beside it: width + w + 1, height at least h + 6;
//   rotated (vertical toolbar): 6 + 13 = 19 wide, 6 + 6n + 6 high;
//   menu line: 13 + 4 = 17 high, 17 + 6 + 6n + 17 wide (+ shortcut width + 17 - 6);
//   menu separator 10 high; toolbar separator 6 x 6; line separators 6 thick.
#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_test_support.h"
#include "toolbars/tb_view.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::addItem;
using test::FakeImages;
using test::FakeWindow;

TBRect boundsOf(TTBView& view, const TTBCustomItem* item) {
    view.ValidatePositions();
    TTBItemViewer* v = view.Find(item);
    return v ? v->BoundsRect : TBRect{-1, -1, -1, -1};
}

TEST(TBViewLayout, HorizontalToolbarBreaksAtTheSeparatorAndCentresSmallerItems) {
    TTBRootItem root;
    FakeImages images(16, 32);
    TTBCustomItem* a = addItem(root, "aaaa");
    a->SetImages(&images);
    a->SetImageIndex(0);
    a->SetDisplayMode(nbdmImageAndText);
    TTBCustomItem* b = addItem(root, "bb");
    TTBCustomItem* sep = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* c = addItem(root, "cccccc");
    TTBCustomItem* d = addItem(root, "d");
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    view.SetWrapOffset(100);
    view.ValidatePositions();

    // A: 36 + 17 = 53 wide, 38 high; B 24 x 19 centred in the 38 px line: top 9.
    EXPECT_EQ(boundsOf(view, a), (TBRect{0, 0, 53, 38}));
    EXPECT_EQ(boundsOf(view, b), (TBRect{53, 9, 77, 28}));
    // 77 + 6 + 48 + 18 > 100: the separator ends the line, 6 px across the whole view.
    EXPECT_TRUE(view.Find(sep)->IsLineSeparator);
    EXPECT_EQ(boundsOf(view, sep), (TBRect{0, 38, 100, 44}));
    EXPECT_EQ(boundsOf(view, c), (TBRect{0, 44, 48, 63}));
    EXPECT_EQ(boundsOf(view, d), (TBRect{48, 44, 66, 63}));
    // A line broke: the view is as long as the wrap offset.
    EXPECT_EQ(view.ContentSize(), (TBSize{100, 63}));
    EXPECT_EQ(window.size, (TBSize{100, 63}));
}

TEST(TBViewLayout, WithoutWrappingItemsStayOnOneLine) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "ab");
    TTBCustomItem* sep = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* b = addItem(root, "abc");
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    EXPECT_EQ(boundsOf(view, a), (TBRect{0, 0, 24, 19}));
    EXPECT_EQ(boundsOf(view, sep), (TBRect{24, 0, 30, 19})); // stretched across the line
    EXPECT_FALSE(view.Find(sep)->IsLineSeparator);
    EXPECT_EQ(boundsOf(view, b), (TBRect{30, 0, 60, 19}));
    EXPECT_EQ(view.ContentSize(), (TBSize{60, 19}));
}

TEST(TBViewLayout, VerticalToolbarPutsTheFirstColumnAtTheRight) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "ab");
    TTBCustomItem* b = addItem(root, "cd");
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    view.SetOrientation(voVertical);
    EXPECT_TRUE(view.Find(a)->IsRotated());
    EXPECT_EQ(boundsOf(view, a), (TBRect{0, 0, 19, 24}));
    EXPECT_EQ(boundsOf(view, b), (TBRect{0, 24, 19, 48}));
    view.SetWrapOffset(40);
    EXPECT_EQ(boundsOf(view, a), (TBRect{19, 0, 38, 24}));
    EXPECT_EQ(boundsOf(view, b), (TBRect{0, 0, 19, 24}));
    EXPECT_EQ(view.ContentSize(), (TBSize{38, 40}));
}

TEST(TBViewLayout, FloatingMarginsAndTheEmptyView) {
    TTBRootItem root;
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    view.ValidatePositions();
    EXPECT_EQ(view.ContentSize(), (TBSize{23, 22}));
    TTBCustomItem* a = addItem(root, "ab");
    view.SetOrientation(voFloating);
    EXPECT_EQ(boundsOf(view, a), (TBRect{4, 2, 28, 21}));
    EXPECT_EQ(view.ContentSize(), (TBSize{32, 22}));
}

TEST(TBViewLayout, StraySeparatorsAreHidden) {
    TTBRootItem root;
    TTBCustomItem* lead = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* a = addItem(root, "a");
    TTBCustomItem* mid = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* hidden = addItem(root, "h");
    hidden->SetVisible(false);
    TTBCustomItem* doubled = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* b = addItem(root, "b");
    TTBCustomItem* trail = root.AddNew<TTBSeparatorItem>();
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    view.ValidatePositions();
    const auto shown = [&](TTBCustomItem* i) { return view.Find(i)->Show; };
    EXPECT_FALSE(shown(lead));
    EXPECT_TRUE(shown(a));
    EXPECT_TRUE(shown(mid));
    EXPECT_FALSE(shown(hidden));
    EXPECT_FALSE(shown(doubled));
    EXPECT_TRUE(shown(b));
    EXPECT_FALSE(shown(trail));
}

TEST(TBViewLayout, SameWidthItemsTakeTheWidest) {
    TTBRootItem root;
    root.SetOptions(tboImageAboveCaption | tboSameWidth);
    TTBCustomItem* a = addItem(root, "a");
    TTBCustomItem* b = addItem(root, "abcdef");
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    EXPECT_EQ(boundsOf(view, a).Width(), 48);
    EXPECT_EQ(boundsOf(view, b).Width(), 48);
}

TEST(TBViewLayout, MenuLinesStackAndStretchToTheWidest) {
    TTBRootItem root;
    TTBCustomItem* open = addItem(root, "Open");
    TTBCustomItem* sep = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* save = addItem(root, "Save");
    save->SetShortCut(ShortCut('O', ssCtrl)); // "Ctrl+O": 36 px
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkPopup);
    // Open: 17 + 6 + 24 + 17 = 64; Save: 64 + 36 + 17 - 6 = 111.
    EXPECT_EQ(boundsOf(view, open), (TBRect{0, 0, 111, 17}));
    EXPECT_EQ(boundsOf(view, sep), (TBRect{0, 17, 111, 27}));
    EXPECT_EQ(boundsOf(view, save), (TBRect{0, 27, 111, 44}));
    EXPECT_EQ(view.ContentSize(), (TBSize{111, 44}));
}

TEST(TBViewLayout, ChangesRelayoutLazilyAndUpdatesPostponeIt) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "ab");
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    view.ValidatePositions();
    // -1 -> 3 asks for a new layout, done at once outside an update: a toolbar button with an
    // image index shows no caption (and here has no list to draw from).
    a->SetImageIndex(3);
    EXPECT_TRUE(view.PositionsValid());
    EXPECT_EQ(view.ContentSize().cx, 6);
    root.BeginViewUpdate();
    a->SetCaption("abcdef");
    a->SetImageIndex(-1);
    EXPECT_FALSE(view.PositionsValid());
    root.EndViewUpdate();
    EXPECT_TRUE(view.PositionsValid());
    EXPECT_EQ(view.ContentSize().cx, 48);
}

TEST(TBViewLayout, APopupTallerThanItsMaximumScrolls) {
    TTBRootItem root;
    std::vector<TTBCustomItem*> items;
    for (int i = 0; i < 10; ++i)
        items.push_back(addItem(root, "item"));
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkPopup);
    view.SetMaxHeight(100);
    view.ValidatePositions();
    // Lines of 17 px: items 0..3 end by 68; item 4 (68..85) reaches into the band at 81.
    EXPECT_FALSE(view.ShowUpArrow());
    EXPECT_TRUE(view.ShowDownArrow());
    EXPECT_EQ(view.ContentSize().cy, 100);
    EXPECT_TRUE(view.Find(items[3])->Show);
    EXPECT_TRUE(view.Find(items[4])->OffEdge);

    // Hovering over the bottom band starts the 100 ms scroll timer.
    view.SetInMenuLoop(true);
    window.underCursor = true;
    view.UpdateSelection({10, 95}, true);
    EXPECT_EQ(window.timers.at(vtScrollDown), 100);
    view.TimerFired(vtScrollDown);
    // Scrolled by 4 so item 4 ends at the band: both arrows show now.
    EXPECT_EQ(view.ScrollOffset(), 4);
    EXPECT_TRUE(view.ShowUpArrow());
    EXPECT_TRUE(view.ShowDownArrow());
    EXPECT_TRUE(view.Find(items[4])->Show);
    EXPECT_EQ(boundsOf(view, items[4]), (TBRect{0, 64, 64, 81}));
    EXPECT_TRUE(view.Find(items[0])->OffEdge);

    // End scrolls the last item into view.
    view.KeyDown(VK_END, 0);
    EXPECT_EQ(view.Selected(), view.Find(items[9]));
    EXPECT_TRUE(view.Find(items[9])->Show);
    EXPECT_FALSE(view.ShowDownArrow());
}

TEST(TBViewLayout, TheChevronHidesTheLowestPriorityItemsFirst) {
    struct ChevronView : TTBView {
        ChevronView(TTBCustomItem* root, TTBViewWindow* w, TTBCustomItem* chevron)
            : TTBView(nullptr, root, w, tvkToolbar, true), chevron_(chevron) {
            RebuildViewers();
        }
        TTBCustomItem* ChevronItem() const override { return chevron_; }
        TTBCustomItem* chevron_;
    };
    TTBRootItem root;
    TTBItem chevron;
    std::vector<TTBCustomItem*> items;
    for (const char* c : {"aa", "bb", "cc", "dd"})
        items.push_back(addItem(root, c)); // 24 each
    FakeWindow window;
    ChevronView view(&root, &window, &chevron);
    view.SetChevronSize(12);
    view.SetChevronOffset(80); // 96 > 80: room for 68 before the chevron, so two must go
    view.ValidatePositions();
    // Built from the tree, the priority list is the display order: the last items go first.
    EXPECT_TRUE(view.Find(items[3])->Clipped);
    EXPECT_TRUE(view.Find(items[2])->Clipped);
    EXPECT_TRUE(view.Find(items[1])->Show);
    EXPECT_TRUE(view.Find(&chevron)->Show);
    EXPECT_TRUE(chevron.Enabled());
    EXPECT_EQ(boundsOf(view, &chevron), (TBRect{68, 0, 80, 19}));
    // A clicked item gets the highest priority and shows after the next layout.
    view.PromoteViewer(view.Find(items[3]));
    EXPECT_TRUE(view.Find(items[3])->Show);
    EXPECT_TRUE(view.Find(items[0])->Show);
    EXPECT_TRUE(view.Find(items[1])->Clipped);
    EXPECT_TRUE(view.Find(items[2])->Clipped);
}

TEST(TBViewLayout, ItemsAddedLaterEnterThePriorityListAtTheFrontOrTheEnd) {
    struct ChevronView : TTBView {
        ChevronView(TTBCustomItem* root, TTBViewWindow* w, TTBCustomItem* chevron)
            : TTBView(nullptr, root, w, tvkToolbar, true), chevron_(chevron) {
            RebuildViewers();
        }
        TTBCustomItem* ChevronItem() const override { return chevron_; }
        TTBCustomItem* chevron_;
    };
    // Four items of 24 px added one by one after the view exists, with room for two of them.
    struct Case {
        bool newHighest;
        const char* clipped; // per item in display order
    };
    for (const Case& c : {Case{true, "CCSS"}, Case{false, "SSCC"}}) {
        SCOPED_TRACE(c.newHighest ? "highest" : "lowest");
        TTBRootItem root;
        TTBItem chevron;
        FakeWindow window;
        ChevronView view(&root, &window, &chevron);
        view.SetNewViewersGetHighestPriority(c.newHighest);
        view.SetChevronSize(12);
        view.SetChevronOffset(80);
        std::vector<TTBCustomItem*> items;
        for (const char* caption : {"aa", "bb", "cc", "dd"})
            items.push_back(addItem(root, caption));
        view.ValidatePositions();
        std::string seen;
        for (TTBCustomItem* item : items)
            seen += view.Find(item)->Clipped ? 'C' : (view.Find(item)->Show ? 'S' : '-');
        EXPECT_EQ(seen, c.clipped);
        // An item inserted between the others takes the same end of the list.
        TTBCustomItem* middle = root.Insert(2, std::make_unique<TTBItem>());
        middle->SetCaption("ee");
        view.ValidatePositions();
        EXPECT_EQ(view.PriorityList().front() == view.Find(middle), c.newHighest);
        EXPECT_EQ(view.PriorityList().back() == view.Find(middle), !c.newHighest);
    }
}

class TBViewKeys : public ::testing::Test {
protected:
    TBViewKeys() {
        alpha = addItem(root, "&Alpha");
        apple = addItem(root, "A&pple");
        root.AddNew<TTBSeparatorItem>();
        beta = addItem(root, "&Beta");
        gamma = addItem(root, "Gamma");
        off = addItem(root, "&Off");
        off->SetEnabled(false);
        sub = addItem<TTBSubmenuItem>(root, "&Sub");
        inner = addItem(*sub, "Inner");
        view = std::make_unique<TTBView>(nullptr, &root, &window, tvkPopup);
        view->SetInMenuLoop(true);
    }
    TTBItemViewer* v(TTBCustomItem* i) { return view->Find(i); }

    TTBRootItem root;
    TTBCustomItem *alpha, *apple, *beta, *gamma, *off, *inner;
    TTBSubmenuItem* sub;
    FakeWindow window;
    std::unique_ptr<TTBView> view;
};

TEST_F(TBViewKeys, ArrowsHomeEndAndTabWrapAroundSelectableItems) {
    view->KeyDown(VK_DOWN, 0);
    EXPECT_EQ(view->Selected(), v(alpha));
    view->KeyDown(VK_DOWN, 0);
    view->KeyDown(VK_DOWN, 0); // the separator is skipped
    EXPECT_EQ(view->Selected(), v(beta));
    view->KeyDown(VK_END, 0);
    EXPECT_EQ(view->Selected(), v(sub));
    view->KeyDown(VK_DOWN, 0);
    EXPECT_EQ(view->Selected(), v(alpha));
    view->KeyDown(VK_UP, 0);
    EXPECT_EQ(view->Selected(), v(sub));
    view->KeyDown(VK_HOME, 0);
    EXPECT_EQ(view->Selected(), v(alpha));
    view->KeyDown(VK_TAB, ssShift);
    EXPECT_EQ(view->Selected(), v(sub));
    view->KeyDown(VK_UP, 0);
    EXPECT_EQ(view->Selected(), v(off)); // disabled items are selectable by keys
    EXPECT_FALSE(view->HasDoneAction());
}

TEST_F(TBViewKeys, AcceleratorsSelectOrExecute) {
    // "&Alpha" and "A&pple": 'a' matches only Alpha's accelerator: unique, so it is clicked.
    view->SelectByAccel('a');
    EXPECT_EQ(view->DoneAction().action, tbdaClickItem);
    EXPECT_EQ(view->DoneAction().clickItem, alpha);
    view->DoneAction() = {};

    // Two items with the same accelerator: selected in turn, neither clicked.
    apple->SetCaption("&Apple");
    view->Select(nullptr, false);
    view->SelectByAccel('A');
    EXPECT_EQ(view->Selected(), v(alpha));
    view->SelectByAccel('a');
    EXPECT_EQ(view->Selected(), v(apple));
    EXPECT_FALSE(view->HasDoneAction());

    // A unique disabled match ends the loop without a click.
    view->SelectByAccel('o');
    EXPECT_EQ(view->DoneAction().action, tbdaCancel);
    view->DoneAction() = {};

    // Without an accelerator the first letter counts.
    bool unique = false;
    EXPECT_EQ(view->NextSelectableWithAccel(nullptr, 'g', unique), v(gamma));
    EXPECT_TRUE(unique);
    EXPECT_EQ(view->NextSelectableWithAccel(nullptr, 'x', unique), nullptr);
}

TEST_F(TBViewKeys, EnterOpensASubmenuRightAndEscapeClose) {
    view->Select(v(sub), false);
    view->KeyDown(VK_RETURN, 0);
    ASSERT_NE(view->OpenView(), nullptr);
    TTBView* child = view->OpenView();
    EXPECT_EQ(child->Selected(), child->Find(inner)); // opened by keyboard: first item selected
    child->KeyDown(VK_ESCAPE, 0);
    EXPECT_EQ(view->OpenView(), nullptr);
    EXPECT_FALSE(view->HasDoneAction());
    view->KeyDown(VK_RIGHT, 0);
    ASSERT_NE(view->OpenView(), nullptr);
    view->OpenView()->KeyDown(VK_LEFT, 0);
    EXPECT_EQ(view->OpenView(), nullptr);
    view->KeyDown(VK_ESCAPE, 0);
    EXPECT_EQ(view->DoneAction().action, tbdaCancel);
}

TEST_F(TBViewKeys, SelectingASubmenuByMouseStartsTheOpenTimer) {
    view->Select(v(sub), true);
    EXPECT_EQ(window.timers.at(vtOpen), 400);
    EXPECT_EQ(view->OpenView(), nullptr);
    view->TimerFired(vtOpen);
    ASSERT_NE(view->OpenView(), nullptr);
    EXPECT_EQ(view->OpenView()->Selected(), nullptr); // by mouse: nothing selected
    // Moving to another item starts the close timer; it closes the child popup.
    view->Select(v(beta), true);
    EXPECT_EQ(window.timers.count(vtClose), 1u);
    view->TimerFired(vtClose);
    EXPECT_EQ(view->OpenView(), nullptr);
}

TEST_F(TBViewKeys, AnItemFreedWhileShownLeavesTheViewFirst) {
    view->Select(v(beta), false);
    const int before = view->ViewerCount();
    root.Remove(beta); // freed
    EXPECT_EQ(view->ViewerCount(), before - 1);
    EXPECT_EQ(view->Selected(), nullptr);
    // A submenu freed while its popup is open closes the popup.
    view->Select(v(sub), false);
    view->OpenSubmenu(true);
    ASSERT_NE(view->OpenView(), nullptr);
    root.Remove(sub);
    EXPECT_EQ(view->OpenView(), nullptr);
    EXPECT_TRUE(window.children.empty());
}

TEST_F(TBViewKeys, TheClickOfAnItemFreedBeforeItRunsIsDropped) {
    view->SelectByAccel('b');
    ASSERT_EQ(view->DoneAction().action, tbdaClickItem);
    const TTBDoneActionData done = view->DoneAction();
    int clicks = 0;
    beta->OnClick = [&](TTBCustomItem&) { ++clicks; };
    root.Remove(beta);
    EXPECT_EQ(ExecuteDoneAction(done, false), nullptr);
    EXPECT_EQ(clicks, 0);
}

TEST(TBViewToolbarKeys, HorizontalToolbarArrowsMoveAndDownOpens) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "a");
    TTBSubmenuItem* menu = addItem<TTBSubmenuItem>(root, "m");
    addItem(*menu, "x");
    FakeWindow window;
    TTBView view(nullptr, &root, &window, tvkToolbar);
    view.SetInMenuLoop(true);
    view.Select(view.Find(a), false);
    view.KeyDown(VK_RIGHT, 0);
    EXPECT_EQ(view.Selected(), view.Find(menu));
    view.KeyDown(VK_DOWN, 0);
    ASSERT_NE(view.OpenView(), nullptr);
    EXPECT_TRUE(view.DropDownMode());
    // Right in the popup of the last toolbar item wraps to the first toolbar item, which has no
    // popup: the toolbar keeps the selection there.
    view.OpenView()->KeyDown(VK_RIGHT, 0);
    EXPECT_EQ(view.Selected(), view.Find(a));
}

TEST(TBViewEditItem, MeasuresItsBoxAndCaption) {
    TTBRootItem root;
    auto* edit = root.AddNew<TTBEditItem>();
    edit->SetEditCaption("Size:");
    edit->SetEditWidth(40);
    FakeWindow window;
    TTBView menu(nullptr, &root, &window, tvkPopup);
    // Menu: 40 + 5 * 6 + 10 wide, 13 + 7 high; the box starts after caption + 10.
    EXPECT_EQ(boundsOf(menu, edit), (TBRect{0, 0, 80, 20}));
    auto* viewer = dynamic_cast<TTBEditItemViewer*>(menu.Find(edit));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetEditControlRect(), (TBRect{40, 0, 80, 20}));
    TTBView bar(nullptr, &root, &window, tvkToolbar);
    EXPECT_EQ(boundsOf(bar, edit), (TBRect{0, 0, 40, 20}));
    // A vertical toolbar shows an ordinary button unless asked for the box.
    bar.SetOrientation(voVertical);
    EXPECT_EQ(dynamic_cast<TTBEditItemViewer*>(bar.Find(edit)), nullptr);
    edit->SetEditOptions(tboUseEditWhenVertical);
    bar.RebuildViewers();
    EXPECT_NE(dynamic_cast<TTBEditItemViewer*>(bar.Find(edit)), nullptr);
}

TEST(TBViewEditItem, TextCaseAndAcceptance) {
    TTBRootItem root;
    auto* edit = root.AddNew<TTBEditItem>();
    edit->SetText("abc");
    edit->SetCharCase(ecUpperCase);
    EXPECT_EQ(edit->Text(), "ABC");
    edit->SetText("größe");
    EXPECT_EQ(edit->Text(), "GRÖßE");
    FakeWindow window;
    TTBView menu(nullptr, &root, &window, tvkPopup);
    auto* viewer = dynamic_cast<TTBEditItemViewer*>(menu.Find(edit));
    ASSERT_NE(viewer, nullptr);
    edit->OnAcceptText = [](TTBEditItemViewer&, std::string& text, bool& accept) {
        accept = text != "no";
    };
    EXPECT_FALSE(viewer->AcceptText("no"));
    EXPECT_EQ(edit->Text(), "GRÖßE");
    EXPECT_TRUE(viewer->AcceptText("yes"));
    EXPECT_EQ(edit->Text(), "YES");
}

} // namespace
} // namespace quorvel
