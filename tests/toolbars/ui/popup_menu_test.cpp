/*
 * Runs real popup menus and a toolbar from inside their own modal loops and checks how those loops
 * end. Most tests queue steps in a Script, start it and then call Popup, which returns only when
 * the loop is over, so the steps run from timers inside the loop and the checks after Popup see
 * its outcome. Clicks are posted rather than run in the loop, so a test has to serve events before
 * it looks at what the handlers recorded. Two fixtures supply the menus: one of plain entries with
 * a submenu, one with an edit item. The script has to be started before Popup, and its last action
 * has to end the loop, because no later step is left whose deadline could cancel it.
 */
#include "tb_ui_support.h"

#include "toolbars/tb_edit_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_view_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <stdexcept>

namespace quorvel {
namespace {

using test::centreOf;
using test::chainView;
using test::chainWindows;
using test::key;
using test::loopGone;
using test::Script;

// A menu of Open, Save (checked), a separator and the submenu More, which holds Deep. The tests
// rely on this order: Down twice reaches Save, End reaches More and the viewer at index 2 is the
// separator.
class PopupMenuTest : public ::testing::Test {
protected:
    PopupMenuTest() {
        open = add("&Open");
        save = add("&Save");
        save->SetChecked(true);
        menu.Items().AddNew<TTBSeparatorItem>();
        more = menu.Items().AddNew<TTBSubmenuItem>();
        more->SetCaption("&More");
        deep = more->AddNew<TTBItem>();
        deep->SetCaption("&Deep");
        // More is left out, so only Open, Save and Deep leave a trace in clicks. Captions are
        // recorded with their ampersand: a click on Deep adds "&Deep".
        for (TTBCustomItem* i : {open, save, deep})
            i->OnClick = [this](TTBCustomItem& item) { clicks.push_back(item.Caption()); };
        // An exception from an item's handler ends up here as its text, so a test can check that
        // it was reported instead of passing out of Popup.
        SetItemExceptionHandler([this](const std::exception& e) { reported.push_back(e.what()); });
    }
    // The handler holds a pointer to this fixture. Left in place, it would write to a destroyed
    // vector when a later test's item throws.
    ~PopupMenuTest() override { SetItemExceptionHandler(nullptr); }

    TTBCustomItem* add(const std::string& caption) {
        TTBCustomItem* i = menu.Items().AddNew<TTBItem>();
        i->SetCaption(caption);
        return i;
    }
    // Asks for exactly level + 1 windows in the chain, not at least that many. popupShown(0) is
    // thus false while a submenu is open and true again once it has closed, and without a loop the
    // chain is empty and the answer is false for level 0 too.
    bool popupShown(size_t level) { return chainWindows().size() == level + 1; }

    TTBPopupMenu menu;
    TTBCustomItem* open;
    TTBCustomItem* save;
    TTBSubmenuItem* more;
    TTBCustomItem* deep;
    // Filled when a posted click is served, which is after Popup has returned; an empty list right
    // after Popup proves nothing until events have been processed.
    std::vector<std::string> clicks;
    std::vector<std::string> reported;
};

TEST_F(PopupMenuTest, ASubmenuOpensOnItsTimerAndAClickRunsOnceAfterTheLoop) {
    Script script;
    script.then("popup shown", [&] { return popupShown(0); })
        .thenDo("hover More",
                [&] { QTest::mouseMove(chainWindows()[0], centreOf(*chainView(0), more)); })
        .then("submenu opened by its timer", [&] { return popupShown(1); })
        .thenDo("click Deep", [&] {
            // Window and view are both taken at level 1, because centreOf gives coordinates in the
            // window of the view it is passed; those of Deep mean nothing in the first popup.
            QTest::mouseClick(chainWindows()[1], Qt::LeftButton, {}, centreOf(*chainView(1), deep));
        });
    script.start();
    // Blocks until the loop ends and returns the item that was clicked, or null when the loop
    // ended without a click.
    TTBCustomItem* clicked = menu.Popup(200, 150);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(clicked, deep);
    EXPECT_TRUE(loopGone());
    EXPECT_TRUE(clicks.empty()); // posted: runs once the loop has returned
    QCoreApplication::processEvents();
    // The second round gives a click posted twice the chance to show up; the list must still hold
    // one entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, std::vector<std::string>{"&Deep"});
}

TEST_F(PopupMenuTest, KeysSelectAndEnterClicks) {
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("Down Down Enter", [&] {
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        // The popup opens with nothing selected, so the first Down lands on Open and the second on
        // Save. Selected() gives a viewer, hence the comparison with the viewer Find returns for
        // the item.
        EXPECT_EQ(chainView(0)->Selected(), chainView(0)->Find(save));
        key(Qt::Key_Return);
    });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), save);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, std::vector<std::string>{"&Save"});
    EXPECT_TRUE(loopGone());
}

TEST_F(PopupMenuTest, EscapeEndsTheLoopWithoutAClick) {
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("Escape", [&] {
        key(Qt::Key_Escape);
    });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    // Events are served before the check, so that a click posted by mistake would have run and be
    // in the list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(loopGone());
}

TEST_F(PopupMenuTest, EscapeInASubmenuClosesOnlyTheSubmenu) {
    Script script;
    // Opening the submenu by its accelerator also selects its first entry. The wait tests
    // popupShown(1) first because chainView(1) is null until the second window exists. The first
    // Escape must bring the chain from two windows back to one; only the second ends the loop.
    script.then("popup shown", [&] { return popupShown(0); })
        .thenDo("open More by its accelerator", [&] { key(Qt::Key_M); })
        .then("submenu open with Deep selected",
              [&] { return popupShown(1) && chainView(1)->Selected() == chainView(1)->Find(deep); })
        .thenDo("Escape", [&] { key(Qt::Key_Escape); })
        .then("back in the first popup", [&] { return popupShown(0); })
        .thenDo("Escape again", [&] { key(Qt::Key_Escape); });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());
}

TEST_F(PopupMenuTest, AClickOutsideEndsTheLoopAndReachesTheWindowBelow) {
    struct Target : QWidget {
        void mousePressEvent(QMouseEvent*) override { ++presses; }
        int presses = 0;
    } target;
    // Covers 600 to 699 across and 400 to 499 down on the screen, well away from the menu at (50,
    // 50). The click at (650, 450) falls inside it.
    target.setGeometry(600, 400, 100, 100);
    target.show();
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("click outside", [&] {
        // The click is given to the popup, in its own coordinates but beyond its edges, the way a
        // window holding the mouse grab receives clicks made elsewhere.
        QTest::mouseClick(chainWindows()[0], Qt::LeftButton, {},
                          chainWindows()[0]->mapFromGlobal(QPoint(650, 450)));
    });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());
    EXPECT_EQ(target.presses, 1);
}

// A modal dialog is up and a menu of it open. A click outside the menu ends the menu, and that
// click and one right after it (while the menu is on its way out) reach the window under the
// mouse only where that window takes input: the dialog and a window inside it do, the window
// the dialog blocks does not.
TEST_F(PopupMenuTest, ClicksEndingAMenuOverAModalDialogReachOnlyWindowsItLetsThrough) {
    struct Target : QWidget {
        using QWidget::QWidget;
        // Counts in event() so that press and release are both seen in one place before the widget
        // handles them, then lets the normal handling go on.
        bool event(QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            if (e->type() == QEvent::MouseButtonRelease) ++releases;
            return QWidget::event(e);
        }
        int presses = 0;
        int releases = 0;
    };
    Target blocked;
    blocked.setGeometry(600, 400, 100, 100);
    blocked.show();
    QDialog dialog(&blocked);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setGeometry(300, 100, 200, 150);
    // A plain child that fills the dialog, so a click on the dialog's centre lands on a widget
    // that counts.
    auto* inDialog = new Target(&dialog);
    inDialog->setGeometry(0, 0, 200, 150);
    auto* toolOfDialog = new Target(&dialog);
    // The Tool flag turns the child into a window of its own while the dialog stays its parent,
    // which is why the modal dialog does not block it. Changing the flags hides a widget, so it
    // needs its own show() below.
    toolOfDialog->setWindowFlags(Qt::Tool);
    toolOfDialog->setGeometry(100, 300, 100, 100);
    dialog.show();
    toolOfDialog->show();
    dialog.activateWindow();
    // Activation arrives through events and has to be waited for. The cases mean nothing unless
    // the dialog is really the active window, so the test stops here if it is not.
    ASSERT_TRUE(test::ServeUntil([&] { return QApplication::activeWindow() == &dialog; }));

    struct Case {
        const char* name;
        Target* target;
        int clicks; // that reach it, of the two
    };
    for (const Case& c : {Case{"the blocked window", &blocked, 0}, Case{"the dialog", inDialog, 2},
                          Case{"a window of the dialog", toolOfDialog, 2}}) {
        SCOPED_TRACE(c.name);
        c.target->presses = c.target->releases = 0;
        // A screen position, since each target lies in another window. QRect::center rounds down:
        // for the blocked window (0 + 99) / 2 is 49, which gives (649, 449) when it stands at the
        // geometry set above.
        const QPoint at = c.target->mapToGlobal(c.target->rect().center());
        Script script;
        script.then("popup shown", [&] { return popupShown(0); }).thenDo("click twice", [&] {
            // Fetched once for both clicks: the first one ends the menu, and the chain may be
            // empty by the time the second is sent.
            QWidget* popup = chainWindows()[0];
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
        });
        script.start();
        EXPECT_EQ(menu.Popup(50, 50), nullptr);
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_TRUE(loopGone());
        // Clicks passed on to another window may need more than one turn of the event loop. The
        // rounds also give a click that should have been held back time to arrive, without which
        // the expected count of 0 would prove little.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(c.target->presses, c.clicks);
        EXPECT_EQ(c.target->releases, c.clicks);
        EXPECT_TRUE(clicks.empty());
    }
}

// The loop must end and let go of the mouse and keyboard whatever happens inside it.
TEST_F(PopupMenuTest, AnExceptionInAHandlerEndsTheLoopAndReleasesTheGrabs) {
    // Called when the submenu is about to open, so the exception is thrown deep inside the loop's
    // handling of a key.
    more->OnPopup = [](TTBCustomItem&, bool) { throw std::runtime_error("handler failed"); };
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("open More", [&] {
        // End selects More, the last entry, and Right opens it, which runs the throwing handler.
        key(Qt::Key_End);
        key(Qt::Key_Right);
    });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());
    // Exactly one entry: the exception is reported once and is not raised again while the loop
    // winds down.
    EXPECT_EQ(reported, std::vector<std::string>{"handler failed"});
    // The menu still works afterwards.
    more->OnPopup = nullptr;
    Script again;
    again.then("popup shown", [&] { return popupShown(0); }).thenDo("Escape", [&] {
        key(Qt::Key_Escape);
    });
    again.start();
    menu.Popup(50, 50);
    EXPECT_TRUE(again.finished()) << again.failedStep();
}

TEST_F(PopupMenuTest, LosingTheActivationEndsTheLoop) {
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("deactivate", [&] {
        // Sent straight to the application object, so the loop sees the event at once without the
        // desktop having to take the focus away. Script ends a loop whose step timed out in the
        // same way.
        QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
        QApplication::sendEvent(qApp, &leave);
    });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());
}

// The grabs lost ends the loop as a cancel, nothing clicked: released to no window by the
// program, or, on a real X server, taken away by the server when another program unmaps the
// menu (the grab's window).
TEST_F(PopupMenuTest, LosingTheGrabsEndsTheLoopAsACancel) {
    // Unmapping a window from another program needs an X server, so on the offscreen platform only
    // the first case runs.
    const bool x = QGuiApplication::platformName() == "xcb";
    struct Case {
        const char* name;
        bool needsX;
        // Receives the process from outside because the one it starts has to outlive the step and
        // the menu loop.
        std::function<void(QProcess&)> lose;
    };
    // The form the menu belongs to stays the active window throughout.
    QWidget form;
    form.setGeometry(300, 200, 300, 200);
    form.show();
    form.activateWindow();
    // With the form active from the start and staying so, the loop cannot have ended through a
    // change of activation, which leaves the lost grabs as the cause.
    ASSERT_TRUE(test::ServeUntil([&] { return QApplication::activeWindow() == &form; }));
    const Case cases[] = {
        {"released to none", false,
         [](QProcess&) {
             TTBModalHandler::Current()->LoopWindow()->releaseMouse();
             TTBModalHandler::Current()->LoopWindow()->releaseKeyboard();
         }},
        {"the menu unmapped by another program", true,
         [](QProcess& other) {
             // start() does not wait for the tool to finish, so the event loop keeps running and
             // can notice the window being unmapped.
             other.start("xdotool", {"windowunmap", QString::number(chainWindows()[0]->winId())});
         }},
    };
    for (const Case& c : cases) {
        if (c.needsX && !x) continue;
        SCOPED_TRACE(c.name);
        QProcess other;
        Script script;
        // Open is selected first so that there is an entry a wrong ending could click; with no
        // selection the check that nothing was clicked would be empty.
        script.then("popup shown", [&] { return popupShown(0); })
            .thenDo("select Open", [&] { key(Qt::Key_Down); })
            .thenDo("lose the grabs", [&] { c.lose(other); })
            .then("the loop ended", [] { return TTBModalHandler::Current() == nullptr; });
        script.start();
        EXPECT_EQ(menu.Popup(50, 50), nullptr);
        // The script's last step waits for the loop to be gone, so it can only succeed after Popup
        // has returned. Events are served here to let it run, and a failed step ends the wait as
        // well.
        test::ServeUntil([&] { return script.finished() || !script.failedStep().empty(); });
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_TRUE(loopGone());
        // Returns at once in the case that started no process. Otherwise it keeps the QProcess
        // from being destroyed while the tool still runs.
        other.waitForFinished(5000);
        QCoreApplication::processEvents();
        EXPECT_TRUE(clicks.empty());
    }
}

// A key pressed in the widget that owns a popup menu, or in a control inside it, runs the item
// of the menu's tree (submenus included) whose shortcut it is, and goes no further; pressed in
// another window it does nothing there.
TEST_F(PopupMenuTest, AShortcutOfAnItemInTheMenuTreeWorksInTheWidgetThatOwnsTheMenu) {
    QWidget form;
    auto* edit = new QLineEdit(&form);
    QWidget elsewhere;
    auto* otherEdit = new QLineEdit(&elsewhere);
    // The form is passed as the owner, and that alone ties the shortcut to it. The menu is never
    // popped up in this test, so the shortcut has to work while it is closed.
    TTBPopupMenu owned(&form);
    TTBSubmenuItem* sub = owned.Items().AddNew<TTBSubmenuItem>();
    sub->SetCaption("&More");
    TTBCustomItem* item = sub->AddNew<TTBItem>();
    item->SetCaption("&Deep");
    item->SetShortCut(ShortCut('K', ssCtrl));
    int runs = 0;
    item->OnClick = [&](TTBCustomItem&) { ++runs; };
    struct Case {
        const char* name;
        QWidget* window;
        QLineEdit* focus;
        int runs;
    };
    for (const Case& c : {Case{"the owner's control", &form, edit, 1},
                          Case{"another window", &elsewhere, otherEdit, 0}}) {
        SCOPED_TRACE(c.name);
        runs = 0;
        c.window->show();
        c.window->activateWindow();
        // The key must be pressed in the window that really has the activation, otherwise the
        // count of 0 for the other window could come from a key that went nowhere.
        ASSERT_TRUE(test::ServeUntil([&] { return QApplication::activeWindow() == c.window; }));
        c.focus->setFocus();
        c.focus->clear();
        QTest::keyClick(c.focus, Qt::Key_K, Qt::ControlModifier);
        // A plain key after the shortcut: the text "x" in both cases shows that Ctrl+K added no
        // character of its own and that the edit still takes ordinary typing.
        QTest::keyClick(c.focus, Qt::Key_X);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(c.focus->text(), "x");
        // Hidden so that it does not compete for the activation with the window of the next case.
        c.window->hide();
    }
}

TEST_F(PopupMenuTest, TheOwningFormDestroyedDuringTheLoopEndsIt) {
    // On the heap because the loop has to outlive it: the form is deleted from inside, and its
    // menu goes with it as its child.
    auto* form = new QWidget;
    auto* owned = new TTBPopupMenu(form);
    TTBCustomItem* item = owned->Items().AddNew<TTBItem>();
    item->SetCaption("Item");
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("destroy the form", [&] {
        // The deletion waits until control is back in the event loop, so the form does not vanish
        // underneath the script's own call.
        form->deleteLater();
    });
    script.start();
    // The menu is destroyed while its own Popup is still running. Neither owned nor item may be
    // touched after this line; the checks below use only the script and application-wide state.
    EXPECT_EQ(owned->Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());
}

TEST_F(PopupMenuTest, TheToolbarDestroyedDuringItsLoopEndsIt) {
    auto* form = new QWidget;
    auto* bar = new TTBViewControl(form);
    auto* drop = bar->Items().AddNew<TTBSubmenuItem>();
    drop->SetCaption("Menu");
    drop->AddNew<TTBItem>()->SetCaption("Entry");
    // Destroys the form, and with it the toolbar and this very item, during the opening of the
    // menu. deleteLater puts that off until the handler has returned.
    drop->OnPopup = [form](TTBCustomItem&, bool) { form->deleteLater(); };
    form->show();
    // etExecuteSelected acts on the current selection, so the item has to be selected before the
    // loop is entered.
    bar->View().Select(bar->View().Find(drop), false);
    bar->View().EnterToolbarLoop(etExecuteSelected); // returns when the loop has ended
    EXPECT_TRUE(loopGone());
    // The arrow the loop set over the application went with it.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PopupMenuTest, AnItemFreedWhileItsPopupShowsLeavesIt) {
    Script script;
    script.then("popup shown", [&] { return popupShown(0); })
        .thenDo("select and free Save",
                [&] {
                    key(Qt::Key_Down);
                    key(Qt::Key_Down);
                    const int before = chainView(0)->ViewerCount();
                    // Save is the selected entry at this point. The view has to drop both its
                    // viewer and the selection at once, or the Enter that follows would act on an
                    // item that no longer exists.
                    menu.Items().Remove(save);
                    // Keeps the fixture from holding a pointer to the removed item.
                    save = nullptr;
                    EXPECT_EQ(chainView(0)->ViewerCount(), before - 1);
                    EXPECT_EQ(chainView(0)->Selected(), nullptr);
                })
        .thenDo("Enter with nothing selected ends the loop", [&] { key(Qt::Key_Return); });
    script.start();
    EXPECT_EQ(menu.Popup(50, 50), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(loopGone());
}

TEST_F(PopupMenuTest, TheMenusOnPopupPreparesItBeforeItShows) {
    int prepared = 0;
    menu.OnPopup = [&](TTBPopupMenu& sender) {
        EXPECT_EQ(&sender, &menu);
        // No window may exist yet: the handler runs early enough for its changes to be part of the
        // menu when it first appears.
        EXPECT_TRUE(chainWindows().empty());
        ++prepared;
        open->SetEnabled(false);
    };
    Script script;
    script.then("popup shown", [&] { return popupShown(0); }).thenDo("Escape", [&] {
        EXPECT_FALSE(open->Enabled());
        key(Qt::Key_Escape);
    });
    script.start();
    menu.Popup(50, 50);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(prepared, 1);
}

// What a popup window shows at the moment it appears, before any step of its animation.
struct FirstSight : QObject {
    // A filter on the application object sees the events of every widget before the widget does,
    // so the popup can be looked at without having a pointer to it beforehand.
    FirstSight() { qApp->installEventFilter(this); }
    ~FirstSight() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the first popup window counts. Without the test of seen, the submenu opened later
        // in the loop would overwrite the values.
        if (event->type() != QEvent::Show || seen || !qobject_cast<TTBPopupWindow*>(watched))
            return false;
        auto* w = static_cast<QWidget*>(watched);
        seen = true;
        opacity = w->windowOpacity();
        // A window without a mask shows whole.
        visible = w->mask().isEmpty() ? QRegion(w->rect()) : w->mask().intersected(w->rect());
        // Never consumes an event; the popup is shown as usual.
        return false;
    }
    bool seen = false;
    double opacity = 1;
    // The part of the window its mask lets through. An empty mask means no mask in Qt, so a window
    // that hides itself entirely needs a mask lying outside its own rectangle; the intersection
    // with that rectangle is then empty.
    QRegion visible;
};

TEST_F(PopupMenuTest, MenusOpenedByTheMouseAnimateAndByTheKeyboardDoNot) {
    struct Case {
        const char* name;
        bool fade; // else the menu slides in
    };
    for (const Case& c : {Case{"fade", true}, Case{"slide", false}}) {
        SCOPED_TRACE(c.name);
        // These settings belong to the whole application, not to this menu. The first two switch
        // menu animation on, the third chooses between fading and sliding.
        QApplication::setEffectEnabled(Qt::UI_General, true);
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, c.fade);
        FirstSight first;
        // The starting values of these four are the opposite of what is checked at the end, so a
        // step that never ran makes the test fail.
        bool animatedAtFirst = false;
        bool childAnimated = true;
        double opacityAfter = 0;
        bool maskAfter = true;
        Script script;
        script.then("popup shown", [&] { return popupShown(0); })
            .thenDo("look", [&] { animatedAtFirst = AnimationRunning(); })
            .then("animation over", [&] { return !AnimationRunning(); })
            .thenDo("open More by keys",
                    [&] {
                        // Read once the animation is over: it must leave the window fully opaque
                        // and without a mask, whichever kind it was.
                        opacityAfter = chainWindows()[0]->windowOpacity();
                        maskAfter = !chainWindows()[0]->mask().isEmpty();
                        key(Qt::Key_End);
                        key(Qt::Key_Right);
                        childAnimated = AnimationRunning();
                    })
            .then("submenu", [&] { return popupShown(1); })
            .thenDo("Escape twice", [] {
                key(Qt::Key_Escape);
                key(Qt::Key_Escape);
            });
        script.start();
        menu.Popup(50, 50);
        // Switched off before the checks, since the ASSERT below can leave the test early and
        // would otherwise hand the effects on to later tests.
        for (Qt::UIEffect e : {Qt::UI_General, Qt::UI_AnimateMenu, Qt::UI_FadeMenu})
            QApplication::setEffectEnabled(e, false);
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_TRUE(animatedAtFirst);
        // Without a recorded popup the opacity and region hold only their defaults, and comparing
        // them would be pointless.
        ASSERT_TRUE(first.seen);
        if (c.fade) {
            // It appears faint (40 of 255) and whole.
            EXPECT_NEAR(first.opacity, 40 / 255.0, 0.01);
            EXPECT_FALSE(first.visible.isEmpty());
        } else {
            // It appears opaque with nothing of it uncovered yet.
            EXPECT_DOUBLE_EQ(first.opacity, 1.0);
            EXPECT_TRUE(first.visible.isEmpty()) << first.visible.boundingRect().width() << " x "
                                                 << first.visible.boundingRect().height();
        }
        EXPECT_DOUBLE_EQ(opacityAfter, 1.0);
        EXPECT_FALSE(maskAfter);
        EXPECT_FALSE(childAnimated);
        EXPECT_FALSE(AnimationRunning());
        EXPECT_TRUE(loopGone());
    }
}

// While the user holds the mouse button down in a menu (dragging through it), keys wait for the
// release; only help still works. The release then clicks the entry under the mouse.
TEST_F(PopupMenuTest, KeysTypedWhileTheButtonIsHeldWaitForItsRelease) {
    int helpAsked = 0;
    // The handler refers to a local variable, so it is taken out again at the end of the test.
    SetHelpContextHandler([&](int context) { helpAsked = context; });
    open->SetHelpContext(42);
    struct Case {
        Qt::Key key;
        const TTBCustomItem* clicked; // null: the loop ended without a click
        int help;
    };
    // Where the key is held back, the release on Open decides the outcome: with S, acting on the
    // key at once would return Save instead of Open. F1 is let through and ends the loop, so there
    // is no click and the context of Open, 42, is reported.
    const Case cases[] = {
        {Qt::Key_Escape, open, 0}, // would close the menu
        {Qt::Key_S, open, 0},      // would click Save by its accelerator
        {Qt::Key_End, open, 0},    // would select More
        {Qt::Key_F1, nullptr, 42}, // help for the entry under the mouse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        helpAsked = 0;
        clicks.clear();
        // F1 ends the loop while the button is still down, so the popup may be gone before the
        // release is sent. The QPointer turns null in that case, and the position is kept in a
        // variable because the view can no longer be asked.
        QPointer<QWidget> popup;
        QPoint at;
        Script script;
        script.then("popup shown", [&] { return popupShown(0); })
            .thenDo("press on Open and hold",
                    [&] {
                        popup = chainWindows()[0];
                        at = centreOf(*chainView(0), open);
                        QTest::mouseMove(popup, at);
                        QTest::mousePress(popup, Qt::LeftButton, {}, at);
                    })
            .then("Open selected",
                  [&] {
                      // The view is checked first, as chainView returns null when no popup is
                      // showing.
                      return chainView(0) && chainView(0)->Selected() == chainView(0)->Find(open);
                  })
            .thenDo("the key, then the release", [&] {
                key(c.key);
                if (popup) QTest::mouseRelease(popup, Qt::LeftButton, {}, at);
            });
        script.start();
        TTBCustomItem* clicked = menu.Popup(50, 50);
        EXPECT_TRUE(script.finished()) << script.failedStep();
        // A button still counted as down would carry over into the next case and hold its keys
        // back.
        EXPECT_FALSE(QGuiApplication::mouseButtons() & Qt::LeftButton);
        EXPECT_EQ(clicked, c.clicked);
        EXPECT_EQ(helpAsked, c.help);
        EXPECT_TRUE(loopGone());
        QCoreApplication::processEvents();
    }
    SetHelpContextHandler(nullptr);
}

// The hint of the entry under the mouse shows over it, and a key or a press puts it away.
TEST_F(PopupMenuTest, AKeyOrAPressInTheMenuPutsTheHintAway) {
    open->SetHint("Opens a measurement");
    open->SetOptions(tboShowHint);
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"arrow key", [] { key(Qt::Key_Down); }},
        {"shift key alone", [] { key(Qt::Key_Shift); }},
        {"press on the separator",
         [this] {
             TTBView* v = chainView(0);
             // The fixture keeps no pointer to the separator, so it is found by position: Open is
             // 0, Save is 1, the separator is 2.
             TTBItemViewer* separator = v->Viewers(2);
             QTest::mouseClick(chainWindows()[0], Qt::LeftButton, {},
                               centreOf(*v, &separator->Item()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool hintShown = false;
        bool hintAfter = true;
        Script script;
        script.then("popup shown", [&] { return popupShown(0); })
            .thenDo("point at Save, then at Open",
                    [&] {
                        // The pointer may still be over Open from the case before. Going by way of
                        // Save makes Open newly pointed at, which is what brings up its hint.
                        QTest::mouseMove(chainWindows()[0], centreOf(*chainView(0), save));
                        QTest::mouseMove(chainWindows()[0], centreOf(*chainView(0), open));
                    })
            .then("hint shown",
                  [&] {
                      // Visible is not enough, the text has to be that of Open; a tip left from
                      // something else would pass otherwise.
                      hintShown =
                          QToolTip::isVisible() && QToolTip::text() == "Opens a measurement";
                      return hintShown;
                  })
            .thenDo(c.name, c.act)
            .then("hint gone",
                  [&] {
                      // Polled rather than checked once, since a tool tip can stay up for a moment
                      // after it has been told to go.
                      hintAfter = QToolTip::isVisible();
                      return !hintAfter;
                  })
            .thenDo("Escape", [] { key(Qt::Key_Escape); });
        script.start();
        menu.Popup(50, 50);
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_TRUE(hintShown);
        EXPECT_FALSE(hintAfter);
        EXPECT_TRUE(loopGone());
        // Leaves no tip behind for the next case, even when this one failed halfway.
        QToolTip::hideText();
    }
}

// A menu of an edit item holding "10" and a plain item After, which gives Tab somewhere to go.
class EditItemTest : public ::testing::Test {
protected:
    EditItemTest() {
        edit = menu.Items().AddNew<TTBEditItem>();
        edit->SetEditCaption("Size:");
        edit->SetText("10");
        edit->OnBeginEdit = [this](TTBEditItem&, TTBEditItemViewer&, void* control) {
            // The control comes as an untyped pointer, so the cast is right only as long as a
            // QLineEdit is what is passed. A non-null editor is also the sign the scripts wait for
            // to know that editing has begun.
            editor = static_cast<QLineEdit*>(control);
        };
        after = menu.Items().AddNew<TTBItem>();
        after->SetCaption("After");
    }
    // Opens the popup, starts editing with Enter and types `text`.
    Script& typeInto(Script& script, const char* text) {
        // Adds its four steps and returns the same script, so a test can chain its own steps after
        // them. The text is kept as a bare pointer until the typing step runs, which a string
        // literal outlives.
        return script.then("popup", [&] { return test::chainWindows().size() == 1; })
            .thenDo("Down Enter",
                    [] {
                        key(Qt::Key_Down);
                        key(Qt::Key_Return);
                    })
            .then("editing", [&] { return editor != nullptr; })
            .thenDo("type", [this, text] {
                EXPECT_EQ(editor->text(), "10");
                // The old text starts out fully selected, so typing replaces it: "42" gives "42",
                // not "1042".
                EXPECT_EQ(editor->selectedText(), "10");
                QTest::keyClicks(editor, text);
            });
    }

    TTBPopupMenu menu;
    TTBEditItem* edit;
    TTBCustomItem* after;
    QLineEdit* editor = nullptr;
};

// Pointing into a menu: over the box of an enabled edit item the cursor is the I-beam, elsewhere
// the arrow; the loop over, the cursor is the window's again.
TEST_F(EditItemTest, TheCursorOverTheBoxIsTheIBeam) {
    struct Case {
        const char* name;
        bool enabled;
        bool onBox; // else on the caption
        bool ibeam;
    };
    const Case cases[] = {
        {"on the box", true, true, true},
        {"on the caption", true, false, false},
        {"on the box of a disabled item", false, true, false},
    };
    // No override cursor counts as the arrow here, so this cannot tell a removed cursor from an
    // arrow that was set. The end of the test therefore looks at the override cursor itself.
    const auto cursorShape = [] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c ? c->shape() : Qt::ArrowCursor;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->SetEnabled(c.enabled);
        // A shape none of the cases expects, so a step that did not run cannot pass for a right
        // answer.
        Qt::CursorShape over = Qt::BlankCursor;
        Qt::CursorShape overAfter = Qt::BlankCursor;
        Script script;
        script.then("popup", [&] { return test::chainWindows().size() == 1; })
            .thenDo("point at the item, then at After",
                    [&] {
                        TTBView* v = test::chainView(0);
                        // Brings the layout up to date before the rectangles below are read.
                        v->ValidatePositions();
                        auto* viewer = static_cast<TTBEditItemViewer*>(v->Find(edit));
                        const TBRect box = viewer->GetEditControlRect();
                        // The box is measured from the corner of its viewer, the viewer from the
                        // client area, and the mouse needs window coordinates, so both offsets are
                        // added.
                        const QPoint origin =
                            QPoint(viewer->BoundsRect.left, viewer->BoundsRect.top) +
                            dynamic_cast<TTBWidgetViewWindow*>(v->Window())->ClientOrigin();
                        const QPoint at =
                            c.onBox ? QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2)
                                    : QPoint(2, (box.top + box.bottom) / 2);
                        QWidget* window = test::chainWindows()[0];
                        QTest::mouseMove(window, origin + at);
                        over = cursorShape();
                        QTest::mouseMove(window, centreOf(*v, after));
                        overAfter = cursorShape();
                        // Back to the item, so that in the first case the loop ends with the
                        // I-beam still set and has to take it away itself.
                        QTest::mouseMove(window, origin + at);
                    })
            .thenDo("Escape", [] { key(Qt::Key_Escape); });
        script.start();
        menu.Popup(80, 80);
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_EQ(over, c.ibeam ? Qt::IBeamCursor : Qt::ArrowCursor);
        EXPECT_EQ(overAfter, Qt::ArrowCursor);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(loopGone());
    }
}

TEST_F(EditItemTest, EnterAcceptsAndClosesTheMenu) {
    Script script;
    // The key goes to the editor, not to the popup. The lambda reads the pointer when the step
    // runs; while the script is being built it is still null.
    typeInto(script, "42").thenDo("Enter", [&] { QTest::keyClick(editor, Qt::Key_Return); });
    script.start();
    // Accepting a text closes the menu but is not a click on an item, so nothing is returned.
    EXPECT_EQ(menu.Popup(80, 80), nullptr);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(edit->Text(), "42");
    EXPECT_TRUE(loopGone());
}

TEST_F(EditItemTest, TabAcceptsAndMovesToTheNextItemWithTheMenuOpen) {
    Script script;
    typeInto(script, "7")
        .thenDo("Tab", [&] { QTest::keyClick(editor, Qt::Key_Tab); })
        .then("next item selected, menu open",
              [&] {
                  // Tab has to leave the popup standing, so a null view, meaning no popup, keeps
                  // the step waiting until it times out.
                  TTBView* v = chainView(0);
                  return v && v->Selected() == v->Find(after);
              })
        .thenDo("Escape", [] { key(Qt::Key_Escape); });
    script.start();
    menu.Popup(80, 80);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(edit->Text(), "7");
    EXPECT_TRUE(loopGone());
}

TEST_F(EditItemTest, EscapeKeepsTheTextAndTheMenuAndRefusalKeepsTheOldText) {
    // Refuses one particular text, so the same handler would let the "99" of the first attempt
    // through; only Escape keeps that one out.
    edit->OnAcceptText = [](TTBEditItemViewer&, std::string& text, bool& accept) {
        accept = text != "refused";
    };
    Script script;
    typeInto(script, "99")
        .thenDo("Escape in the editor", [&] { QTest::keyClick(editor, Qt::Key_Escape); })
        .then("menu still open", [] { return test::chainWindows().size() == 1; })
        .thenDo("edit again",
                [&] {
                    // Cleared before the key is sent: the next wait must see the new editor and
                    // not the old pointer. Clearing it afterwards could wipe out what OnBeginEdit
                    // has just stored.
                    editor = nullptr;
                    key(Qt::Key_Return);
                })
        .then("editing", [&] { return editor != nullptr; })
        .thenDo("type refused and Enter", [&] {
            QTest::keyClicks(editor, "refused");
            // No Escape follows, so this Enter has to close the menu even though the text is
            // refused.
            QTest::keyClick(editor, Qt::Key_Return);
        });
    script.start();
    menu.Popup(80, 80);
    EXPECT_TRUE(script.finished()) << script.failedStep();
    // Neither attempt got through: "99" was given up with Escape and "refused" was turned down by
    // the handler.
    EXPECT_EQ(edit->Text(), "10");
    EXPECT_TRUE(loopGone());
}

} // namespace
} // namespace quorvel
