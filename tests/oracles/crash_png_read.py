#!/usr/bin/python3
"""Decodes a palette PNG with struct and zlib alone, independently of the encoder.

Usage: crash_png_read.py PNG OUT
Checks the signature and every chunk CRC (zlib.crc32), and writes to OUT:
  line 1: width height bitdepth colourtype
  line 2: the IDAT chunk lengths
  line 3: the 256 palette entries as rrggbb
  then one line per row: the row's palette indices, after checking each filter byte is 0.
Exits 1 on any fault.
"""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
if data[:8] != bytes([137, 80, 78, 71, 13, 10, 26, 10]):
    sys.exit("bad signature")
pos = 8
chunks = []
while pos < len(data):
    (length,) = struct.unpack(">I", data[pos:pos + 4])
    kind = data[pos + 4:pos + 8]
    body = data[pos + 8:pos + 8 + length]
    (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    if zlib.crc32(kind + body) != crc:
        sys.exit("bad crc in " + kind.decode())
    chunks.append((kind.decode(), body))
    pos += 12 + length
kinds = [k for k, _ in chunks]
if kinds[0] != "IHDR" or kinds[1] != "PLTE" or kinds[-1] != "IEND":
    sys.exit("bad chunk order " + " ".join(kinds))
w, h, depth, colour, comp, filt, inter = struct.unpack(">IIBBBBB", chunks[0][1])
plte = chunks[1][1]
idat = [b for k, b in chunks if k == "IDAT"]
raw = zlib.decompress(b"".join(idat))
if len(raw) != h * (w + 1):
    sys.exit("bad image data length")
with open(sys.argv[2], "w") as out:
    out.write(f"{w} {h} {depth} {colour}\n")
    out.write(" ".join(str(len(b)) for b in idat) + "\n")
    out.write(" ".join(plte[i:i + 3].hex() for i in range(0, len(plte), 3)) + "\n")
    for y in range(h):
        row = raw[y * (w + 1):(y + 1) * (w + 1)]
        if row[0] != 0:
            sys.exit("filter byte not 0")
        out.write(" ".join(str(b) for b in row[1:]) + "\n")
