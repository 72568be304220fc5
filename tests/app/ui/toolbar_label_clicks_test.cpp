// Labels and panels that sit on a toolbar and answer a click of their own: one quick click
// (press and release at once) works every time, many times in a row. On a real X server (the test
// app_toolbar_label_clicks_under_a_window_manager) the clicks are the X server's own, through the
// window manager.
#include "app/clock.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "graphics/ui/paint_box32.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "toolbars/ui/x_menu_clicks.h"
#include "traces/ui/project_trees.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace label_clicks {

bool onX() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Ends a toolbar loop that a press started and that waits for a release that never comes, so
// that a lost click fails the test instead of hanging it; only while `context` lives (the click
// it guards), not a menu that a later row opens.
void endStrayLoop(QObject* context) {
    QTimer::singleShot(1000, context, [] {
        if (!TTBModalHandler::Current()) return;
        QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
        QApplication::sendEvent(qApp, &leave);
    });
}

// The X server's quick click (or double click) at `global`.
QStringList xClick(QPoint global, bool twice) {
    // No --sync: the pointer may already be there, and no motion would come to wait for.
    QStringList args{"mousemove", QString::number(global.x()), QString::number(global.y()),
                     "click"};
    if (twice)
        args << "--repeat"
             << "2"
             << "--delay"
             << "60";
    args << "1";
    return args;
}

// Runs xdotool while the program serves its events (a click may start a loop or a dialog of
// its own); whether it did its work.
// The xdotool run that is making a click, while it runs, and the number of clicks made.
QPointer<QProcess> runningClick;
int clicksMade = 0;

// Sees the Shift key that the X server delivers after a click: the program has read the whole
// click by then, as the server delivers in order.
class ShiftSeen : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && event->spontaneous() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
            seen = true;
        return false;
    }
};

bool xdotool(const QStringList& args) {
    std::unique_ptr<QProcess> p = test::StartXdotool(args);
    runningClick = p.get();
    ++clicksMade;
    return test::ServeUntil([&] { return p->state() == QProcess::NotRunning; }, 20000) &&
           p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

// One quick click (or double click) in the middle of `w`, as the user's mouse gives it; a stray
// loop is ended while `guard` lives.
void quickClick(QWidget* w, bool twice, QObject* guard) {
    const QPoint local = w->rect().center();
    if (onX()) {
        ASSERT_TRUE(xdotool(xClick(w->mapToGlobal(local), twice)));
        return;
    }
    // The press and release go to the window, as the platform delivers them.
    QWindow* window = w->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = w->mapTo(w->window(), local);
    endStrayLoop(guard);
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

enum class Target { TimeOfDay, Counter, CounterLabel, DelayBox };
enum class Effect { AlarmSilenced, CountUpRestarted, ClockDialog, DelayFinder };
// What comes right before the click: nothing, or the main window's Setup menu clicked open and
// closed by Escape (its menu bar then waits for keys) or by a click outside it, on the dock beside
// the toolbars (the menu covers the clock); or Escape typed while the menu is open, with the
// click right after it (the window system addresses that click to the menu, which holds the
// mouse).
enum class Before { Nothing, MenuClosedByEscape, MenuClosedByAClickOutside, EscapeWithTheClick };
// A key typed right after the click, with it: Page Up raises the live curve's offset; Ctrl+P, a
// short-cut of the main window's menu that the live analyser's key table leaves alone, opens the
// quick traces' overview.
enum class Key { None, PageUp, MenuShortCut };

struct Row {
    const char* name;
    Target target;
    bool twice;
    Effect effect;
    Before before = Before::Nothing;
    // The program is busy while the user clicks (after Escape: the click and the key; else the
    // click outside and the click): all of it comes in together, read by the loop as one batch.
    bool atOnce = false;
    Key thenKey = Key::None;
};

constexpr Row kRows[] = {
    {"time of day, click", Target::TimeOfDay, false, Effect::AlarmSilenced},
    {"time of day, double click", Target::TimeOfDay, true, Effect::ClockDialog},
    {"counter, click", Target::Counter, false, Effect::CountUpRestarted},
    {"counter, double click", Target::Counter, true, Effect::CountUpRestarted},
    {"counter's label, click", Target::CounterLabel, false, Effect::CountUpRestarted},
    {"counter's label, double click", Target::CounterLabel, true, Effect::CountUpRestarted},
    {"delay box, click", Target::DelayBox, false, Effect::DelayFinder},
    {"delay box, double click", Target::DelayBox, true, Effect::DelayFinder},
    {"menu closed by Escape, time of day, click", Target::TimeOfDay, false, Effect::AlarmSilenced,
     Before::MenuClosedByEscape, false},
    {"menu closed by Escape, time of day, double click", Target::TimeOfDay, true,
     Effect::ClockDialog, Before::MenuClosedByEscape, false},
    {"menu closed by Escape, counter, click", Target::Counter, false, Effect::CountUpRestarted,
     Before::MenuClosedByEscape, false},
    {"menu closed by Escape, counter's label, click", Target::CounterLabel, false,
     Effect::CountUpRestarted, Before::MenuClosedByEscape, false},
    {"menu closed by Escape, delay box, click", Target::DelayBox, false, Effect::DelayFinder,
     Before::MenuClosedByEscape, false},
    {"menu closed by Escape, time of day, click, at once", Target::TimeOfDay, false,
     Effect::AlarmSilenced, Before::MenuClosedByEscape, true},
    {"menu closed by Escape, time of day, double click, at once", Target::TimeOfDay, true,
     Effect::ClockDialog, Before::MenuClosedByEscape, true},
    {"menu closed by Escape, counter, click, at once", Target::Counter, false,
     Effect::CountUpRestarted, Before::MenuClosedByEscape, true},
    {"menu closed by Escape, counter's label, click, at once", Target::CounterLabel, false,
     Effect::CountUpRestarted, Before::MenuClosedByEscape, true},
    {"menu closed by Escape, delay box, click, at once", Target::DelayBox, false,
     Effect::DelayFinder, Before::MenuClosedByEscape, true},
    {"menu closed by a click outside, time of day, click", Target::TimeOfDay, false,
     Effect::AlarmSilenced, Before::MenuClosedByAClickOutside, false},
    {"menu closed by a click outside, time of day, double click", Target::TimeOfDay, true,
     Effect::ClockDialog, Before::MenuClosedByAClickOutside, false},
    {"menu closed by a click outside, counter, click", Target::Counter, false,
     Effect::CountUpRestarted, Before::MenuClosedByAClickOutside, false},
    {"menu closed by a click outside, counter's label, click", Target::CounterLabel, false,
     Effect::CountUpRestarted, Before::MenuClosedByAClickOutside, false},
    {"menu closed by a click outside, delay box, click", Target::DelayBox, false,
     Effect::DelayFinder, Before::MenuClosedByAClickOutside, false},
    {"menu closed by a click outside, time of day, click, at once", Target::TimeOfDay, false,
     Effect::AlarmSilenced, Before::MenuClosedByAClickOutside, true},
    {"menu closed by a click outside, time of day, double click, at once", Target::TimeOfDay, true,
     Effect::ClockDialog, Before::MenuClosedByAClickOutside, true},
    {"menu closed by a click outside, counter, click, at once", Target::Counter, false,
     Effect::CountUpRestarted, Before::MenuClosedByAClickOutside, true},
    {"menu closed by a click outside, counter's label, click, at once", Target::CounterLabel, false,
     Effect::CountUpRestarted, Before::MenuClosedByAClickOutside, true},
    {"menu closed by a click outside, delay box, click, at once", Target::DelayBox, false,
     Effect::DelayFinder, Before::MenuClosedByAClickOutside, true},
    {"menu closed by Escape, time of day, click, a key, at once", Target::TimeOfDay, false,
     Effect::AlarmSilenced, Before::MenuClosedByEscape, true, Key::PageUp},
    {"Escape with the click, time of day, click", Target::TimeOfDay, false, Effect::AlarmSilenced,
     Before::EscapeWithTheClick, true},
    {"Escape with the click, time of day, double click", Target::TimeOfDay, true,
     Effect::ClockDialog, Before::EscapeWithTheClick, true},
    {"Escape with the click, counter's label, click", Target::CounterLabel, false,
     Effect::CountUpRestarted, Before::EscapeWithTheClick, true},
    {"Escape with the click, delay box, click", Target::DelayBox, false, Effect::DelayFinder,
     Before::EscapeWithTheClick, true},
    {"Escape with the click, counter, click, a key", Target::Counter, false,
     Effect::CountUpRestarted, Before::EscapeWithTheClick, true, Key::PageUp},
    {"menu closed by Escape, time of day, click, a menu short-cut, at once", Target::TimeOfDay,
     false, Effect::AlarmSilenced, Before::MenuClosedByEscape, true, Key::MenuShortCut},
    {"menu closed by a click outside, counter, click, a menu short-cut, at once", Target::Counter,
     false, Effect::CountUpRestarted, Before::MenuClosedByAClickOutside, true, Key::MenuShortCut},
    {"Escape with the click, time of day, click, a menu short-cut", Target::TimeOfDay, false,
     Effect::AlarmSilenced, Before::EscapeWithTheClick, true, Key::MenuShortCut},
};

// The X server's names of the keys the rows type, and the keys themselves.
QString xKey(Key k) {
    return k == Key::PageUp ? QStringLiteral("Prior") : QStringLiteral("ctrl+p");
}
void typeKey(QWindow* window, Key k) {
    if (k == Key::PageUp)
        QTest::keyClick(window, Qt::Key_PageUp);
    else
        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
}

constexpr double kSecond = 1.0 / 86400.0;

class ToolbarLabelClicksTest : public test::MainWindowFixture {
protected:
    ToolbarLabelClicksTest() {
        previous_ = SetAlarmSoundPlayer([](const std::string&) {});
    }
    ~ToolbarLabelClicksTest() override {
        SetAlarmSoundPlayer(previous_);
        GlobalSettings().Reg.Timinginfo = TClockSettings{};
    }

    // The main window with the live analyser open (its delay box on its toolbar) and the clock
    // counting down (its counter and the counter's label shown).
    void openWindow() {
        w_ = open();
        settle(*w_);
        w_->ModeAction(kModeAnalyser)->trigger();
        rta_ = activeAnalyser(*w_);
        ASSERT_NE(rta_, nullptr);
        w_->activateWindow();
        ASSERT_TRUE(test::waitFor([&] { return w_->isVisible() && w_->isActiveWindow(); }));
        TClockBar& clock = w_->Clock();
        clock.SetNow([this] { return now_; });
        clock.runDialog = [this] { ++dialogs_; };
        // The main window's dialogs are counted, not shown.
        w_->runDialog = [this](QDialog& dialog) {
            if (qobject_cast<TMatrixQT*>(&dialog)) ++overviews_;
            return 0;
        };
        // The delay finder is modal: a timer that runs inside its loop counts and closes it,
        // and answers the question whether to measure without a signal.
        finderCloser_.setInterval(10);
        QObject::connect(&finderCloser_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box && box->isVisible()) {
                if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
                return;
            }
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* finder = qobject_cast<TRTADelay*>(top); finder && finder->isVisible()) {
                    if (finder != lastFinder_) ++finders_;
                    lastFinder_ = finder;
                    // The user closes it once the click (or double click) is over and the
                    // program has read all of it; the wait for that click may be the one the
                    // finder's loop runs inside.
                    if (runningClick && runningClick->state() != QProcess::NotRunning) return;
                    if (onX()) {
                        // The X server sends the marker key where the keyboard focus is: to the
                        // finder only once the window manager has given it the focus. Sent
                        // before, it goes to the blocked main window, which never reads it.
                        if (QApplication::activeWindow() != finder) return;
                        if (markedClick_ != clicksMade) {
                            markedClick_ = clicksMade;
                            shift_.seen = false;
                            marker_ = test::StartXdotool({"key", "shift"});
                            return;
                        }
                        if (!shift_.seen) return;
                    }
                    finder->bbUSE->click();
                }
        });
        qApp->installEventFilter(&shift_);
        finderCloser_.start();
    }
    void closeWindow() {
        finderCloser_.stop();
        w_->runDialog = nullptr;
        qApp->removeEventFilter(&shift_);
        w_->CloseCurrentMode();
    }

    QWidget* target(Target t) {
        TClockBar& clock = w_->Clock();
        switch (t) {
        case Target::TimeOfDay:
            return clock.pUhr;
        case Target::Counter:
            return clock.pCount;
        case Target::CounterLabel:
            return clock.lClock;
        case Target::DelayBox:
            return rta_->pbDel;
        }
        return nullptr;
    }

    // Sets up what the row's click changes; returns a check that it changed, once.
    std::function<bool()> arm(const Row& row) {
        TClockBar& clock = w_->Clock();
        TClockSettings& record = GlobalSettings().Reg.Timinginfo;
        // A countdown shows the counter and its label.
        now_ += 7 * kSecond;
        record.Mode = kClockCountdown;
        record.Time = now_ + 3600 * kSecond;
        clock.Restart();
        clock.Engine().AlarmActive = 1;
        const int dialogs = dialogs_, finders = finders_;
        const double now = now_;
        switch (row.effect) {
        case Effect::AlarmSilenced:
            return [&clock] { return clock.Engine().AlarmActive == 0; };
        case Effect::CountUpRestarted:
            return [&record, now] { return record.Mode == kClockCountUp && record.Time == now; };
        case Effect::ClockDialog:
            return [this, dialogs] { return dialogs_ == dialogs + 1; };
        case Effect::DelayFinder:
            return [this, finders] { return finders_ == finders + 1; };
        }
        return [] { return false; };
    }

    // What the click did, once, and that nothing holds the mouse afterwards.
    void expectDone(const Row& row, const std::function<bool()>& done) {
        EXPECT_TRUE(test::waitFor(done, 10000)) << row.name;
        EXPECT_TRUE(test::waitFor([] { return test::loopGone(); }, 5000));
        // A second effect of a click would show by now (the next click is no double click).
        QTest::qWait(onX() ? 400 : 20);
        EXPECT_TRUE(done()) << "more than once";
        EXPECT_FALSE(rta_->Toolbars().Toolbar("tbDelay")->Floating());
    }

    // A point of the master dock beside its toolbars, right of the open menu: a click there
    // does nothing but end the menu.
    QPoint besideTheToolbars() {
        TTBDock* dock = w_->Bars().MasterDock();
        const QRect area = dock->rect();
        for (int y = area.bottom() - 2; y > area.top(); y -= 4)
            for (int x = area.right() - 2; x > area.width() / 2; x -= 8) {
                const QPoint global = dock->mapToGlobal(QPoint(x, y));
                if (QApplication::widgetAt(global) == dock) return global;
            }
        return {};
    }

    // Clicks outside the open menu (when `outside` is given), or types Escape in it (when the row
    // says so), and clicks `at` (and types the key), all of it while the program is busy, so that
    // it comes in together: the X server's events queue up, the test's go in one after the other
    // from inside the menu's loop.
    void clickAtOnce(const Row& row, QWindow* window, const QPoint* outside, QPoint at,
                     std::unique_ptr<QProcess>& click) {
        const bool escape = row.before == Before::EscapeWithTheClick;
        if (onX()) {
            QStringList args = outside ? xClick(*outside, false) : QStringList{};
            if (escape)
                args << "key"
                     << "Escape";
            args << xClick(at, row.twice);
            if (row.thenKey != Key::None) args << "key" << xKey(row.thenKey);
            click = test::StartXdotool(args);
            runningClick = click.get();
            ++clicksMade;
            click->waitForFinished(10000);
            return;
        }
        if (outside) QTest::mouseClick(window, Qt::LeftButton, {}, w_->mapFromGlobal(*outside));
        QWindow* clickedWindow = window;
        if (escape) {
            // The menu holds the mouse: the window system addresses the click to its window,
            // whatever Escape did to it meanwhile. Qt drops the events of a window that is gone.
            const std::vector<QWidget*> chain = TTBModalHandler::Current()->ChainWindows();
            QPointer<QWindow> menu = chain.back()->windowHandle();
            test::key(Qt::Key_Escape);
            if (!menu) {
                if (row.thenKey != Key::None) typeKey(window, row.thenKey);
                return;
            }
            clickedWindow = menu;
        }
        const QPoint local = clickedWindow->mapFromGlobal(at);
        if (row.twice)
            QTest::mouseDClick(clickedWindow, Qt::LeftButton, {}, local);
        else
            QTest::mouseClick(clickedWindow, Qt::LeftButton, {}, local);
        if (row.thenKey != Key::None) typeKey(window, row.thenKey);
    }

    // Clicks the main window's Setup menu open and, from a timer inside the menu's loop (which
    // runs inside that click), closes it as the row says, then clicks `t` once (or twice).
    void clickAfterMenu(QWidget* t, const Row& row) {
        // The user works in the window: it is the active one.
        w_->activateWindow();
        ASSERT_TRUE(test::waitFor([&] { return w_->isActiveWindow(); }));
        const QPoint menuAt = test::ItemOnScreen(w_->Bars().SMSetup);
        ASSERT_FALSE(menuAt.isNull());
        const QPoint outside = besideTheToolbars();
        ASSERT_FALSE(outside.isNull());
        QWindow* window = w_->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint at = t->mapToGlobal(t->rect().center());
        const bool escape = row.before == Before::MenuClosedByEscape;
        // The steps run from a timer inside the menu's loop, which runs inside the click that
        // opened the menu; after Escape the loop goes on until the label's click ends it.
        enum class Step { MenuShown, OpenerReleased, Closing, Done };
        Step step = onX() ? Step::OpenerReleased : Step::MenuShown; // the X server's click is whole
        std::unique_ptr<QProcess> closer;
        std::unique_ptr<QProcess> click;
        QTimer steps;
        steps.setInterval(2);
        QObject::connect(&steps, &QTimer::timeout, [&] {
            switch (step) {
            case Step::MenuShown:
                if (!test::MenuShown()) return;
                QTest::mouseRelease(window, Qt::LeftButton, {}, w_->mapFromGlobal(menuAt));
                step = Step::OpenerReleased;
                return;
            case Step::OpenerReleased:
                if (!test::MenuShown()) return;
                if (row.atOnce && !escape) {
                    // A click outside, or Escape, and the click.
                    step = Step::Done;
                    clickAtOnce(row, window,
                                row.before == Before::MenuClosedByAClickOutside ? &outside
                                                                                : nullptr,
                                at, click);
                    return;
                }
                step = Step::Closing;
                if (escape) {
                    if (onX())
                        closer = test::StartXdotool({"key", "Escape"});
                    else
                        test::key(Qt::Key_Escape);
                } else if (onX()) {
                    closer = test::StartXdotool(xClick(outside, false));
                } else {
                    // The press ends the menu while its loop runs; the release comes after.
                    QTest::mousePress(window, Qt::LeftButton, {}, w_->mapFromGlobal(outside));
                }
                if (!escape) step = Step::Done;
                return;
            case Step::Closing:
                // Escape took the menu off the screen; the menu bar waits for keys.
                if ((closer && closer->state() != QProcess::NotRunning) || test::MenuShown())
                    return;
                if (!TTBModalHandler::Current()) {
                    ADD_FAILURE() << "Escape ended the menu bar's loop";
                    step = Step::Done;
                    return;
                }
                step = Step::Done;
                if (row.atOnce) {
                    clickAtOnce(row, window, nullptr, at, click);
                    return;
                }
                if (onX()) {
                    click = test::StartXdotool(xClick(at, row.twice));
                    runningClick = click.get();
                    ++clicksMade;
                } else {
                    // The press that ends the loop comes while it runs, the rest after.
                    QTest::mousePress(window, Qt::LeftButton, {}, w_->mapFromGlobal(at));
                }
                return;
            case Step::Done:
                return;
            }
        });
        steps.start();
        // A loop that a click failed to end is ended, so that the test fails, not hangs.
        QObject guard;
        QTimer::singleShot(15000, &guard, [] {
            if (!TTBModalHandler::Current()) return;
            QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
            QApplication::sendEvent(qApp, &leave);
        });
        if (onX()) {
            std::unique_ptr<QProcess> opener = test::StartXdotool(xClick(menuAt, false));
            ASSERT_TRUE(test::ServeUntil(
                [&] {
                    const auto over = [](const std::unique_ptr<QProcess>& p) {
                        return p && p->state() == QProcess::NotRunning;
                    };
                    return step == Step::Done && over(opener) && (row.atOnce || over(closer)) &&
                           (!escape || over(click));
                },
                20000));
            steps.stop();
            if (escape || row.atOnce) return;
            ASSERT_TRUE(test::waitFor([] { return test::loopGone(); }, 5000));
            ASSERT_TRUE(xdotool(xClick(at, row.twice)));
            return;
        }
        QTest::mousePress(window, Qt::LeftButton, {}, w_->mapFromGlobal(menuAt));
        steps.stop();
        ASSERT_EQ(step, Step::Done);
        ASSERT_TRUE(test::waitFor([] { return test::loopGone(); }, 5000));
        if (row.atOnce) return;
        if (escape) {
            const QPoint local = w_->mapFromGlobal(at);
            QTest::mouseRelease(window, Qt::LeftButton, {}, local);
            if (row.twice) {
                QTest::mousePress(window, Qt::LeftButton, {}, local);
                QTest::mouseRelease(window, Qt::LeftButton, {}, local);
            }
            return;
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, w_->mapFromGlobal(outside));
        QObject stray;
        quickClick(t, row.twice, &stray);
    }

    // What the key typed with the click does, for its check afterwards.
    struct KeyState {
        std::int32_t offset = 0;
        int overviews = 0;
    };
    KeyState keyState() const { return {rta_->CurrentLevelOffset(), overviews_}; }
    // The key typed with the click did its work, once: Page Up raised the live curve's offset by
    // 1 dB, the menu's short-cut opened the quick traces' overview as it does with no menu open.
    void expectKeyReached(Key k, const KeyState& before) {
        const auto done = [&] {
            const KeyState now = keyState();
            if (k == Key::PageUp)
                return now.offset == before.offset + 1 && now.overviews == before.overviews;
            return now.overviews == before.overviews + 1 && now.offset == before.offset;
        };
        EXPECT_TRUE(test::waitFor(done, 5000)) << "the key was lost or went elsewhere";
        QTest::qWait(onX() ? 200 : 20);
        EXPECT_TRUE(done()) << "the key came more than once";
    }

    std::unique_ptr<TZORMAT> w_;
    TRTA* rta_ = nullptr;
    double now_ = 46368.5;
    int dialogs_ = 0;
    int finders_ = 0;
    int overviews_ = 0;
    QTimer finderCloser_;
    QPointer<QWidget> lastFinder_;
    ShiftSeen shift_;
    int markedClick_ = 0;
    std::unique_ptr<QProcess> marker_;
    AlarmSoundPlayer previous_;
};

TEST_F(ToolbarLabelClicksTest, OneQuickClickOnALabelInAToolbarWorksEveryTime) {
    openWindow();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        QWidget* t = target(row.target);
        const int clicksInARow = row.before == Before::Nothing ? 4 : 2;
        for (int n = 0; n < clicksInARow; ++n) {
            SCOPED_TRACE("click " + std::to_string(n + 1));
            const std::function<bool()> done = arm(row);
            const KeyState keys = keyState();
            ASSERT_TRUE(test::waitFor([&] { return t->isVisible(); }));
            {
                QObject guard;
                if (row.before == Before::Nothing)
                    quickClick(t, row.twice, &guard);
                else
                    clickAfterMenu(t, row);
                expectDone(row, done);
            }
            if (row.thenKey != Key::None) expectKeyReached(row.thenKey, keys);
        }
    }
    closeWindow();
}

} // namespace label_clicks
} // namespace quorvel
