#!/usr/bin/python3
"""A and C frequency weightings as IEC 61672-1 defines them, for tests/dsp/weighting_filter_test.cpp.

The weightings come from the standard's analytic definition (annex E), with its own design
constants, not from the program's rounded pole frequencies:
  fr = 1000 Hz, fL = 10^1.5 Hz, fH = 10^3.9 Hz, D = sqrt(1/2), fA = 10^2.45 Hz;
  c = fL^2 fH^2, b = (fr^2 + fL^2 fH^2 / fr^2 - D (fL^2 + fH^2)) / (1 - D);
  f1 = sqrt((-b - sqrt(b^2 - 4c)) / 2), f4 = sqrt((-b + sqrt(b^2 - 4c)) / 2);
  f2 = (3 - sqrt 5) / 2 fA, f3 = (3 + sqrt 5) / 2 fA;
  C(f) = 20 lg(f4^2 f^2 / ((f^2 + f1^2)(f^2 + f4^2))) - C1000, C1000 = -0.062 dB;
  A(f) = 20 lg(f4^2 f^4 / ((f^2 + f1^2) sqrt(f^2 + f2^2) sqrt(f^2 + f3^2) (f^2 + f4^2))) - A1000,
  A1000 = -2.000 dB.
Evaluated at the exact base-ten one-third-octave frequencies 1000 * 10^(0.1 (i - 20)),
i = 0..33 (nominally 10 Hz to 20 kHz), and checked against the standard's table of weightings
(0.1 dB steps) on the way.

Writes tests/data/dsp/weighting_curves.txt: the blocks "frequency", "A" and "C" (dB).
Run: /usr/bin/python3 tests/oracles/weighting_curves.py
"""

import math

import numpy as np

from data_blocks import write_blocks

# IEC 61672-1, table 3: A and C weightings in dB at the nominal frequencies 10 Hz .. 20 kHz.
TABLE_A = [-70.4, -63.4, -56.7, -50.5, -44.7, -39.4, -34.6, -30.2, -26.2, -22.5, -19.1, -16.1,
           -13.4, -10.9, -8.6, -6.6, -4.8, -3.2, -1.9, -0.8, 0.0, 0.6, 1.0, 1.2, 1.3, 1.2, 1.0,
           0.5, -0.1, -1.1, -2.5, -4.3, -6.6, -9.3]
TABLE_C = [-14.3, -11.2, -8.5, -6.2, -4.4, -3.0, -2.0, -1.3, -0.8, -0.5, -0.3, -0.2, -0.1, 0.0,
           0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.1, -0.2, -0.3, -0.5, -0.8, -1.3, -2.0, -3.0,
           -4.4, -6.2, -8.5, -11.2]


def poles():
    fr, fl, fh = 1000.0, 10.0 ** 1.5, 10.0 ** 3.9
    d = math.sqrt(0.5)
    fa = 10.0 ** 2.45
    c = fl ** 2 * fh ** 2
    b = (fr ** 2 + fl ** 2 * fh ** 2 / fr ** 2 - d * (fl ** 2 + fh ** 2)) / (1.0 - d)
    root = math.sqrt(b * b - 4.0 * c)
    f1 = math.sqrt((-b - root) / 2.0)
    f4 = math.sqrt((-b + root) / 2.0)
    f2 = (3.0 - math.sqrt(5.0)) / 2.0 * fa
    f3 = (3.0 + math.sqrt(5.0)) / 2.0 * fa
    return f1, f2, f3, f4


def weightings(f):
    f1, f2, f3, f4 = poles()
    ff = f * f
    c = 20.0 * np.log10(f4 ** 2 * ff / ((ff + f1 ** 2) * (ff + f4 ** 2))) + 0.062
    a = 20.0 * np.log10(f4 ** 2 * ff * ff / ((ff + f1 ** 2) * np.sqrt(ff + f2 ** 2) *
                                               np.sqrt(ff + f3 ** 2) * (ff + f4 ** 2))) + 2.000
    return a, c


def main():
    f1, f2, f3, f4 = poles()
    # The pole frequencies the standard states (rounded).
    for got, stated in ((f1, 20.60), (f2, 107.7), (f3, 737.9), (f4, 12194.0)):
        assert abs(got - stated) < 0.6, (got, stated)
    frequency = 1000.0 * 10.0 ** (0.1 * (np.arange(34) - 20.0))
    a, c = weightings(frequency)
    # The table is these values rounded to 0.1 dB (160 Hz, A: -13.34996 stands as -13.4).
    assert np.all(np.abs(a - TABLE_A) <= 0.051), a - TABLE_A
    assert np.all(np.abs(c - TABLE_C) <= 0.051), c - TABLE_C

    write_blocks("dsp/weighting_curves.txt", (("frequency", frequency), ("A", a), ("C", c)))

if __name__ == "__main__":
    main()
