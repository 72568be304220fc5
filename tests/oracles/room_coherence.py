#!/usr/bin/python3
"""The coherence a dual-channel FFT analyser can show for a reverberant room.

expected FS T60 DRR SIZES...: for a room response made of a direct sound carrying DRR times the
    energy of an exponentially decaying diffuse tail (energy falling by 60 dB in T60 seconds),
    excited by stationary noise and measured with the delay on the direct sound, the expected
    magnitude-squared coherence of Hann-windowed blocks of N samples is

        (D + sum_t tail(t) * rho_N(t)^2) / (D + sum_t tail(t))

    with the tail's energy envelope tail(t) (sum 1), D = DRR, and rho_N the window's normalised
    autocorrelation: the part of the tail that falls inside the block together with its cause is
    coherent, the rest is not. Prints "N gamma2" for each block size N.
"""
import sys

import numpy as np


def expected(fs, t60, drr, *sizes):
    fs, t60, drr = float(fs), float(t60), float(drr)
    rate = 3.0 * np.log(10.0) / (t60 * fs)  # amplitude decay per sample
    length = int(np.ceil(t60 * 80.0 / 60.0 * fs))
    t = np.arange(length)
    tail = np.exp(-2.0 * rate * t)
    tail /= tail.sum()
    for size in sizes:
        n = int(size)
        i = np.arange(n // 2)
        rising = 0.5 * (1.0 + np.cos(2.0 * np.pi * (i - n // 2) / (n + 1)))
        window = np.concatenate([rising, rising[::-1]])
        rho = np.correlate(window, window, "full")[n - 1:] / np.sum(window * window)
        r = np.zeros(length)
        m = min(n, length)
        r[:m] = rho[:m]
        print(f"{n} {(drr + np.sum(tail * r * r)) / (drr + 1.0):.9f}")


if __name__ == "__main__":
    {"expected": expected}[sys.argv[1]](*sys.argv[2:])
