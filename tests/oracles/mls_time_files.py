#!/usr/bin/env python3
"""Time files for the MLS window's readers, written independently with struct and wave, and a
reader of the window's WAVE export.

  write DIR        writes the files below into DIR
  readwav FILE OUT writes channels, sample width, rate and the frames of FILE into OUT
  readqld FILE OUT writes N, rate, data type, the window start, the double at 545, the peak
                   position and then the N samples of the time file FILE into OUT
"""
import struct
import sys
import wave

HEADER = 1886


def qld(path, n, rate, doubles):
    head = bytearray(HEADER)
    struct.pack_into('<i', head, 529, n)       # N
    struct.pack_into('<i', head, 533, rate)    # sample rate
    struct.pack_into('<i', head, 1833, 0)      # data type: time signal
    with open(path, 'wb') as f:
        f.write(bytes(head))
        f.write(struct.pack('<%dd' % len(doubles), *doubles))


def write(folder):
    # .QTF: the rate as a double, then 1024 samples (8 x 1025 bytes)
    with open(folder + '/signal.qtf', 'wb') as f:
        f.write(struct.pack('<d', 44100.0))
        f.write(struct.pack('<1024d', *[(i % 7) * 0.125 for i in range(1024)]))
    with open(folder + '/rate0.qtf', 'wb') as f:
        f.write(struct.pack('<d', 0.0))
        f.write(struct.pack('<16d', *([0.5] * 16)))
    frames = [0, 100, -3000, 32767, -32768, 5]
    with wave.open(folder + '/mono.wav', 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(struct.pack('<%dh' % len(frames), *frames))
    with wave.open(folder + '/stereo.wav', 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(struct.pack('<8h', 1, 2, 3, 4, 5, 6, 7, 8))
    with wave.open(folder + '/eight.wav', 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(48000)
        w.writeframes(bytes([128, 130, 120]))
    qld(folder + '/good.qld', 4, 48000, [0.0, 1.0, -0.5, 0.25])
    qld(folder + '/toolong.qld', 524289, 48000, [0.5] * 16)
    qld(folder + '/negative.qld', -5, 48000, [0.5] * 16)
    qld(folder + '/beyond.qld', 100, 48000, [0.5] * 10)
    qld(folder + '/rate0.qld', 4, 0, [0.0, 1.0, -0.5, 0.25])
    # a stereo file for the raw loader: frame i holds (i, -i)
    with wave.open(folder + '/raw_stereo.wav', 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        data = []
        for i in range(3000):
            data += [i, -i]
        w.writeframes(struct.pack('<%dh' % len(data), *data))


def readwav(path, out):
    with wave.open(path, 'rb') as w:
        frames = w.readframes(w.getnframes())
        values = struct.unpack('<%dh' % (len(frames) // 2), frames)
        with open(out, 'w') as f:
            f.write('%d %d %d\n' % (w.getnchannels(), w.getsampwidth(), w.getframerate()))
            for v in values:
                f.write('%d\n' % v)


def readqld(path, out):
    with open(path, 'rb') as f:
        data = f.read()
    n, rate = struct.unpack_from('<ii', data, 529)
    (kind,) = struct.unpack_from('<i', data, 1833)
    (start,) = struct.unpack_from('<i', data, 1882)
    (level,) = struct.unpack_from('<d', data, 545)
    (peak,) = struct.unpack_from('<i', data, 1874)
    samples = struct.unpack_from('<%dd' % n, data, HEADER)
    with open(out, 'w') as f:
        f.write('%d %d %d %d %r %d %d\n' % (n, rate, kind, start, level, peak,
                                           len(data) - HEADER - 8 * n))
        for v in samples:
            f.write('%r\n' % v)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2])
    elif sys.argv[1] == 'readqld':
        readqld(sys.argv[2], sys.argv[3])
    else:
        readwav(sys.argv[2], sys.argv[3])
