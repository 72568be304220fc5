/*
 * Checks that date-times held as a double, whole days counted from 1899-12-30 plus a fraction of a
 * day, are decoded, encoded and formatted as expected. Decoding is compared with lines made by a
 * Python script, encoding with known day numbers, and the two with each other through round trips.
 * The formatting tables build their inputs with the encoder, so a fault there shows up in them as
 * well. The clock test takes its expected fields from the C library, so it holds in whatever time
 * zone the machine uses.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace quorvel::platform {
namespace {

// Writes the parts in the layout of the oracle's second column, so decoded values can be compared
// as text. The round-trip test reuses it to label failures.
std::string calendarText(const DateTimeParts& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
    return text;
}

// Decoding against tests/oracles/date_time_cases.py (calendar from Python's datetime).
TEST(DateTimeTest, DecodesLikeTheOracle) {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/date_time_cases.txt");
    ASSERT_TRUE(in) << "missing oracle output";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string bits, expected, dayOfWeek;
        // A line holds three fields divided by tabs: the bits of the double in hexadecimal, the
        // calendar text or "invalid", and the day of the week.
        std::getline(fields, bits, '\t');
        std::getline(fields, expected, '\t');
        std::getline(fields, dayOfWeek);
        // Passing the value as its 64 bits avoids rounding through decimal text: 3ff4000000000000
        // is exactly 1.25. stoull throws on text without digits, so a blank line in the data fails
        // the test.
        const double value = std::bit_cast<double>(std::stoull(bits, nullptr, 16));
        const auto parts = DecodeDateTime(value);
        // An undecodable value has one answer per function: no parts, day 0 and an empty text. The
        // third field is not parsed here, so it may be empty.
        if (expected == "invalid") {
            EXPECT_FALSE(parts.has_value()) << value;
            EXPECT_EQ(DayOfWeek(value), 0) << value;
            EXPECT_EQ(FormatDateTime("c", value), "") << value;
        } else {
            ASSERT_TRUE(parts.has_value()) << value;
            EXPECT_EQ(calendarText(*parts), expected) << value;
            EXPECT_EQ(DayOfWeek(value), std::stoi(dayOfWeek)) << value;
        }
        ++cases;
    }
    // Without this check an empty or cut-off data file would pass, since the loop would simply
    // compare too little.
    EXPECT_GT(cases, 20);
}

// Pins the day count at both ends of the year range and around day 0. 1900-03-01 is 61: 1900-01-01
// is day 2, then 31 days of January and 28 of February follow.
TEST(DateTimeTest, EncodesKnownDays) {
    const struct {
        int year, month, day;
        double expected;
    } cases[] = {
        {1899, 12, 30, 0.0},   {1899, 12, 31, 1.0},       {1900, 3, 1, 61.0},
        {1970, 1, 1, 25569.0}, {2000, 1, 1, 36526.0},     {2020, 2, 29, 43890.0},
        {1, 1, 1, -693593.0},  {9999, 12, 31, 2958465.0}, {1800, 1, 1, -36522.0},
    };
    for (const auto& c : cases) {
        const auto value = EncodeDate(c.year, c.month, c.day);
        ASSERT_TRUE(value.has_value()) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(*value, c.expected);
    }
    // Impossible dates give an empty result instead of rolling over into the next month, and years
    // outside 1 to 9999 are refused.
    EXPECT_FALSE(EncodeDate(2021, 2, 29));
    EXPECT_FALSE(EncodeDate(1900, 2, 29)); // not a leap year
    EXPECT_TRUE(EncodeDate(2000, 2, 29));
    EXPECT_FALSE(EncodeDate(0, 12, 31));
    EXPECT_FALSE(EncodeDate(10000, 1, 1));
    EXPECT_FALSE(EncodeDate(2021, 13, 1));
    EXPECT_FALSE(EncodeDate(2021, 4, 31));
    EXPECT_FALSE(EncodeDate(2021, 4, 0));
}

TEST(DateTimeTest, EncodesTimesAndCombines) {
    // A time is its share of 24 hours: 6 / 24 = 0.25. Quarters and halves are exact in binary, so
    // plain equality works here, while the last millisecond of the day needs the tolerant
    // comparison.
    EXPECT_EQ(*EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(*EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(*EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    // These are the first values past the upper limits; 24:00 is not accepted as the end of a day.
    EXPECT_FALSE(EncodeTime(24, 0, 0, 0));
    EXPECT_FALSE(EncodeTime(0, 60, 0, 0));
    EXPECT_FALSE(EncodeTime(0, 0, 60, 0));
    EXPECT_FALSE(EncodeTime(0, 0, 0, 1000));
    EXPECT_FALSE(EncodeTime(-1, 0, 0, 0));

    // Before day 0 the time of day counts away from zero.
    EXPECT_EQ(*EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
    // Day 36526 and half a day add up here, whereas 06:00 on day -1 gives -1 - 0.25 = -1.25.
    EXPECT_EQ(*EncodeDateTime({2000, 1, 1, 12, 0, 0, 0}), 36526.5);
    EXPECT_FALSE(EncodeDateTime({2000, 1, 1, 12, 61, 0, 0}));

    // Round trips through every millisecond field.
    const DateTimeParts samples[] = {
        {2024, 7, 14, 9, 5, 3, 7}, {1899, 12, 30, 23, 59, 59, 999}, {1776, 7, 4, 0, 0, 0, 1},
        {1, 1, 1, 12, 30, 0, 0},   {9999, 12, 31, 23, 59, 59, 999},
    };
    // Most millisecond fractions have no exact binary form, so a decoder that cut off instead of
    // rounding could land one millisecond low. The samples include the last millisecond of day 0
    // and of the year 9999, and dates before day 0.
    for (const DateTimeParts& p : samples) {
        const auto value = EncodeDateTime(p);
        ASSERT_TRUE(value.has_value());
        const auto back = DecodeDateTime(*value);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, p) << calendarText(p);
    }
}

TEST(DateTimeTest, FormatsTheProgramsTexts) {
    // The one-digit fields differ from one another, so a swapped specifier or a missing leading
    // zero shows. The evening lies 12 hours and 405 ms after the morning, which is why their
    // difference prints as 12:00:00 below.
    const double morning = *EncodeDateTime({2024, 3, 5, 8, 7, 6, 45});
    const double evening = *EncodeDateTime({2024, 3, 5, 20, 7, 6, 450});
    const double midnight = *EncodeDate(2024, 3, 5);
    // "mm" means minutes after an hour and the month otherwise, so "h:mm" gives 07 but "mm:ss"
    // starts with 03. A morning or evening marker switches to the 12-hour clock, turning 20 into 8
    // and midnight into 12, and its letter case is copied to the output.
    const struct {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"c", morning, "2024-03-05 08:07:06"},
        {"c", midnight, "2024-03-05"}, // exact midnight: no time
        {"hh:nn:ss", evening, "20:07:06"},
        {"hh:nn", morning, "08:07"},
        {"yyyy-mm-dd hh:nn:ss", evening, "2024-03-05 20:07:06"},
        {"yyyymmddhhnnss", evening, "20240305200706"},
        {"d.m.yy h:n:s", morning, "5.3.24 8:7:6"},
        {"dd/mm/yyyy", morning, "05-03-2024"}, // "/" is the date separator
        {"ddd, d mmm yyyy", morning, "Tue, 5 Mar 2024"},
        {"dddd mmmm", morning, "Tuesday March"},
        {"ddddd", morning, "2024-03-05"},
        {"dddddd", morning, "Tuesday, March 5, 2024"},
        {"t|tt", evening, "20:07|20:07:06"},
        {"h:mm am/pm", evening, "8:07 pm"},
        {"hh:mm AM/PM", morning, "08:07 AM"},
        {"h a/p", midnight, "12 a"},
        {"h AMPM", evening, "8 PM"},
        {"s.zzz z", morning, "6.045 45"},
        {"YYYY-MM-DD HH:NN", morning, "2024-03-05 08:07"},
        {"'hh' \"mm\" hh", morning, "hh mm 08"},
        {"mm:ss", morning, "03:06"},            // month: no hour before it
        {"Year: yyyy", morning, "24ear: 2024"}, // letters are specifiers unless quoted
        {"'Year:' yyyy", morning, "Year: 2024"},
        {"'open", morning, "open"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << c.format;
    }
    EXPECT_EQ(DateTimeToStr(evening), "2024-03-05 20:07:06");
    EXPECT_EQ(DateToStr(evening), "2024-03-05");
    EXPECT_EQ(TimeToStr(morning), "08:07:06");
    EXPECT_EQ(FormatDateTime("hh:nn:ss", std::numeric_limits<double>::quiet_NaN()), "");
    // An elapsed time (a difference of date-times) prints as a time of day.
    EXPECT_EQ(FormatDateTime("hh:nn:ss", evening - morning), "12:00:00");
}

TEST(DateTimeTest, ClockGivesLocalTime) {
    using namespace std::chrono;
    // This instant is 1700000000 whole seconds and 123 ms, so localtime_r can be given the same
    // seconds and supply the expected local fields.
    const auto point = system_clock::time_point(milliseconds(1700000000123LL));
    const std::time_t seconds = 1700000000;
    std::tm local{};
    ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
    const auto parts = DecodeDateTime(DateTimeFromTimePoint(point));
    ASSERT_TRUE(parts.has_value());
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    EXPECT_EQ(parts->year, local.tm_year + 1900);
    EXPECT_EQ(parts->month, local.tm_mon + 1);
    EXPECT_EQ(parts->day, local.tm_mday);
    EXPECT_EQ(parts->hour, local.tm_hour);
    EXPECT_EQ(parts->minute, local.tm_min);
    EXPECT_EQ(parts->second, local.tm_sec);
    EXPECT_EQ(parts->millisecond, 123);

    // Before 1970 too (milliseconds below a whole second).
    const auto early =
        DecodeDateTime(DateTimeFromTimePoint(system_clock::time_point(milliseconds(-1500))));
    ASSERT_TRUE(early.has_value());
    // -1500 ms is second -2 plus 500 ms. Dividing towards zero would give second -1 and a negative
    // remainder.
    EXPECT_EQ(early->millisecond, 500);

    // The order matters: the reference is read before Now(), so it can serve as the lower bound.
    const double before = DateTimeFromTimePoint(system_clock::now());
    const double now = Now();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60.0 / kSecondsPerDay); // generous: a loaded machine
    const double today = Today();
    EXPECT_TRUE(today == std::trunc(now) || today == std::trunc(now) + 1.0); // across midnight
    EXPECT_GT(now, *EncodeDate(2020, 1, 1));
}

} // namespace
} // namespace quorvel::platform
