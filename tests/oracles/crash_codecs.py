#!/usr/bin/python3
"""Independent answers for the crash library's codecs.

  crash_codecs.py CASES ANSWERS

Each line of CASES is "<kind> <hex>..." and gets one line in ANSWERS:
  md5 DATA            the digest (hashlib), hex
  b64 DATA            Base64 of the bytes (base64 module)
  crc DATA            the XMODEM CRC-16 (binascii.crc_hqx with initial value 0), 4 hex digits
  tea PHRASE DATA     the chained decryption of DATA under the key of PHRASE, hex
  b64d TEXT           decoding of TEXT (hex of its bytes) by the lenient rules below, hex
"""
import base64
import binascii
import hashlib
import struct
import sys

M = 0xFFFFFFFF
DELTA = 0x9E3779B9


def key_of(phrase):
    return struct.unpack(">4I", hashlib.md5(phrase).digest())


def f(v, s, ka, kb):
    return (((v << 4) & M) + (v ^ ka) + ((v >> 5) ^ s) + kb) & M


def encipher(block, k):
    v0, v1 = struct.unpack(">2I", block)
    s = 0
    for _ in range(32):
        s = (s + DELTA) & M
        v0 = (v0 + f(v1, s, k[0], k[1])) & M
        v1 = (v1 + f(v0, s, k[2], k[3])) & M
    return struct.pack(">2I", v0, v1)


def decipher(block, k):
    v0, v1 = struct.unpack(">2I", block)
    s = (DELTA * 32) & M
    for _ in range(32):
        v1 = (v1 - f(v0, s, k[2], k[3])) & M
        v0 = (v0 - f(v1, s, k[0], k[1])) & M
        s = (s - DELTA) & M
    return struct.pack(">2I", v0, v1)


def tea_decrypt(data, k):
    chain = b"\xff" * 8
    out = bytearray()
    full = len(data) // 8 * 8
    for i in range(0, full, 8):
        c = data[i:i + 8]
        out += bytes(a ^ b for a, b in zip(decipher(c, k), chain))
        chain = c
    if full < len(data):
        pad = encipher(chain, k)
        out += bytes(a ^ b for a, b in zip(data[full:], pad))
    return bytes(out)


ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def lenient_b64decode(text):
    """Strict inputs go through the base64 module; others follow the program's lenient rules."""
    n = len(text)
    if n == 0 or n % 4:
        return b""
    try:
        return base64.b64decode(text, validate=True)
    except binascii.Error:
        pass
    size = n // 4 * 3 - (2 if text[-2] == "=" else 1 if text[-1] == "=" else 0)
    out = bytearray(b"." * size)
    groups = n // 4
    for g in range(groups):
        c = text[4 * g:4 * g + 4]
        usable = 4
        if g == groups - 1 and "=" in c:
            usable = c.index("=")
        v = [ALPHABET.index(ch) if ch in ALPHABET else 255 for ch in c]
        dec = [((v[0] << 2) | (v[1] >> 4)) & 255, ((v[1] << 4) | (v[2] >> 2)) & 255,
               ((v[2] << 6) | v[3]) & 255]
        for j in range(usable - 1):
            if 3 * g + j < size:
                out[3 * g + j] = dec[j]
    return bytes(out)


def answer(kind, args):
    if kind == "md5":
        return hashlib.md5(bytes.fromhex(args[0])).hexdigest()
    if kind == "b64":
        return base64.b64encode(bytes.fromhex(args[0])).decode()
    if kind == "crc":
        return "%04X" % binascii.crc_hqx(bytes.fromhex(args[0]), 0)
    if kind == "tea":
        return tea_decrypt(bytes.fromhex(args[1]), key_of(bytes.fromhex(args[0]))).hex()
    if kind == "b64d":
        return lenient_b64decode(bytes.fromhex(args[0]).decode("latin-1")).hex()
    raise SystemExit("unknown case " + kind)


def main():
    with open(sys.argv[1]) as cases, open(sys.argv[2], "w") as answers:
        for line in cases:
            words = line.split()
            # An empty hex argument is written as "-".
            words = [w if w != "-" else "" for w in words]
            answers.write(answer(words[0], words[1:]) + "\n")


if __name__ == "__main__":
    main()
