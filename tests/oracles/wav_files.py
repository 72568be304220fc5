#!/usr/bin/python3
"""WAV files for the reader test, packed with struct (and one written by Python's wave module).

Writes the files into OUTDIR and OUTDIR/expected.txt with one line per file:
    NAME ok RATE CHANNELS BITS FLOAT FRAMES SAMPLE...   (samples frame by frame, as full-scale
                                                          doubles: integers / 2^(bits-1))
    NAME bad
Usage: wav_files.py OUTDIR
"""
import os
import struct
import sys
import wave

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE
TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(cid, body):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def fmt(tag, channels, rate, bits, sub=None, valid=None, block=None):
    block = channels * bits // 8 if block is None else block
    body = struct.pack("<HHIIHH", tag, channels, rate, block * rate, block, bits)
    if tag == EXTENSIBLE:
        body += struct.pack("<HHI", 22, valid or bits, 3) + struct.pack("<H", sub) + TAIL
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def ints(values, bits):
    out = b""
    for v in values:
        out += (v & ((1 << bits) - 1)).to_bytes(bits // 8, "little")
    return out


def main(outdir):
    lines = []

    def good(name, data, rate, channels, bits, is_float, samples):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        frames = len(samples) // channels
        lines.append(" ".join([name, "ok", str(rate), str(channels), str(bits),
                               "1" if is_float else "0", str(frames)] +
                              [repr(float(s)) for s in samples]))

    def bad(name, data):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        lines.append(name + " bad")

    v16 = [0, 1, -1, 32767, -32768, 12345]
    good("pcm16.wav", riff(fmt(PCM, 1, 48000, 16), chunk(b"data", ints(v16, 16))), 48000, 1, 16,
         False, [v / 32768 for v in v16])
    v24 = [0, 8388607, -8388608, 1, -1, 4660, -300000, 77]
    good("pcm24_stereo.wav", riff(fmt(PCM, 2, 44100, 24), chunk(b"data", ints(v24, 24))),
         44100, 2, 24, False, [v / 8388608 for v in v24])
    v32 = [2147483647, -2147483648, 65536, -7]
    good("pcm32.wav", riff(fmt(PCM, 1, 96000, 32), chunk(b"data", ints(v32, 32))), 96000, 1, 32,
         False, [v / 2147483648 for v in v32])
    f32 = [0.5, -0.25, 1.5, 1e-30]
    fbytes = struct.pack("<4f", *f32)
    good("float.wav", riff(fmt(FLOAT, 1, 48000, 32), chunk(b"data", fbytes)), 48000, 1, 32, True,
         [struct.unpack("<f", struct.pack("<f", x))[0] for x in f32])
    good("ext_float.wav", riff(fmt(EXTENSIBLE, 1, 48000, 32, sub=FLOAT), chunk(b"data", fbytes)),
         48000, 1, 32, True, [struct.unpack("<f", struct.pack("<f", x))[0] for x in f32])
    # 24 valid bits left-justified in 32-bit containers.
    v24in32 = [v << 8 for v in [8388607, -8388608, 5]]
    good("ext_24in32.wav", riff(fmt(EXTENSIBLE, 1, 44100, 32, sub=PCM, valid=24),
                                chunk(b"data", ints(v24in32, 32))), 44100, 1, 32, False,
         [v / 2147483648 for v in v24in32])
    # Other chunks around, an odd-sized one among them (padded), data before nothing else.
    good("chunks.wav", riff(chunk(b"LIST", b"INFOabc"), fmt(PCM, 1, 22050, 16),
                            chunk(b"junk", b"x" * 5), chunk(b"data", ints([100, -100], 16))),
         22050, 1, 16, False, [100 / 32768, -100 / 32768])
    # A data chunk that claims more than is there, ending in the middle of a frame.
    cut = riff(fmt(PCM, 2, 48000, 16)) + b"data" + struct.pack("<I", 1000) + \
        ints([1, 2, 3, 4, 5], 16)[:-1]
    good("cut.wav", cut, 48000, 2, 16, False, [1 / 32768, 2 / 32768, 3 / 32768, 4 / 32768])
    # Written by Python's own wave module.
    path = os.path.join(outdir, "module.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(32000)
        w.writeframes(ints([1000, -1000, 32767, -32768], 16))
    lines.append("module.wav ok 32000 2 16 0 2 " +
                 " ".join(repr(v / 32768) for v in [1000, -1000, 32767, -32768]))

    bad("not_riff.wav", b"RIFX" + bytes(40))
    bad("short.wav", b"RIFF")
    bad("pcm8.wav", riff(fmt(PCM, 1, 8000, 8), chunk(b"data", b"\x80\x81")))
    bad("float64.wav", riff(fmt(FLOAT, 1, 8000, 64), chunk(b"data", bytes(16))))
    bad("no_data.wav", riff(fmt(PCM, 1, 8000, 16)))
    bad("no_fmt.wav", riff(chunk(b"data", bytes(4))))
    bad("block.wav", riff(fmt(PCM, 2, 8000, 16, block=2), chunk(b"data", bytes(8))))
    bad("nan.wav", riff(fmt(FLOAT, 1, 8000, 32), chunk(b"data", struct.pack("<2f", 0.1,
                                                                              float("nan")))))
    bad("guid.wav", riff(fmt(EXTENSIBLE, 1, 8000, 16, sub=2), chunk(b"data", bytes(4))))
    bad("zero_channels.wav", riff(fmt(PCM, 0, 8000, 16, block=0), chunk(b"data", bytes(4))))
    bad("zero_rate.wav", riff(fmt(PCM, 1, 0, 16), chunk(b"data", bytes(4))))
    bad("valid_bits.wav", riff(fmt(EXTENSIBLE, 1, 8000, 16, sub=PCM, valid=20),
                               chunk(b"data", bytes(4))))

    with open(os.path.join(outdir, "expected.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
