#!/usr/bin/python3
"""Golden complex correction files for tests/dsp/phase_compensation_test.cpp, written with the
header writer of measurement_files.py (Python's struct module).

correction.qld: header with file path "C:\\Mess\\chain.qld", name "TextID: 734", mode 8,
  count 128, sample rate 44100, data type 6 (the other fields as measurement_files.header
  makes them), then 128 values re = 1 + k/128, im = -k/256.
wrong_type.qld: the same with data type 1.
Run: /usr/bin/python3 tests/oracles/complex_correction_files.py
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measurement_files import header, short  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dsp")
COUNT = 128


def values():
    return b"".join(struct.pack("<dd", 1 + k / 128, -k / 256) for k in range(COUNT))


def correction(dtype):
    return header(path=short("C:\\Mess\\chain.qld"), name=short("TextID: 734"), mode=8, n=COUNT,
                  rate=44100, dtype=dtype) + values()


def main():
    with open(os.path.join(OUT, "correction.qld"), "wb") as f:
        f.write(correction(6))
    with open(os.path.join(OUT, "wrong_type.qld"), "wb") as f:
        f.write(correction(1))


if __name__ == "__main__":
    main()
