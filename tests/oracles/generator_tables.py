#!/usr/bin/python3
"""One period of the generator's pink MLS table, for tests/core/generator_logic_test.cpp.

The MLS comes from mls_sequences.sequence (the register recurrence, checked there to be maximal).
The pink filter is the sum of six one-pole low-passes y_k(n) = p_k y_k(n-1) + g_k x(n), computed
with scipy.signal.lfilter over two periods; the second period is the steady state of the periodic
input, times 0.25, scaled so that its largest magnitude is 0.9.

Writes tests/data/core/generator_tables.txt: for order 10 and 14 a line
  order <n> <sum> <sum of squares> <max |v|>
followed by the first 16 values.
Run: /usr/bin/python3 tests/oracles/generator_tables.py
"""

import os
import sys

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, os.path.dirname(__file__))
from mls_sequences import sequence  # noqa: E402

POLES = [0.997, 0.987, 0.95, 0.85, 0.62, 0.25]
GAINS = [0.029591, 0.032534, 0.048056, 0.090579, 0.10899, 0.255784]


def pink_table(order):
    s = np.asarray(sequence(order), dtype=float)
    x = np.concatenate([s, s])
    y = sum(lfilter([g], [1.0, -p], x) for p, g in zip(POLES, GAINS)) * 0.25
    period = y[len(s):]
    return period * (0.9 / np.max(np.abs(period)))


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "data", "core", "generator_tables.txt")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        for order in (10, 14):
            t = pink_table(order)
            f.write("order %d %.17g %.17g %.17g\n" % (order, t.sum(), (t * t).sum(),
                                                      np.abs(t).max()))
            f.write(" ".join("%.17g" % v for v in t[:16]) + "\n")


if __name__ == "__main__":
    main()
