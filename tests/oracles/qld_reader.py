#!/usr/bin/python3
"""Reads a measurement file (".QLD") of a smoothed curve with Python's struct module, apart from
the program's reader, for tests that check what the program wrote.

The 1886-byte packed header, then `n` points of three doubles (frequency, magnitude, phase).
Writes to the output file: a line "name<TAB>data type<TAB>n<TAB>sample rate", then one line per
point "frequency magnitude phase" (repr of the doubles).
Run: /usr/bin/python3 tests/oracles/qld_reader.py FILE OUTPUT
"""

import struct
import sys

HEADER = "<256sd256siBiiiiid256s256s256s256s256sidBBBBBdddiIi"
assert struct.calcsize(HEADER) == 1886


def short(field):
    return field[1:1 + field[0]].decode("cp1252")


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack_from(HEADER, data, 0)
    name = short(fields[2])
    n, rate, dtype = fields[6], fields[7], fields[16]
    lines = ["%s\t%d\t%d\t%d" % (name, dtype, n, rate)]
    if dtype == 2:
        for k in range(n):
            f, m, p = struct.unpack_from("<ddd", data, 1886 + 24 * k)
            lines.append("%r %r %r" % (f, m, p))
    with open(sys.argv[2], "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
