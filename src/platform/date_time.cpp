/*
 * Turns calendar parts into TDateTime values and back, and writes such values as text by a format
 * string. A value counts days from 1899-12-30 with the time of day as its fraction, so encoding
 * goes through a day count since 1970 shifted by kDayOfUnixEpoch, and decoding runs the same steps
 * backwards. Decoding and the day of the week both rest on splitDateTime, which rounds to the
 * millisecond and checks the range, so they agree on the day. FormatDateTime decodes once and
 * hands the result to formatInto, which calls itself for the composite tokens. The string helpers
 * at the end are fixed formats given to FormatDateTime.
 */
#include "platform/date_time.h"

#include "platform/number_format.h"

#include <array>
#include <cmath>
#include <ctime>

namespace quorvel::platform {

namespace {

constexpr std::int64_t kMSecsPerDayInt = 86400000;

// Sunday comes first because the tables are indexed with Stamp::dayOfWeek - 1.
constexpr std::array<const char*, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Days since 1970-01-01 of a proleptic Gregorian date (the era arithmetic keeps every
// division on non-negative numbers).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, so the leap day falls at the end of a year and shifts no later
    // month; January and February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<std::int64_t>(year - era * 400);
    // From March on, month lengths repeat every five months with 153 days in total, which the
    // division reproduces: April is month 1 and (153 + 2) / 5 gives its offset, 31.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, 146097 days; 719468 is the count from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 the era is 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil, with the same eras and March-based years.
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing by 365. On the last day of an era,
    // 146096, they give 146096 - 100 + 4 - 1 = 145999, hence year 399; without the last term it
    // would be 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the 153-day pattern: day 306 gives 1532 / 153 = 10, which is January, and the next
    // line makes it day 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr auto kDayOfUnixEpoch = static_cast<std::int64_t>(kUnixEpochDateTime);

// The day number and the milliseconds of the day, after rounding to the millisecond.
bool splitDateTime(TDateTime value, std::int64_t& dayNumber, std::int64_t& msOfDay) {
    // Stops NaN, infinities and huge values before the conversion to an integer. The day of slack
    // on each side leaves the exact decision to the check after rounding.
    if (!std::isfinite(value) || value < kFirstValidDay - 1.0 || value > kLastValidDay + 1.0) {
        return false;
    }
    // Rounding comes before the split so that a value a hair below midnight moves to the next day
    // instead of showing 24:00.
    const std::int64_t ms = Round(value * kMSecsPerDay);
    dayNumber = ms / kMSecsPerDayInt; // toward zero: the fraction's magnitude is the time
    // For -1.25 the day is -1 and the time 06:00, because the fraction's magnitude is taken.
    msOfDay = (ms < 0 ? -ms : ms) % kMSecsPerDayInt;
    return dayNumber >= kFirstValidDay && dayNumber <= kLastValidDay;
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `at` must not exceed the size of the text, or the subtraction wraps. `prefix` must be in
// capitals, since only the text is converted.
bool startsWithIgnoreCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (upperAscii(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

// Pads with zeros up to `width` and never shortens: a longer number is written whole.
void appendNumber(std::string& out, int value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    }
    out += digits;
}

// An hour is written on the 12-hour clock when the next "a" of the format (outside quotes,
// before another hour) starts a half-of-day marker.
bool twelveHourClockFrom(std::string_view format, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at; i < format.size(); ++i) {
        const char c = format[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == 'a' || c == 'A') {
            // The first unquoted "a" decides, whatever follows: in "h aaa am/pm" it starts a day
            // name, so the hour stays on the 24-hour clock.
            return startsWithIgnoreCase(format, i, "AM/PM") ||
                   startsWithIgnoreCase(format, i, "A/P") ||
                   startsWithIgnoreCase(format, i, "AMPM");
        } else if (c == 'h' || c == 'H') {
            return false;
        }
    }
    return false;
}

// One decoded value shared by formatInto and its nested calls, so composite tokens describe the
// same rounded instant.
struct Stamp {
    DateTimeParts parts;
    int dayOfWeek = 1; // 1 Sunday .. 7 Saturday
};

// Appends to `out` while reading the format from left to right; each case must advance `i` itself.
// `depth` ends the nesting: at 2 a composite token writes nothing, so a default format that named
// itself could not recurse forever.
void formatInto(std::string& out, std::string_view format, const Stamp& stamp, int depth) {
    const DateTimeParts& p = stamp.parts;
    char lastToken = ' ';
    std::size_t i = 0;
    while (i < format.size()) {
        const char starter = format[i];
        char token = upperAscii(starter);
        const bool letter = token >= 'A' && token <= 'Z';
        if (letter) {
            // An M after an hour means minutes. Separators and quoted text leave lastToken alone,
            // so "hh:mm" works, while in "hh:mm mm" the second run is the month again.
            if (token == 'M' && lastToken == 'H') token = 'N';
            lastToken = token;
        }
        // Length of the run of the same letter, in either case.
        std::size_t count = 1;
        if (letter) {
            // Compares with the starter, not the token, which may already have been turned from M
            // into N.
            while (i + count < format.size() &&
                   upperAscii(format[i + count]) == upperAscii(starter)) {
                ++count;
            }
        }
        switch (token) {
        case 'Y':
            // One or two letters give two digits, 2005 becoming "05"; three or more give four.
            if (count <= 2) {
                appendNumber(out, p.year % 100, 2);
            } else {
                appendNumber(out, p.year, 4);
            }
            i += count;
            break;
        case 'M':
            if (count <= 2) {
                appendNumber(out, p.month, static_cast<int>(count));
            } else {
                out += (count == 3 ? kShortMonthNames : kLongMonthNames)[p.month - 1];
            }
            i += count;
            break;
        case 'N':
            appendNumber(out, p.minute, count >= 2 ? 2 : 1);
            i += count;
            break;
        case 'D':
            if (count <= 2) {
                appendNumber(out, p.day, static_cast<int>(count));
            } else if (count <= 4) {
                out += (count == 3 ? kShortDayNames : kLongDayNames)[stamp.dayOfWeek - 1];
            } else if (depth < 2) {
                // Five letters stand for the short date, six or more for the long one.
                formatInto(out, count == 5 ? kShortDateFormat : kLongDateFormat, stamp, depth + 1);
            }
            i += count;
            break;
        case 'H': {
            int hour = p.hour;
            // The search starts behind this run, as another "h" would end it. Hour 0 becomes 12,
            // 12 stays and 15 becomes 3.
            if (twelveHourClockFrom(format, i + count)) {
                hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
            }
            appendNumber(out, hour, count >= 2 ? 2 : 1);
            i += count;
            break;
        }
        case 'S':
            appendNumber(out, p.second, count >= 2 ? 2 : 1);
            i += count;
            break;
        case 'Z':
            appendNumber(out, p.millisecond, count >= 3 ? 3 : 1);
            i += count;
            break;
        case 'T':
            if (depth < 2) {
                formatInto(out, count == 1 ? kShortTimeFormat : kLongTimeFormat, stamp, depth + 1);
            }
            i += count;
            break;
        case 'C':
            if (depth < 2) {
                formatInto(out, kShortDateFormat, stamp, depth + 1);
                // At exactly midnight the time is left out and only the date is written.
                if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
                    out.push_back(' ');
                    formatInto(out, kLongTimeFormat, stamp, depth + 1);
                }
            }
            i += count;
            break;
        case 'A': {
            const bool afternoon = p.hour >= 12;
            if (startsWithIgnoreCase(format, i, "AM/PM")) {
                // The marker's second half starts three characters in, so "am/pm" yields "pm" from
                // noon on.
                out.append(format.substr(afternoon ? i + 3 : i, 2)); // keeps the format's case
                i += 5;
            } else if (startsWithIgnoreCase(format, i, "A/P")) {
                out.push_back(format[afternoon ? i + 2 : i]);
                i += 3;
            } else if (startsWithIgnoreCase(format, i, "AMPM")) {
                out += afternoon ? "PM" : "AM";
                i += 4;
            } else if (startsWithIgnoreCase(format, i, "AAAA")) {
                out += kLongDayNames[stamp.dayOfWeek - 1];
                i += 4;
            } else if (startsWithIgnoreCase(format, i, "AAA")) {
                out += kShortDayNames[stamp.dayOfWeek - 1];
                i += 3;
            } else {
                out.push_back(starter);
                ++i;
            }
            break;
        }
        case '/':
            out.push_back(kDateSeparator);
            ++i;
            break;
        case ':':
            out.push_back(kTimeSeparator);
            ++i;
            break;
        case '"':
        case '\'': {
            // Only the same kind of quote closes the text, so the other kind can stand inside it.
            // Without a closing quote the rest of the format is literal.
            const std::size_t close = format.find(starter, i + 1);
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? format.size() : close + 1;
            break;
        }
        default:
            // Unknown letters are copied as a whole run, other characters one byte at a time,
            // which leaves UTF-8 text intact.
            out.append(format.substr(i, count));
            i += count;
            break;
        }
    }
}

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // EncodeDate relies on this 0: it does not check the month itself, and no day from 1 up fits a
    // month without days.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::optional<TDateTime> EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    return static_cast<TDateTime>(daysFromCivil(year, month, day) + kDayOfUnixEpoch);
}

std::optional<TDateTime> EncodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        return std::nullopt;
    }
    // 60LL makes the sum 64-bit. 13:30 gives 48600000 ms, which is 0.5625 of a day.
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ms) / kMSecsPerDay;
}

std::optional<TDateTime> EncodeDateTime(const DateTimeParts& parts) {
    const auto date = EncodeDate(parts.year, parts.month, parts.day);
    const auto time = EncodeTime(parts.hour, parts.minute, parts.second, parts.millisecond);
    if (!date || !time) return std::nullopt;
    // Before 1899-12-30 the day number is negative and the time of day counts away from zero.
    return *date < 0 ? *date - *time : *date + *time;
}

std::optional<DateTimeParts> DecodeDateTime(TDateTime value) {
    std::int64_t dayNumber = 0;
    std::int64_t msOfDay = 0;
    // The split must succeed before the parts are computed, as it also bounds the day number that
    // civilFromDays narrows to int.
    if (!splitDateTime(value, dayNumber, msOfDay)) return std::nullopt;
    DateTimeParts parts;
    civilFromDays(dayNumber - kDayOfUnixEpoch, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(msOfDay / 3600000);
    parts.minute = static_cast<int>(msOfDay / 60000 % 60);
    parts.second = static_cast<int>(msOfDay / 1000 % 60);
    parts.millisecond = static_cast<int>(msOfDay % 1000);
    return parts;
}

int DayOfWeek(TDateTime value) {
    std::int64_t dayNumber = 0;
    std::int64_t msOfDay = 0;
    // 0 lies outside 1..7 and marks a value that has no valid day.
    if (!splitDateTime(value, dayNumber, msOfDay)) return 0;
    // Day 0 (1899-12-30) was a Saturday; the offset keeps the remainder non-negative.
    return static_cast<int>((dayNumber - kFirstValidDay + 1) % 7) + 1;
}

TDateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point point) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(point.time_since_epoch()).count();
    std::int64_t seconds = ms / 1000;
    std::int64_t millis = ms % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms becomes second -1
    // and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The parts are local time. On failure the result is 0.0, the same value as midnight of
    // 1899-12-30.
    if (::localtime_r(&time, &local) == nullptr) return 0.0;
    DateTimeParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    // EncodeTime refuses second 60, which would turn the whole result into 0.0.
    parts.second = local.tm_sec > 59 ? 59 : local.tm_sec; // a leap second stays in its minute
    parts.millisecond = static_cast<int>(millis);
    return EncodeDateTime(parts).value_or(0.0);
}

TDateTime Now() {
    return DateTimeFromTimePoint(std::chrono::system_clock::now());
}

TDateTime Today() {
    // Truncating toward zero also suits negative values, whose time of day counts away from zero.
    return std::trunc(Now());
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    const auto parts = DecodeDateTime(value);
    // A value that cannot be decoded gives an empty string; past this point the day of the week is
    // within 1..7, as the name tables require.
    if (!parts) return {};
    Stamp stamp{*parts, DayOfWeek(value)};
    std::string out;
    formatInto(out, format, stamp, 0);
    return out;
}

std::string DateTimeToStr(TDateTime value) {
    return FormatDateTime("c", value);
}

std::string DateToStr(TDateTime value) {
    return FormatDateTime("ddddd", value);
}

std::string TimeToStr(TDateTime value) {
    return FormatDateTime("tt", value);
}

} // namespace quorvel::platform
