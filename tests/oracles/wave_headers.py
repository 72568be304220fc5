#!/usr/bin/python3
"""Golden 44-byte PCM WAV headers for tests/core/helpers_test.cpp.

The first header is what Python's own wave module writes for 48000 Hz, mono, 16 bits, 1000
frames. The others are packed with struct from the header layout: RIFF size = block align *
frames + extra + 36, byte rate = block align * rate, block align = channels * bits // 8, stored
bits = round(((channels * bits) // 8 * 8) / channels) (halves to even).

Writes tests/data/wave_headers.txt, one header per line: rate, frames, channels, bits, extra
bytes and the 44 bytes in hex, separated by blanks.
Run: /usr/bin/python3 tests/oracles/wave_headers.py
"""

import io
import os
import struct
import wave

CASES = [
    (44100, 10, 2, 24, 0),
    (96000, 7, 3, 12, 5),
    (8000, 0, 1, 8, 0),
    (192000, 123456, 6, 32, 100),
    (22050, 3, 1, 20, 1),
]


def from_wave_module(rate, frames, channels, bits):
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        w.setnframes(frames)
        w.writeframes(bytes(frames * channels * bits // 8))
    return buffer.getvalue()[:44]


def from_layout(rate, frames, channels, bits, extra):
    block_align = channels * bits // 8
    stored_bits = round((channels * bits) // 8 * 8 / channels)
    data_size = block_align * frames
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", data_size + extra + 36, b"WAVE", b"fmt ",
                       16, 1, channels, rate, block_align * rate, block_align, stored_bits,
                       b"data", data_size)


def main():
    lines = []
    header = from_wave_module(48000, 1000, 1, 16)
    assert header == from_layout(48000, 1000, 1, 16, 0)
    lines.append(f"48000 1000 1 16 0 {header.hex()}")
    for case in CASES:
        lines.append(" ".join(map(str, case)) + " " + from_layout(*case).hex())
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                       "wave_headers.txt")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
