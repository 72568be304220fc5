#!/usr/bin/python3
"""Target curve files (".QTT") for tests/traces/target_trace_test.cpp, written with struct as
24-byte records "<ddd": level in dB, a second value, frequency in Hz.

  target_curve.qtt     ten good points
  target_single.qtt    one record (does not count as a loaded curve)
  target_damaged.qtt   four good points, a point at 0 Hz, one at -50 Hz, one with a NaN level,
                       then 11 bytes of an incomplete record

tests/data/traces/target_files.txt holds the points the reader must keep (blocks "<file>
frequency", "<file> level", "<file> second").
Run: /usr/bin/python3 tests/oracles/target_files.py
"""

import math
import os
import struct

from data_blocks import write_blocks

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "traces")

CURVE = [(20.0 * 2 ** (i * 1.0), 3.0 - 0.75 * i, 0.125 * i) for i in range(10)]
SINGLE = [(1000.0, -2.5, 7.0)]
DAMAGED_GOOD = [(31.5, 1.0, 0.0), (125.0, -0.5, 1.0), (2000.0, 0.0, 2.0), (12500.0, -6.25, 3.0)]
DAMAGED = DAMAGED_GOOD[:2] + [(0.0, 4.0, 9.0), (-50.0, 5.0, 9.0)] + DAMAGED_GOOD[2:3] + \
    [(4000.0, math.nan, 9.0)] + DAMAGED_GOOD[3:]


def records(points):
    return b"".join(struct.pack("<ddd", level, second, f) for f, level, second in points)


def main():
    files = {
        "target_curve.qtt": (records(CURVE), CURVE),
        "target_single.qtt": (records(SINGLE), SINGLE),
        "target_damaged.qtt": (records(DAMAGED) + bytes(range(11)), DAMAGED_GOOD),
    }
    blocks = []
    for name, (data, kept) in files.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(data)
        stem = name[:-4]
        blocks += [(stem + " frequency", [p[0] for p in kept]),
                   (stem + " level", [p[1] for p in kept]),
                   (stem + " second", [p[2] for p in kept])]
    write_blocks("traces/target_files.txt", blocks)


if __name__ == "__main__":
    main()
