#!/usr/bin/python3
"""Expected fold of a 16384-bin spectrum onto the 310-point grid, for tests/traces.

Bins k = 0..16383 at 48000 Hz: magnitude 1 + 0.5 sin(0.01 k), phase (0.37 k mod 2 pi) - pi.
Points 0..52 are bins 11..63; then for j = 1..8 and n = 32..63 one point per group of 2^j
consecutive bins (groups follow each other from bin 64): frequency fs n 2^j / 32768, the mean
magnitude, and the phase of the mean unit phasor (numpy's angle of the complex mean); point 309
is (fs, 0, 0).
Writes tests/data/traces/grid_fold.txt: 310 lines "frequency magnitude phase".
Run: /usr/bin/python3 tests/oracles/grid_fold.py
"""

import os

import numpy as np

FS = 48000.0


def main():
    k = np.arange(16384)
    mag = 1 + 0.5 * np.sin(0.01 * k)
    phase = np.mod(0.37 * k, 2 * np.pi) - np.pi
    points = [(FS * b / 32768.0, mag[b], phase[b]) for b in range(11, 64)]
    start = 64
    for j in range(1, 9):
        size = 2 ** j
        for n in range(32, 64):
            group = slice(start, start + size)
            points.append((FS * n * size / 32768.0, np.mean(mag[group]),
                           np.angle(np.mean(np.exp(1j * phase[group])))))
            start += size
    assert start == 16384
    points.append((FS, 0.0, 0.0))
    assert len(points) == 310
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "traces",
                       "grid_fold.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        for p in points:
            f.write(" ".join(repr(float(v)) for v in p) + "\n")


if __name__ == "__main__":
    main()
