#!/usr/bin/python3
"""Biquad sections for tests/dsp/biquad_test.cpp, made with scipy.signal.

Each section is an analogue prototype H(s) = (n0 + n1 s + n2 s^2) / (d0 + d1 s + d2 s^2),
brought to the digital domain by scipy.signal.bilinear at the sample rate, after pre-warping:
w = 2 pi fw(f0), fw(f) = fs/pi tan(pi f/fs). The bandwidth parameter k of the peak, band-pass and
notch is 1/Q on the pre-warped scale: with the lower band edge f1 = sqrt((f0/2Q)^2 + f0^2) - f0/2Q
and F = fw(f0), F1 = fw(f1), k = (F^2/F1 - F1)/F. The response is scipy.signal.freqz of the
digital section.

Block "case <type> <fs> <f0> <q> <gain dB>": the line b0 b1 b2 c1 c2 (c = -a, a0 = 1), then
one line "f re im" per test frequency.
Writes tests/data/dsp/biquad_cases.txt.
Run: /usr/bin/python3 tests/oracles/biquad_cases.py
"""

import math
import os

import numpy as np
from scipy import signal

CASES = [
    (0, 48000, 1000, 1, 6),
    (1, 48000, 200, 1, 6), (1, 48000, 200, 1, -6), (1, 48000, 200, 1, 12),
    (1, 44100, 5000, 1, -9), (1, 48000, 1000, 1, 0),
    (2, 48000, 200, 1, 6), (2, 48000, 200, 1, -6), (2, 48000, 8000, 1, 12),
    (2, 44100, 5000, 1, -9),
    (3, 48000, 1000, 2, 6), (3, 48000, 1000, 2, -6), (3, 48000, 1000, 1, 0),
    (3, 96000, 10000, 0.7, 12), (3, 48000, 300, 5, -15),
    (4, 48000, 200, 1, 0), (4, 48000, 12000, 1, 0), (4, 44100, 1000, 1, 0),
    (5, 48000, 100, 1, 0), (5, 48000, 5000, 1, 0),
    (6, 48000, 1000, math.sqrt(2), 0), (6, 48000, 250, 4, 0),
    (7, 48000, 1000, math.sqrt(2), 0), (7, 48000, 100, 2, 0),
    (8, 48000, 1000, 1, 0), (8, 48000, 50, 1, 0),
]


def fw(f, fs):
    return fs / math.pi * math.tan(math.pi * f / fs)


def prototype(kind, fs, f0, q, gain):
    v = 10 ** (abs(gain) / 20)
    wg = 10 ** (abs(gain) / (20 * math.sqrt(2)))
    w = 2 * math.pi * fw(f0, fs)
    half = f0 / (2 * q)
    f1 = math.sqrt(half * half + f0 * f0) - half
    big_f, big_f1 = fw(f0, fs), fw(f1, fs)
    k = (big_f ** 2 / big_f1 - big_f1) / big_f
    if kind == 1:
        num, den = (v * w * w, 2 * math.sqrt(v) * w, 1), (w * w, (v + 1) * w / wg, 1)
        return (num, den) if gain >= 0 else (den, num)
    if kind == 2:
        num, den = (w * w, 2 * math.sqrt(v) * w, v), (w * w, (v + 1) * w / wg, 1)
        return (num, den) if gain >= 0 else (den, num)
    if kind == 3:
        d = math.sqrt((wg * wg - 1) / (v * v - wg * wg)) if gain != 0 else math.sqrt(2)
        num, den = (w * w, d * v * k * w, 1), (w * w, d * k * w, 1)
        return (num, den) if gain > 0 else (den, num)
    if kind == 4:
        return (w * w, 0, 0), (w * w, math.sqrt(2) * w, 1)
    if kind == 5:
        return (0, 0, 1), (w * w, math.sqrt(2) * w, 1)
    if kind == 6:
        return (0, k * w, 0), (w * w, k * w, 1)
    if kind == 7:
        return (w * w, 0, 1), (w * w, k * w, 1)
    if kind == 8:
        return (w * w, -2 * w, 1), (w * w, 2 * w, 1)
    raise ValueError(kind)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = []
    for kind, fs, f0, q, gain in CASES:
        if kind == 0:
            b, a = np.array([1.0, 0, 0]), np.array([1.0, 0, 0])
        else:
            num, den = prototype(kind, fs, f0, q, gain)
            # scipy wants descending powers of s.
            b, a = signal.bilinear(num[::-1], den[::-1], fs)
            b = np.concatenate([np.zeros(3 - len(b)), b]) if len(b) < 3 else b
            b, a = b / a[0], a / a[0]
        freqs = [20.0, 100.0, f0 / 2, f0, 2 * f0, 0.45 * fs]
        _, h = signal.freqz(b, a, worN=freqs, fs=fs)
        lines.append(f"case {kind} {fs} {f0!r} {q!r} {gain}")
        lines.append(" ".join(repr(float(x)) for x in (b[0], b[1], b[2], -a[1], -a[2])))
        for f, z in zip(freqs, h):
            lines.append(f"{f!r} {z.real!r} {z.imag!r}")
    with open(os.path.join(here, "..", "data", "dsp", "biquad_cases.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
