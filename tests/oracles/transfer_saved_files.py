#!/usr/bin/python3
"""A smoothed transfer function as a measurement file, and the checks of what the
transfer-function window writes of it, for tests/transfer/ui/fft_display_edit_test.cpp.

write <folder>: curve.qld, the 310-point grid at 48000 Hz, random magnitudes (0.05..4) and
  phases beyond one turn (-3 pi..3 pi), the last point (48000 Hz) without magnitude, lower valid
  frequency 20 Hz, dB offset 3.5, no smoothing.
check <folder>: reads saved.qld (the curve saved by the window) and export.frd (its ASCII export,
  level offset 6 dB) and checks them against curve.qld alone:
  - saved.qld: a grid curve of 310 points, frequencies and magnitudes as loaded, phases wrapped
    into (-pi, pi]; mean magnitude and reference magnitude = the mean of the magnitudes above 0
    from 20 Hz on; dB offset 3.5.
  - export.frd: no header, CR LF, one line per point from 20 Hz to half the rate: frequency,
    level 20 log10(m / mean) + 3.5 + 6 and the phase in whole degrees, in the line format of
    ascii_export.py.
write and check also do the same for spectrum.qld: 8192 bins of a 16384-point FFT at 48000 Hz,
  lower valid frequency 20 Hz (first valid bin 7), dB offset -2.25; the window saves
  saved_spectrum.qld (bins from bin 6 on as loaded, below it none) and exports export_spectrum.frd
  (one line per bin from bin 7 to the last, the level against the mean magnitude of the bins
  saved).
Prints what differs; exit status 1 when anything does.
Run: /usr/bin/python3 tests/oracles/transfer_saved_files.py write|check <folder>
"""

import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ascii_export  # noqa: E402
import measurement_files as mf  # noqa: E402

FS = 48000.0
DB_OFFSET = 3.5
LEVEL_OFFSET = 6.0


BINS = 8192
FFT = 16384
LIN_OFFSET = -2.25


def spectrum_source():
    rng = np.random.default_rng(2109)
    mag = rng.uniform(0.05, 4.0, BINS)
    ph = rng.uniform(-np.pi, np.pi, BINS)
    return mag, ph


def source():
    rng = np.random.default_rng(1109)
    f = np.array([mf.grid(FS, k) for k in range(310)])
    mag = rng.uniform(0.05, 4.0, 310)
    ph = rng.uniform(-3 * np.pi, 3 * np.pi, 310)
    mag[309], ph[309] = 0.0, 0.0
    return f, mag, ph


def write(out):
    f, mag, ph = source()
    head = mf.header(name=mf.short("saved files"), mode=6, n=310, rate=48000, dtype=2,
                     smoothing=0, ref=1.0, lower=20.0, zero=1.0, correction=DB_OFFSET, flags=1)
    body = b"".join(struct.pack(mf.POINT, f[k], mag[k], ph[k]) for k in range(310))
    with open(os.path.join(out, "curve.qld"), "wb") as fh:
        fh.write(head + body)
    mag, ph = spectrum_source()
    head = mf.header(name=mf.short("saved spectrum"), mode=6, n=BINS, rate=48000, dtype=1,
                     smoothing=0, ref=1.0, lower=20.0, zero=1.0, correction=LIN_OFFSET, flags=1)
    body = b"".join(struct.pack(mf.BIN, mag[k], ph[k]) for k in range(BINS))
    with open(os.path.join(out, "spectrum.qld"), "wb") as fh:
        fh.write(head + body)


def export_lines(folder, name, rows, problems):
    """Compares the export `name` with rows of (frequency, level, phase in radians)."""
    text = open(os.path.join(folder, name), "rb").read().decode("ascii")
    if not text.endswith("\r\n") or "\n" in text.replace("\r\n", ""):
        problems.append("%s: lines do not end with CR LF" % name)
    lines = text.split("\r\n")[:-1]
    if len(lines) != len(rows):
        problems.append("%s: %d lines, expected %d" % (name, len(lines), len(rows)))
    for line, (f, level, phase) in zip(lines, rows):
        expected = ascii_export.line(f, level, phase)
        if line == expected:
            continue
        # The last digit of a level or a phase may round the other way when the mean differs
        # in its last bit; the columns must still agree to that digit.
        got = line.split()
        want = expected.split()
        digits = len(want[1].split(".")[1]) if "." in want[1] else 0
        close = (len(got) == 3 and got[0] == want[0] and
                 abs(float(got[1]) - float(want[1])) <= 1.001 * 10 ** -digits and
                 abs(int(got[2]) - int(want[2])) <= 1)
        if not close:
            problems.append("%s: %r, expected %r" % (name, line, expected))


def check_spectrum(folder, problems):
    mag, ph = spectrum_source()
    width = 48000.0 / FFT
    first = int(round(20.0 / width))
    raw = open(os.path.join(folder, "saved_spectrum.qld"), "rb").read()
    size = struct.calcsize(mf.HEADER)
    fields = struct.unpack(mf.HEADER, raw[:size])
    n, dtype, ref, zero, correction = fields[6], fields[16], fields[10], fields[24], fields[25]
    if dtype != 1 or n != BINS:
        problems.append("saved spectrum: data type %d, %d bins" % (dtype, n))
        return
    bins = np.frombuffer(raw[size:size + 16 * BINS], dtype="<f8").reshape(-1, 2)
    kept = np.arange(BINS) >= first - 1
    if not np.array_equal(bins[kept, 0], mag[kept]) or not np.array_equal(bins[kept, 1], ph[kept]):
        problems.append("saved spectrum: the bins from %d on differ" % (first - 1))
    if np.any(bins[~kept] != 0):
        problems.append("saved spectrum: bins below %d are not empty" % (first - 1))
    mean = mag[kept].mean()
    for what, value in (("mean magnitude", ref), ("reference magnitude", zero)):
        if abs(value - mean) > 1e-12 * mean:
            problems.append("saved spectrum: %s %.17g, expected %.17g" % (what, value, mean))
    if abs(correction - LIN_OFFSET) > 1e-12:
        problems.append("saved spectrum: dB offset %.17g" % correction)
    rows = [(b * width, 20 * math.log10(mag[b] / mean) + LIN_OFFSET + LEVEL_OFFSET, ph[b])
            for b in range(first, BINS)]
    export_lines(folder, "export_spectrum.frd", rows, problems)


def check(folder):
    f, mag, ph = source()
    valid = (f >= 20.0) & (mag > 0)
    mean = mag[valid].mean()
    wrapped = np.angle(np.exp(1j * ph))
    problems = []

    raw = open(os.path.join(folder, "saved.qld"), "rb").read()
    size = struct.calcsize(mf.HEADER)
    fields = struct.unpack(mf.HEADER, raw[:size])
    n, dtype = fields[6], fields[16]
    ref, zero, correction = fields[10], fields[24], fields[25]
    if dtype != 2 or n != 310:
        problems.append("saved: data type %d, %d points" % (dtype, n))
    points = np.frombuffer(raw[size:size + 24 * 310], dtype="<f8").reshape(-1, 3)
    if len(points) != 310:
        problems.append("saved: %d points in the file" % len(points))
    else:
        if not np.allclose(points[:, 0], f, rtol=0, atol=1e-9):
            problems.append("saved: frequencies")
        if not np.allclose(points[:, 1], mag, rtol=1e-12, atol=0):
            problems.append("saved: magnitudes")
        d = np.angle(np.exp(1j * (points[:, 2] - wrapped)))
        if np.abs(d).max() > 1e-9 or (points[:, 2] <= -np.pi).any() or (points[:, 2] > np.pi).any():
            problems.append("saved: phases not wrapped into (-pi, pi]")
    for what, value in (("mean magnitude", ref), ("reference magnitude", zero)):
        if abs(value - mean) > 1e-12 * mean:
            problems.append("saved: %s %.17g, expected %.17g" % (what, value, mean))
    if abs(correction - DB_OFFSET) > 1e-12:
        problems.append("saved: dB offset %.17g" % correction)

    rows = [(f[k], 20 * math.log10(mag[k] / mean) + DB_OFFSET + LEVEL_OFFSET, wrapped[k])
            for k in range(310) if 20.0 <= f[k] <= FS / 2]
    export_lines(folder, "export.frd", rows, problems)
    check_spectrum(folder, problems)
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(write(sys.argv[2]) or 0 if sys.argv[1] == "write" else check(sys.argv[2]))
