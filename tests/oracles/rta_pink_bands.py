#!/usr/bin/python3
"""Expected band levels of the live tests' pink noise on the virtual card (tests/rta/rta_engine_test.cpp).

bands FS F1 F2 [F1 F2 ...]: the level in dB, re a unit sine (0 dB = a variance of 0.5), of the
measurement input's power between each pair of edges in Hz, one per line. The input is the rig's
pink noise (white Gaussian noise of unit variance through the rig's sum of first-order sections,
times 0.2, at the rig's level 0.25) through the test device (two RBJ peaking sections: +6 dB at
300 Hz with Q 1.4, -6 dB at 3 kHz with Q 2) plus the card's white noise at -60 dB. The power in a
band is the integral of the one-sided density over the band.
"""

import sys

import numpy as np
from scipy import signal


def peaking(fs, f0, gain_db, q):
    a = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * f0 / fs
    alpha = np.sin(w0) / (2 * q)
    return ([1 + alpha * a, -2 * np.cos(w0), 1 - alpha * a],
            [1 + alpha / a, -2 * np.cos(w0), 1 - alpha / a])


def pink_response(z1):
    # y = sum of b_i (b_i = a_i b_i[n-1] + c_i w) + 0.5362 w + 0.115926 w[n-1], times 0.2.
    sections = [(0.99886, 0.0555179), (0.99332, 0.0750759), (0.96900, 0.1538520),
                (0.86650, 0.3104856), (0.55000, 0.5329522), (-0.7616, -0.0168980)]
    h = 0.5362 + 0.115926 * z1
    for a, c in sections:
        h = h + c / (1 - a * z1)
    return 0.2 * h


def band_level(fs, f1, f2):
    f = np.linspace(f1, f2, 4001)
    w = 2 * np.pi * f / fs
    z1 = np.exp(-1j * w)
    h = 0.25 * pink_response(z1)
    for f0, g, q in ((300.0, 6.0, 1.4), (3000.0, -6.0, 2.0)):
        b, a = peaking(fs, f0, g, q)
        h = h * (b[0] + b[1] * z1 + b[2] * z1 ** 2) / (a[0] + a[1] * z1 + a[2] * z1 ** 2)
    noise = 10 ** (-60 / 20)
    # One-sided density of unit-variance white noise through h: 2 |h|^2 / fs per Hz.
    density = 2 * (np.abs(h) ** 2 + noise ** 2) / fs
    power = np.trapz(density, f) if hasattr(np, "trapz") else np.trapezoid(density, f)
    return 10 * np.log10(power / 0.5)


def bands(fs, *edges):
    fs = float(fs)
    e = [float(x) for x in edges]
    for k in range(0, len(e) - 1, 2):
        print(f"{band_level(fs, e[k], e[k + 1]):.6f}")


if __name__ == "__main__":
    {"bands": bands}[sys.argv[1]](*sys.argv[2:])
