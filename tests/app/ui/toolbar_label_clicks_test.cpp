// Labels and panels that sit on a toolbar and answer a click of their own: one quick click
// (press and release at once) works every time, many times in a row. On a real X server (the test
// app_toolbar_label_clicks_under_a_window_manager) the clicks are the X server's own, through the
// window manager.
#include "app/clock.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "main_window_fixture.h"
#include "toolbars/ui/tb_ui_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <string>

namespace quorvel {
namespace label_clicks {

bool onX() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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

// One quick click (or double click) in the middle of `w`, as the user's mouse gives it.
void quickClick(QWidget* w, bool twice) {
    const QPoint local = w->rect().center();
    if (onX()) {
        const QPoint g = w->mapToGlobal(local);
        QStringList args{"mousemove", QString::number(g.x()), QString::number(g.y()), "click"};
        if (twice)
            args << "--repeat"
                 << "2"
                 << "--delay"
                 << "60";
        args << "1";
        ASSERT_TRUE(xdotool(args));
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

enum class Panel { TimeOfDay, Counter, CounterLabel };
enum class Effect { AlarmSilenced, CountUpRestarted, ClockDialog };

struct Row {
    const char* name;
    Panel panel;
    bool twice;
    Effect effect;
};

constexpr Row kRows[] = {
    {"time of day, click", Panel::TimeOfDay, false, Effect::AlarmSilenced},
    {"time of day, double click", Panel::TimeOfDay, true, Effect::ClockDialog},
    {"counter, click", Panel::Counter, false, Effect::CountUpRestarted},
    {"counter, double click", Panel::Counter, true, Effect::CountUpRestarted},
    {"counter's label, click", Panel::CounterLabel, false, Effect::CountUpRestarted},
    {"counter's label, double click", Panel::CounterLabel, true, Effect::CountUpRestarted},
};

constexpr int kClicksInARow = 4;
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
    AlarmSoundPlayer previous_;
};

TEST_F(ToolbarLabelClicksTest, OneQuickClickOnALabelInAToolbarWorksEveryTime) {
    auto w = open();
    settle(*w);
    ASSERT_TRUE(test::waitFor([&] { return w->isVisible() && w->isActiveWindow(); }));
    TClockBar& clock = w->Clock();
    TClockSettings& record = GlobalSettings().Reg.Timinginfo;
    double now = 46368.5;
    clock.SetNow([&] { return now; });
    int dialogs = 0;
    clock.runDialog = [&] { ++dialogs; };
    for (const Row& row : kRows) {
        {
            SCOPED_TRACE(row.name);
            // A countdown shows the counter and its label.
            record.Mode = kClockCountdown;
            record.Time = now + 3600 * kSecond;
            clock.Restart();
            QWidget* target = row.panel == Panel::TimeOfDay ? static_cast<QWidget*>(clock.pUhr)
                              : row.panel == Panel::Counter ? static_cast<QWidget*>(clock.pCount)
                                                            : static_cast<QWidget*>(clock.lClock);
            ASSERT_TRUE(test::waitFor([&] { return target->isVisible(); }));
            for (int n = 0; n < kClicksInARow; ++n) {
                SCOPED_TRACE("click " + std::to_string(n + 1));
                now += 7 * kSecond;
                clock.Engine().AlarmActive = 1;
                const int dialogsBefore = dialogs;
                quickClick(target, row.twice);
                switch (row.effect) {
                case Effect::AlarmSilenced:
                    EXPECT_TRUE(
                        test::waitFor([&] { return clock.Engine().AlarmActive == 0; }, 5000));
                    break;
                case Effect::CountUpRestarted:
                    EXPECT_TRUE(test::waitFor(
                        [&] { return record.Mode == kClockCountUp && record.Time == now; }, 5000));
                    break;
                case Effect::ClockDialog:
                    EXPECT_TRUE(test::waitFor([&] { return dialogs == dialogsBefore + 1; }, 5000));
                    break;
                }
                // Nothing holds the mouse afterwards.
                EXPECT_TRUE(test::waitFor([] { return test::loopGone(); }, 5000));
                QTest::qWait(onX() ? 400 : 20); // the next click is no double click
            }
        }
    }
    w->CloseCurrentMode();
}

} // namespace label_clicks
} // namespace quorvel
