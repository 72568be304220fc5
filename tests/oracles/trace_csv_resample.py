#!/usr/bin/python3
"""A CSV curve longer than a trace holds, and the curve the trace makes of it, computed with
numpy: the trace's grid (TraceGrid310 at 48000 Hz: 53 points fs*(k+11)/32768, then for each FFT
size 16384 >> j, j = 0..7, the 32 points fs*n/(16384 >> j), n = 32..63) from the first to the
last frequency of the file; at each grid frequency the level in dB (20 log10 of the magnitude
10^(L/20)) and the unwrapped phase (numpy.unwrap of P/180*pi) interpolated linearly over the
natural logarithm of the frequency (numpy.interp), the phase brought back into [-pi, pi] by
math.remainder(x, 2 pi).

Writes tests/data/traces/trace_csv_resample.csv: 600 lines "f,L,P" from 15 Hz to 22 kHz (a
random walk of level and phase, the phase wrapped into [-180, 180) degrees, so that it jumps);
and tests/data/traces/trace_csv_resample.txt: per grid point "f mag phase" as repr of doubles.
Run: /usr/bin/python3 tests/oracles/trace_csv_resample.py
"""

import math
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "traces")
FS = 48000.0
LINES = 600


def grid(fs):
    points = [fs * (k + 11) / 32768.0 for k in range(53)]
    for j in range(8):
        points += [fs * n / float(16384 >> j) for n in range(32, 64)]
    return points  # 309 points; the closing one at fs is the trace's own


def curve():
    rng = np.random.default_rng(52)
    f = np.geomspace(15.0, 22000.0, LINES) * (1 + rng.uniform(-1e-4, 1e-4, LINES))
    level = np.cumsum(rng.normal(0.0, 0.4, LINES)) - 3.0
    phase = np.cumsum(rng.normal(-9.0, 4.0, LINES))
    phase = (phase + 180.0) % 360.0 - 180.0
    return [(float(a), round(float(b), 6), round(float(c), 4)) for a, b, c in zip(f, level, phase)]


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = curve()
    with open(os.path.join(OUT, "trace_csv_resample.csv"), "w", newline="") as out:
        for f, level, phase in lines:
            out.write("%r,%r,%r\r\n" % (f, level, phase))
    f = np.array([p[0] for p in lines])
    mag = np.power(10.0, np.array([p[1] for p in lines]) / 20.0)
    rad = np.array([p[2] for p in lines]) / 180.0 * np.pi
    db = 20.0 * np.log10(mag)
    unwrapped = np.unwrap(rad)
    targets = [g for g in grid(FS) if f[0] <= g <= f[-1]]
    x = np.log(np.array(targets))
    levels = np.interp(x, np.log(f), db)
    phases = np.interp(x, np.log(f), unwrapped)
    with open(os.path.join(OUT, "trace_csv_resample.txt"), "w") as out:
        for g, level, phase in zip(targets, levels, phases):
            out.write("%r %r %r\n" % (g, float(np.power(10.0, level / 20.0)),
                                      math.remainder(float(phase), 2 * math.pi)))


if __name__ == "__main__":
    main()
