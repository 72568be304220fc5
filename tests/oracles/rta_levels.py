#!/usr/bin/python3
"""Independent figures for the live analyser's band levels (tests/rta/rta_data_pass_test.cpp).

bandref SHAPE: the band power that reads as 0 dB for window SHAPE (hann, blackman): a unit sine
windowed over 32768 samples (symmetric window), its one-sided squared magnitudes (2|X|/n)^2
summed over all lines from 1 up, averaged over eight positions of the sine between two lines
around line 1000. Prints the value.
"""

import sys

import numpy as np
from scipy import signal

N = 32768


def bandref(shape):
    window = signal.get_window(shape, N, fftbins=False)
    n = np.arange(N)
    sums = []
    for o in range(8):
        f = (1000 + (o + 0.5) / 8) / N
        x = np.sin(2 * np.pi * f * n) * window
        m = 2 * np.abs(np.fft.rfft(x)[: N // 2]) / N
        sums.append((m[1:] ** 2).sum())
    print(f"{np.mean(sums):.12g}")


if __name__ == "__main__":
    {"bandref": bandref}[sys.argv[1]](*sys.argv[2:])
