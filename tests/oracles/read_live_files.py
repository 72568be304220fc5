#!/usr/bin/python3
"""Reads the live analyser's impulse snapshot (.QLD) and impulse WAV with struct and wave, as an
independent reader would, under a comma-decimal locale when the system has one (the files must
not depend on it).

usage: read_live_files.py QLD WAV OUT
writes: size datatype count reflevel peakindex / frames rate width peak peakindex
"""
import locale
import struct
import sys
import wave

for name in ("de_DE.UTF-8", "de_DE.utf8", "de_DE"):
    try:
        locale.setlocale(locale.LC_ALL, name)
        break
    except locale.Error:
        pass

qld, wav, out = sys.argv[1:4]
with open(qld, "rb") as f:
    data = f.read()
datatype = struct.unpack_from("<i", data, 1833)[0]
count = struct.unpack_from("<i", data, 529)[0]
ref = struct.unpack_from("<d", data, 545)[0]
samples = struct.unpack_from("<%dd" % count, data, 1886)
peak = max(range(count), key=lambda i: abs(samples[i]))
with wave.open(wav, "rb") as w:
    frames = w.getnframes()
    rate = w.getframerate()
    width = w.getsampwidth()
    raw = w.readframes(frames)
values = struct.unpack("<%dh" % frames, raw)
wpeak = max(range(frames), key=lambda i: abs(values[i]))
with open(out, "w") as f:
    f.write(f"{len(data)} {datatype} {count} {ref!r} {peak}\n")
    f.write(f"{frames} {rate} {width} {abs(values[wpeak])} {wpeak}\n")
