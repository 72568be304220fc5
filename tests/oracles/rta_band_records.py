#!/usr/bin/python3
"""Golden 75-byte live-analyser band records for tests/dsp/rta_band_record_test.cpp.

An independent writer of the packed record with Python's struct module: centre frequency (double),
32 bytes of the analyser's working fields, the band's setting value, the A and C weights (doubles)
and an 11-byte short string (length byte and up to 10 characters). Centre frequencies, labels and
weights are transcribed from the band tables (third-octave bands 0, 18 and 33, octave band 2),
not taken from the program. The working bytes of record k are (7 k + i) mod 256.

Writes tests/data/dsp/rta_band_records.bin (the records one after another).
Run: /usr/bin/python3 tests/oracles/rta_band_records.py
"""

import os
import struct

RECORD = "<d32sdddB10s"
assert struct.calcsize(RECORD) == 75

# (centre Hz, setting value, A dB, C dB, label)
ROWS = [
    (15.625, 1.5, -56.7, -8.5, "16 Hz"),  # third-octave band 0
    (1000.0, -3.0, 0.0, 0.0, "1 kHz"),  # third-octave band 18
    (32000.0, 0.0, -10.0, -11.2, "EQB: 33"),  # third-octave band 33
    (31.25, 2.25, -39.4, -3.0, "31.5Hz"),  # octave band 2
    (100.0, 0.0, 0.0, 0.0, "1234567890"),  # a label of the full ten characters
]


def record(k, centre, setting, a, c, label):
    work = bytes((7 * k + i) % 256 for i in range(32))
    raw = label.encode("ascii")
    assert len(raw) <= 10
    return struct.pack(RECORD, centre, work, setting, a, c, len(raw), raw)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dsp",
                       "rta_band_records.bin")
    with open(out, "wb") as f:
        f.write(b"".join(record(k, *row) for k, row in enumerate(ROWS)))


if __name__ == "__main__":
    main()
