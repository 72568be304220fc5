#!/usr/bin/python3
"""Whether two impulse responses at two sample rates are the same room, from numpy and scipy.

The direct sound is each response's first sample; what follows it is the diffuse part. The
diffuse part at the higher rate is brought to the lower rate with scipy.signal.resample_poly
(rational factor, zero-phase anti-alias filter; the lower rate holds less of the spectrum), and
the correlation coefficient of the two diffuse parts over their common length is printed, then for each frequency given the level
|H(f)| of both whole responses in dB (the sum h(n) e^(-2 pi i f n / fs), which is what a steady
sine through the response reads).

Usage: room_rates.py RATE_A A.f64 RATE_B B.f64 [FREQUENCY...]
Prints: "correlation levelA(f1) levelB(f1) levelA(f2) levelB(f2) ..."
"""
import sys
from fractions import Fraction

import numpy as np
from scipy import signal


def level_db(h, fs, f):
    n = np.arange(len(h))
    return 20.0 * np.log10(abs(np.sum(h * np.exp(-2j * np.pi * f * n / fs))))


def main(rate_a, path_a, rate_b, path_b, frequencies):
    fs_a, fs_b = rate_a, rate_b
    a = np.fromfile(path_a, dtype="<f8")
    b = np.fromfile(path_b, dtype="<f8")
    diffuse_a = a.copy()
    diffuse_a[0] = 0.0
    diffuse_b = b.copy()
    diffuse_b[0] = 0.0
    if rate_a < rate_b:
        diffuse_a, diffuse_b, rate_a, rate_b = diffuse_b, diffuse_a, rate_b, rate_a
    ratio = Fraction(rate_b, rate_a)
    resampled = signal.resample_poly(diffuse_a, ratio.numerator, ratio.denominator)
    n = min(len(diffuse_b), len(resampled))
    x, y = diffuse_b[:n], resampled[:n]
    correlation = np.dot(x, y) / np.sqrt(np.dot(x, x) * np.dot(y, y))
    out = ["%.6f" % correlation]
    for f in frequencies:
        out += ["%.6f" % level_db(a, fs_a, f), "%.6f" % level_db(b, fs_b, f)]
    print(" ".join(out))


if __name__ == "__main__":
    args = sys.argv[1:]
    main(int(args[0]), args[1], int(args[2]), args[3], [float(f) for f in args[4:]])
