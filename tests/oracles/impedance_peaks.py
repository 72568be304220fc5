#!/usr/bin/python3
"""Resonances of a synthetic two-resonance impedance for tests/dsp/impedance_peaks_test.cpp.

The impedance is that of a vented loudspeaker's electrical model reduced to two parallel
resonant circuits in series with the voice-coil resistance:
    Z(f) = Re + R1 / (1 + j Q1 (f/f1 - f1/f)) + R2 / (1 + j Q2 (f/f2 - f2/f))
with Re = 6, R1 = 30, Q1 = 2.5, f1 = 28, R2 = 24, Q2 = 3, f2 = 75 (ohms, Hz). Its phase is
positive below each resonance and negative above it, so it changes sign once between the two
magnitude maxima apart from the changes at the maxima themselves. scipy finds the two maxima of
|Z| and the first root of Im Z above sqrt(f1 sqrt(f1 f2)).

Writes tests/data/impedance_peaks.txt: the seven parameters, then the two maxima and the phase
zero crossing in Hz.
Run: /usr/bin/python3 tests/oracles/impedance_peaks.py
"""

import os

import numpy as np
from scipy.optimize import brentq, minimize_scalar

RE, R1, Q1, F1, R2, Q2, F2 = 6.0, 30.0, 2.5, 28.0, 24.0, 3.0, 75.0


def z(f):
    return (RE + R1 / (1 + 1j * Q1 * (f / F1 - F1 / f)) +
            R2 / (1 + 1j * Q2 * (f / F2 - F2 / f)))


def main():
    lower = minimize_scalar(lambda f: -abs(z(f)), bounds=(15, 40), method="bounded",
                            options={"xatol": 1e-9}).x
    upper = minimize_scalar(lambda f: -abs(z(f)), bounds=(55, 110), method="bounded",
                            options={"xatol": 1e-9}).x
    # The phase passes 0 near each maximum and once in the dip between them; the display asks
    # for the first sign change above sqrt(f1 sqrt(f1 f2)), a quarter of the way up in octaves.
    start = np.sqrt(lower * np.sqrt(lower * upper))
    f = np.geomspace(start, 1000.0, 200001)
    change = np.flatnonzero(np.diff(np.sign(z(f).imag)))[0]
    crossing = brentq(lambda x: z(x).imag, f[change], f[change + 1], xtol=1e-12)
    assert lower < crossing < upper
    params = " ".join(repr(v) for v in (RE, R1, Q1, F1, R2, Q2, F2))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "impedance_peaks.txt")
    with open(out, "w", encoding="ascii", newline="\n") as fh:
        fh.write(f"{params}\n{lower!r} {upper!r} {crossing!r}\n")


if __name__ == "__main__":
    main()
