#!/usr/bin/env python3
"""Writes the UTF-8 form of every Windows-1252 byte 0x80..0xFF (Python's codec) as the oracle
for the text conversions: one line per byte, "HH utf8-hex" or "HH undefined"."""
import pathlib

out = []
for b in range(0x80, 0x100):
    try:
        out.append("%02X %s" % (b, bytes([b]).decode("cp1252").encode("utf-8").hex()))
    except UnicodeDecodeError:
        out.append("%02X undefined" % b)
target = pathlib.Path(__file__).resolve().parent.parent / "data" / "text" / "cp1252.txt"
target.write_text("\n".join(out) + "\n")
