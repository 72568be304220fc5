#!/usr/bin/python3
"""The coherence a dual-channel FFT analyser shows for a given room response.

room FILE SIZES...: FILE holds a room impulse response h (one sample a line, the direct sound at
    sample 0), excited by stationary white noise and measured with the delay on the direct sound.
    With Hann-windowed blocks of N samples (the pair-Hann shape of the live analyser) and w's
    autocorrelation r(t) = sum_n w(n) w(n + t), the expected spectra of infinitely many blocks are

        Gxx = r(0),   Gxy(f) = sum_t h(t) r(t) e^(-i 2 pi f t),
        Gyy(f) = sum_tau Rh(tau) r(|tau|) e^(-i 2 pi f tau),   Rh the autocorrelation of h,

    and the coherence of line k (frequency k/N) is |Gxy|^2 / (Gxx Gyy). Prints "N mean" for each
    block size N: the mean over the lines k = 32..63 that block size serves.

    The coherence of a line divides by the room's own |H|^2 smoothed over the window's few bins,
    which swings from line to line as much as the coherent part does; its mean over lines is
    therefore not the ratio of the mean powers (D + sum tail * rho^2) / (D + 1) of an average
    room, which lies 0.03..0.05 too high for blocks of 2048 and 4096 samples.

lines FILE RATE THRESHOLD AVERAGES: for every line of the analyser's grid (block sizes 32768 with
    lines 11..63, 16384 .. 128 with lines 32..63) prints "frequency coherence below": the line's
    coherence in the room as above, and the chance that an estimate from AVERAGES independent
    blocks falls to THRESHOLD or below. The estimate's distribution is the one of Carter, Knapp
    and Nuttall (1973) for Gaussian signals:
        P(c <= x) = x ((1 - g)/(1 - g x))^n sum_{k=0}^{n-2} ((1 - x)/(1 - g x))^k
                    2F1(-k, 1 - n; 1; g x)
    (checked against a simulation of Gaussian blocks: within its scatter for g 0.37 and 0.6).
"""
import sys

import numpy as np
from scipy.special import hyp2f1


def pair_hann(n):
    i = np.arange(n // 2)
    rising = 0.5 * (1.0 + np.cos(2.0 * np.pi * (i - n // 2) / (n + 1)))
    return np.concatenate([rising, rising[::-1]])


def line_coherence(h, n):
    w = pair_hann(n)
    r = np.correlate(w, w, "full")[n - 1:]  # r[t], t = 0 .. n-1
    m = min(n, len(h))
    size = 2 * n  # lines k of n are bins 2k of 2n
    cross = np.zeros(size)
    cross[:m] = h[:m] * r[:m]
    gxy = np.fft.fft(cross)[0:n:2]
    # Rh(tau) for |tau| < m
    spectrum = np.fft.rfft(h, 2 * len(h))
    rh = np.fft.irfft(np.abs(spectrum) ** 2, 2 * len(h))
    auto = np.zeros(size)
    auto[:m] = rh[:m] * r[:m]
    auto[size - m + 1:] = (rh[:m] * r[:m])[1:][::-1]
    gyy = np.real(np.fft.fft(auto))[0:n:2]
    return np.abs(gxy) ** 2 / (r[0] * gyy)


def room(path, *sizes):
    h = np.loadtxt(path, ndmin=1)
    for size in sizes:
        n = int(size)
        print(f"{n} {np.mean(line_coherence(h, n)[32:64]):.9f}")


def estimate_cdf(x, g, n):
    """P(estimate <= x) for the coherence g estimated from n independent blocks (x an array)."""
    x = np.asarray(x, dtype=float)
    r = (1.0 - x) / (1.0 - g * x)
    total = sum(r**k * hyp2f1(-k, 1 - n, 1, g * x) for k in range(n - 1))
    return x * ((1.0 - g) / (1.0 - g * x)) ** n * total


def lines(path, rate, threshold, averages):
    # Without coherence the estimate's distribution is 1 - (1 - x)^(n - 1).
    assert abs(estimate_cdf(0.3, 0.0, 16) - (1.0 - 0.7**15)) < 1e-12
    h = np.loadtxt(path, ndmin=1)
    fs = float(rate)
    for size in (32768, 16384, 8192, 4096, 2048, 1024, 512, 256, 128):
        gamma2 = np.clip(line_coherence(h, size), 0.0, 1.0 - 1e-12)
        for k in range(11 if size == 32768 else 32, 64):
            below = estimate_cdf(float(threshold), gamma2[k], int(averages))
            print(f"{fs * k / size!r} {gamma2[k]:.9f} {below:.6e}")


if __name__ == "__main__":
    {"room": room, "lines": lines}[sys.argv[1]](*sys.argv[2:])
