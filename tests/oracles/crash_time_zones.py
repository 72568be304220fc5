#!/usr/bin/python3
"""The local offset from UTC in whole hours, rounded half to even, for zones with half-hour and
quarter-hour offsets, by Python's zoneinfo (the system's time-zone data).

Writes tests/data/crash/time_zones.txt: "<zone> <unix seconds> <hours>" per line.
"""
import datetime
import pathlib
import zoneinfo

OUT = pathlib.Path(__file__).resolve().parent.parent / "data" / "crash" / "time_zones.txt"

ZONES = ["UTC", "Europe/Berlin", "Asia/Kolkata", "Asia/Kabul", "America/St_Johns",
         "Australia/Adelaide", "Asia/Kathmandu", "Pacific/Chatham", "America/Los_Angeles",
         "Asia/Tehran", "Australia/Eucla"]
MOMENTS = [1704067200, 1719792000]  # 2024-01-01 and 2024-07-01, 00:00 UTC


def main():
    lines = []
    for zone in ZONES:
        tz = zoneinfo.ZoneInfo(zone)
        for t in MOMENTS:
            offset = datetime.datetime.fromtimestamp(t, tz).utcoffset().total_seconds() / 3600
            lines.append("%s %d %d" % (zone, t, round(offset)))
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
