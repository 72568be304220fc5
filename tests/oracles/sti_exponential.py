#!/usr/bin/python3
"""STI of exponential decays, from the modulation transfer function of an exponential decay of
reverberation time T, m(F) = 1 / sqrt(1 + (2 pi F T / 13.82)^2), through the STI formulas as the
program documents them (apparent SNR clipped to +-15 dB, masking factor 0.003162 above 125 Hz,
male weights over 125 Hz .. 8 kHz and female over 250 Hz .. 8 kHz with the redundancy terms).
An independent transcription for tests/room/sti_calc_test.cpp.

Writes tests/data/room/sti_exponential.txt: T, male STI, female STI, then the 7 x 14 matrix
of transmission indices (band 125 Hz first), one line per T.
Run: /usr/bin/python3 tests/oracles/sti_exponential.py
"""
import math
import os

import numpy as np

F = np.array([0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0, 10.0, 12.5])
MALE_ALPHA = [0.085, 0.127, 0.230, 0.233, 0.309, 0.224, 0.173]
MALE_BETA = [0.085, 0.078, 0.065, 0.011, 0.047, 0.095]
FEMALE_ALPHA = [0.0, 0.117, 0.223, 0.216, 0.328, 0.250, 0.194]
FEMALE_BETA = [0.0, 0.099, 0.066, 0.062, 0.025, 0.076]
TIMES = [0.3, 0.6, 1.0, 1.5, 2.5]


def transmission(m, band):
    if band > 0:
        m = m / (1.0 + 0.003162)
    with np.errstate(divide="ignore"):
        snr = np.where(m >= 1.0, 15.0, 10.0 * np.log10(m / (1.0 - np.minimum(m, 0.999999999))))
    return (np.clip(snr, -15.0, 15.0) + 15.0) / 30.0


def sti(mti, alpha, beta, first):
    value = sum(alpha[b] * mti[b] for b in range(first, 7))
    value -= sum(beta[b] * math.sqrt(mti[b] * mti[b + 1]) for b in range(first, 6))
    return value


def main():
    lines = []
    for t in TIMES:
        m = 1.0 / np.sqrt(1.0 + (2.0 * math.pi * F * t / 13.82) ** 2)
        ti = [transmission(m, b) for b in range(7)]
        mti = [row.mean() for row in ti]
        male = sti(mti, MALE_ALPHA, MALE_BETA, 0)
        female = sti(mti, FEMALE_ALPHA, FEMALE_BETA, 1)
        lines.append(f"{t} {male:.9f} {female:.9f} " +
                     " ".join(f"{v:.9f}" for row in ti for v in row))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "room",
                       "sti_exponential.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
