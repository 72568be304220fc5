#!/usr/bin/python3
"""Multi-resolution grids for tests/dsp/multires_spectrum_test.cpp, from numpy prefix transforms.

Inputs: two blocks of 32768 samples from the generator of real_fft_cases.py with seeds 11 and
12. For each transform size c = 128 .. 32768 the first c samples are windowed, transformed with
numpy's rfft and bins 32..63 (11..63 at 32768; 32..127 at 256 on the fine grid) scaled by 5.9/c
are placed on the grid, highest bin at the highest point of the size. Windows (from scipy where
it has the shape, from the definition otherwise):
  WindowSignal, symmetric: w(i) of the periodic window of m points for i < m/2, mirrored;
  WindowSignal, half window: 1 for i < m/2, the periodic window after;
  WindowSignalPair Hann: 0.5 (1 + cos(2 pi (i - m/2) / (m + 1))), mirrored likewise.

Blocks (header, then one line "re im" per grid point, point 0 first):
  spectrum   one channel (seed 11), Hann half window over 5000 samples (m = min(5000, c),
             zeros after m), level flag: values times c/4096
  pair1/pair2 both channels, pair Hann over the whole block, weighting mode 1:
             bin n times 10^(3 (n - 2) / 640)
  complex    seed 11, Blackman over the whole block, weighting mode 2 (times sqrt(c/4096)),
             on the fine grid of 343 entries (128 skipped, 256 with bins 127..32, entry 0 not
             written and given as 0 0)
Writes tests/data/multires_cases.txt.
Run: /usr/bin/python3 tests/oracles/multires_cases.py
"""

import math
import os

import numpy as np
from scipy.signal import windows

MASK = (1 << 64) - 1
BLOCK = 32768


def block(n, seed):
    state = seed
    out = np.empty(n)
    for t in range(n):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        out[t] = (state >> 11) * 2.0**-53 - 0.5
    return out


def symmetric(rising, m):
    w = np.ones(m)
    h = m // 2
    for i in range(h):
        w[i] = rising[i]
        w[m - 1 - i] = rising[i]
    if m % 2 == 1:
        w[h] = rising[h]
    return w


def bins(x, c, window_weights, m):
    data = np.zeros(c)
    data[:m] = x[:m] * window_weights
    spectrum = np.fft.rfft(data)
    return spectrum * 5.9 / c


def standard_stages():
    return [(128 << i, 63, 11 if (128 << i) == BLOCK else 32, 308 - 32 * i) for i in range(9)]


def fine_stages():
    stages = [(256, 127, 32, 341)]
    for i in range(2, 9):
        c = 128 << i
        stages.append((c, 63, 11 if c == BLOCK else 32, 245 - 32 * (i - 2)))
    return stages


def main():
    x1 = block(BLOCK, 11)
    x2 = block(BLOCK, 12)
    lines = []

    def emit(name, grid):
        lines.append(name)
        lines.extend("%r %r" % (float(v.real), float(v.imag)) for v in grid)

    # MultiResolutionSpectrum: Hann half window over min(5000, c), level flag.
    grid = np.zeros(310, dtype=complex)
    for c, first, last, entry in standard_stages():
        m = min(5000, c)
        w = np.ones(m)
        w[m // 2 :] = windows.hann(m, sym=False)[m // 2 :]
        b = bins(x1, c, w, m) * (c / 4096.0)
        for n in range(first, last - 1, -1):
            grid[entry] = b[n]
            entry -= 1
    emit("spectrum", grid)

    # MultiResolutionSpectrumPair: pair Hann, weighting mode 1.
    grids = [np.zeros(310, dtype=complex), np.zeros(310, dtype=complex)]
    for c, first, last, entry in standard_stages():
        h = c // 2
        w = symmetric([0.5 * (1 + math.cos(2 * math.pi * (i - h) / (c + 1))) for i in range(c)], c)
        b1 = bins(x1, c, w, c)
        b2 = bins(x2, c, w, c)
        for n in range(first, last - 1, -1):
            level = 10.0 ** (3.0 * (n - 2) / 640.0)
            grids[0][entry] = b1[n] * level
            grids[1][entry] = b2[n] * level
            entry -= 1
    emit("pair1", grids[0])
    emit("pair2", grids[1])

    # MultiResolutionComplexSpectrum: Blackman, weighting mode 2, fine grid.
    grid = np.zeros(343, dtype=complex)
    for c, first, last, entry in fine_stages():
        w = symmetric(windows.blackman(c, sym=False), c)
        b = bins(x1, c, w, c) * math.sqrt(c / 4096.0)
        for n in range(first, last - 1, -1):
            grid[entry] = b[n]
            entry -= 1
    emit("complex", grid)

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "multires_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
