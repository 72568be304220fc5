#!/usr/bin/python3
"""Expected texts of the formatting helpers for tests/core/helpers_test.cpp.

Each routine's branches are written out here from their description, on top of the number
formats of number_format_cases.py (decimal arithmetic on the exact binary values):
- FormatFrequency(d, f): below 100 number(4, d+1) "Hz"; below 1010 number(4, d) "Hz"; from 10000
  number(f/1000, 4, d+1) "kHz"; otherwise number(f/1000, 4, d+2) "kHz".
- FormatFrequencyShort(f): below 100 number(3, 1) " Hz"; below 1000 number(3, 0) " Hz"; from
  10000 number(f*0.001, 3, 1) " kHz"; otherwise number(f/1000, 3, 2) " kHz".
- FormatMicroseconds(t), by |t|: below 1000 t "us"; below 10000 number(t/1000, 5, 3) "ms"; below
  100000 number(t/1000, 5, 2) "ms"; otherwise number(t/1e6, 5, 2) "s".
- FormatFreqMagPhaseLine(p, m, f): f rounded (half even) to 4/3/2/1 decimals, shortest form
  (general, 15 digits), "." when it has none and is shorter than 7, "0" up to 7, two blanks; m
  rounded to 3/2/1/0 decimals likewise, "." when none and shorter than 5, "0" up to 5 (6 when m is
  not positive); the phase in whole degrees after two blanks, one when it has a minus sign.
- FormatThreeValues(sep, a, b, c): fixed(6, 2) each; "," after the first two, or the first two
  padded with blanks to 9.

Writes tests/data/helper_texts.txt: tab-separated, the routine's tag, its arguments (doubles as
their 64 bits in hex) and the expected text.
Run: /usr/bin/python3 tests/oracles/helper_texts.py
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from number_format_cases import render  # noqa: E402


def bits(x):
    return f"{struct.unpack('<Q', struct.pack('<d', x))[0]:016x}"


def number(x, p, d):
    return render("N", p, d, x)


def format_frequency(d, f):
    if f < 100:
        return number(f, 4, d + 1) + "Hz"
    if f < 1010:
        return number(f, 4, d) + "Hz"
    if f >= 10000:
        return number(f / 1000.0, 4, d + 1) + "kHz"
    return number(f / 1000.0, 4, d + 2) + "kHz"


def format_frequency_short(f):
    if f < 100:
        return number(f, 3, 1) + " Hz"
    if f < 1000:
        return number(f, 3, 0) + " Hz"
    if f >= 10000:
        return number(f * 0.001, 3, 1) + " kHz"
    return number(f / 1000.0, 3, 2) + " kHz"


def format_microseconds(t):
    if abs(t) < 1000:
        return f"{t}us"
    if abs(t) < 10000:
        return number(float(t) / 1000.0, 5, 3) + "ms"
    if abs(t) < 100000:
        return number(float(t) / 1000.0, 5, 2) + "ms"
    return number(float(t) / 1e6, 5, 2) + "s"


def rounded_shortest(x, decimals):
    scale = 10.0 ** decimals
    return render("G", 15, 0, round(x * scale) / scale)


def freq_mag_phase_line(p, m, f):
    fd = 4 if f < 100 else 3 if f < 1000 else 1 if f >= 10000 else 2
    text = rounded_shortest(f, fd)
    if "." not in text and len(text) < 7:
        text += "."
    text = text.ljust(7, "0") + "  "
    md = 3 if m < 10 else 2 if m < 100 else 1 if m < 1000 else 0
    level = rounded_shortest(m, md)
    if "." not in level and len(level) < 5:
        level += "."
    level = level.ljust(5 if m > 0 else 6, "0")
    degrees = round(p * 180.0 / math.pi)
    return text + level + (" " if degrees < 0 else "  ") + str(degrees)


def three_values(separated, a, b, c):
    texts = [render("F", 6, 2, v) for v in (a, b, c)]
    if separated:
        return ",".join(texts)
    return texts[0].ljust(9) + texts[1].ljust(9) + texts[2]


def main():
    lines = []
    for d in (0, 1, 2):
        for f in (0.0, 5.0, 20.0, 99.99, 99.995, 99.9996, 100.0, 999.4, 999.96, 1000.0, 1009.9,
                  1010.0, 1234.5, 9999.4, 9999.96, 10000.0, 12345.0, 99999.0, 999999.0, 1e7,
                  1e8, -5.0, -150.25):
            lines.append(f"FF\t{d}\t{bits(f)}\t{format_frequency(d, f)}")
    for f in (0.0, 12.34, 99.94, 99.96, 100.0, 850.0, 999.4, 999.6, 1000.0, 1500.0, 9994.0,
              9996.0, 10000.0, 12500.0, 99949.0, 99951.0, 1e6, -20.0):
        lines.append(f"FS\t{bits(f)}\t{format_frequency_short(f)}")
    for t in (0, 999, -999, 1000, -1500, 9999, 10000, 99994, 99999, 100000, 1234567, -1234567,
              2**63 - 1, -2**63):
        lines.append(f"FM\t{t}\t{format_microseconds(t)}")
    frequencies = (20.0, 99.99999, 1000.0, 1234.5678, 20000.0, 12345.67, 0.5, 999.9996)
    magnitudes = (-3.25, 0.0, 12.3456, 99.999, 250.05, 1234.4, 12345.6, -120.0, 5.0)
    phases = (0.0, 0.5, -0.5, 3.14159, -3.14159, -0.001, 1.0, -2.0)
    for i, f in enumerate(frequencies):
        for j, m in enumerate(magnitudes):
            p = phases[(i + j) % len(phases)]
            lines.append(f"FL\t{bits(p)}\t{bits(m)}\t{bits(f)}\t{freq_mag_phase_line(p, m, f)}")
    for sep, a, b, c in ((1, 1000.0, -3.25, 45.0), (0, 1000.0, -3.25, 45.0),
                         (0, 20000.5, -120.125, -179.99), (1, 0.001, 1e7, -0.004),
                         (0, 1234567.8, 1.0, 2.0), (0, -99999.995, 0.125, 0.0)):
        lines.append(f"F3\t{sep}\t{bits(a)}\t{bits(b)}\t{bits(c)}\t{three_values(sep, a, b, c)}")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "helper_texts.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
