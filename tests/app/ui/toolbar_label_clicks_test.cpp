// Labels and panels that sit on a toolbar and answer a click of their own: one quick click
// (press and release at once) works every time, many times in a row. On a real X server (the test
// app_toolbar_label_clicks_under_a_window_manager) the clicks are the X server's own, through the
// window manager.
#include "app/clock.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "graphics/ui/paint_box32.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "toolbars/ui/x_menu_clicks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

namespace quorvel {
namespace label_clicks {

bool onX() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Ends a toolbar loop that a press started and that waits for a release that never comes, so
// that a lost click fails the test instead of hanging it.
void endStrayLoop() {
    QTimer::singleShot(1000, [] {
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

// One quick click (or double click) in the middle of `w`, as the user's mouse gives it.
void quickClick(QWidget* w, bool twice) {
    const QPoint local = w->rect().center();
    if (onX()) {
        ASSERT_TRUE(xdotool(xClick(w->mapToGlobal(local), twice)));
        return;
    }
    // The press and release go to the window, as the platform delivers them.
    QWindow* window = w->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = w->mapTo(w->window(), local);
    endStrayLoop();
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

enum class Target { TimeOfDay, Counter, CounterLabel, DelayBox };
enum class Effect { AlarmSilenced, CountUpRestarted, ClockDialog, DelayFinder };

struct Row {
    const char* name;
    Target target;
    bool twice;
    Effect effect;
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
};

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

    std::unique_ptr<TZORMAT> w_;
    TRTA* rta_ = nullptr;
    double now_ = 46368.5;
    int dialogs_ = 0;
    int finders_ = 0;
    QTimer finderCloser_;
    QPointer<QWidget> lastFinder_;
    ShiftSeen shift_;
    int markedClick_ = 0;
    std::unique_ptr<QProcess> marker_;
    AlarmSoundPlayer previous_;
};

TEST_F(ToolbarLabelClicksTest, OneQuickClickOnALabelInAToolbarWorksEveryTime) {
    openWindow();
    constexpr int kClicksInARow = 4;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        QWidget* t = target(row.target);
        for (int n = 0; n < kClicksInARow; ++n) {
            SCOPED_TRACE("click " + std::to_string(n + 1));
            const std::function<bool()> done = arm(row);
            ASSERT_TRUE(test::waitFor([&] { return t->isVisible(); }));
            quickClick(t, row.twice);
            expectDone(row, done);
        }
    }
    closeWindow();
}

} // namespace label_clicks
} // namespace quorvel
