#!/usr/bin/python3
"""Envelopes of the room-decay unit's quadrature filter pair, for tests/dsp/room_decay_test.cpp.

The envelope is defined as the magnitude of two FIR filters centred on the sample, with the
samples outside the block taken as zero:
  a[k] = 0.0003269 (x[k+7] - x[k-7]) - 0.0125058 (x[k+5] - x[k-5])
         + 0.074052 (x[k+3] - x[k-3]) - 0.1631111 (x[k+1] - x[k-1]),
  b[k] = 0.1793756 x[k] - 0.122072 (x[k+2] + x[k-2]) + 0.0353204 (x[k+4] + x[k-4])
         - 0.0029195 (x[k+6] + x[k-6]),
  envelope[k] = sqrt(a[k]^2 + b[k]^2).
Here the two filters are run by scipy.signal.correlate over the zero-padded block; their
responses at a quarter of the sampling rate (both 1/2 in magnitude, 90 degrees apart) are
checked on the way with scipy.signal.freqz.

Writes tests/data/dsp/hilbert_envelope.txt: per signal the blocks "input <name>" and
"envelope <name>".
Run: /usr/bin/python3 tests/oracles/hilbert_envelope.py
"""

import math

import numpy as np
from scipy import signal

from data_blocks import write_blocks

# Offsets -7 .. 7.
ODD = np.zeros(15)
EVEN = np.zeros(15)
for offset, value in ((1, -0.1631111), (3, 0.074052), (5, -0.0125058), (7, 0.0003269)):
    ODD[7 + offset] = value
    ODD[7 - offset] = -value
EVEN[7] = 0.1793756
for offset, value in ((2, -0.122072), (4, 0.0353204), (6, -0.0029195)):
    EVEN[7 + offset] = value
    EVEN[7 - offset] = value


def envelope(x):
    a = signal.correlate(x, ODD, mode="same", method="direct")
    b = signal.correlate(x, EVEN, mode="same", method="direct")
    return np.hypot(a, b)


def signals():
    rng = np.random.default_rng(20240611)
    impulse_first = np.zeros(20)
    impulse_first[0] = 1.0
    impulse_last = np.zeros(20)
    impulse_last[19] = 1.0
    k = np.arange(400)
    burst = rng.uniform(-1.0, 1.0, 400) * np.exp(-k / 60.0)
    sweep = np.sin(2 * math.pi * (0.01 * k + 0.0005 * k * k))
    step = np.concatenate((np.zeros(10), np.ones(30)))
    return [("impulse-first", impulse_first), ("impulse-last", impulse_last),
            ("decaying-noise", burst), ("sweep", sweep), ("step", step),
            ("shorter-than-the-filters", np.array([0.5, -1.0, 0.25, 2.0, -0.75]))]


def main():
    # Quadrature at fs/4: both filters have the gain 1/2 there.
    _, odd = signal.freqz(ODD, worN=[math.pi / 2])
    _, even = signal.freqz(EVEN, worN=[math.pi / 2])
    assert abs(abs(odd[0]) - 0.5) < 5e-5 and abs(abs(even[0]) - 0.5) < 5e-5, (odd, even)

    blocks = []
    for name, x in signals():
        blocks += [("input " + name, x), ("envelope " + name, envelope(x))]
    write_blocks("dsp/hilbert_envelope.txt", blocks)

if __name__ == "__main__":
    main()
