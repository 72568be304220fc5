// Exits that complete: the audio page open with audio unusable closes without a box and without
// the start mode coming back, a help window left open closes with the main window, and the
// system's end of the session closes an open dialog, an edited settings page and the window
// without a question, so that the program's event loop ends and the settings are written.

#include "app/session_end.h"
#include "app/settings_pages.h"
#include "app/ui/program_runner.h"
#include "audio/ui/set_io_page.h"
#include "core/hot_keys.h"
#include "core/ui/help_window.h"
#include "graphics/ui/set_colors_page.h"
#include "main_window_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowExit : public test::MainWindowFixture {
protected:
    // Runs the program's event loop until the session's end has ended it; false when the program
    // kept running.
    static bool runUntilTheSessionEnds() {
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QApplication::quit();
        });
        guard.start(20000);
        QApplication::exec();
        guard.stop();
        return !timedOut;
    }
};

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
    // The start timer runs once the start-up is through; over the audio page it opens nothing.
    ASSERT_TRUE(waitFor([&] { return !startTimer->isActive(); }));
    ASSERT_EQ(w->CurrentWindow(), kAudioSettingsPage);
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

TEST_F(MainWindowExit, TheSystemsEndOfTheSessionClosesADialogAndTheWindowWithoutTheQuestion) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<QSocketNotifier> watch = WatchSessionEnd();
        ASSERT_NE(watch, nullptr);
        auto w = open();
        settle(*w);
        fs::remove(mainFile());
        boxes.boxes.clear();
        // A dialog of the program is open when the signal comes.
        bool dialogEnded = false;
        QTimer::singleShot(0, w.get(), [&, signal] {
            QDialog dialog(w.get());
            QTimer::singleShot(0, &dialog, [signal] { std::raise(signal); });
            dialog.exec();
            dialogEnded = true;
        });
        EXPECT_TRUE(runUntilTheSessionEnds()) << "the program kept running";
        EXPECT_TRUE(dialogEnded);
        EXPECT_EQ(SessionEndSignal(), signal);
        EXPECT_TRUE(boxes.boxes.empty()) << "asked: " << boxes.boxes.front().text;
        w.reset();
        EXPECT_TRUE(fs::exists(mainFile())) << "the settings were written";
        watch.reset();
        RemoveSessionEndReceiver();
        ResetSessionEndRequest();
    }
}

// At the end of the session nobody answers the page's question: a page with edits not taken over
// is taken over as the question's default answer does, and saved with the rest.
TEST_F(MainWindowExit, TheSystemsEndOfTheSessionTakesOverAnEditedPageWithoutAsking) {
    std::unique_ptr<QSocketNotifier> watch = WatchSessionEnd();
    ASSERT_NE(watch, nullptr);
    auto w = open();
    settle(*w);
    QAction* display = w->PageAction(kColourSettingsPage);
    ASSERT_NE(display, nullptr);
    display->trigger();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kColourSettingsPage; }));
    auto* page = w->findChild<TSetColors*>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->seLabel, nullptr);
    const int label = page->seLabel->value() + 1;
    const int preset = page->EditedPreset();
    // The user's edit: the label size up by one, as the spin box's up arrow key does.
    page->seLabel->setFocus();
    QTest::keyClick(page->seLabel, Qt::Key_Up);
    ASSERT_EQ(page->seLabel->value(), label);
    ASSERT_FALSE(SetupSaved) << "the edit is not taken over yet";
    fs::remove(mainFile());
    boxes.boxes.clear();

    QTimer::singleShot(0, w.get(), [] { std::raise(SIGTERM); });
    EXPECT_TRUE(runUntilTheSessionEnds()) << "the program kept running";
    w.reset();
    EXPECT_TRUE(boxes.boxes.empty()) << "asked: " << boxes.boxes.front().text;
    ASSERT_TRUE(fs::exists(mainFile())) << "the settings were written";
    EXPECT_EQ(ini("GUI " + std::to_string(preset), "sgLabel"), std::to_string(label))
        << "the edit was lost";
    watch.reset();
    RemoveSessionEndReceiver();
    ResetSessionEndRequest();
}

// The audio page's driver choice counts only when the user confirmed it: a session that ends
// while another driver is picked on the page keeps the configured one for the next start.
TEST_F(MainWindowExit, TheSystemsEndOfTheSessionKeepsTheConfiguredAudioDriver) {
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n");
    std::unique_ptr<QSocketNotifier> watch = WatchSessionEnd();
    ASSERT_NE(watch, nullptr);
    auto w = open();
    settle(*w);
    w->PageAction(kAudioSettingsPage)->trigger();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kAudioSettingsPage; }));
    auto* page = w->LeftArea()->findChild<TSetIO*>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->cbModeOut->currentData().toInt(), kAudioDriverWave);
    // The user picks DirectSound in the driver list's drop-down and leaves it unconfirmed.
    const int direct = page->cbModeOut->findData(kAudioDriverDirect);
    ASSERT_GE(direct, 0);
    page->cbModeOut->showPopup();
    QAbstractItemView* list = page->cbModeOut->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(direct, 0)).center());
    ASSERT_EQ(page->PageMode(), kAudioDriverDirect);
    ASSERT_FALSE(SetupSaved) << "the choice is not taken over yet";
    boxes.boxes.clear();

    QTimer::singleShot(0, w.get(), [] { std::raise(SIGTERM); });
    EXPECT_TRUE(runUntilTheSessionEnds()) << "the program kept running";
    w.reset();
    EXPECT_TRUE(boxes.boxes.empty()) << "asked: " << boxes.boxes.front().text;
    EXPECT_EQ(platform::IniFile(audioFile().string()).ReadString("Common", "Audio Mode", ""), "0")
        << "the unconfirmed driver choice was stored";
    watch.reset();
    RemoveSessionEndReceiver();
    ResetSessionEndRequest();
}

} // namespace
} // namespace quorvel
