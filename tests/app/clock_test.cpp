// The clock's engine on an injected "now": countdown targets (against Python's datetime), the
// dialog's rounding and minute wrap, the blink rates of the last minute, the end of a countdown
// by a late tick, the alarm and the counter click.
#include "app/clock.h"
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel {
namespace {

using platform::TDateTime;

constexpr double kSecond = 1.0 / 86400.0;

std::filesystem::path dataFile() {
    return std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "clock_targets.txt";
}

TEST(ClockDialog, TargetsAndShownTimesMatchTheCalendar) {
    int targets = 0;
    int dialogs = 0;
    for (const std::string& line : test::readLines(dataFile())) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "target") {
            double now = 0, expected = 0;
            int hour = 0, minute = 0;
            in >> now >> hour >> minute >> expected;
            SCOPED_TRACE(line);
            const std::optional<TDateTime> t = NextClockTarget(now, hour, minute);
            ASSERT_TRUE(t.has_value());
            EXPECT_NEAR(*t, expected, 1e-6);
            ++targets;
        } else if (kind == "dialog") {
            double moment = 0;
            int hour = 0, minute = 0;
            in >> moment >> hour >> minute;
            SCOPED_TRACE(line);
            EXPECT_EQ(ClockDialogTime(moment), std::make_pair(hour, minute));
            ++dialogs;
        }
    }
    EXPECT_EQ(targets, 5);
    EXPECT_EQ(dialogs, 4);
    EXPECT_FALSE(NextClockTarget(46368.0, 24, 0).has_value());
}

TEST(ClockDialog, TheMinuteEditWrapsIntoTheNeighbouringHours) {
    struct Case {
        int hour, minute, wantHour, wantMinute;
    };
    for (const Case& c : {Case{0, -1, 23, 59}, Case{1, -1, 0, 59}, Case{23, 60, 0, 0},
                          Case{10, 60, 11, 0}, Case{10, 30, 10, 30}}) {
        SCOPED_TRACE(::testing::Message() << c.hour << ":" << c.minute);
        EXPECT_EQ(WrapClockMinute(c.hour, c.minute), std::make_pair(c.wantHour, c.wantMinute));
    }
}

// The colours a countdown shows from `secondsLeft` on, one tick per 250 ms.
std::vector<ClockColour> countdownColours(double secondsLeft, int ticks) {
    TClockSettings record;
    const TDateTime start = 46368.5;
    record.Time = start + secondsLeft * kSecond;
    record.Mode = kClockCountdown;
    TClockEngine clock(record);
    clock.Rearm();
    std::vector<ClockColour> colours;
    // The first tick only enters the last minute.
    clock.Tick(start);
    for (int k = 1; k <= ticks; ++k)
        colours.push_back(clock.Tick(start + k * 0.25 * kSecond).colour);
    return colours;
}

// The number of ticks between colour changes.
std::vector<int> blinkPeriods(const std::vector<ClockColour>& colours) {
    std::vector<int> periods;
    int since = 0;
    for (std::size_t k = 1; k < colours.size(); ++k) {
        ++since;
        if (colours[k] != colours[k - 1]) {
            periods.push_back(since);
            since = 0;
        }
    }
    return periods;
}

TEST(ClockEngine, TheCounterBlinksFasterAsTheTargetComes) {
    struct Case {
        double secondsLeft;
        int period; // ticks per colour
    };
    for (const Case& c : {Case{45, 4}, Case{20, 2}, Case{3, 1}}) {
        SCOPED_TRACE(c.secondsLeft);
        // A few seconds of ticks inside the band (3 s: less than 3 s, so the end is not reached).
        const std::vector<ClockColour> colours = countdownColours(c.secondsLeft, 10);
        const std::vector<int> periods = blinkPeriods(colours);
        ASSERT_GE(periods.size(), 2u);
        for (std::size_t k = 1; k < periods.size(); ++k)
            EXPECT_EQ(periods[k], c.period);
        for (ClockColour col : colours)
            EXPECT_NE(col, ClockColour::Scheme);
    }
    // Outside the last minute a countdown is green and steady.
    const std::vector<ClockColour> far = countdownColours(120, 12);
    EXPECT_EQ(far, std::vector<ClockColour>(12, ClockColour::Green));
}

TEST(ClockEngine, ALateTickEndsTheCountdownAndStartsTheAlarm) {
    for (const std::uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        TClockSettings record;
        record.Time = 46368.5;
        record.Mode = kClockCountdown;
        record.Flags = flags;
        TClockEngine clock(record);
        ClockView v = clock.Tick(record.Time - 10 * kSecond);
        EXPECT_EQ(v.mode, kClockCountdown);
        EXPECT_EQ(v.counterText, "00:00:10");
        EXPECT_FALSE(v.playAlarm);
        // The timer was held up: the next tick comes 3 s after the target.
        v = clock.Tick(record.Time + 3 * kSecond);
        EXPECT_EQ(record.Mode, kClockCountUp);
        EXPECT_EQ(v.mode, kClockCountUp);
        EXPECT_EQ(v.colour, ClockColour::Yellow);
        EXPECT_EQ(v.counterText, "00:00:03");
        EXPECT_EQ(v.playAlarm, flags == 1u);
        // The alarm repeats every tick until the time of day is clicked.
        EXPECT_EQ(clock.Tick(record.Time + 3.25 * kSecond).playAlarm, flags == 1u);
        clock.Silence();
        EXPECT_FALSE(clock.Tick(record.Time + 3.5 * kSecond).playAlarm);
    }
}

TEST(ClockEngine, TheCounterClickRestartsACountUpAndModesZeroAndThreeIgnoreIt) {
    TClockSettings record;
    record.Time = 46368.5;
    record.Mode = kClockCountdown;
    TClockEngine clock(record);
    const TDateTime now = 46368.25;
    const std::optional<ClockView> v = clock.CountClick(now);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(record.Mode, kClockCountUp);
    EXPECT_DOUBLE_EQ(record.Time, now);
    EXPECT_EQ(clock.Tick(now + 75 * kSecond).counterText, "00:01:15");
    for (const std::uint16_t mode : {kClockOnly, kClockHidden}) {
        record.Mode = mode;
        record.Time = 1.0;
        EXPECT_FALSE(clock.CountClick(now).has_value());
        EXPECT_DOUBLE_EQ(record.Time, 1.0);
    }
    // Mode 3 hides the toolbar; mode 0 shows only the time of day.
    record.Mode = kClockHidden;
    EXPECT_FALSE(clock.Tick(now).toolbarVisible);
    record.Mode = kClockOnly;
    const ClockView plain = clock.Tick(now);
    EXPECT_TRUE(plain.toolbarVisible);
    EXPECT_FALSE(plain.counterVisible);
    EXPECT_EQ(plain.clockText, "06:00");
    EXPECT_EQ(plain.colour, ClockColour::Scheme);
}

TEST(ClockEngine, TheTimeOfDayAloneTicksJustAfterEachMinuteAndCountersEveryQuarterSecond) {
    // 46368.5 is 12:00:00.000.
    const struct {
        std::uint16_t mode;
        double offsetMs; // from 12:00:00.000
        std::int32_t expected;
    } cases[] = {
        {kClockOnly, 0.0, 60000 + kClockMinuteLagMs},
        {kClockOnly, 30000.0, 30000 + kClockMinuteLagMs},
        {kClockOnly, 59990.0, 10 + kClockMinuteLagMs},
        {kClockOnly, -250.0, 250 + kClockMinuteLagMs}, // 11:59:59.750
        {kClockCountdown, 30000.0, 250},
        {kClockCountUp, 30000.0, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.offsetMs << " ms");
        TClockSettings settings;
        settings.Mode = c.mode;
        const TDateTime now = 46368.5 + c.offsetMs / 1000.0 * kSecond;
        settings.Time = now + 3600 * kSecond;
        TClockEngine engine(settings);
        const ClockView v = engine.Tick(now);
        EXPECT_NEAR(NextClockTickMs(v, now), c.expected, 1);
    }
    // A repeating alarm keeps the quarter-second tick whatever the mode.
    ClockView alarm;
    alarm.playAlarm = true;
    EXPECT_EQ(NextClockTickMs(alarm, 46368.5), 250);
}

} // namespace
} // namespace quorvel
