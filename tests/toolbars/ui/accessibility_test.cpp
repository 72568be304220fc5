// What a screen reader sees of toolbars and popup menus: the interface tree read through
// QAccessible::queryAccessibleInterface, with names, roles and states, the events of a menu
// loop, actions done through the interfaces, and interfaces of freed toolbars.
#include "tb_ui_support.h"

#include "toolbars/ui/tb_accessible.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::chainWindows;
using test::key;
using test::loopGone;
using test::Script;

// Qt keeps the interface in its own cache, so callers must not delete it. Asking twice for one
// widget gives the same pointer, which is why these tests can compare interfaces with EXPECT_EQ.
QAccessibleInterface* ifaceOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// Keeps one entry for each index, unnamed children included, so positions in the result match
// child(n). A separator therefore appears as "". Each index below childCount() must give a
// non-null child, because the pointer is used unchecked.
std::vector<std::string> childNames(QAccessibleInterface* i) {
    std::vector<std::string> names;
    for (int n = 0; n < i->childCount(); ++n)
        names.push_back(i->child(n)->text(QAccessible::Name).toStdString());
    return names;
}

// Records the events the toolbar library raises while accessibility is switched on. (The
// offscreen platform has no accessibility bridge, so Qt itself would drop them.)
class EventLog {
public:
    // The static pointer is set before the sink is installed and accessibility is switched on, so
    // an event raised straight away already finds its log.
    EventLog() {
        current = this;
        previous_ = SetAccEventSink([](QAccessibleEvent* e) {
            if (current) current->record(e);
        });
        QAccessible::setActive(true);
    }
    // Undoes the constructor in reverse. The pointer is cleared last, after the previous sink is
    // back, so the sink never runs against a log that is already gone.
    ~EventLog() {
        QAccessible::setActive(false);
        SetAccEventSink(previous_);
        current = nullptr;
    }
    // The menu and popup start and end events in order.
    std::vector<QAccessible::Event> menuEvents;
    // Names of the viewers that got the focus, in order.
    std::vector<std::string> focused;

private:
    // Stores plain values, not the event: the event and its interface need not outlive this call,
    // while the expectations read the vectors after the menu has closed.
    void record(QAccessibleEvent* e) {
        switch (e->type()) {
        case QAccessible::MenuStart:
        case QAccessible::MenuEnd:
        case QAccessible::PopupMenuStart:
        case QAccessible::PopupMenuEnd:
            menuEvents.push_back(e->type());
            break;
        case QAccessible::Focus:
            // A focus event whose object has no interface is skipped, so `focused` holds only
            // names that could really be read.
            if (QAccessibleInterface* i = e->accessibleInterface())
                focused.push_back(i->text(QAccessible::Name).toStdString());
            break;
        default:
            break;
        }
    }
    // The sink finds its log through this one pointer, so only one EventLog may exist at a time. A
    // nested one would take over the events and leave null behind.
    static inline EventLog* current = nullptr;
    TTBAccEventSink previous_;
};

// The tests address the items by position: File is 0, Save 1, the separator 2 and Stop 3. Adding
// or reordering items here shifts every index they use.
struct ToolbarForm {
    ToolbarForm() {
        form.setWindowTitle("Analyser");
        form.resize(400, 200);
        auto* body = new QLabel("Measurement", &form);
        docks = CreateEdgeDocks(&form, body, "Dock");
        bar = new TTBToolbar(&form);
        bar->setWindowTitle("Measure");
        file = bar->Items().AddNew<TTBSubmenuItem>();
        file->SetCaption("&File");
        file->AddNew<TTBItem>()->SetCaption("&Open");
        save = bar->Items().AddNew<TTBItem>();
        // The part after the tab is shortcut text. A toolbar button's name leaves it out and reads
        // "Save", whereas the popup test below expects the same caption to read "Save\tCtrl+S".
        save->SetCaption("&Save\tCtrl+S");
        save->SetChecked(true);
        bar->Items().AddNew<TTBSeparatorItem>();
        stop = bar->Items().AddNew<TTBItem>();
        stop->SetCaption("S&top");
        stop->SetEnabled(false);
        bar->SetCurrentDock(docks.top);
        form.show();
    }
    // Parent of the label and the toolbar, so its destruction frees them through Qt's ownership.
    // The raw pointers below must not be used after that.
    QWidget form;
    TTBEdgeDocks docks{};
    TTBToolbar* bar;
    TTBSubmenuItem* file;
    TTBCustomItem* save;
    TTBCustomItem* stop;
};

TEST(ToolbarAccessibility, AToolbarShowsItsButtonsWithRolesAndStates) {
    ToolbarForm f;
    // The focusable and invisible states depend on whether the window is active, so the test waits
    // for activation before it reads any state.
    f.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    QAccessibleInterface* bar = ifaceOf(f.bar->ClientWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ToolBar);
    EXPECT_EQ(bar->text(QAccessible::Name), "Measure");
    EXPECT_EQ(bar->text(QAccessible::Accelerator), "");
    EXPECT_EQ(childNames(bar), (std::vector<std::string>{"File", "Save", "", "Stop"}));

    struct Case {
        int index;
        QAccessible::Role role;
        bool disabled, checked, hasPopup;
        const char* accelerator;
    };
    // The accelerator is the letter after the ampersand, in lower case behind "Alt+": "S&top"
    // gives "Alt+t", not "Alt+s". The separator has no caption and so gives an empty string.
    const Case cases[] = {
        {0, QAccessible::ButtonMenu, false, false, true, "Alt+f"},
        {1, QAccessible::Button, false, true, false, "Alt+s"},
        {2, QAccessible::Separator, true, false, false, ""},
        {3, QAccessible::Button, true, false, false, "Alt+t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        QAccessibleInterface* item = bar->child(c.index);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isValid());
        EXPECT_EQ(item->role(), c.role);
        const QAccessible::State s = item->state();
        EXPECT_EQ(bool(s.disabled), c.disabled);
        EXPECT_EQ(bool(s.checked), c.checked);
        EXPECT_EQ(bool(s.hasPopup), c.hasPopup);
        // Expected of all four rows, including the separator and the disabled Stop: being disabled
        // does not take focusable away while the window is active.
        EXPECT_TRUE(s.focusable);
        EXPECT_FALSE(s.invisible);
        EXPECT_FALSE(s.hotTracked);
        EXPECT_EQ(item->text(QAccessible::Accelerator).toStdString(), c.accelerator);
        EXPECT_EQ(item->parent(), bar);
        EXPECT_EQ(bar->indexOfChild(item), c.index);
        EXPECT_TRUE(bar->rect().contains(item->rect()));
        // A round trip through screen coordinates: the centre of the rectangle an item reports
        // must hit that same item again.
        EXPECT_EQ(bar->childAt(item->rect().center().x(), item->rect().center().y()), item);
    }
    // Valid indices are 0 to 3, so the first index past the end must give null and not a stale or
    // repeated child.
    EXPECT_EQ(bar->child(4), nullptr);
    EXPECT_EQ(bar->child(0)->childCount(), 0); // its menu is closed
    auto* actions = bar->child(1)->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains("Press"));
    EXPECT_TRUE(bar->child(3)->actionInterface()->actionNames().isEmpty() ||
                !bar->child(3)->actionInterface()->actionNames().contains("Press"));

    // Another window active: the buttons cannot take the focus and read as invisible.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The same interface is asked again without a new query, so its state has to be worked out at
    // the time of the call, not remembered from when it was created.
    EXPECT_TRUE(bar->child(0)->state().invisible);
    EXPECT_FALSE(bar->child(0)->state().focusable);
}

// Uses the same items as the test above, so only SetMenuBar accounts for the change of File from
// ButtonMenu to MenuItem. No active window is awaited, because roles and accelerators are all it
// reads.
TEST(ToolbarAccessibility, AMenuBarReadsAsMenuBarWithMenuItemsAndTheAltKey) {
    ToolbarForm f;
    f.bar->SetMenuBar(true);
    QAccessibleInterface* bar = ifaceOf(f.bar->ClientWidget());
    EXPECT_EQ(bar->role(), QAccessible::MenuBar);
    EXPECT_EQ(bar->text(QAccessible::Accelerator), "Alt");
    ASSERT_GE(bar->childCount(), 1);
    EXPECT_EQ(bar->child(0)->role(), QAccessible::MenuItem);
    EXPECT_EQ(bar->child(0)->text(QAccessible::Accelerator), "Alt+f");
}

class PopupAccessibility : public ::testing::Test {
protected:
    // Builds Open, Save, a separator and More at indices 0 to 3, with Deep alone in the submenu of
    // More. The tests rely on these positions.
    PopupAccessibility() {
        open = add(menu.Items(), "&Open");
        save = add(menu.Items(), "&Save\tCtrl+S");
        save->SetChecked(true);
        menu.Items().AddNew<TTBSeparatorItem>();
        more = menu.Items().AddNew<TTBSubmenuItem>();
        more->SetCaption("&More");
        deep = add(*more, "&Deep");
        // Records the raw caption, ampersand and tab included, so expectations on `clicks` must
        // spell it that way. More gets no handler, since choosing it opens a submenu.
        for (TTBCustomItem* i : {open, save, deep})
            i->OnClick = [this](TTBCustomItem& item) { clicks.push_back(item.Caption()); };
    }
    static TTBCustomItem* add(TTBCustomItem& parent, const char* caption) {
        TTBCustomItem* i = parent.AddNew<TTBItem>();
        i->SetCaption(caption);
        return i;
    }
    // Level 0 is the first popup and level 1 its submenu. A level that is not open yet gives null,
    // which lets a script step use this call as its waiting condition.
    static QAccessibleInterface* popupIface(size_t level) {
        const std::vector<QWidget*> w = chainWindows();
        return level < w.size() ? ifaceOf(w[level]) : nullptr;
    }

    TTBPopupMenu menu;
    TTBCustomItem* open;
    TTBCustomItem* save;
    TTBSubmenuItem* more;
    TTBCustomItem* deep;
    std::vector<std::string> clicks;
};

TEST_F(PopupAccessibility, AnOpenMenuShowsItsTreeFocusAndSubmenu) {
    // Created before the menu opens, so that the log also catches the opening MenuStart.
    EventLog log;
    Script script;
    // Lives outside the steps because the first condition fills it in and the later steps go on
    // reading the same popup through it.
    QAccessibleInterface* top = nullptr;
    script.then("popup shown", [&] { return (top = popupIface(0)) != nullptr; })
        .thenDo("read the menu",
                [&] {
                    EXPECT_EQ(top->role(), QAccessible::PopupMenu);
                    EXPECT_EQ(childNames(top),
                              (std::vector<std::string>{"Open", "Save\tCtrl+S", "", "More"}));
                    EXPECT_EQ(top->child(0)->role(), QAccessible::MenuItem);
                    EXPECT_EQ(top->child(2)->role(), QAccessible::Separator);
                    EXPECT_EQ(top->child(1)->text(QAccessible::Accelerator), "s");
                    EXPECT_TRUE(top->child(1)->state().checked);
                    EXPECT_TRUE(top->child(3)->state().hasPopup);
                    EXPECT_TRUE(top->child(0)->state().focusable); // the menu loop runs
                    EXPECT_FALSE(top->child(0)->state().focused);
                    EXPECT_EQ(top->child(0)->actionInterface()->actionNames().value(0), "Execute");
                    EXPECT_EQ(top->child(3)->actionInterface()->actionNames().value(0), "Open");
                    // Nothing is selected when the popup opens. The first arrow key selects Open,
                    // and the state read next must already show it.
                    key(Qt::Key_Down);
                    const QAccessible::State s = top->child(0)->state();
                    EXPECT_TRUE(s.focused);
                    EXPECT_TRUE(s.hotTracked);
                    EXPECT_EQ(top->focusChild(), top->child(0));
                    key(Qt::Key_M);
                })
        .then("submenu open", [&] { return popupIface(1) != nullptr; })
        .thenDo("read the submenu",
                [&] {
                    QAccessibleInterface* sub = popupIface(1);
                    QAccessibleInterface* moreItem = top->child(3);
                    EXPECT_EQ(sub->text(QAccessible::Name), "More");
                    // The tree runs through the item: the submenu's parent is More, not the first
                    // popup, and More has a child only while its submenu is open.
                    EXPECT_EQ(sub->parent(), moreItem);
                    ASSERT_EQ(moreItem->childCount(), 1);
                    EXPECT_EQ(moreItem->child(0), sub);
                    // The action name follows the state: it was "Open" before the submenu was
                    // shown.
                    EXPECT_EQ(moreItem->actionInterface()->actionNames().value(0), "Close");
                    EXPECT_EQ(childNames(sub), std::vector<std::string>{"Deep"});
                    EXPECT_TRUE(sub->child(0)->state().focused);
                    // One Escape closes only the innermost popup. The next step therefore waits
                    // until a single window is left before it sends the second Escape, which ends
                    // the menu.
                    key(Qt::Key_Escape);
                })
        .then("back in the first popup", [&] { return chainWindows().size() == 1; })
        .thenDo("Escape again", [&] { key(Qt::Key_Escape); });
    // Must come before Popup, which returns only when the menu has closed. The steps run while
    // that call is in progress.
    script.start();
    // Null because Escape ended the menu without an item being chosen.
    EXPECT_EQ(menu.Popup(80, 80), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());

    using E = QAccessible::Event;
    // The events nest: one menu pair encloses the whole loop, and within it each popup has its own
    // pair, the submenu ending before its parent.
    EXPECT_EQ(log.menuEvents,
              (std::vector<E>{QAccessible::MenuStart, QAccessible::PopupMenuStart,
                              QAccessible::PopupMenuStart, QAccessible::PopupMenuEnd,
                              QAccessible::PopupMenuEnd, QAccessible::MenuEnd}));
    // Open by the arrow key, More by its accelerator, Deep selected in the submenu.
    auto at = [&](const std::string& name) {
        return std::find(log.focused.begin(), log.focused.end(), name) - log.focused.begin();
    };
    // Checking Deep alone is enough: if its index is below the size, the two comparisons that
    // follow force More and Open to have been found as well.
    ASSERT_LT(at("Deep"), static_cast<long>(log.focused.size()));
    EXPECT_LT(at("Open"), at("More"));
    EXPECT_LT(at("More"), at("Deep"));
}

TEST_F(PopupAccessibility, TheDefaultActionOfAMenuItemClicksItAfterTheLoop) {
    Script script;
    script.then("popup shown", [&] { return popupIface(0) != nullptr; })
        .thenDo("execute Save",
                [&] { popupIface(0)->child(1)->actionInterface()->doAction("Execute"); });
    script.start();
    // Popup reports the chosen item as its result. The OnClick handler runs separately, which is
    // why the click is waited for below.
    EXPECT_EQ(menu.Popup(80, 80), save);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clicks.empty(); }, 5000));
    EXPECT_EQ(clicks, std::vector<std::string>{"&Save\tCtrl+S"});
}

TEST(ToolbarAccessibility, PressingAButtonThroughItsInterfaceClicksIt) {
    QWidget form;
    auto* strip = new TTBViewControl(&form);
    TTBCustomItem* start = strip->Items().AddNew<TTBItem>();
    start->SetCaption("&Start");
    int clicks = 0;
    start->OnClick = [&](TTBCustomItem&) { ++clicks; };
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QAccessibleInterface* button = ifaceOf(strip)->child(0);
    ASSERT_NE(button, nullptr);
    // Only queues the click. The count must still be 0 when the call returns, and it becomes 1
    // once the wait below lets the event loop run.
    button->actionInterface()->doAction("Press");
    EXPECT_EQ(clicks, 0); // posted
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
    EXPECT_TRUE(loopGone());
}

TEST(ToolbarAccessibility, InterfacesOfFreedViewersAndToolbarsAnswerNothing) {
    auto form = std::make_unique<QWidget>();
    auto* strip = new TTBViewControl(form.get());
    TTBCustomItem* a = strip->Items().AddNew<TTBItem>();
    a->SetCaption("A");
    strip->Items().AddNew<TTBItem>()->SetCaption("B");
    form->show();
    QAccessibleInterface* view = ifaceOf(strip);
    ASSERT_EQ(view->childCount(), 2);
    // Ids are kept because the interface pointers dangle once their objects are freed. Looking up
    // an id of a freed object gives null instead.
    const QAccessible::Id first = QAccessible::uniqueId(view->child(0));
    const QAccessible::Id second = QAccessible::uniqueId(view->child(1));
    const QAccessible::Id viewId = QAccessible::uniqueId(view);

    // Remove hands the item over to the caller, and reset() frees it at once, so its viewer's
    // interface must be gone by the next line.
    strip->Items().Remove(a).reset();
    EXPECT_EQ(QAccessible::accessibleInterface(first), nullptr);
    ASSERT_NE(QAccessible::accessibleInterface(second), nullptr);
    // B moves from index 1 to index 0, while its id, taken earlier, stays valid.
    EXPECT_EQ(view->childCount(), 1);
    EXPECT_EQ(view->child(0)->text(QAccessible::Name), "B");

    // Deletes the strip as a child of the form. `view` must not be used from here on; only the ids
    // may be.
    form.reset();
    EXPECT_EQ(QAccessible::accessibleInterface(second), nullptr);
    EXPECT_EQ(QAccessible::accessibleInterface(viewId), nullptr);
}

} // namespace
} // namespace quorvel
