#!/usr/bin/python3
"""Frequency and RMS of a captured block, for tests/app/ui/main_window_audio_test.cpp.

Reads a file of little-endian doubles and the sample rate from the command line, and prints the
frequency of the strongest component (a Hann-windowed FFT peak refined by parabolic
interpolation of the log magnitudes) and the RMS of the block, both with numpy.
Run: /usr/bin/python3 tests/oracles/captured_sine.py <file> <rate>
"""

import sys

import numpy as np


def main():
    x = np.fromfile(sys.argv[1], dtype="<f8")
    rate = float(sys.argv[2])
    w = np.hanning(len(x))
    spectrum = np.abs(np.fft.rfft(x * w))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-300)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    print("%.6f %.12g" % ((k + shift) * rate / len(x), np.sqrt(np.mean(x * x))))


if __name__ == "__main__":
    main()
