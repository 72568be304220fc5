"""Independent values for the ASIO-like sample conversions.

asio_samples.py decode IN OUT: IN holds raw sample bytes, 8 sample types one after another (each
block: a 4-byte little-endian type code, a 4-byte count, then the bytes); OUT gets the doubles of
every block in turn, as the driver's input conversion defines them (int16 x 2^-15, 24- and 32-bit
placed in the top of a 32-bit word x the double nearest 1/(2^31-1), floats as they are).

asio_samples.py encode IN OUT: IN holds doubles; OUT gets, for each of the 8 layouts in turn, the
bytes the device layer makes of them: round half to even of x * 2^(bits-1), saturated to the
integer range, big- or little-endian; floats as they are, NaN as 0.
"""
import struct
import sys

import numpy as np

K = np.float64(1.0) / np.float64(2147483647.0)
# code: (numpy dtype of the raw word, bytes, big-endian)
LAYOUTS = [(16, 2, False), (24, 3, False), (32, 4, False), ('f4', 4, False), ('f8', 8, False),
           (16, 2, True), (24, 3, True), (32, 4, True)]


def decode(raw, code):
    bits, size, big = LAYOUTS[code]
    if bits == 'f4':
        return np.frombuffer(raw, '<f4').astype(np.float64)
    if bits == 'f8':
        return np.frombuffer(raw, '<f8')
    b = np.frombuffer(raw, np.uint8).reshape(-1, size).astype(np.int64)
    if big:
        b = b[:, ::-1]
    word = np.zeros(len(b), np.int64)
    for i in range(size):
        word |= b[:, i] << (8 * i + 32 - bits)
    word = word.astype(np.uint32).view(np.int32).astype(np.float64)
    return word * (2.0 ** -15 / 2.0 ** 16 if bits == 16 else K)


def encode(x, code):
    bits, size, big = LAYOUTS[code]
    if bits in ('f4', 'f8'):
        y = np.where(np.isnan(x), 0.0, x)
        return y.astype('<' + bits).tobytes()
    scale = 2.0 ** (bits - 1)
    y = np.rint(np.where(np.isnan(x), 0.0, x) * scale)
    y = np.clip(y, -scale, scale - 1).astype(np.int64) & ((1 << bits) - 1)
    out = bytearray()
    for v in y:
        bs = int(v).to_bytes(size, 'little')
        out += bs[::-1] if big else bs
    return bytes(out)


def main():
    mode, src, dst = sys.argv[1:4]
    data = open(src, 'rb').read()
    if mode == 'decode':
        values = []
        at = 0
        while at < len(data):
            code, count = struct.unpack_from('<ii', data, at)
            at += 8
            size = LAYOUTS[code][1]
            values.append(decode(data[at:at + count * size], code))
            at += count * size
        np.concatenate(values).astype('<f8').tofile(dst)
    else:
        x = np.frombuffer(data, '<f8')
        with open(dst, 'wb') as f:
            for code in range(8):
                f.write(encode(x, code))


main()
