#!/usr/bin/python3
"""A room copy file (".QLD", data type 10) written with struct, for tests/room/akustik_werte_test.cpp.

Layout (little-endian, packed, 2534 bytes): the 1886-byte measurement header (file name as a
256-byte length-prefixed string at 0, date-time double at 256, name string at 264, mode int32 at
520, samples int32 at 529, sample rate int32 at 533, data type int32 at 1833, the rest zero
except a few bytes after the texts), then nine doubles of the broadband values (centre 0, T30,
T20, EDT, C50, D50, C80, D80, Ts) and eight such records for the bands 62.5 Hz .. 8 kHz.

Run: /usr/bin/python3 tests/oracles/room_copy_file.py
"""
import os
import struct

FULL = [0.0, 1.234, 1.25, 1.1, -1.5, 0.4146, 0.25, 0.5144, 0.0921]
# Band k: centre, then values varying with k; band 3 carries the no-value marks.
def band(k):
    if k == 3:
        return [250.0 * 2, -0.01, -0.01, -0.01, -0.01, -0.01, -0.01, -0.01, -0.01]
    return [62.5 * 2**k, 2.0 - 0.2 * k, 1.9 - 0.2 * k, 1.7 - 0.2 * k, -6.0 + k, 0.2 + 0.05 * k,
            -3.0 + k, 0.3 + 0.05 * k, 0.15 - 0.01 * k]


def short_text(text, tail=b""):
    data = text.encode("cp1252")
    raw = bytes([len(data)]) + data + tail
    return raw + bytes(256 - len(raw))


def header():
    h = bytearray(1886)
    # Bytes after the file name's text carry no meaning but must survive a round trip.
    h[0:256] = short_text("C:\\Rooms\\Grosser Saal.QLD", b"\x07\x08")
    struct.pack_into("<d", h, 256, 45356.5)  # 2024-03-05 12:00
    h[264:520] = short_text("Saal \u00e9")
    struct.pack_into("<i", h, 520, 1)
    struct.pack_into("<i", h, 529, 131071)
    struct.pack_into("<i", h, 533, 48000)
    struct.pack_into("<i", h, 1833, 10)
    return bytes(h)


def main():
    data = header() + struct.pack("<9d", *FULL)
    for k in range(8):
        data += struct.pack("<9d", *band(k))
    assert len(data) == 2534
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "room",
                       "room_copy.qld")
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
