#pragma once

// Date-times as the program stores them in its files and records: a double counting days since
// 1899-12-30 00:00, the fraction being the time of day. Before that day the integer part is
// negative and the fraction's magnitude is still the time of day (-1.25 is 1899-12-29 06:00).
// Valid dates run from 0001-01-01 to 9999-12-31. Calendar values are the proleptic Gregorian
// calendar; the clock is the local time of the machine.
//
// Texts use fixed settings whatever the process locale: short date "yyyy-mm-dd", long time
// "hh:nn:ss", short time "hh:nn", English day and month names. All routines are re-entrant.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

using TDateTime = double;

inline constexpr double kHoursPerDay = 24.0;
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMSecsPerDay = 86400000.0;
// Day numbers of the first and last valid dates (0001-01-01, 9999-12-31) and of 1970-01-01.
inline constexpr int kFirstValidDay = -693593;
inline constexpr int kLastValidDay = 2958465;
inline constexpr double kUnixEpochDateTime = 25569.0;

inline constexpr const char* kShortDateFormat = "yyyy-mm-dd";
inline constexpr const char* kLongDateFormat = "dddd, mmmm d, yyyy";
inline constexpr const char* kShortTimeFormat = "hh:nn";
inline constexpr const char* kLongTimeFormat = "hh:nn:ss";
inline constexpr char kDateSeparator = '-';
inline constexpr char kTimeSeparator = ':';

struct DateTimeParts {
    int year = 1899;
    int month = 12; // 1..12
    int day = 30;   // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// Empty for a field out of its range (a date before 0001-01-01 or after 9999-12-31, a day the
// month does not have, a time of 24:00 or later).
std::optional<TDateTime> EncodeDate(int year, int month, int day);
std::optional<TDateTime> EncodeTime(int hour, int minute, int second, int millisecond);
std::optional<TDateTime> EncodeDateTime(const DateTimeParts& parts);

// Splits a date-time rounded to the nearest millisecond (so 23:59:59.9996 is the next day).
// Empty for not-a-number and for values outside the valid dates.
std::optional<DateTimeParts> DecodeDateTime(TDateTime value);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month outside 1..12

// 1 for Sunday to 7 for Saturday; 0 for an invalid date-time.
int DayOfWeek(TDateTime value);

// The local date-time of a point of the system clock, to the millisecond; 0 when the point lies
// outside the valid dates or the local time cannot be had.
TDateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point point);
// The present local date-time, and its date alone (midnight).
TDateTime Now();
TDateTime Today();

// Writes `value` by a format of letters, case-insensitive:
//   c       short date, then a blank and the long time unless the time is exactly midnight
//   d dd    day without / with leading zero;  ddd dddd  day name "Sun" / "Sunday"
//   ddddd   short date;  dddddd  long date
//   m mm    month (minute when it follows an hour);  mmm mmmm  month name "Jan" / "January"
//   yy yyyy two- and four-digit year
//   h hh    hour (12-hour when the format holds am/pm, a/p or ampm);  n nn  minute
//   s ss    second;  z zzz  millisecond;  t tt  short / long time
//   am/pm a/p ampm  the half of the day;  / and :  date and time separators
//   "..." '...'  text as it stands; any other character is copied.
// Empty for an invalid date-time.
std::string FormatDateTime(std::string_view format, TDateTime value);

// The program's default date-time text (format "c"), the short date and the long time.
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);

} // namespace quorvel::platform
