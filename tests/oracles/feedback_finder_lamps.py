#!/usr/bin/python3
"""The feedback finder's reading of a sine, computed independently: the strongest bin of the
n-point transform (rectangular window) of the sine, its frequency, the nominal band frequency
it falls in (third-octave: the R10 series, 2/3-octave: 10-16-25-40-63-100-160, octave: 1000 Hz
times powers of two) and the deviation from that centre in percent of the distance to the
geometric band edge on the sine's side; the lit lamp is round(deviation / 20) places from the
centre (0 the centre lamp).

usage: feedback_finder_lamps.py OUT_FILE
writes one line per case: frequency resolution bin centre lamp
"""
import sys
import numpy as np

FS = 48000
N = 4096
SERIES = {
    0: [800.0, 1000.0, 1250.0, 1600.0],
    1: [630.0, 1000.0, 1600.0, 2500.0],
    2: [500.0, 1000.0, 2000.0, 4000.0],
}
CASES = [(1000.0, r) for r in (0, 1, 2)] + [(1000.0 * 2 ** (1 / 12), r) for r in (0, 1, 2)] + \
        [(1000.0 * 2 ** (2 / 12), 1), (1000.0 * 2 ** (-1 / 12), 1), (1000.0 * 2 ** (-2 / 12), 2)]


def nearest(series, f):
    best = min(range(len(series)), key=lambda i: abs(np.log(f / series[i])))
    return best


with open(sys.argv[1], "w") as out:
    for f, res in CASES:
        x = 0.5 * np.sin(2 * np.pi * f * np.arange(N) / FS)
        spectrum = np.abs(np.fft.rfft(x))
        k = int(np.argmax(spectrum[1:N // 2])) + 1
        fk = k * FS / N
        series = SERIES[res]
        i = nearest(series, fk)
        centre = series[i]
        j = i + 1 if fk > centre else i - 1
        edge = np.sqrt(centre * series[j])
        deviation = round((fk - centre) / abs(centre - edge) * 100)
        lamp = round(deviation / 20)
        out.write(f"{f:.10f} {res} {k} {centre:.1f} {lamp}\n")
