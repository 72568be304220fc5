// Accessibility facts of views and viewers, against the rules screen readers rely on: roles by
// kind of view and item, names with the shortcut text in menus only, keyboard shortcuts, states
// and default actions, and the events a receiver hears.
#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::addItem;
using test::FakeWindow;

// One item of each kind the rules tell apart. The pointers refer to items held in `root`, so they
// are valid as long as the Tree is; tests declare it before their views, which are therefore
// destroyed first. `file` gets a child so that its submenu has something to open, and `control` is
// left without a control.
struct Tree {
    Tree() {
        file = addItem<TTBSubmenuItem>(root, "&File");
        save = addItem(root, "&Save\tCtrl+S");
        sep = root.AddNew<TTBSeparatorItem>();
        edit = root.AddNew<TTBEditItem>();
        edit->SetEditCaption("Find");
        edit->SetText("needle");
        control = root.AddNew<TTBControlItem>();
        addItem(*file, "&Open");
    }
    TTBRootItem root;
    TTBSubmenuItem* file;
    TTBCustomItem* save;
    TTBCustomItem* sep;
    TTBEditItem* edit;
    TTBControlItem* control;
};

// Whether a toolbar is a menu bar is an argument and not a property of the view, so one toolbar
// view serves for both answers.
TEST(TBAccessRoles, FollowTheKindOfViewAndItem) {
    Tree t;
    FakeWindow window;
    TTBView toolbar(nullptr, &t.root, &window, tvkToolbar);
    TTBView popup(nullptr, &t.root, &window, tvkPopup);
    EXPECT_EQ(AccViewRole(toolbar, false), TTBAccRole::ToolBar);
    EXPECT_EQ(AccViewRole(toolbar, true), TTBAccRole::MenuBar);
    EXPECT_EQ(AccViewRole(popup, false), TTBAccRole::PopupMenu);

    struct Case {
        TTBCustomItem* item;
        TTBAccRole onToolbar, onMenuBar, inPopup;
    };
    // Only the submenu and the plain item change role with the place they are shown in; the
    // separator, edit and control items keep theirs everywhere.
    const Case cases[] = {
        {t.file, TTBAccRole::ButtonMenu, TTBAccRole::MenuItem, TTBAccRole::MenuItem},
        {t.save, TTBAccRole::PushButton, TTBAccRole::MenuItem, TTBAccRole::MenuItem},
        {t.sep, TTBAccRole::Separator, TTBAccRole::Separator, TTBAccRole::Separator},
        {t.edit, TTBAccRole::Text, TTBAccRole::Text, TTBAccRole::Text},
        {t.control, TTBAccRole::Client, TTBAccRole::Client, TTBAccRole::Client},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->Caption());
        EXPECT_EQ(AccViewerRole(*toolbar.Find(c.item), false), c.onToolbar);
        EXPECT_EQ(AccViewerRole(*toolbar.Find(c.item), true), c.onMenuBar);
        EXPECT_EQ(AccViewerRole(*popup.Find(c.item), false), c.inPopup);
    }
    // An edit item's value is its text, while a plain item has no value at all, which differs from
    // an empty one.
    EXPECT_EQ(AccViewerValue(*toolbar.Find(t.edit)), std::optional<std::string>("needle"));
    EXPECT_FALSE(AccViewerValue(*toolbar.Find(t.save)).has_value());
}

// The caption "&Save\tCtrl+S" loses its accelerator mark in both views, but the part from the tab
// on stays in the popup only. The edit item is named by its edit caption "Find", not by its text
// "needle".
TEST(TBAccessNames, MenusAddTheShortcutTextToolbarsShowOnlyTheCaption) {
    Tree t;
    FakeWindow window;
    TTBView toolbar(nullptr, &t.root, &window, tvkToolbar);
    TTBView popup(nullptr, &t.root, &window, tvkPopup);
    EXPECT_EQ(AccViewerName(*popup.Find(t.save)), "Save\tCtrl+S");
    EXPECT_EQ(AccViewerName(*toolbar.Find(t.save)), "Save");
    EXPECT_EQ(AccViewerName(*popup.Find(t.edit)), "Find");

    // A popup is named by the item it opened from; a toolbar by its window.
    TTBView sub(&popup, t.file, &window, tvkPopup);
    // The window's name passed in is ignored here, because the view has a parent item to be named
    // by.
    EXPECT_EQ(AccViewName(sub, "window"), "File");
    EXPECT_EQ(AccViewName(toolbar, "Standard"), "Standard");
}

// The "F" of "&File" is given as "f", with the "Alt+" prefix on the toolbar and without it in the
// popup.
TEST(TBAccessShortcuts, LowerCaseAcceleratorAfterTheAltKeyOutsidePopups) {
    Tree t;
    FakeWindow window;
    TTBView toolbar(nullptr, &t.root, &window, tvkToolbar);
    TTBView popup(nullptr, &t.root, &window, tvkPopup);
    EXPECT_EQ(AccViewerShortcut(*toolbar.Find(t.file), "Alt"), "Alt+f");
    EXPECT_EQ(AccViewerShortcut(*popup.Find(t.file), "Alt"), "f");
    EXPECT_EQ(AccViewerShortcut(*popup.Find(t.save), "Alt"), "s");
    // No accelerator, or no caption shown (an image-only button): none.
    EXPECT_EQ(AccViewerShortcut(*popup.Find(t.sep), "Alt"), "");
    // With an image set, the toolbar button no longer shows its caption, so the "S" that the popup
    // reported above can't be offered there.
    test::FakeImages images(16, 16);
    t.save->SetImages(&images);
    t.save->SetImageIndex(0);
    EXPECT_EQ(AccViewerShortcut(*toolbar.Find(t.save), "Alt"), "");
}

TEST(TBAccessStates, SelectionLoopCaptureAndItemFlags) {
    Tree t;
    t.save->SetChecked(true);
    FakeWindow window;
    TTBView toolbar(nullptr, &t.root, &window, tvkToolbar);
    toolbar.ValidatePositions();
    TTBItemViewer* file = toolbar.Find(t.file);
    TTBItemViewer* save = toolbar.Find(t.save);

    // The whole state is compared, so a flag that is set beyond the expected ones fails the test
    // too. Passing false as the second argument swaps focusable for invisible and leaves hasPopup
    // as it was.
    TTBAccState expected;
    expected.hasPopup = true;
    expected.focusable = true;
    EXPECT_EQ(AccViewerState(*file, true), expected);
    expected.focusable = false;
    expected.invisible = true;
    EXPECT_EQ(AccViewerState(*file, false), expected);

    // Outside the menu loop a selected viewer is hot-tracked but not focused.
    toolbar.Select(save, false);
    TTBAccState selected;
    selected.hotTracked = true;
    selected.focusable = true;
    selected.checked = true;
    EXPECT_EQ(AccViewerState(*save, true), selected);
    // The loop and the capture add focused and pressed to the flags already expected; hotTracked
    // stays set.
    toolbar.SetInMenuLoop(true);
    toolbar.SetCapture(true);
    selected.focused = true;
    selected.pressed = true;
    EXPECT_EQ(AccViewerState(*save, true), selected);
    toolbar.SetCapture(false);
    toolbar.SetInMenuLoop(false);

    // The item is disabled while still selected. The separator is unavailable although nobody
    // disabled it.
    t.save->SetEnabled(false);
    EXPECT_TRUE(AccViewerState(*save, true).unavailable);
    EXPECT_TRUE(AccViewerState(*toolbar.Find(t.sep), true).unavailable); // not selectable
    // Availability needs both an enabled item and a true second argument: `file` passes with true
    // and fails with false.
    EXPECT_FALSE(AccViewerAvailable(*save, true));
    EXPECT_TRUE(AccViewerAvailable(*file, true));
    EXPECT_FALSE(AccViewerAvailable(*file, false));
}

TEST(TBAccessDefaultActions, ByItemAndView) {
    Tree t;
    FakeWindow window;
    TTBView toolbar(nullptr, &t.root, &window, tvkToolbar);
    TTBView popup(nullptr, &t.root, &window, tvkPopup);
    toolbar.ValidatePositions();
    popup.ValidatePositions();
    // The last argument tells a menu bar from a toolbar: the same button is pressed on a toolbar
    // but executed on a menu bar, as in a popup. With the second argument false there is no
    // action.
    EXPECT_EQ(AccViewerDefaultAction(*toolbar.Find(t.save), true, false), "Press");
    EXPECT_EQ(AccViewerDefaultAction(*toolbar.Find(t.save), true, true), "Execute");
    EXPECT_EQ(AccViewerDefaultAction(*popup.Find(t.save), true, false), "Execute");
    EXPECT_EQ(AccViewerDefaultAction(*toolbar.Find(t.file), true, false), "Open");
    EXPECT_EQ(AccViewerDefaultAction(*toolbar.Find(t.save), false, false), "");

    // The submenu is opened from the selected item inside the menu loop, so both come first. The
    // ASSERT stops the test if it did not open, since "Close" is expected only for an open
    // submenu.
    popup.SetInMenuLoop(true);
    popup.Select(popup.Find(t.file), false);
    ASSERT_TRUE(popup.OpenSubmenu(false));
    EXPECT_EQ(AccViewerDefaultAction(*popup.Find(t.file), true, false), "Close");
    popup.CloseSubmenus();
    popup.SetInMenuLoop(false);
}

// Positions are validated once with the separator visible and again after hiding it, so the test
// covers a viewer that exists and then stops being shown.
TEST(TBAccessViewers, OnlyPresentViewersCountAndNeighboursSkipTheOthers) {
    Tree t;
    FakeWindow window;
    TTBView toolbar(nullptr, &t.root, &window, tvkToolbar);
    toolbar.ValidatePositions();
    t.sep->SetVisible(false);
    toolbar.ValidatePositions();
    // The hidden separator and the control item without a control keep viewers that are not
    // shown: they are left out, and neighbours step over them.
    ASSERT_NE(toolbar.Find(t.sep), nullptr);
    EXPECT_FALSE(toolbar.Find(t.sep)->IsPresent());
    const std::vector<TTBItemViewer*> list = AccessibleViewers(toolbar);
    // An ASSERT, because the lines below index the list up to 2.
    ASSERT_EQ(list, (std::vector<TTBItemViewer*>{toolbar.Find(t.file), toolbar.Find(t.save),
                                                 toolbar.Find(t.edit)}));
    // From "Save" the next neighbour is the edit item, past the hidden separator. A hidden viewer
    // can still be asked for its own neighbours, and both ends of the list give null; the control
    // item after the edit item does not count.
    EXPECT_EQ(AccNeighbour(*list[1], true), list[2]);
    EXPECT_EQ(AccNeighbour(*list[1], false), list[0]);
    EXPECT_EQ(AccNeighbour(*toolbar.Find(t.sep), false), list[1]);
    EXPECT_EQ(AccNeighbour(*list[0], false), nullptr);
    EXPECT_EQ(AccNeighbour(*list[2], true), nullptr);
}

// Keeps copies of the captions in call order, so the log can be read after the viewers and views
// are gone.
class Recorder : public TTBAccEvents {
public:
    void ViewerFocused(TTBItemViewer& v) override { log.push_back("focus " + v.Item().Caption()); }
    void ViewerGone(TTBItemViewer& v) override { log.push_back("gone " + v.Item().Caption()); }
    void ViewGone(TTBView&) override { log.push_back("view gone"); }
    std::vector<std::string> log;
};

// The receiver is global to the process, so it must be cleared before `recorder` dies. The checks
// in between are EXPECTs, which let a failing test still reach that last line.
TEST(TBAccessEvents, SelectionFreedViewersAndFreedViewsAreReported) {
    Recorder recorder;
    SetAccEvents(&recorder);
    {
        TTBRootItem root;
        TTBCustomItem* a = addItem(root, "a");
        FakeWindow window;
        TTBView view(nullptr, &root, &window, tvkToolbar);
        view.Select(view.Find(a), false);
        // Clearing the selection reports nothing: the log still holds the one focus event.
        view.Select(nullptr, false);
        EXPECT_EQ(recorder.log, (std::vector<std::string>{"focus a"}));
        TTBCustomItem* b = addItem(root, "b");
        // Brings the view up to date with the new item before it is removed. Remove hands the item
        // over and reset frees it at once.
        view.ValidatePositions();
        root.Remove(b).reset();
        EXPECT_EQ(recorder.log.back(), "gone b");
        // Emptied so that the comparison after the block sees just the events of destruction:
        // `view` is destroyed before `root`, and reports its remaining viewer before itself.
        recorder.log.clear();
    }
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"gone a", "view gone"}));
    SetAccEvents(nullptr);
}

} // namespace
} // namespace quorvel
