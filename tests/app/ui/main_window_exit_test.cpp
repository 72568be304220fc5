// Exits that complete: the audio page open with audio unusable closes without a box and without
// the start mode coming back, and a help window left open closes with the main window, so that
// the program's event loop ends and the settings are written.

#include "core/ui/help_window.h"
#include "main_window_fixture.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowExit : public test::MainWindowFixture {};

// Notes whether a timer is running whenever an event is served while it is watched.
class RunningTimerWatch : public QObject {
public:
    explicit RunningTimerWatch(QTimer* timer) : timer_(timer) { qApp->installEventFilter(this); }
    ~RunningTimerWatch() override { qApp->removeEventFilter(this); }
    bool sawRunning = false;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        if (timer_ && timer_->isActive()) sawRunning = true;
        return false;
    }

private:
    QPointer<QTimer> timer_;
};

TEST_F(MainWindowExit, TheAudioPageWithAudioUnusableClosesWithoutABoxOrANewStart) {
    SafeAudioStart = true; // no driver: the start mode's window gives way to the audio page
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kAudioSettingsPage; }));
    QPointer<QTimer> startTimer = w->findChild<QTimer*>(QStringLiteral("startTimer"));
    ASSERT_NE(startTimer, nullptr);
    ASSERT_FALSE(startTimer->isActive());
    int started = 0;
    QObject::connect(startTimer, &QTimer::timeout, [&] { ++started; });
    boxes.boxes.clear();

    fs::remove(mainFile());
    w->close();
    ASSERT_EQ(boxes.boxes.size(), 1u) << "the question whether to quit";
    RunningTimerWatch watch(startTimer);
    w.reset();
    EXPECT_EQ(boxes.boxes.size(), 1u) << boxes.boxes.back().text;
    EXPECT_FALSE(watch.sawRunning) << "the start timer was armed during the shut-down";
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(fs::exists(mainFile())) << "the settings were written";
}

TEST_F(MainWindowExit, AHelpWindowClosesWithTheMainWindowAndTheProgramEnds) {
    fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
             fs::copy_options::recursive);
    auto w = open();
    settle(*w);
    ASSERT_NE(w->Help(), nullptr);
    w->HelpAction()->trigger();
    QPointer<THelpWindow> help = w->Help()->Window();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());

    fs::remove(mainFile());
    // The program's event loop: it ends when the user's exit leaves no window open.
    bool timedOut = false;
    QTimer::singleShot(0, w.get(), [&] { w->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        if (help) help->close();
        QApplication::quit();
    });
    guard.start(10000);
    QApplication::exec();
    guard.stop();
    EXPECT_FALSE(timedOut) << "the program kept running with the help window open";
    EXPECT_TRUE(!help || !help->isVisible());
    w.reset();
    EXPECT_TRUE(fs::exists(mainFile())) << "the settings were written";
}

} // namespace
} // namespace quorvel
