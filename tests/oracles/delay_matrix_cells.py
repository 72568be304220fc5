#!/usr/bin/python3
"""The cell texts of the delay matrix for tests/traces/delay_matrix_test.cpp.

  delay_matrix_cells.py OUT T1 .. T7

For every row r and column c (1..7, c != r, rows outer) two lines: the difference T[c] - T[r] in
ms with thousands separators and 2 decimals below 1000 ms, 1 below 10000 ms, none above, followed
by "ms"; then the distance sound travels in it at 20 degrees C (c = 331.3 + 0.6 T m/s) in metres
with 2 decimals and "m".
"""

import sys

SPEED = 331.3 + 0.6 * 20.0


def ms_text(d):
    a = abs(d)
    decimals = 2 if a < 1000 else (1 if a < 10000 else 0)
    return f"{d:,.{decimals}f}ms"


def main():
    out = sys.argv[1]
    times = [float(t) for t in sys.argv[2:9]]
    lines = []
    for r in range(7):
        for c in range(7):
            if c == r:
                continue
            d = times[c] - times[r]
            lines.append(ms_text(d))
            lines.append(f"{d / 1000.0 * SPEED:,.2f}m")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
