#!/usr/bin/python3
"""The point a CSV line of the curve import stands for, computed with numpy: frequency in Hz,
magnitude 10^(L/20) and phase in radians from degrees.

Writes tests/data/trace_csv_points.txt: per line the CSV text, a TAB, then the three values as
repr of doubles.
Run: /usr/bin/python3 tests/oracles/trace_csv_points.py
"""

import os

import numpy as np

LINES = [("1000,-6.0206,90", 1000.0, -6.0206, 90.0), ("20.5,0,-180", 20.5, 0.0, -180.0),
         ("16000, 12.5 ,45.25", 16000.0, 12.5, 45.25)]


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "data", "trace_csv_points.txt")
    with open(out, "w") as f:
        for text, freq, level, phase in LINES:
            mag = np.power(10.0, level / 20.0)
            rad = np.deg2rad(phase)
            f.write("%s\t%r %r %r\n" % (text, float(freq), float(mag), float(rad)))


if __name__ == "__main__":
    main()
