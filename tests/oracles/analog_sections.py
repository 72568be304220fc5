#!/usr/bin/python3
"""Analogue sections of the synthetic EQ curve for tests/dsp/eq_sections_test.cpp, as scipy.signal
sees them: the response H(j w) of each section by scipy.signal.freqs.

  xover <alignment> <order> <highpass> <fx>   crossovers: Butterworth from signal.butter, Bessel
      from signal.bessel (norm="phase"), Linkwitz-Riley as the Butterworth of half the order
      squared; all with a cutoff of 1 rad/s at the normalised frequency f/fx, high-passes by
      signal.lp2hp.
  shelf <type> <slope> <fc> <gain dB>   shelving sections at the normalised frequency f/fc
      (type 0 high, 1 low; slope 2 first order, 4 second order; a cut is the inverse of the
      boost).
  peak <bandwidth type> <q> <fc> <gain dB>   peaking sections (s^2 + V B s + w0^2)/(s^2 + B s +
      w0^2), where B is found numerically so that the two frequencies at which the power gain
      equals the type's edge gain m lie fc/q apart (scipy.optimize.brentq).

Each block is followed by lines "f re im" of H at f Hz.
Writes tests/data/dsp/analog_sections.txt.
Run: /usr/bin/python3 tests/oracles/analog_sections.py
"""

import math
import os

import numpy as np
from scipy import optimize, signal


def crossover(alignment, order, highpass):
    if alignment == 1:
        b, a = signal.butter(order, 1, analog=True)
    elif alignment == 2:
        b, a = signal.bessel(order, 1, analog=True, norm="mag")
    elif alignment == 3:
        b, a = signal.butter(order // 2, 1, analog=True)
        b, a = np.polymul(b, b), np.polymul(a, a)
    else:
        raise ValueError(alignment)
    if highpass:
        b, a = signal.lp2hp(b, a, wo=1)
    return b, a


def shelf(kind, slope, gain):
    v = 10 ** (abs(gain) / 20)
    if slope == 2:
        b = [1, v] if kind == 1 else [v, 1]
        a = [1, 1]
    else:
        b = [1, math.sqrt(2 * v), v] if kind == 1 else [v, math.sqrt(2 * v), 1]
        a = [1, math.sqrt(2), 1]
    return (b, a) if gain > 0 else (a, b)


def edge_gain(kind, v, gain):
    if kind == 1:
        return 2 * v * v if gain < -6 else (v * v / 2 if gain > 6 else v)
    if kind == 3:
        return 2 if gain > 6 else (0.5 if gain < -6 else v)
    if kind == 4:
        return (v * v + 1) / 2
    if kind == 5:
        return v
    raise ValueError(kind)


def peak(kind, q, fc, gain):
    v = 10 ** (gain / 20)
    w0 = 2 * math.pi * fc
    m = edge_gain(kind, v, gain)

    def power(w, bw):
        _, h = signal.freqs([1, v * bw, w0 * w0], [1, bw, w0 * w0], worN=[w])
        return abs(h[0]) ** 2

    def width(bw):
        lower = optimize.brentq(lambda w: power(w, bw) - m, w0 * 1e-6, w0, xtol=1e-14, rtol=1e-15)
        upper = optimize.brentq(lambda w: power(w, bw) - m, w0, w0 * 1e6, xtol=1e-14, rtol=1e-15)
        return upper - lower

    target = 2 * math.pi * fc / q
    bw = optimize.brentq(lambda b: width(b) - target, target * 1e-3, target * 1e3,
                         xtol=1e-12, rtol=1e-15)
    return [1, v * bw, w0 * w0], [1, bw, w0 * w0]


def response_lines(b, a, freqs, scale):
    _, h = signal.freqs(b, a, worN=[f * scale for f in freqs])
    return [f"{f!r} {z.real!r} {z.imag!r}" for f, z in zip(freqs, h)]


def main():
    lines = []
    for alignment, orders in ((1, range(1, 9)), (2, range(1, 9)), (3, (2, 4, 8))):
        for order in orders:
            for highpass in (0, 1):
                fx = 500.0 if highpass else 2000.0
                lines.append(f"xover {alignment} {order} {highpass} {fx!r}")
                freqs = [20.0, fx / 3, fx / 1.2, fx, fx * 1.2, fx * 3, 20000.0]
                lines += response_lines(*crossover(alignment, order, highpass), freqs, 1 / fx)
    for kind in (0, 1):
        for slope in (2, 4):
            for fc, gain in ((80.0, 6.0), (80.0, -6.0), (8000.0, 12.0), (1000.0, -15.0)):
                lines.append(f"shelf {kind} {slope} {fc!r} {gain!r}")
                freqs = [5.0, fc / 4, fc / 1.5, fc, fc * 1.5, fc * 4, 20000.0]
                lines += response_lines(*shelf(kind, slope, gain), freqs, 1 / fc)
    for kind in (1, 3, 4, 5):
        for q, fc, gain in ((1.4, 1000.0, 3.0), (1.4, 1000.0, -4.5), (4.0, 300.0, 9.0),
                            (4.0, 300.0, -12.0), (0.7, 5000.0, 15.0)):
            lines.append(f"peak {kind} {q!r} {fc!r} {gain!r}")
            freqs = [10.0, fc / 3, fc / 1.1, fc, fc * 1.1, fc * 3, 20000.0]
            lines += response_lines(*peak(kind, q, fc, gain), freqs, 2 * math.pi)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "dsp", "analog_sections.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
