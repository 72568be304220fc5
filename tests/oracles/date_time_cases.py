#!/usr/bin/python3
"""Expected calendar values for tests/platform/date_time_test.cpp.

A date-time is a double of days since 1899-12-30; it is rounded to the nearest millisecond
(value * 86400000 in double arithmetic, halves to even as Python's round does), the day is that
count of milliseconds divided toward zero, and the time of day is the remaining milliseconds'
magnitude. The calendar itself comes from Python's datetime module.

Writes tests/data/date_time_cases.txt, one case per line, tab-separated: the double's 64 bits in
hex, then "yyyy-mm-dd hh:nn:ss.zzz" and the day of the week (1 Sunday .. 7 Saturday), or
"invalid" for a value outside 0001-01-01 .. 9999-12-31.
Run: /usr/bin/python3 tests/oracles/date_time_cases.py
"""

import datetime
import math
import os
import struct

MS_PER_DAY = 86400000
DAY_ZERO = datetime.date(1899, 12, 30)

VALUES = [
    0.0, 1.0, -1.0, -1.25, 0.25, -0.5, 25569.0, 36526.0, 36526.5, 45000.999999999,
    45000.9999999, 2958465.0, 2958465.5, 2958465.9999999999, -693593.0, -693593.75,
    -693594.0, 59.0, 60.0, 61.0, 43890.75, 1e10, -1e10, 44197.000005787, 1.0 / 3.0,
    -2.999999999, 109572.0, 72684.5, -36522.0,
]


def expected(value):
    if math.isnan(value) or abs(value) > 3e6:
        return "invalid"
    ms = round(value * float(MS_PER_DAY))
    days = abs(ms) // MS_PER_DAY * (1 if ms >= 0 else -1)
    time_ms = abs(ms) % MS_PER_DAY
    try:
        date = DAY_ZERO + datetime.timedelta(days=days)
    except OverflowError:
        return "invalid"
    if date.year < 1:
        return "invalid"
    h, rest = divmod(time_ms, 3600000)
    n, rest = divmod(rest, 60000)
    s, z = divmod(rest, 1000)
    day_of_week = date.isoweekday() % 7 + 1
    return (f"{date.year:04d}-{date.month:02d}-{date.day:02d} "
            f"{h:02d}:{n:02d}:{s:02d}.{z:03d}\t{day_of_week}")


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "date_time_cases.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        for value in VALUES + [math.nan]:
            bits = struct.unpack("<Q", struct.pack("<d", value))[0]
            f.write(f"{bits:016x}\t{expected(value)}\n")


if __name__ == "__main__":
    main()
