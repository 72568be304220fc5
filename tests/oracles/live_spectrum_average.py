#!/usr/bin/python3
"""Spectrum averages of the live analyser's FFT and mixed modes, computed from the list of
spectra in the order they arrived (no ring): the power mean sqrt(mean |X|^2) and the magnitude
mean of the newest N spectra.

usage: live_spectrum_average.py OUT_DIR
writes spectra.txt (one spectrum a line: re im re im ... for 310 lines, 70 spectra) and
expected_<count>_<N>.txt for the cases below (one line: power means, next line: magnitude means).
"""
import sys
import numpy as np

LINES = 310
SPECTRA = 70
CASES = [(3, 8), (8, 8), (64, 8), (70, 8), (70, 64), (65, 1)]

out = sys.argv[1]
rng = np.random.default_rng(20261212)
spectra = rng.normal(size=(SPECTRA, LINES)) + 1j * rng.normal(size=(SPECTRA, LINES))
spectra *= np.exp(rng.uniform(-3, 3, size=(SPECTRA, 1)))  # levels that differ per spectrum
with open(f"{out}/spectra.txt", "w") as f:
    for s in spectra:
        f.write(" ".join(f"{v.real:.17g} {v.imag:.17g}" for v in s) + "\n")
for count, n in CASES:
    taken = spectra[max(0, count - n):count]
    power = np.sqrt(np.mean(np.abs(taken) ** 2, axis=0))
    mean = np.mean(np.abs(taken), axis=0)
    with open(f"{out}/expected_{count}_{n}.txt", "w") as f:
        f.write(" ".join(f"{v:.17g}" for v in power) + "\n")
        f.write(" ".join(f"{v:.17g}" for v in mean) + "\n")
