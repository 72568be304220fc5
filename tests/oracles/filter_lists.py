#!/usr/bin/python3
"""Golden filter lists of the EQ editor, written from the file rules alone, for
tests/transfer/filter_list_files_test.cpp.

The curve: sections (frequency Hz, gain dB, Q, on) as in SECTIONS, the high shelf 8000 Hz +2.3 dB
slope code 2 (6 dB/octave), the low shelf 80 Hz -1.7 dB slope code 4. Written:
  list_q.txt, list_bw.txt, list_bwo.txt  the fixed-column table in units 0, 1, 2
  list_q.csv, list_bwo.csv                the comma-separated table
  list.rcp                                the tagged form
Bandwidth in octaves from fc and Q: B = fc/Q, N = |log2((sqrt(B^2+4fc^2)-B)/(sqrt(B^2+4fc^2)+B))|.
Run: /usr/bin/python3 tests/oracles/filter_lists.py <folder>
"""

import math
import os
import sys

SECTIONS = [
    (1234.6, -3.4, 1.414, True),
    (63.2, 6.1, 0.7, True),
    (250.0, 0.0, 2.3, False),
    (15999.4, 12.3, 4.6, True),
    (63.2, -9.7, 8.8, True),
]
HIGH = (8000.0, 2.3, 2)
LOW = (80.0, -1.7, 4)


def octaves(fc, q):
    b = fc / q
    r = math.sqrt(b * b + 4 * fc * fc)
    return abs(math.log2((r - b) / (r + b)))


def shown(unit, fc, q):
    return q if unit == 0 else (1.0 / q if unit == 1 else octaves(fc, q))


LABELS = ["Q", "BW", "BWO"]


def ordered():
    return sorted(SECTIONS, key=lambda s: s[0])  # stable: equal frequencies keep their order


def txt(unit):
    def row(a, b, c):
        return "%10s %10s %10s\r\n" % (a, b, c)
    out = row("FQ", "GAIN(dB)", LABELS[unit])
    for f, g, q, on in ordered():
        if on:
            out += row("%.1f" % f, "%.1fdB" % g, "%.1f" % shown(unit, f, q))
    out += row("%.1f" % HIGH[0], "%.1fdB" % HIGH[1], "HIGH-6" if HIGH[2] == 2 else "HIGH-12")
    out += row("%.1f" % LOW[0], "%.1fdB" % LOW[1], "LOW-6" if LOW[2] == 2 else "LOW-12")
    return out


def csv(unit):
    out = "FQ,GAIN(dB),%s\r\n" % LABELS[unit]
    for f, g, q, on in ordered():
        if on:
            out += "%.1f,%.1f,%.1f\r\n" % (f, g, shown(unit, f, q))
    return out


def six(v):
    return "%.6f" % float("%.6g" % v)


def rcp():
    lines = ["<ROPEEQSETTINGS_3C10>", "<EQ>", "<REMARKS>Created by Quorvel</REMARKS>",
             "<EQ_ON>1.000000</EQ_ON>"]
    for n, (f, g, q, on) in enumerate(ordered(), 1):
        lines.append("<FILTER_%d>%s</FILTER_%d>" % (n, "1.000000" if on else "0.000000", n))
        lines.append("<F_%d>%s</F_%d>" % (n, six(f), n))
        lines.append("<Q_%d>%s</Q_%d>" % (n, six(round(q, 1)), n))
        lines.append("<G_%d>%s</G_%d>" % (n, six(g), n))
    lines += ["</EQ>", "</ROPEEQSETTINGS_3C10>"]
    return "".join(l + "\r\n" for l in lines)


def main():
    folder = sys.argv[1]
    files = {"list_q.txt": txt(0), "list_bw.txt": txt(1), "list_bwo.txt": txt(2),
             "list_q.csv": csv(0), "list_bwo.csv": csv(2), "list.rcp": rcp()}
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
