#!/usr/bin/python3
"""The level the live FFT view gives a sine, from numpy.

A sine of peak amplitude 0.1 (-20 dBFS) at 1 kHz, sampled at 48 kHz, goes through the steps
of the multi-resolution grid as its definition gives them, computed here independently:
the first c = 2048 samples (the transform that holds 1 kHz: its bins 32..63 span 750 Hz to
1476 Hz) are windowed with the flat-top window of the windowing step (periodic in c, built from
both ends), transformed with numpy's rfft, and bin 43 (1007.8 Hz, the grid point nearest 1 kHz)
is scaled by 5.9/c; then each weighting mode of the grid builder is applied: 0 none, 1 the level
table 10^(3 (n - 11) / 640), 2 the factor sqrt(c / 4096). The sine's starting phase moves the
result by far less than the tolerance; the mean over eight phases is written.

Writes tests/data/live_fft_sine_level.txt: one line per weighting mode, "mode frequency
magnitude dB", and, for the record, the sine's peak and RMS levels in dB.
Run: /usr/bin/python3 tests/oracles/live_fft_sine_level.py
"""

import math
import os

import numpy as np

FS = 48000
C = 2048
BIN = 43
AMPLITUDE = 10.0 ** (-20.0 / 20.0)
FLAT_TOP = (0.2810638602, 0.5208971735, 0.1980389663)


def flat_top(m):
    s = 2.0 * math.pi / m
    w = np.ones(m)
    for i in range(m // 2):
        v = FLAT_TOP[0] - FLAT_TOP[1] * math.cos(i * s) + FLAT_TOP[2] * math.cos(2 * i * s)
        w[i] = v
        w[m - 1 - i] = v
    return w


def magnitude(phase):
    t = np.arange(C)
    x = AMPLITUDE * np.sin(2.0 * math.pi * 1000.0 * t / FS + phase)
    return abs(np.fft.rfft(x * flat_top(C))[BIN]) * 5.9 / C


def main():
    raw = float(np.mean([magnitude(2.0 * math.pi * k / 8.0) for k in range(8)]))
    weights = {0: 1.0, 1: 10.0 ** (3.0 * (BIN - 11) / 640.0), 2: math.sqrt(C / 4096.0)}
    lines = []
    for mode, w in weights.items():
        m = raw * w
        lines.append("%d %r %r %.4f" % (mode, FS * BIN / C, m, 20.0 * math.log10(m)))
    lines.append("peak %.4f" % (20.0 * math.log10(AMPLITUDE)))
    lines.append("rms %.4f" % (20.0 * math.log10(AMPLITUDE / math.sqrt(2.0))))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "live_fft_sine_level.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
