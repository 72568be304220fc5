#!/usr/bin/python3
"""The transfer-function display's ASCII export, formatted from its rules alone, for
tests/transfer/ascii_export_test.cpp.

Input (argv[1]): lines "reference dBoffset levelOffset", then one "frequency magnitude phase" per
point (phase in radians). Output (argv[2]): one line per point:
  frequency rounded to 4/3/2/1 decimals below 100/1000/10000/above, shortest form, "." added when
  it has none and is shorter than 7, "0" appended up to 7 characters, two blanks;
  level = 20 log10(m/ref) + dBoffset (-80 when m or ref is not above 0) + levelOffset, rounded to
  3/2/1/0 decimals below 10/100/1000/above, "." added when absent and shorter than 5, "0"
  appended up to 5 (6 when not positive);
  phase in whole degrees (half to even) after two blanks, after one when negative.
Lines end with CR LF.
Run: /usr/bin/python3 tests/oracles/ascii_export.py <in> <out>
"""

import math
import sys


def shortest(v):
    text = repr(float(v))
    if text.endswith(".0"):
        text = text[:-2]
    return text


def column(value, decimals, width):
    text = shortest(round(value, decimals))
    if "." not in text and len(text) < width:
        text += "."
    while len(text) < width:
        text += "0"
    return text


def line(f, level, phase):
    fd = 4 if f < 100 else 3 if f < 1000 else 2 if f < 10000 else 1
    md = 3 if level < 10 else 2 if level < 100 else 1 if level < 1000 else 0
    out = column(f, fd, 7) + "  " + column(level, md, 5 if level > 0 else 6)
    deg = round(phase * 180.0 / math.pi)
    out += (" " if deg < 0 else "  ") + str(int(deg))
    return out


def main():
    with open(sys.argv[1]) as f:
        rows = [l.split() for l in f if l.strip()]
    ref, db_offset, level_offset = map(float, rows[0])
    out = []
    for fr, m, p in rows[1:]:
        fr, m, p = float(fr), float(m), float(p)
        level = 20 * math.log10(m / ref) + db_offset if m > 0 and ref > 0 else -80.0
        out.append(line(fr, level + level_offset, p))
    with open(sys.argv[2], "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in out))


if __name__ == "__main__":
    main()
