#!/usr/bin/python3
"""Oracles of the live transfer tests.

response SOS_FILE FS FREQ_FILE: the device under test's response (a chain of biquads given one
    per line as "b0 b1 b2 a1 a2") at each frequency of FREQ_FILE, by scipy's sosfreqz; prints
    "frequency dB degrees" per line.
group_delay SOS_FILE FS FREQ: the group delay in seconds of that chain of biquads at FREQ, by
    scipy's group_delay of each section, summed.
coherence BLOCK_FILE N FIRST LINES: the magnitude-squared coherence |sum Sxy|^2/(sum Sxx sum Syy)
    of the recorded block pairs (each line one block: N reference samples then N measurement
    samples), each windowed with the Hann window of the live transform (w(i) =
    0.5*(1+cos(2*pi*(i-N/2)/(N+1))) for i < N/2, mirrored onto the second half), at bins
    FIRST..FIRST+LINES-1; prints one value per bin.
"""
import sys

import numpy as np
from scipy import signal


def response(sos_file, fs, freq_file):
    rows = [[float(v) for v in line.split()] for line in open(sos_file) if line.strip()]
    sos = np.array([[b0, b1, b2, 1.0, a1, a2] for b0, b1, b2, a1, a2 in rows])
    freqs = np.array([float(line) for line in open(freq_file) if line.strip()])
    _, h = signal.sosfreqz(sos, worN=freqs, fs=float(fs))
    for f, v in zip(freqs, h):
        print(f"{f:.9g} {20*np.log10(abs(v)):.9f} {np.degrees(np.angle(v)):.9f}")


def group_delay(sos_file, fs, freq):
    fs, freq = float(fs), float(freq)
    total = 0.0
    for line in open(sos_file):
        if not line.strip():
            continue
        b0, b1, b2, a1, a2 = (float(v) for v in line.split())
        _, gd = signal.group_delay(([b0, b1, b2], [1.0, a1, a2]), w=[freq], fs=fs)
        total += gd[0] / fs
    print(f"{total:.12g}")


def coherence(block_file, n, first, lines):
    n, first, lines = int(n), int(first), int(lines)
    i = np.arange(n // 2)
    rising = 0.5 * (1.0 + np.cos(2.0 * np.pi * (i - n // 2) / (n + 1)))
    window = np.concatenate([rising, rising[::-1]])
    sxx = np.zeros(lines)
    syy = np.zeros(lines)
    sxy = np.zeros(lines, dtype=complex)
    for line in open(block_file):
        values = np.array([float(v) for v in line.split()])
        if values.size != 2 * n:
            continue
        a = np.fft.rfft(values[:n] * window)[first:first + lines]
        b = np.fft.rfft(values[n:] * window)[first:first + lines]
        sxx += np.abs(a) ** 2
        syy += np.abs(b) ** 2
        sxy += np.conj(a) * b
    for c in np.abs(sxy) ** 2 / (sxx * syy):
        print(f"{c:.12f}")


if __name__ == "__main__":
    {"response": response, "group_delay": group_delay, "coherence": coherence}[sys.argv[1]](*sys.argv[2:])
