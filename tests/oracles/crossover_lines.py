#!/usr/bin/python3
"""Two branches of a crossover as straight lines of level over frequency, made with numpy: the
woofer falls and the tweeter rises so that they cross at 2000 Hz, where the tweeter leads by
pi/2; and a pair that never crosses. Frequencies: 310 points spaced evenly on a log scale from
10 Hz to 24 kHz.

Writes tests/data/crossover_lines.txt: a line "cross <f> <phase difference> <time ms>" with the
expected values from the closed form (time = 500 * dphi / (pi * f)), then one line per point
"f m1 p1 m2 p2 m3 m4" (m3, m4: the pair that never crosses, phase 0).
Run: /usr/bin/python3 tests/oracles/crossover_lines.py
"""

import math
import os

import numpy as np


def main():
    f = np.geomspace(10.0, 24000.0, 310)
    m1 = 1.0 - 1.5e-4 * f             # woofer: 0.7 at 2000 Hz
    m2 = 0.5 + 1.0e-4 * f             # tweeter: 0.7 at 2000 Hz
    p1 = np.zeros_like(f)
    p2 = np.full_like(f, math.pi / 2)
    m3 = 0.5 + 1.0e-4 * f
    m4 = 0.2 + 1.0e-4 * f
    cross = (1.0 - 0.5) / (1.5e-4 + 1.0e-4)
    dphi = math.pi / 2
    out = os.path.join(os.path.dirname(__file__), "..", "data", "crossover_lines.txt")
    with open(out, "w") as o:
        o.write("cross %r %r %r\n" % (cross, dphi, 500.0 * dphi / (math.pi * cross)))
        for row in zip(f, m1, p1, m2, p2, m3, m4):
            o.write(" ".join(repr(float(v)) for v in row) + "\n")


if __name__ == "__main__":
    main()
