#!/usr/bin/python3
"""Window weights for tests/dsp/window_functions_test.cpp.

Each block is the output of one routine on a block of ones, so it lists the weights themselves.
The cosine shapes come from scipy.signal.windows wherever one of its windows has the same
values (hann, hamming, blackman, general_cosine for the three-term flat top, symmetric or
periodic, shifted where the routine's formula is shifted); the triangle shapes and the two
shifted shapes scipy has no window for (the pair Hann at even m, the table Hann at even n) are
written from their definitions.

Blocks (header line, then the values):
  apply <type> <n> <half>   ApplyWindow on n + 1 ones, extra 0 (so m = n; the last one stays 1)
  signal <type> <m> <half>  WindowSignal, window length m, block length m + 3
  pair <type> <m> <half>    WindowSignalPair, the same arguments
  table <type> <n>          BuildWindowTable with count n + 2
Types: 0 rectangle, 1 triangle, 2 Hann, 3 Hamming, 4 Blackman, 5 flat top.
Writes tests/data/window_cases.txt.
Run: /usr/bin/python3 tests/oracles/window_cases.py
"""

import math
import os

import numpy as np
from scipy.signal import windows

FLAT_TOP = [0.2810638602, 0.5208971735, 0.1980389663]
FLAT_TOP_TABLE = [0.2810639, 0.5208972, 0.1980399]


def cosine_shape(kind, length, sym):
    """The cosine windows of scipy, symmetric (cos(2 pi k / (length - 1))) or periodic."""
    if kind == 2:
        return windows.hann(length, sym=sym)
    if kind == 3:
        return windows.hamming(length, sym=sym)
    if kind == 4:
        return windows.blackman(length, sym=sym)
    if kind == 5:
        return windows.general_cosine(length, FLAT_TOP, sym=sym)
    raise ValueError(kind)


def apply_window(kind, n, half):
    h = n // 2
    out = np.ones(n + 1)
    if kind == 0:
        return out
    if kind == 3:
        # 0.54 + 0.46 cos(2 pi (k - h) / n): the periodic Hamming window for even n.
        assert n % 2 == 0
        shape = windows.hamming(n, sym=False)
    elif kind == 1:
        shape = None
    else:
        shape = cosine_shape(kind, n, sym=True)  # step 2 pi / (n - 1)
    for k in range(n):
        if half and k < h:
            continue
        falling = k > h or (half and k >= h)
        if kind == 1:
            out[k] = 2 - 2 * k / n if falling else 2 * k / n
        else:
            out[k] = shape[k]
    return out


def signal_weights(kind, m, half, pair):
    """Weights of WindowSignal (pair=False) or WindowSignalPair (pair=True) over m samples."""
    h = m // 2
    if kind == 0:
        return np.ones(m)
    if kind == 1:
        rising = [2 * i / m for i in range(m)]
        falling = [2 - 2 * i / m for i in range(m)]
    elif kind == 2 and pair:
        # 0.5 (1 + cos(2 pi (i - h) / (m + 1))); for odd m the symmetric Hann of m + 2 points
        # shifted by one.
        if m % 2 == 1:
            rising = list(windows.hann(m + 2, sym=True)[1 : m + 1])
        else:
            rising = [0.5 * (1 + math.cos(2 * math.pi * (i - h) / (m + 1))) for i in range(m)]
        falling = rising
    elif kind == 3:
        # 0.54 + 0.46 cos(2 pi (i - h) / m): periodic Hamming for even m.
        assert m % 2 == 0
        rising = list(windows.hamming(m, sym=False))
        falling = rising
    else:
        rising = list(cosine_shape(kind, m, sym=False))  # step 2 pi / m
        falling = rising
    out = np.ones(m)
    if half:
        for i in range(h, m):
            out[i] = falling[i]
        return out
    for i in range(h):
        out[i] = rising[i]
        out[m - 1 - i] = rising[i]
    if m % 2 == 1:
        out[h] = rising[h]
    return out


def table_values(kind, n):
    out = np.zeros(n + 2)
    half = n // 2
    for k in range(n):
        j = k + 1
        d = j - half
        if kind == 0:
            v = 1.0
        elif kind == 1:
            v = 2 * j / n if k < half else 2 - 2 * j / n
        elif kind == 2:
            if n % 2 == 1:
                v = windows.hann(n + 2, sym=True)[k + 2]
            else:
                v = 0.5 * (1 + math.cos(2 * math.pi * d / (n + 1)))
        elif kind == 3:
            assert n % 2 == 0
            v = windows.hamming(n, sym=False)[(k + 1) % n]
        elif kind == 4:
            assert n % 2 == 0
            v = windows.blackman(n + 1, sym=True)[k + 1]
        else:
            v = windows.general_cosine(n, FLAT_TOP_TABLE, sym=True)[(k + 1) % (n - 1)]
        out[k] = v
    return out


def main():
    lines = []

    def block(header, values):
        lines.append(header)
        lines.extend(repr(float(v)) for v in values)

    for kind in range(6):
        for n in (16, 18):
            for half in (0, 1):
                block("apply %d %d %d" % (kind, n, half), apply_window(kind, n, half))
    for kind in range(6):
        for m in ((16, 18) if kind == 3 else (16, 17)):
            for half in (0, 1):
                for pair, name in ((False, "signal"), (True, "pair")):
                    values = list(signal_weights(kind, m, half, pair)) + [0.0] * 3
                    block("%s %d %d %d" % (name, kind, m, half), values)
    for kind in range(6):
        for n in ((16, 18) if kind in (3, 4) else (16, 17)):
            block("table %d %d" % (kind, n), table_values(kind, n))

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "window_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
