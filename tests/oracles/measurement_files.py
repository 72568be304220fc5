#!/usr/bin/python3
"""Golden measurement, calibration and project files for tests/traces.

An independent writer of the file layouts with Python's struct module:
- the packed 1886-byte measurement header ("<" format, no padding) and the 1900-byte old header
  written field by field with its padding bytes ("x") at the offsets of the old layout;
- payloads: doubles, 16-byte bins, 24-byte points, 37-byte band records;
- the headerless old spectra (".QFR", ".QMR"), the microphone calibration (".QMC"), the legacy
  project (".QPP") and an ini project (".QPN").

Values follow formulas that tests/traces/trace_test_support.h repeats (see VALUES below), so
the test checks what it reads against the formulas, not against the reader's own output.
Run: /usr/bin/python3 tests/oracles/measurement_files.py
"""

import datetime
import math
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "traces")

HEADER = "<256sd256siBiiiiid256s256s256s256s256sidBBBBBdddiIi"
assert struct.calcsize(HEADER) == 1886
# The old header: natural alignment written out as padding bytes.
OLD_HEADER = "<256sd256siB3xiiiii4xd256s256s256s256s256si4xdBBBBB3xdddiIi"
assert struct.calcsize(OLD_HEADER) == 1900
POINT = "<ddd"
BIN = "<dd"
BAND = "<dBiddd"
assert struct.calcsize(BAND) == 37


def short(text, tail=b""):
    """A 256-byte length-prefixed Windows-1252 field; `tail` lies after the text."""
    raw = text.encode("cp1252")
    assert len(raw) <= 255
    field = bytes([len(raw)]) + raw + tail
    return field + bytes(256 - len(field))


def days(dt):
    """Date-time as days since 1899-12-30."""
    delta = dt - datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400.0


MEASURED = datetime.datetime(2021, 3, 4, 5, 6, 7)
MEASURED_DAYS = days(MEASURED)
MEASURED_TEXT = MEASURED.strftime("%Y-%m-%d %H:%M:%S")


def header(**f):
    v = dict(path=short(""), date=MEASURED_DAYS, name=short(""), mode=0, window=0, r525=0, n=0,
             rate=48000, resolution=24, smoothing=0, ref=1.0, r553=short(""), r809=short(""),
             r1065=short(""), cal=short(""), mic=short(""), dtype=0, lower=20.0, edge=0,
             calibrated=0, shown=0, miccor=0, inverted=0, offset=0.0, zero=1.0, correction=0.0,
             delay=-4000, flags=1, evaldelay=0)
    v.update(f)
    return struct.pack(HEADER, v["path"], v["date"], v["name"], v["mode"], v["window"],
                       v["r525"], v["n"], v["rate"], v["resolution"], v["smoothing"], v["ref"],
                       v["r553"], v["r809"], v["r1065"], v["cal"], v["mic"], v["dtype"],
                       v["lower"], v["edge"], v["calibrated"], v["shown"], v["miccor"],
                       v["inverted"], v["offset"], v["zero"], v["correction"], v["delay"],
                       v["flags"], v["evaldelay"])


def old_header(**f):
    v = dict(path=short(""), date=MEASURED_DAYS, name=short(""), mode=0, window=0, r525=0, n=0,
             rate=48000, resolution=16, smoothing=0, ref=0.5, cal=short(""), mic=short(""),
             dtype=0, lower=20.0, edge=0, calibrated=0, shown=1, miccor=0, inverted=1,
             offset=-3.0, zero=7.0, correction=9.0, delay=100, flags=0xFF, evaldelay=55)
    v.update(f)
    return struct.pack(OLD_HEADER, v["path"], v["date"], v["name"], v["mode"], v["window"],
                       v["r525"], v["n"], v["rate"], v["resolution"], v["smoothing"], v["ref"],
                       short("r1"), short("r2"), short("r3"), v["cal"], v["mic"], v["dtype"],
                       v["lower"], v["edge"], v["calibrated"], v["shown"], v["miccor"],
                       v["inverted"], v["offset"], v["zero"], v["correction"], v["delay"],
                       v["flags"], v["evaldelay"])


def grid(fs, k):
    """The 310-point grid: bins 11..63 of 32768, bins 32..63 of 16384 ... 128, then fs."""
    if k < 53:
        return fs * (k + 11) / 32768.0
    if k < 309:
        j, n = divmod(k - 53, 32)
        return fs * (32 + n) / (16384 >> j)
    return fs


# VALUES (repeated in the C++ test):
#   grid point k: magnitude 1 + k / 1000, phase k / 100 - 1.5
#   sample i of a time signal: (i - 3) * 0.25
#   bin i of a spectrum: magnitude 0.5 + i, phase -i / 10
#   band record k: coherence 0.5 + k / 1000, full flag k % 2, count k % 20, magnitude
#     2 + k / 100, phase 1 - k / 200, frequency grid(k)
def grid_point(fs, k):
    return struct.pack(POINT, grid(fs, k), 1 + k / 1000.0, k / 100.0 - 1.5)


def band_record(fs, k):
    return struct.pack(BAND, 0.5 + k / 1000.0, k % 2, k % 20, grid(fs, k), 2 + k / 100.0,
                       1 - k / 200.0)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def measurement_files():
    tail = bytes(range(0xA0, 0xB0))  # bytes after the text, kept by a faithful copy
    full = header(path=short("C:\\Messungen\\curve.qld", tail), name=short("Bühne links", tail),
                  mode=6, window=0x82, r525=0x12345678, n=310, rate=48000, resolution=24,
                  smoothing=3, ref=0.75, r553=short("reserved one"), r809=short("two", tail),
                  r1065=short("three"), cal=short("cal.CSM"), mic=short("mic.QMC"), dtype=2,
                  lower=18.5, edge=1, calibrated=1, shown=1, miccor=1, inverted=1, offset=-2.5,
                  zero=0.5, correction=94.0, delay=480, flags=0x0000F006, evaldelay=-77)
    write("smoothed.qld", full + b"".join(grid_point(48000, k) for k in range(310)))

    # A curve saved through the smoothed-curve writer: its name is the file name and the time.
    saved = header(name=short("curve.qld " + MEASURED_TEXT), mode=6, n=310, dtype=2, smoothing=2,
                   ref=1.0, lower=20.0, flags=1)
    write("saved_smoothed.qld", saved + b"".join(grid_point(48000, k) for k in range(310)))
    saved_fft = header(name=short("spectrum.qld " + MEASURED_TEXT), mode=1, n=16, rate=96000,
                       dtype=1, ref=1.0, lower=20.0, flags=1)
    write("saved_spectrum.qld",
          saved_fft + b"".join(struct.pack(BIN, 0.5 + i, -i / 10.0) for i in range(16)))

    write("time_signal.qld",
          header(name=short("impulse"), mode=4, n=8, rate=192000, dtype=0, ref=200.0) +
          b"".join(struct.pack("<d", (i - 3) * 0.25) for i in range(8)))
    write("spectrum_96k.qld",
          header(name=short("fft"), mode=1, n=16, rate=96000, dtype=1, ref=1.0) +
          b"".join(struct.pack(BIN, 0.5 + i, -i / 10.0) for i in range(16)))
    write("band_list.qld",
          header(name=short("live"), mode=6, n=310, rate=48000, dtype=8, ref=1.0, lower=0.0) +
          b"".join(band_record(48000, k) for k in range(310)))
    write("impedance.qld",
          header(name=short("imp"), mode=6, n=310, rate=44100, dtype=7, ref=1.0) +
          b"".join(grid_point(44100, k) for k in range(310)))
    write("live_impulse.qld",
          header(name=short("live ir"), mode=6, n=4, rate=48000, dtype=9) + bytes(32))

    # Old 1900-byte headers of types 0, 1 and 2.
    write("old_time.qld",
          old_header(name=short("old ir"), n=8, rate=44100, dtype=0, calibrated=0, ref=0.5) +
          b"".join(struct.pack("<d", (i - 3) * 0.25) for i in range(8)))
    write("old_spectrum.qld",
          old_header(name=short("old fft"), n=16, rate=48000, dtype=1, calibrated=1, ref=0.5) +
          b"".join(struct.pack(BIN, 0.5 + i, -i / 10.0) for i in range(16)))
    write("old_smoothed.qld",
          old_header(name=short("old curve"), path=short("D:\\old.qld"), n=310, rate=48000,
                     dtype=2, calibrated=0, ref=0.25, mode=3, window=2, r525=-5, resolution=24,
                     smoothing=4, lower=30.0, edge=1, miccor=1, cal=short("c.cal"),
                     mic=short("m.qmc")) +
          b"".join(grid_point(48000, k) for k in range(310)))


def old_spectra():
    # ".QFR" version 2: limit 40 Hz, FFT size 32 (16 bins), 44100 Hz 16-bit, reference record.
    qfr = struct.pack(BIN, 40.0, 2.0) + struct.pack(BIN, 32.0, 44100.0)
    qfr += struct.pack(BIN, 0.8, -1000.0)
    qfr += b"".join(struct.pack(BIN, 0.5 + i, -i / 10.0) for i in range(16))
    write("old_v2.qfr", qfr)
    # Version 1: the limit as a bin number (3), 24-bit (negative rate), no reference record.
    qfr1 = struct.pack(BIN, 3.0, 1.0) + struct.pack(BIN, 32.0, -48000.0)
    qfr1 += b"".join(struct.pack(BIN, 0.5 + i, -i / 10.0) for i in range(16))
    write("old_v1.qfr", qfr1)

    # ".QMR" version 2 with the smoothing marker (smoothing 3, reference field 0), 48000 Hz,
    # points at 100 Hz * 1.5^i up to the first at or above 24000 Hz.
    points = []
    f = 100.0
    while True:
        points.append(f)
        if f >= 24000.0:
            break
        f *= 1.5
    body = b"".join(struct.pack(POINT, f, 0.25 * (i + 1), 0.1 * i) for i, f in enumerate(points))
    write("old_v2.qmr", struct.pack(POINT, 25.0, 48000.0, 2.0) +
          struct.pack(POINT, -10.0, 0.0, 3.0) + body)
    # Version 2 whose marker stores a reference level of 0.6 and smoothing 5, 44100 Hz 24-bit.
    write("old_reference.qmr", struct.pack(POINT, 25.0, -44100.0, 2.0) +
          struct.pack(POINT, -10.0, 0.6, 5.0) + body)
    # Version 1: limit field in units of fs/32768 (4096 -> 6000 Hz at 48000), points end with
    # a 0 Hz point; two further points after it must survive the update.
    body1 = b"".join(struct.pack(POINT, f, 0.25 * (i + 1), 0.1 * i)
                     for i, f in enumerate(points[:-1]))
    write("old_v1.qmr", struct.pack(POINT, 4096.0, -48000.0, 1.0) + body1 +
          struct.pack(POINT, 0.0, 0.0, 0.0) + struct.pack(POINT, 1.0, 2.0, 3.0) * 2)


def mic_files():
    # ".QMC": rate record, then points 100 Hz .. 25600 Hz (doubling), levels i * -6.0206 dB.
    qmc = struct.pack(POINT, 0.0, 48000.0, 0.0)
    f, i = 100.0, 0
    while True:
        qmc += struct.pack(POINT, f, -6.0206 * (i % 2), 0.05 * i)
        if f >= 24000.0:
            break
        f *= 2.0
        i += 1
    write("mic.qmc", qmc)


def projects():
    def pshort(text, size):
        raw = text.encode("cp1252")
        return bytes([len(raw)]) + raw + bytes(size - 1 - len(raw))

    changed = days(datetime.datetime(2019, 5, 6, 7, 8, 9))
    created = days(datetime.datetime(2018, 1, 2, 3, 4, 5))
    record = pshort("Halle 3", 61) + pshort("Jörg", 61) + pshort("Köln", 61)
    record += struct.pack("<iIdd", 6, 0xDEADBEEF, changed, created)
    assert len(record) == 207

    def speaker(name):
        return bytes(12) + pshort(name, 57) + bytes(range(40))

    data = record + speaker("Top L") + speaker("") + speaker("Sub") + speaker("Top R")
    assert len(speaker("x")) == 109
    write("project.qpp", data + bytes(50))

    # An ini project as older versions wrote it: Windows-1252 text, CR LF, no IR file names
    # (Settings without bit 8).
    lines = [
        "[Projekt]", "Name=Festzelt", "Operator=Grüner", "Location=Wiese", "Settings=3",
        "Created=43500.25", "Changed=43600.5", "NumLS=1", "Pfad=C:\\Projekte\\Fest",
        "[Info]", "Zeilen=2", "Zeile1=erste Zeile", "Zeile2=zweite",
        "[LS 0]", "Name=Links", "Memo=vorne", "Datei 0=C:\\a.qld", "Datei 3=C:\\b.qld",
        "DateiIR 0=C:\\ir.qld", "SumFile=C:\\sum.qld", "SumTraces=9", "SumMode=1",
        "[LS 1]", "Name=Rechts",
    ]
    write("project.qpn", ("\r\n".join(lines) + "\r\n").encode("cp1252"))


def dialog_files():
    """Files of the kinds the file-open dialog tells apart that the other goldens lack."""
    write("long_time.qld", header(name=short("long ir"), mode=4, n=4096, rate=48000, dtype=0) +
          bytes(8 * 4096))
    write("correction.qld", header(name=short("corr"), mode=8, n=4096, rate=48000, dtype=6) +
          bytes(16 * 4096))
    write("room.qld", header(name=short("room"), mode=4, n=0, rate=48000, dtype=10) + bytes(72))

    # A project of seven loudspeakers: the dialog's preview names six, then ".....".
    lines = ["[Projekt]", "Name=Stadion", "Location=Nord", "Settings=256", "Created=44000.5",
             "NumLS=6", "[Info]", "Zeilen=1", "Zeile1=Tribüne"]
    for i in range(7):
        lines += ["[LS %d]" % i, "Name=Box %d" % i, "Memo=%s" % ("Box %d" % i if i % 2 else "m%d" % i)]
    write("seven.qpn", ("\r\n".join(lines) + "\r\n").encode("cp1252"))


def slot_files():
    """Curves for the trace slots and the main trace's merge.

    merge_a.qld and merge_b.qld are grid curves at 48000 Hz; merge_expected.txt holds, per grid
    point below fs/2, the level in dB of the weighted geometric mean with weight exponents 10
    (curve a, weight 1) and 1 (curve b, weight 3), computed with numpy, or -200 where neither
    curve has a level.
    """
    import numpy as np
    fs = 48000
    freqs = np.array([grid(fs, k) for k in range(310)])
    a = 0.5 + 0.4 * np.sin(np.arange(310) / 7.0) ** 2
    b = 2.0 - np.cos(np.arange(310) / 11.0)
    a[40] = 0.0          # no level in a: the point merges from b alone
    a[41] = b[41] = 0.0  # none at all: stays without a level
    b[42] = -1.0         # a negative magnitude is no level either
    for name, mags in (("merge_a.qld", a), ("merge_b.qld", b)):
        body = b"".join(struct.pack(POINT, f, m, 0.0) for f, m in zip(freqs, mags))
        write(name, header(name=short(name[:-4]), mode=6, n=310, rate=fs, dtype=2, ref=1.0,
                           lower=0.0, zero=1.0, flags=1) + body)
    with np.errstate(divide="ignore", invalid="ignore"):
        la = np.where(a > 0, 20 * np.log10(np.where(a > 0, a, 1)), np.nan)
        lb = np.where(b > 0, 20 * np.log10(np.where(b > 0, b, 1)), np.nan)
    weights_a = np.where(np.isnan(la), 0, 10)
    weights_b = np.where(np.isnan(lb), 0, 1)
    total = weights_a + weights_b
    merged = np.where(total > 0, (np.nan_to_num(la) * weights_a + np.nan_to_num(lb) * weights_b)
                      / np.where(total > 0, total, 1), -200.0)
    with open(os.path.join(OUT, "merge_expected.txt"), "w") as f:
        for fr, level in zip(freqs, merged):
            if fr < fs / 2:
                f.write("%.6f %.12f\n" % (fr, level))

    # A band list whose records 10..19 carry no level (-200) but a coherence that passes.
    records = []
    for k in range(310):
        mag = -200.0 if 10 <= k < 20 else 1.0 + k / 100.0
        records.append(struct.pack(BAND, 0.99, 1, 16, grid(fs, k), mag, 0.0))
    write("band_levels.qld", header(name=short("bands"), mode=6, n=310, rate=fs, dtype=8,
                                    ref=1.0, lower=0.0, zero=1.0, flags=1) + b"".join(records))

    # More points below fs/2 than the 310-point grid holds: 5000 points 10 Hz apart, then fs.
    body = b"".join(struct.pack(POINT, 10.0 + 4.0 * k, 1.0, 0.0) for k in range(5000))
    write("oversized.qld", header(name=short("oversized"), mode=6, n=5001, rate=fs, dtype=2,
                                  ref=1.0, lower=0.0, zero=1.0) +
          body + struct.pack(POINT, fs, 0.0, 0.0))
    # A curve that ends before its closing point.
    write("short.qld", header(name=short("short"), mode=6, n=310, rate=fs, dtype=2, ref=1.0) +
          b"".join(grid_point(fs, k) for k in range(100)))
    # ".QMR" whose marker record carries -5 (any negative frequency marks it) and whose rate
    # field is positive: 16-bit.
    qmr_points = b"".join(struct.pack(POINT, 100.0 * 2 ** i, 0.5, 0.0) for i in range(8))
    write("marker_minus5.qmr", struct.pack(POINT, 30.0, 44100.0, 2.0) +
          struct.pack(POINT, -5.0, 0.8, 4.0) + qmr_points + struct.pack(POINT, 44100.0, 0, 0))


def main():
    os.makedirs(OUT, exist_ok=True)
    measurement_files()
    old_spectra()
    mic_files()
    projects()
    dialog_files()
    slot_files()


if __name__ == "__main__":
    main()
