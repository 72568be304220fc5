#!/usr/bin/python3
"""Expected curves and calibration files for tests/transfer/.

Usage: transfer_curves.py OUTDIR

Writes into OUTDIR:
  biquad.txt       "b0 b1 b2 a1 a2" of that section (a0 = 1)
  ir.txt           impulse response of a peaking biquad (RBJ cookbook: fs 48000, f0 1000 Hz,
                   +6 dB, Q 2), scipy.signal.lfilter of a unit impulse, 32768 samples
  rfft.txt         "k magnitude phase" of numpy.fft.rfft of the first 16384 samples, k = 0..8191
  freqz.txt        "f dB" of scipy.signal.freqz of the section at the 310 grid frequencies below
                   fs/2 (grid: fs*(k+11)/32768 for k < 53, then 32 points per size 16384..128)
  cal_v2.cal       a linear calibration from rfft.txt: version 2, a -1000 marker record, the
                   rate stored negative (24-bit), FFT length 16384
  cal_v1.cal       the same in version 1: record 0 holds the lowest valid bin (4) instead of Hz
  cal_plain.cal    the same without a marker record, 16-bit
  cal_long.cal     a header claiming an FFT length of 131072 (more bins than a calibration holds)
  cal.csm          logarithmic calibration: rate 48000 negative, a -10 marker record, points
                   (f, 1 + f/48000, 0.1) at the grid frequencies up to the first at or above fs/2
  csm_long.csm     400 points below fs/2 (more than a calibration holds)
All binary values are little-endian doubles written with struct.
"""

import math
import os
import struct
import sys

import numpy as np
from scipy import signal

FS = 48000
F0 = 1000.0
GAIN_DB = 6.0
Q = 2.0


def peaking():
    a = 10 ** (GAIN_DB / 40)
    w0 = 2 * math.pi * F0 / FS
    alpha = math.sin(w0) / (2 * Q)
    b = [1 + alpha * a, -2 * math.cos(w0), 1 - alpha * a]
    den = [1 + alpha / a, -2 * math.cos(w0), 1 - alpha / a]
    return np.array(b) / den[0], np.array(den) / den[0]


def grid(fs):
    f = [fs * (k + 11) / 32768 for k in range(53)]
    for j in range(8):
        c = 16384 >> j
        f += [fs * n / c for n in range(32, 64)]
    return f


def write_cal(path, version, first, rate, bins, marker, length=16384):
    with open(path, "wb") as out:
        out.write(struct.pack("<2d", first, version))
        out.write(struct.pack("<2d", float(length), float(rate)))
        if marker:
            out.write(struct.pack("<2d", 0.5, -1000.0))
        for m, p in bins:
            out.write(struct.pack("<2d", m, p))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    b, a = peaking()
    with open(os.path.join(out, "biquad.txt"), "w") as f:
        f.write(" ".join(f"{v:.17g}" for v in (b[0], b[1], b[2], a[1], a[2])) + "\n")
    x = np.zeros(32768)
    x[0] = 1.0
    h = signal.lfilter(b, a, x)
    with open(os.path.join(out, "ir.txt"), "w") as f:
        f.writelines(f"{v:.17g}\n" for v in h)
    spec = np.fft.rfft(h[:16384])
    bins = [(abs(c), math.atan2(c.imag, c.real)) for c in spec[:8192]]
    with open(os.path.join(out, "rfft.txt"), "w") as f:
        f.writelines(f"{k} {m:.17g} {p:.17g}\n" for k, (m, p) in enumerate(bins))
    freqs = [g for g in grid(FS) if g < FS / 2]
    _, resp = signal.freqz(b, a, worN=np.array(freqs), fs=FS)
    with open(os.path.join(out, "freqz.txt"), "w") as f:
        f.writelines(f"{g:.17g} {20 * math.log10(abs(r)):.17g}\n" for g, r in zip(freqs, resp))
    write_cal(os.path.join(out, "cal_v2.cal"), 2.0, 11.71875, -FS, bins, True)
    write_cal(os.path.join(out, "cal_v1.cal"), 1.0, 4.0, -FS, bins, True)
    write_cal(os.path.join(out, "cal_plain.cal"), 2.0, 11.71875, FS, bins, False)
    write_cal(os.path.join(out, "cal_long.cal"), 2.0, 1.0, FS, bins, False, length=131072)
    with open(os.path.join(out, "cal.csm"), "wb") as f:
        f.write(struct.pack("<3d", 20.0, 0.0, -float(FS)))
        f.write(struct.pack("<3d", -10.0, 0.0, 0.0))
        for g in grid(FS) + [float(FS)]:
            f.write(struct.pack("<3d", g, 1.0 + g / FS, 0.1))
            if g >= FS / 2:
                break
    with open(os.path.join(out, "csm_long.csm"), "wb") as f:
        f.write(struct.pack("<3d", 20.0, 0.0, float(FS)))
        for n in range(400):
            f.write(struct.pack("<3d", 10.0 + n, 1.0, 0.0))
        f.write(struct.pack("<3d", float(FS), 0.0, 0.0))


if __name__ == "__main__":
    main()
