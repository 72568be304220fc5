#!/usr/bin/python3
"""Room-acoustic values of synthetic impulse responses for tests/dsp/room_decay_test.cpp,
evaluated after ISO 3382-1 with numpy.

Responses (48 kHz), rebuilt sample for sample by the test from the same definition:
- 100 zero samples, then the direct sound 1.0 at sample 100, then exponentially decaying noise
  0.5 * u * 10^(-3 t / T) (60 dB of energy per T), for 1.7 T in all;
- with a noise floor: sigma * v added to every sample, sigma = sqrt(3) * 1e-3 (an RMS of -60 dB
  re the direct sound);
- u and v are uniform in [-1, 1): the 53 high bits of splitmix64(seed * 2^32 + k) scaled, seed
  1000 + case for u and 2000 + case for v.

Evaluation (ISO 3382-1, 5.3.3 and annex A):
- the onset is the direct sound (the largest sample);
- noise: the mean square of the last 10 % of the response; the decay of 10 ms block energies
  is fitted by least squares between 5 dB below the first block and 10 dB above the noise; the
  integration is truncated where that line meets the noise, and the energy the line predicts
  beyond the truncation point is added (compensation);
- Schroeder backward integration of the squared response from the truncation point to the onset;
- EDT, T20, T30: least-squares lines through the decay curve between 0 and -10 dB, -5 and
  -25 dB, -5 and -35 dB, the time for 60 dB of decay;
- D50, D80: early energy (onset up to 50 and 80 ms) over the total; C50, C80 = 10 lg(D/(1-D));
- centre time: the first moment of the squared response after the onset over its energy.

Writes tests/data/room_decay_cases.txt: per case its number, T, the noise flag, then EDT, T20,
T30 (s), D50, D80, C50, C80 (dB) and the centre time (s).
Run: /usr/bin/python3 tests/oracles/room_decay.py
"""

import math
import os

import numpy as np

FS = 48000
ONSET = 100
SIGMA = math.sqrt(3.0) * 1e-3
CASES = [(0, 0.3, False), (1, 1.0, False), (2, 3.0, False),
         (3, 0.3, True), (4, 1.0, True), (5, 3.0, True)]

M64 = (1 << 64) - 1


def uniform(seed, n):
    x = (np.uint64(seed) << np.uint64(32)) + np.arange(n, dtype=np.uint64)
    with np.errstate(over="ignore"):
        z = x + np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    return (z >> np.uint64(11)).astype(np.float64) * 2.0**-53 * 2.0 - 1.0


def splitmix_check():
    # Scalar form with Python integers, as a check of the vectorised one.
    x = (1000 << 32) + 7
    z = (x + 0x9E3779B97F4A7C15) & M64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
    z ^= z >> 31
    assert (z >> 11) * 2.0**-53 * 2.0 - 1.0 == uniform(1000, 8)[7]


def response(case, t60, noisy):
    n = ONSET + round(1.7 * t60 * FS)
    k = np.arange(n)
    h = 0.5 * uniform(1000 + case, n) * 10.0 ** (-3.0 * (k - ONSET) / (t60 * FS))
    h[:ONSET + 1] = 0.0
    h[ONSET] = 1.0
    if noisy:
        h += SIGMA * uniform(2000 + case, n)
    return h


def truncation(energy, onset):
    n = len(energy)
    noise = energy[n - n // 10:].mean()
    block = FS // 100
    count = (n - onset) // block
    levels = np.array([10 * np.log10(energy[onset + b * block:onset + (b + 1) * block].mean())
                       for b in range(count)])
    times = onset + (np.arange(count) + 0.5) * block
    top = levels[0] - 5.0
    bottom = 10 * np.log10(noise) + 10.0
    use = (levels <= top) & (levels >= bottom)
    first_low = np.argmax(levels < bottom) if (levels < bottom).any() else count
    use[first_low:] = False
    slope, intercept = np.polyfit(times[use], levels[use], 1)  # dB per sample
    end = int(round((10 * np.log10(noise) - intercept) / slope))
    end = min(max(end, onset + 1), n)
    line_at_end = 10.0 ** ((intercept + slope * end) / 10.0)
    tail = line_at_end / (1.0 - 10.0 ** (slope / 10.0))
    return end, tail


def schroeder(h, onset):
    energy = h * h
    end, tail = truncation(energy, onset)
    curve = np.cumsum(energy[onset:end][::-1])[::-1] + tail
    return curve, energy


def decay_time(level_db, upper, lower):
    below_upper = np.argmax(level_db < upper)
    below_lower = np.argmax(level_db < lower)
    t = np.arange(below_upper, below_lower)
    slope, _ = np.polyfit(t, level_db[below_upper:below_lower], 1)
    return -60.0 / slope / FS


def evaluate(h):
    onset = int(np.argmax(np.abs(h)))
    curve, energy = schroeder(h, onset)
    level_db = 10 * np.log10(curve / curve[0])
    edt = decay_time(level_db, 0.0 + 1e-9, -10.0)
    t20 = decay_time(level_db, -5.0, -25.0)
    t30 = decay_time(level_db, -5.0, -35.0)
    total = curve[0]
    d50 = 1.0 - curve[round(0.05 * FS)] / total
    d80 = 1.0 - curve[round(0.08 * FS)] / total
    c50 = 10 * math.log10(d50 / (1 - d50))
    c80 = 10 * math.log10(d80 / (1 - d80))
    e = energy[onset:onset + len(curve)]
    ts = float((np.arange(len(e)) / FS * e).sum() / e.sum())
    return edt, t20, t30, d50, d80, c50, c80, ts


def main():
    splitmix_check()
    lines = []
    for case, t60, noisy in CASES:
        values = evaluate(response(case, t60, noisy))
        lines.append(f"{case} {t60} {int(noisy)} " + " ".join(f"{v:.9g}" for v in values))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "room_decay_cases.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
