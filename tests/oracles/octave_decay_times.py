#!/usr/bin/python3
"""Reverberation time per octave band of an impulse response, the textbook way.

Each band is cut out with a 4th-order Butterworth band-pass (second-order sections, run forwards
only) around 1000 * 2^k Hz with edges at the centre / and * sqrt(2); the squared band signal is
integrated backwards (Schroeder); a least-squares line through the decay between -5 and -25 dB
gives T = 60 dB / slope (with --t30 the line runs from -5 to -35 dB, as for T30).

Usage: octave_decay_times.py [--t30] SAMPLERATE RESPONSE.f64...
Prints one T in seconds per band, 63 Hz .. 8 kHz, the mean over the responses given (responses
of decaying noise scatter; the mean of several tells their decay).
"""
import sys

import numpy as np
from scipy import signal


def band_time(h, fs, centre, end_db=-25):
    low, high = centre / np.sqrt(2), centre * np.sqrt(2)
    sos = signal.butter(4, [low, high], btype="bandpass", fs=fs, output="sos")
    y = signal.sosfilt(sos, h)
    energy = np.cumsum(y[::-1] ** 2)[::-1]
    decay = 10 * np.log10(energy / energy[0])
    first = np.argmax(decay <= -5)
    last = np.argmax(decay <= end_db)
    t = np.arange(first, last) / fs
    slope, _ = np.polyfit(t, decay[first:last], 1)
    return -60.0 / slope


def main(rate, paths, end_db):
    fs = float(rate)
    times = np.zeros(8)
    for path in paths:
        h = np.fromfile(path, dtype="<f8")
        times += [band_time(h, fs, 1000.0 * 2.0 ** (k - 4), end_db) for k in range(8)]
    print(" ".join("%.6f" % t for t in times / len(paths)))


if __name__ == "__main__":
    args = sys.argv[1:]
    end = -25
    if args and args[0] == "--t30":
        end = -35
        args = args[1:]
    main(args[0], args[1:], end)
