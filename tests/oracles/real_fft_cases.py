#!/usr/bin/python3
"""Packed spectra of test blocks for tests/dsp/real_fft_test.cpp, from numpy's rfft.

The block of n samples comes from a 64-bit linear congruential generator (multiplier
6364136223846793005, increment 1442695040888963407, seed n): sample t is
(state >> 11) * 2**-53 - 0.5 after the (t+1)-th step, a double that C++ reproduces exactly.

numpy's X(k) = sum x(t) exp(-2 pi i t k / n) is mapped to the packed order: element k holds
Re X(k) for k = 0..n/2, element n-k holds Im X(k) for k = 1..n/2-1.

Writes tests/data/real_fft_cases.txt: for each size a line "n <n>", then n lines with the packed
element in repr form (17 significant digits, exact round trip).
Run: /usr/bin/python3 tests/oracles/real_fft_cases.py
"""

import os

import numpy as np

SIZES = [2, 4, 8, 16, 32, 64, 128, 256, 512]
MASK = (1 << 64) - 1


def block(n):
    state = n
    samples = []
    for _ in range(n):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        samples.append((state >> 11) * 2.0**-53 - 0.5)
    return np.array(samples, dtype=np.float64)


def packed(x):
    n = len(x)
    spectrum = np.fft.rfft(x)
    out = np.zeros(n)
    out[: n // 2 + 1] = spectrum.real
    for k in range(1, n // 2):
        out[n - k] = spectrum[k].imag
    return out


def main():
    lines = []
    for n in SIZES:
        lines.append("n %d" % n)
        lines.extend(repr(float(v)) for v in packed(block(n)))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "real_fft_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
