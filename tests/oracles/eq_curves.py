#!/usr/bin/python3
"""The EQ curve and the A and C weighting curves on the standard 310-point grid at 48000 Hz, for
tests/traces/eq_trace_test.cpp.

The grid is built from its definition (points 0..52: fs/32768 * (11..63); then for each FFT size
16384 down to 128 the 32 points fs/c * (32..63); point 309: fs). Each EQ case is the product of
its analogue sections' responses H(j w), each from scipy.signal.freqs with the section
polynomials of analog_sections.py (peaking sections with their bandwidth found by brentq,
crossovers from signal.butter/bessel, shelves from their polynomials). The weightings are IEC
61672-1's analytic definition (weighting_curves.py).

Blocks: "frequency" (the grid points below fs/2), then per case "<case> dB" and "<case> deg"
(phase wrapped to -180..180), and "A dB", "C dB".
Writes tests/data/traces/eq_curves.txt.
Run: /usr/bin/python3 tests/oracles/eq_curves.py
"""

import math

import numpy as np
from scipy import signal

from analog_sections import crossover, peak, shelf
from data_blocks import write_blocks
from weighting_curves import weightings

FS = 48000.0


def grid(fs):
    points = [fs * n / 32768 for n in range(11, 64)]
    for c in (16384, 8192, 4096, 2048, 1024, 512, 256, 128):
        points += [fs * n / c for n in range(32, 64)]
    points.append(fs)
    assert len(points) == 310
    return np.array(points)


def response(b, a, freqs, scale):
    _, h = signal.freqs(b, a, worN=freqs * scale)
    return h


# Each case: bandwidth type, sections (gain dB, Q, f), crossovers ((alignment, order, f) of the
# high-pass and the low-pass), shelves ((slope, f, gain) of the high and the low shelf).
CASES = {
    "default": (0, [], ((3, 8, 500.0), (3, 4, 2000.0)), ((4, 8000.0, 0.0), (4, 80.0, 0.0))),
    "full": (3, [(3.0, 1.4, 1000.0), (-12.0, 4.0, 300.0), (9.0, 0.7, 5000.0)],
             ((1, 3, 40.0), (2, 4, 16000.0)), ((4, 8000.0, 6.0), (2, 100.0, -4.0))),
    "sections": (4, [(6.0, 2.0, 250.0), (-9.0, 1.0, 2500.0), (4.5, 8.0, 60.0)],
                 ((0, 0, 500.0), (0, 0, 2000.0)), ((4, 8000.0, 0.0), (4, 80.0, 0.0))),
}


def eq_curve(freqs, case):
    kind, sections, (hp, lp), (high, low) = case
    h = np.ones(len(freqs), dtype=complex)
    for gain, q, fc in sections:
        h *= response(*peak(kind, q, fc, gain), freqs, 2 * math.pi)
    for (alignment, order, fx), highpass in ((hp, 1), (lp, 0)):
        if alignment:
            h *= response(*crossover(alignment, order, highpass), freqs, 1 / fx)
    for (slope, fc, gain), shelf_kind in ((high, 0), (low, 1)):
        if gain != 0:
            h *= response(*shelf(shelf_kind, slope, gain), freqs, 1 / fc)
    return h


def main():
    freqs = grid(FS)
    freqs = freqs[freqs < FS / 2]
    blocks = [("frequency", freqs)]
    for name, case in CASES.items():
        h = eq_curve(freqs, case)
        blocks.append((name + " dB", 20 * np.log10(np.abs(h))))
        blocks.append((name + " deg", np.degrees(np.angle(h))))
    a, c = weightings(freqs)
    blocks += [("A dB", a), ("C dB", c)]
    write_blocks("traces/eq_curves.txt", blocks)


if __name__ == "__main__":
    main()
