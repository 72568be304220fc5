#!/usr/bin/python3
"""Expected impulse responses of a measurement run on the virtual sound card, made with numpy/scipy.

The device under test is the virtual card's chain: whole-sample delay, gain, biquads
(scipy.signal.lfilter) and a room impulse response (numpy convolution). Its impulse response h is
computed here from its parameters alone.

Sequence types (white and pink MLS): the played table (one period P = 2^order - 1) repeats, so
the measurement input is the circular convolution of the table with h folded onto P. The result
is the circular cross-correlation (by FFT) of that periodic answer, mean removed, with the +1/-1
sequence of the shift register (made by mls_sequences.py), divided by P, and turned so that the
largest magnitude of the reference's own correlation (the played table against the sequence)
falls on index 200: index 200 + d is a delay of d samples.

Spectral types (MIR, sweep): the division of the answer's spectrum by the stimulus's spectrum
gives h itself; the program's result is N times h from index 200 on (its inverse transform is
not scaled).

Usage: mls_measurement.py CASE.json
CASE holds: "type" ("sequence" or "spectral"), "n", "order" (sequence types), "table" (a
float64 file, sequence types), "delay", "gain", "biquads" ([b0, b1, b2, a1, a2] each), "room" (a
float64 file or null), "output" (the expected N float64 values are written there).
"""
import json
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mls_sequences import sequence  # noqa: E402

PRE_ROLL = 200


def device_response(case, length):
    x = np.zeros(length)
    d = int(case["delay"])
    if d < length:
        x[d] = float(case["gain"])
    for b0, b1, b2, a1, a2 in case["biquads"]:
        x = signal.lfilter([b0, b1, b2], [1.0, a1, a2], x)
    if case.get("room"):
        room = np.fromfile(case["room"], dtype="<f8")
        x = np.convolve(x, room)[:length]
    return x


def circular_correlation(y, s):
    p = len(s)
    spectrum = np.fft.rfft(y - y.mean()) * np.conj(np.fft.rfft(s.astype(np.float64)))
    return np.fft.irfft(spectrum, p) / p


def sequence_answer(case):
    n = int(case["n"])
    order = int(case["order"])
    p = n - 1
    s = sequence(order)
    table = np.fromfile(case["table"], dtype="<f8")
    assert len(table) == p
    h = device_response(case, 8 * n)
    folded = np.zeros(p)
    for start in range(0, len(h), p):
        part = h[start:start + p]
        folded[:len(part)] += part
    y = np.fft.irfft(np.fft.rfft(table) * np.fft.rfft(folded), p)
    out = circular_correlation(y, s)
    ref = circular_correlation(table, s)
    pk = int(np.argmax(np.abs(ref[:n - 2])))
    expected = np.zeros(n)
    idx = (np.arange(p) - PRE_ROLL + pk) % p
    expected[:p] = out[idx]
    return expected


def spectral_answer(case):
    n = int(case["n"])
    h = device_response(case, n)
    expected = np.zeros(n)
    expected[PRE_ROLL:] = n * h[:n - PRE_ROLL]
    return expected


def main(path):
    with open(path, encoding="utf-8") as f:
        case = json.load(f)
    answer = sequence_answer(case) if case["type"] == "sequence" else spectral_answer(case)
    answer.astype("<f8").tofile(case["output"])


if __name__ == "__main__":
    main(sys.argv[1])
