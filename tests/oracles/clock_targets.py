#!/usr/bin/python3
"""Expected values for tests/app/clock_test.cpp, from Python's datetime module.

A date-time is a double of days since 1899-12-30.
- Countdown targets: for a "now" and a time of day (hour, minute), the next moment after now at
  which the clock shows that time; "now" and the target as days.
- Dialog times: the hour and minute the clock dialog shows for a date-time, any seconds rounding
  the minute up.

Writes tests/data/clock_targets.txt, tab-separated:
  target <now days> <hour> <minute> <target days>
  dialog <days> <hour> <minute>
Run: /usr/bin/python3 tests/oracles/clock_targets.py
"""

import datetime
import os

DAY_ZERO = datetime.datetime(1899, 12, 30)


def days(moment):
    delta = moment - DAY_ZERO
    return delta.days + delta.seconds / 86400.0 + delta.microseconds / 86400e6


def target(now, hour, minute):
    candidate = now.replace(hour=hour, minute=minute, second=0, microsecond=0)
    while candidate <= now:
        candidate += datetime.timedelta(days=1)
    return candidate


def dialog(moment):
    shown = moment.replace(second=0, microsecond=0)
    if moment.second or moment.microsecond:
        shown += datetime.timedelta(minutes=1)
    return shown.hour, shown.minute


def main():
    lines = []
    for now, hour, minute in [
        (datetime.datetime(2026, 12, 12, 10, 30), 10, 0),  # earlier today: tomorrow
        (datetime.datetime(2026, 12, 12, 10, 30), 11, 15),  # later today
        (datetime.datetime(2026, 12, 12, 10, 30), 10, 30),  # now itself: tomorrow
        (datetime.datetime(2026, 12, 31, 23, 59, 30), 0, 0),  # over the year's end
        (datetime.datetime(2028, 2, 28, 22, 0), 21, 0),  # into a leap day
    ]:
        lines.append("target\t%.10f\t%d\t%d\t%.10f" % (days(now), hour, minute,
                                                     days(target(now, hour, minute))))
    for moment in [
        datetime.datetime(2026, 12, 12, 10, 15, 1),
        datetime.datetime(2026, 12, 12, 10, 59, 30),
        datetime.datetime(2026, 12, 12, 23, 59, 30),
        datetime.datetime(2026, 12, 12, 7, 5, 0),
    ]:
        hour, minute = dialog(moment)
        lines.append("dialog\t%.10f\t%d\t%d" % (days(moment), hour, minute))
    out = os.path.join(os.path.dirname(__file__), "..", "data", "clock_targets.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
