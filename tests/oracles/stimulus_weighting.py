#!/usr/bin/python3
"""Expected output of the sweep stimulus weighting, made with scipy.signal.

Types 1 and 2: the sections come from the analogue prototypes of biquad_cases.py (band-pass,
high-pass and low-pass, bandwidth parameter sqrt(2)) through scipy.signal.bilinear at 48 kHz. The
input runs through the high-pass, then the low-pass (scipy.signal.lfilter), and each band-pass
filters that; the bands are summed with their gains 10^e and the sum is scaled by 10^0.7 (type 1)
or 10^0.63 (type 2). Type 3: the fixed filter's difference equations, written out here as a
transfer function for scipy.signal.lfilter:
  s3 = x - (c1 s0 + c2 s1 + c3 s2)            (an all-pole section over the last three states)
  t  = g (s0 - s1 - s2 + s3)
  u  = p1 u' + t;  v = p2 v' + k (u - u');  y = g2 (v - v')

Input: white Gaussian noise of seed 7 (numpy), 4000 samples; the file holds, per type, a line
"type <n>" and then the 4000 input samples once ("input ...") and the outputs ("output ...").
Writes tests/data/dsp/stimulus_weighting.txt.
Run: /usr/bin/python3 tests/oracles/stimulus_weighting.py
"""
import math
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from biquad_cases import prototype  # noqa: E402

FS = 48000
DESIGNS = {
    1: ([125, 250, 500, 1000, 2000, 4000, 8000],
        [-1.32, -0.57, -0.40, -0.68, -1.16, -1.78, -2.37], math.sqrt(7812.5), 0.7),
    2: ([250, 500, 1000, 2000, 4000, 8000],
        [-0.33, -0.51, -0.99, -1.46, -1.57, -1.69], math.sqrt(31250), 0.63),
}


def section(kind, f0):
    num, den = prototype(kind, FS, f0, math.sqrt(2), 0)
    b, a = signal.bilinear(num[::-1], den[::-1], FS)
    b = np.concatenate([np.zeros(3 - len(b)), b]) if len(b) < 3 else b
    return b / a[0], a / a[0]


def banked(kind, x):
    centres, exponents, high, factor = DESIGNS[kind]
    y = signal.lfilter(*section(5, high), x)
    y = signal.lfilter(*section(4, math.sqrt(1.28e8)), y)
    total = np.zeros_like(y)
    for f0, e in zip(centres, exponents):
        total += signal.lfilter(*section(6, f0), y) * 10 ** e
    return total * 10 ** factor


def fixed(x):
    c1, c2, c3 = -0.049564862, 1.0950291, -2.0454553
    g, p1, k, p2, g2 = 0.47741837, 0.98600055, 0.99300028, 0.9077907023, 0.9538953512
    # s3[n] = x[n] - c3 s3[n-1] - c2 s3[n-2] - c1 s3[n-3]
    s3 = signal.lfilter([1.0], [1.0, c3, c2, c1], x)
    # t[n] = g (s3[n-3] - s3[n-2] - s3[n-1] + s3[n])
    t = signal.lfilter([g, -g, -g, g], [1.0], s3)
    u = signal.lfilter([1.0], [1.0, -p1], t)
    v = signal.lfilter([k, -k], [1.0, -p2], u)
    return signal.lfilter([g2, -g2], [1.0], v)


def main():
    x = np.random.default_rng(7).standard_normal(4000) * 0.3
    lines = ["input " + " ".join(repr(float(v)) for v in x)]
    for kind, y in ((1, banked(1, x)), (2, banked(2, x)), (3, fixed(x))):
        lines.append(f"output {kind} " + " ".join(repr(float(v)) for v in y))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "dsp", "stimulus_weighting.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
