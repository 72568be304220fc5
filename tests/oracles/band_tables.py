#!/usr/bin/python3
"""Expected band frequencies and weights for tests/dsp/band_tables_test.cpp.

Every band of the three band modes is a third-octave band x (counted from 1 kHz): the
third-octave bands x = n - 18, the 2/3-octave bands x = 2 (n - 10), the octave bands
x = 3 (n - 7). For each band this writes
- its exact base-2 midband frequency 1000 * 2^(x/3) (IEC 61260-1),
- its nominal midband frequency from the preferred series of IEC 61260-1 (10, 12.5, 16, 20, 25,
  31.5, 40, 50, 63, 80 in every decade),
- the A and C weightings of IEC 61672-1 (closed forms of its annex E, with the pole frequencies
  of the standard and normalised to 0 dB at 1 kHz) at the base-10 exact frequency
  1000 * 10^(x/10) that the nominal value stands for.

Writes tests/data/band_tables.txt: one line per band, blank-separated: mode (3 third-octave,
2 two-thirds, 1 octave), n, x, exact midband Hz, nominal Hz, A dB, C dB.
Run: /usr/bin/python3 tests/oracles/band_tables.py
"""

import math
import os

# Pole frequencies of IEC 61672-1, annex E (E.3, E.4).
F1 = 20.598997
F2 = 107.65265
F3 = 737.86223
F4 = 12194.217

SERIES = [10.0, 12.5, 16.0, 20.0, 25.0, 31.5, 40.0, 50.0, 63.0, 80.0]


def c_raw(f):
    return 20 * math.log10(F4**2 * f**2 / ((f**2 + F1**2) * (f**2 + F4**2)))


def a_raw(f):
    return 20 * math.log10(F4**2 * f**4 / ((f**2 + F1**2) *
                                           math.sqrt((f**2 + F2**2) * (f**2 + F3**2)) *
                                           (f**2 + F4**2)))


def c_weight(f):
    return c_raw(f) - c_raw(1000.0)


def a_weight(f):
    return a_raw(f) - a_raw(1000.0)


def nominal(x):
    decade, step = divmod(x, 10)
    return SERIES[step] * 100.0 * 10.0**decade


def main():
    # The standard's table values at a few frequencies, as a check of the formulas.
    for f_exact, a_expected, c_expected in ((10.0, -70.4, -14.3), (100.0, -19.1, -0.3),
                                            (10000.0, -2.5, -4.4)):
        assert round(a_weight(f_exact), 1) == a_expected
        assert round(c_weight(f_exact), 1) == c_expected

    lines = []
    modes = ((3, 33, lambda n: n - 18), (2, 18, lambda n: 2 * (n - 10)),
             (1, 13, lambda n: 3 * (n - 7)))
    for mode, count, third in modes:
        for n in range(count):
            x = third(n)
            exact = 1000.0 * 2.0 ** (x / 3.0)
            f10 = 1000.0 * 10.0 ** (x / 10.0)
            lines.append(f"{mode} {n} {x} {exact!r} {nominal(x)!r} {a_weight(f10):.4f} "
                         f"{c_weight(f10):.4f}")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "band_tables.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
