#!/usr/bin/python3
"""STI of the synthetic room responses of room_octave_decay.py, by the indirect method as the
program documents it, written independently with numpy and scipy, for
tests/room/ui/sti_window_test.cpp.

Per octave band 125 Hz .. 8 kHz: the response through the band section of room_octave_decay.py
twice (scipy.signal.lfilter, zero initial state, all N samples); r = N when N is a power of two,
else 2^floor(log2(N + 1)); a[t] = band[t] for t <= N - 3 (and t < r), else 0; the modulation
transfer m(k) = |sum a[t]^2 exp(-j 2 pi k t / r)| / sum a[t]^2 (numpy.fft.rfft); at each of the
14 modulation frequencies F: s = floor(r F / fs), m from bin 1 when s < 1, else linear between bins
s and s + 1; divided by 1.003162 above 125 Hz; SNR = 10 lg(m / (1 - m)) (+15 for m >= 1) clipped
to +-15 dB; MTI = (mean SNR + 15) / 30; male STI over all bands, female from 250 Hz, each with the
redundancy terms of the revised method.

Writes tests/data/room/sti_octave_room.txt: one line per rate and case:
  RATE CASE MALE_STI FEMALE_STI MTI_125 .. MTI_8000
Run: /usr/bin/python3 tests/oracles/sti_octave_room.py
"""
import math
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import room_octave_decay as rooms  # noqa: E402

F = [0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0, 10.0, 12.5]
MALE_ALPHA = [0.085, 0.127, 0.230, 0.233, 0.309, 0.224, 0.173]
MALE_BETA = [0.085, 0.078, 0.065, 0.011, 0.047, 0.095]
FEMALE_ALPHA = [0.0, 0.117, 0.223, 0.216, 0.328, 0.250, 0.194]
FEMALE_BETA = [0.0, 0.099, 0.066, 0.062, 0.025, 0.076]


def band_mti(h, fs, band):
    sec = rooms.bank_section(fs, band + 1)  # octave k + 1 of the room bank is STI band k
    x = signal.lfilter(sec[:3], sec[3:], h)
    x = signal.lfilter(sec[:3], sec[3:], x)
    n = len(x)
    r = n if (n & (n - 1)) == 0 else 2 ** int(math.floor(math.log2(n + 1)))
    a = np.zeros(r)
    keep = min(r, n - 2)
    a[:keep] = x[:keep]
    a = a * a
    s = a.sum()
    m_bins = np.abs(np.fft.rfft(a)) / s
    snr_sum = 0.0
    for f in F:
        bin_ = int(math.floor(r * f / fs))
        if bin_ < 1:
            m = m_bins[1]
        else:
            f1 = bin_ * fs / r
            f2 = (bin_ + 1) * fs / r
            m = m_bins[bin_] + (m_bins[bin_ + 1] - m_bins[bin_]) * (f - f1) / (f2 - f1)
        if band > 0:
            m = m / (1.0 + 0.003162)
        snr = 15.0 if m >= 1.0 else 10.0 * math.log10(m / (1.0 - m))
        snr_sum += min(15.0, max(-15.0, snr))
    return (snr_sum / len(F) + 15.0) / 30.0


def sti(mti, alpha, beta, first):
    value = sum(alpha[b] * mti[b] for b in range(first, 7))
    for b in range(first, 6):
        product = mti[b] * mti[b + 1]
        if product >= 0:
            value -= beta[b] * math.sqrt(product)
    return value


def main():
    lines = []
    for fs in rooms.RATES:
        case = 0
        for times in rooms.ROOMS:
            for noise_db in rooms.NOISES_DB:
                h, _ = rooms.response(fs, times, noise_db)
                mti = [band_mti(h, fs, b) for b in range(7)]
                male = sti(mti, MALE_ALPHA, MALE_BETA, 0)
                female = sti(mti, FEMALE_ALPHA, FEMALE_BETA, 1)
                lines.append(f"{fs} {case} {male:.9f} {female:.9f} " +
                             " ".join(f"{v:.9f}" for v in mti))
                case += 1
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "room",
                       "sti_octave_room.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
