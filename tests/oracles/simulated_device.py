#!/usr/bin/python3
"""Noise-free answer of the virtual sound card's device under test, computed with scipy.

The device is: whole-sample delay, gain, biquads (y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, run
with scipy.signal.lfilter), convolution with a room impulse response (scipy.signal.fftconvolve,
truncated to the input length), all starting from rest.

Usage: simulated_device.py CASE.json...   (one answer per CASE)
CASE holds: "input" and "output" (files of little-endian float64), "delay" (samples), "gain",
"biquads" (a list of [b0, b1, b2, a1, a2]) and "room" (a float64 file, or null for none).
"""
import json
import sys

import numpy as np
from scipy import signal


def answer(case_path):
    with open(case_path, encoding="utf-8") as f:
        case = json.load(f)
    x = np.fromfile(case["input"], dtype="<f8")
    n = len(x)
    d = int(case["delay"])
    y = np.concatenate([np.zeros(d), x])[:n] * float(case["gain"])
    for b0, b1, b2, a1, a2 in case["biquads"]:
        y = signal.lfilter([b0, b1, b2], [1.0, a1, a2], y)
    if case.get("room"):
        h = np.fromfile(case["room"], dtype="<f8")
        y = signal.fftconvolve(y, h)[:n]
    y.astype("<f8").tofile(case["output"])


if __name__ == "__main__":
    for path in sys.argv[1:]:
        answer(path)
