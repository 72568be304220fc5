#!/usr/bin/python3
"""Expected number texts for tests/platform/number_format_test.cpp.

Works from the written rules of the formats with Python's decimal module on the exact binary value
of each double, independently of the C++ code:

- a value is rounded once to at most `precision` significant digits and, for fixed and number, to
  at most `digits` decimals, halves away from zero (ROUND_HALF_UP);
- fixed/number write exactly `digits` decimals ("," groups thousands in number) unless the rounded
  integer part has more digits than `precision`; then the general form is written;
- general writes the rounded digits without trailing zeros, plainly while the integer part has at
  most `precision` digits and the value is at least 0.0001, else as d.dddE[-]x with at least
  min(digits, 4) exponent digits;
- exponent writes d.ddd (precision digits) E, sign, at least min(digits, 4) exponent digits.

Writes tests/data/number_format_cases.txt: one case per line, tab-separated:
format letter (F, N, G, E), precision, digits, the double's 64 bits in hex, expected text.
Run: /usr/bin/python3 tests/oracles/number_format_cases.py
"""

import decimal
import math
import os
import struct
from decimal import Decimal, ROUND_HALF_UP

decimal.getcontext().prec = 2000

VALUES = [
    0.0, -0.0, 1.0, -1.0, 0.5, 1.4, 2.345, 2.675, 0.125, 0.375, 2.5, -2.5, 3.5,
    99.99, 99.995, 99.996, 999.96, 999.95, 9999.5, 1000.0, 1010.0, 12345.678, -12345.678,
    1e15, 1e16, 123456789012345678.0, 1e20, 1.5e-7, 0.0001, 0.00012345, 0.00009999, 1e-5,
    5e-5, 0.1, 1.0 / 3.0, 2.0 / 3.0, 1e300, 5e-324, 1.7976931348623157e308, 0.96, 0.006,
    0.004, 0.0006, -0.001, 1234567.891, 9.9996, 62.5, 0.05, 0.15, -20000.0, -200.0, 1.005,
    1.015, 8.345, 0.045, -999999.5, 0.9999999999999999, 4503599627370497.0,
]

COMBOS = [
    ("F", 15, 2), ("F", 3, 1), ("F", 1, 2), ("F", 4, 2), ("F", 5, 3), ("F", 6, 2),
    ("F", 3, 0), ("F", 6, 6), ("F", 18, 18),
    ("N", 4, 1), ("N", 4, 2), ("N", 5, 2), ("N", 15, 2), ("N", 3, 0),
    ("G", 15, 0), ("G", 4, 0), ("G", 3, 2), ("G", 18, 0),
    ("E", 4, 2), ("E", 15, 3), ("E", 1, 0), ("E", 18, 0),
]


def rounded(x, precision, decimals):
    """x (exact Decimal) rounded half away from zero; None stands for no decimal limit."""
    if x == 0:
        return Decimal(0)
    integer_digits = x.adjusted() + 1
    kept = precision if decimals is None else min(precision, integer_digits + decimals)
    if kept < 0:
        return Decimal(0)
    return x.quantize(Decimal(1).scaleb(integer_digits - kept), rounding=ROUND_HALF_UP)


def digits_of(r):
    """Significant digits (no trailing zeros) and the count of integer digits of r != 0."""
    sign, digits, exponent = r.normalize().as_tuple()
    text = "".join(map(str, digits))
    return text, len(text) + exponent


def general(r, precision, exp_digits):
    if r == 0:
        return "0"
    sign = "-" if r < 0 else ""
    text, integer_digits = digits_of(abs(r))
    if integer_digits > precision or integer_digits < -3:
        mantissa = text[0] + ("." + text[1:] if len(text) > 1 else "")
        e = integer_digits - 1
        return sign + mantissa + "E" + ("-" if e < 0 else "") + str(abs(e)).zfill(exp_digits)
    return sign + format(abs(r).normalize(), "f")


def render(kind, precision, digits, value):
    if math.isnan(value):
        return "NAN"
    if math.isinf(value):
        return "-INF" if value < 0 else "INF"
    x = Decimal(value)  # exact binary value
    exp_digits = min(digits, 4)
    if kind in "FN":
        r = rounded(x, precision, digits)
        if r != 0 and digits_of(abs(r))[1] > precision:
            return general(r, precision, exp_digits)
        fmt = (",." if kind == "N" else ".") + str(digits) + "f"
        return format(abs(r) if r == 0 else r, fmt)
    r = rounded(x, precision, None)
    if kind == "G":
        return general(r, precision, exp_digits)
    sign = "-" if r < 0 else ""
    if r == 0:
        text, e = "0", 0
    else:
        text, integer_digits = digits_of(abs(r))
        e = integer_digits - 1
    text = text.ljust(precision, "0")
    mantissa = text[0] + ("." + text[1:] if precision > 1 else "")
    return sign + mantissa + "E" + ("-" if e < 0 else "+") + str(abs(e)).zfill(exp_digits)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "number_format_cases.txt")
    lines = []
    for value in VALUES + [math.nan, math.inf, -math.inf]:
        bits = struct.unpack("<Q", struct.pack("<d", value))[0]
        for kind, precision, digits in COMBOS:
            lines.append(f"{kind}\t{precision}\t{digits}\t{bits:016x}\t"
                         f"{render(kind, precision, digits, value)}")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
