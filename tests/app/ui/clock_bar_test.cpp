// The clock toolbar in the main window: a countdown shown and ended with the alarm played through
// the player hook, the dialog's countdown target and its refusal of an over-long sound path.
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "core/global_settings.h"
#include "main_window_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTime>
#include <QTimer>

namespace quorvel {
namespace {

// Drives the clock toolbar and its settings dialog with a substituted time source, so that
// countdowns, ticks and dates can be checked against known values. Times are day numbers whose
// fraction is the time of day: 46368.5 is noon, and one second is 1/86400. The tests share the
// settings record in the global settings: they write a mode into it directly or through the
// dialog, call Restart where the bar must take up a direct change, and then read the labels and
// the timer interval. Each test leaves the record at its defaults, since it outlives the test's
// window.
constexpr double kSecond = 1.0 / 86400.0;

class ClockBarTest : public test::MainWindowFixture {
protected:
    ClockBarTest() {
        // The setter hands back the player it replaces, which is kept for the destructor; until
        // then alarms only add their path to the list.
        previous_ =
            SetAlarmSoundPlayer([this](const std::string& file) { played.push_back(file); });
    }
    // The installed player captures this fixture, so it has to be replaced before the list it
    // appends to is destroyed.
    ~ClockBarTest() override { SetAlarmSoundPlayer(previous_); }
    std::vector<std::string> played;

private:
    AlarmSoundPlayer previous_;
};

TEST_F(ClockBarTest, ACountdownRunsInTheMasterDockAndEndsWithTheAlarm) {
    auto w = open();
    settle(*w);
    TClockBar& clock = w->Clock();
    EXPECT_EQ(clock.Toolbar()->CurrentDock(), w->Bars().MasterDock());
    EXPECT_TRUE(clock.Clocktimer->isActive());

    const std::filesystem::path sound = dataDir() / "alarm.wav";
    test::writeFile(sound, "RIFF");
    TClockSettings& record = GlobalSettings().Reg.Timinginfo;
    double now = 46368.5;
    // The variable is captured by reference, so changing it later moves the bar's time without any
    // real waiting.
    clock.SetNow([&] { return now; });
    record.Mode = kClockCountdown;
    // The target is 12:01:30, so the counter starts at 00:01:30 while the label, which shows no
    // seconds, ends in 12:01.
    record.Time = now + 90 * kSecond;
    record.Flags = 1;
    record.SetSoundFileName(sound.string());
    clock.Restart();
    EXPECT_TRUE(clock.pCount->isVisibleTo(&clock));
    EXPECT_TRUE(clock.Toolbar()->isVisible());
    EXPECT_TRUE(clock.isVisible());
    EXPECT_EQ(clock.pCount->text(), "00:01:30");
    EXPECT_EQ(clock.pUhr->text(), "12:00");
    EXPECT_TRUE(clock.lClock->text().endsWith("12:01")) << clock.lClock->text().toStdString();
    EXPECT_EQ(clock.pCount->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(clock.Clocktimer->interval(), 250);

    // 91 seconds after the start is one second past the target: the tick sounds the alarm, turns
    // the record to counting up and shows 00:00:01.
    now += 91 * kSecond;
    clock.ClocktimerTimer();
    EXPECT_EQ(played, std::vector<std::string>{sound.string()});
    EXPECT_EQ(record.Mode, kClockCountUp);
    EXPECT_EQ(clock.pCount->text(), "00:00:01");
    EXPECT_EQ(clock.pCount->palette().color(QPalette::Window), QColor(255, 255, 0));
    clock.ClocktimerTimer();
    EXPECT_EQ(played.size(), 2u) << "the alarm restarts with every tick";
    QTest::mouseClick(clock.pUhr, Qt::LeftButton);
    clock.ClocktimerTimer();
    EXPECT_EQ(played.size(), 2u) << "a click on the time of day silences it";
    record = TClockSettings{};
}

TEST_F(ClockBarTest, TheTimeOfDayAloneShowsTheNewMinuteOnTimeWithOneTickAMinute) {
    auto w = open();
    settle(*w);
    TClockBar& clock = w->Clock();
    TClockSettings& record = GlobalSettings().Reg.Timinginfo;
    record = TClockSettings{};
    // The clock runs in real time from 11:59:59.700.
    const auto start = std::chrono::steady_clock::now();
    clock.SetNow([&] {
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        // At the start this gives 0.3 seconds before noon, so the minute changes after about 0.3
        // real seconds, well inside the ten-second limit below.
        return 46368.5 + (run.count() - 0.3) * kSecond;
    });
    clock.Restart();
    EXPECT_EQ(clock.pUhr->text(), "11:59");
    EXPECT_TRUE(clock.Clocktimer->isActive());
    // The timer's own tick shows the new minute.
    ASSERT_TRUE(
        test::PollUntil([&] { return clock.pUhr->text() == "12:00"; }, std::chrono::seconds(10),
                        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
    // A tick just after the full minute has nearly 60000 ms to the next one; the lower bound
    // leaves five seconds for a late tick.
    EXPECT_GT(clock.Clocktimer->interval(), 55000);

    // A countdown goes back to the quarter-second tick.
    record.Mode = kClockCountdown;
    record.Time = 46368.5 + 90 * kSecond;
    clock.Restart();
    EXPECT_EQ(clock.Clocktimer->interval(), 250);
    // The width is only worth comparing once the layout has settled at its size hint with the
    // counter showing.
    ASSERT_TRUE(
        test::PollUntil([&] { return clock.size() == clock.sizeHint(); }, std::chrono::seconds(10),
                        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
    const int withCounter = clock.width();

    // Back to the time of day alone: the toolbar narrows at once, not with the next minute.
    record = TClockSettings{};
    clock.Restart();
    // An interval this long rules out the quarter-second tick as the cause of the narrowing
    // checked next.
    ASSERT_GT(clock.Clocktimer->interval(), 1000);
    EXPECT_TRUE(test::PollUntil(
        [&] { return clock.size() == clock.sizeHint() && clock.width() < withCounter; },
        std::chrono::seconds(10),
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
}

// Each mode of the clock dialog, chosen as a user does (a double click on the time of day, the
// item, OK), does what its caption in the English language file says.
TEST_F(ClockBarTest, EachModeDoesWhatItsCaptionSays) {
    // Copied before the window opens, because the captions are compared with the English texts;
    // without the overwrite option an existing file would make the copy throw.
    std::filesystem::copy_file(std::filesystem::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                               user.programFolder() / "lang" / "English.qllf",
                               std::filesystem::copy_options::overwrite_existing);
    auto w = open();
    settle(*w);
    TClockBar& clock = w->Clock();
    TClockSettings& record = GlobalSettings().Reg.Timinginfo;
    double now = 46368.4375; // 10:30
    clock.SetNow([&] { return now; });

    // The item is the index of the radio button, and the label is compared only for modes that
    // show the counter.
    struct Case {
        int item;
        const char* caption;
        bool toolbar;
        bool counter;
        int step; // the counter's change over one second: -1 down, +1 up
        const char* label;
    };
    const Case cases[] = {
        {0, "Clock", true, false, 0, ""},
        {1, "Countdown", true, true, -1, "Countdown to 11:00"},
        {2, "Stopwatch", true, true, +1, "Started at 10:30"},
        {3, "Hide clock", false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Starting from the defaults keeps the previous mode from carrying over into this case.
        record = TClockSettings{};
        clock.Restart();
        QString caption;
        // Queued before the double click, because the modal dialog holds up that call until it
        // closes; the zero timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TSettime*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            caption = dialog->RadioGroup1[c.item]->text();
            dialog->RadioGroup1[c.item]->click();
            // The time is entered in every mode, but only the countdown's label shows 11:00; the
            // stopwatch shows the current 10:30.
            dialog->seStunden->setValue(11);
            dialog->Edit1->setValue(0);
            dialog->bbOK->click();
        });
        QTest::mouseDClick(clock.pUhr, Qt::LeftButton);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(clock.Toolbar()->isVisible(), c.toolbar);
        EXPECT_EQ(clock.pCount->isVisibleTo(&clock), c.counter);
        if (!c.counter) continue;
        EXPECT_EQ(clock.lClock->text(), c.label);
        // Comparing two readings one second apart gives the direction: secsTo is negative when the
        // counter has gone down, as for the countdown, and positive for the stopwatch.
        const QTime before = QTime::fromString(clock.pCount->text(), "hh:mm:ss");
        now += 1.0 / 86400.0;
        clock.ClocktimerTimer();
        const QTime after = QTime::fromString(clock.pCount->text(), "hh:mm:ss");
        EXPECT_EQ(before.secsTo(after), c.step) << clock.pCount->text().toStdString();
        // Back to 10:30, which the next case's label relies on.
        now -= 1.0 / 86400.0;
    }
    record = TClockSettings{};
    clock.Restart();
}

TEST_F(ClockBarTest, TheDialogSetsTheNextOccurrenceAndRefusesAnOverLongSoundPath) {
    auto w = open();
    settle(*w);
    TClockSettings& record = GlobalSettings().Reg.Timinginfo;
    record = TClockSettings{};
    const double now = 46368.4375; // 10:30
    TSettime dialog(record);
    dialog.now = [now] { return now; };
    dialog.FormActivate();
    dialog.RadioGroup1[kClockCountdown]->setChecked(true);
    // 10:00 has already passed at 10:30, so the target must fall on the next day: 46369 plus
    // 10/24.
    dialog.seStunden->setValue(10);
    dialog.Edit1->setValue(0);

    // 305 characters in all, with the slash and the extension.
    const std::string tooLong = "/" + std::string(300, 'a') + ".wav";
    // Emptied so that the count of one below covers the refusal's message alone.
    boxes.boxes.clear();
    dialog.TakeSoundFile(tooLong);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(tooLong), std::string::npos);
    dialog.CheckBox1->setChecked(true);
    dialog.bbOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(record.Mode, kClockCountdown);
    // The tolerance of 1e-9 days is under a tenth of a millisecond, enough for rounding only.
    EXPECT_NEAR(record.Time, 46369.0 + 10.0 / 24.0, 1e-9) << "10:00 tomorrow";
    EXPECT_EQ(record.SoundFileName(), "") << "the refused path is not kept, not even cut";
    EXPECT_EQ(record.Flags, 1u);
    record = TClockSettings{};
}

} // namespace
} // namespace quorvel
