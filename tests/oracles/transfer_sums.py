#!/usr/bin/python3
"""Three smoothed transfer functions as measurement files and their sums, for
tests/transfer/ui/fft_display_edit_test.cpp.

Each curve: the 310-point grid at 48000 Hz, random magnitudes (0.05..4) and phases (-pi..pi),
lower valid frequency 20 Hz. Its reference is the mean magnitude of its points from 20 Hz to below
half the sample rate. Per point from 20 Hz:
  average  magnitude = geometric mean of m/ref, phase = angle of the mean phasor exp(j phase)
  complex  magnitude, phase of the sum of (m/ref) exp(j phase)
Writes curve1.qld .. curve3.qld and sums.txt ("frequency avgMag avgPhase cMag cPhase").
Run: /usr/bin/python3 tests/oracles/transfer_sums.py <folder>
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measurement_files as mf  # noqa: E402

FS = 48000.0


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(41)
    f = np.array([mf.grid(FS, k) for k in range(310)])
    valid = (f >= 20.0) & (f < FS / 2)
    ratios, phases = [], []
    for n in range(1, 4):
        mag = rng.uniform(0.05, 4.0, 310)
        ph = rng.uniform(-np.pi, np.pi, 310)
        mag[309], ph[309] = 0.0, 0.0
        ref = mag[valid].mean()
        ratios.append(mag / ref)
        phases.append(ph)
        head = mf.header(name=mf.short("curve %d" % n), mode=6, n=310, rate=48000, dtype=2,
                         smoothing=0, ref=ref, lower=20.0, zero=ref, flags=1)
        body = b"".join(struct.pack("<ddd", f[k], mag[k], ph[k]) for k in range(310))
        with open(os.path.join(out, "curve%d.qld" % n), "wb") as fh:
            fh.write(head + body)
    r = np.array(ratios)
    p = np.array(phases)
    avg_mag = np.exp(np.log(np.where(r > 0, r, 1.0)).mean(axis=0))
    avg_ph = np.angle(np.exp(1j * p).sum(axis=0))
    c = (r * np.exp(1j * p)).sum(axis=0)
    with open(os.path.join(out, "sums.txt"), "w") as fh:
        for k in np.nonzero(valid)[0]:
            fh.write("%.17g %.17g %.17g %.17g %.17g\n" %
                     (f[k], avg_mag[k], avg_ph[k], abs(c[k]), np.angle(c[k])))


if __name__ == "__main__":
    main()
