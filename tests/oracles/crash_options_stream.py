#!/usr/bin/python3
"""Options streams of the crash library written independently with struct, for the reader.

Writes into tests/data/crash:
  options_stream_6101.bin    a stream of the current version with every field set to a value
                             other than its default (the values are listed in the test)
  options_stream_550.bin     a stream of version 550 (report fields of 5 bytes, all zero)
  options_stream_550.txt     per text number: "<n> <text>" when the 550 stream carries it, else
                             "<n> -" (the text keeps its default)
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent.parent / "data" / "crash"


def s(text):
    data = text.encode("latin-1")
    return struct.pack("<i", len(data)) + bytes(b ^ 0x62 for b in data)


def b(v):
    return struct.pack("<B", v)


def w(v):
    return struct.pack("<H", v)


def i32(v):
    return struct.pack("<i", v)


def stream_6101():
    out = b""
    out += b(1) + b(0) + b(0x3F) + b(1) + b(0) + b(4) + b(1) + i32(17)
    out += s("sender@example.org") + s("smtp.example.org") + w(587) + s("user") + s("secret")
    out += b(1) + i32(7) + i32(5)
    out += s("a@example.org;b@example.org") + s("Subject") + b(2)
    out += struct.pack("<Q", 0x123456789ABC)[:6] + s("/var/log/crash.elf")
    out += b(2) + s("https://example.org/up") + s("wuser") + s("wpass") + i32(8443) + s("extra.txt")
    out += w(0x03FF) + w(0x0200) + i32(30) + s("https://example.org/support") + s("<p>%x</p>")
    out += b(0x1F) + w(0x01FF) + b(0x01) + b(1) + i32(3) + i32(9) + b(0) + b(3)
    out += s("proxy.example.org") + s("puser") + s("ppass") + w(3128)
    for t in ("tuser", "tpass", "assignee", "project", "category", "trial", "zip-pass"):
        out += s(t)
    out += i32(2)
    out += b(1) + s("EAccessViolation") + s("Access %date%") + b(2) + b(4) + b(2) + b(1)
    out += b(0) + s("std::runtime_error") + s("") + b(1) + b(0) + b(1) + b(0)
    out += s("mail body")
    for n in range(158):
        out += s("text %d" % n)
    out += s("Deutsch")
    return out


def carried_550(n):
    v = 550
    if v < 6000 and n == 41:
        return False
    if 500 <= v < 6000 and n in (17, 18):
        return False
    below6000 = {2, 21, 43, 83, 113} | set(range(11, 15)) | set(range(26, 37)) | set(range(51, 61)) \
        | set(range(105, 110)) | set(range(117, 123)) | set(range(133, 141)) | set(range(146, 158))
    return n not in below6000


def stream_550():
    out = b""
    out += b(0) + b(1) + b(0x11) + b(0)            # log, filters, log flags, report in body
    out += b(1) + b(3)                             # save log, first details tab 3 (becomes 5)
    out += b(1) + i32(45) + s("Frozen!")           # freeze watch, seconds, text 156
    out += s("old@example.org") + s("") + w(25)    # sender, server, port
    out += s("") + s("") + b(1)                    # smtp user, password, terminate choice
    out += b(0)                                    # no terminate button: choice 0
    out += i32(0) + i32(4)                         # reports kept (0 reads as 1), errors before
    out += s("") + s("") + b(0)                    # recipients, subject, mail kind
    out += bytes(5)                                # report fields, all zero
    out += s("logs")                               # log folder
    out += b(1) + s("http://x") + s("") + s("") + i32(80) + s("")
    out += w(0x0251) + b(0x8F) + i32(0) + s("") + s("page")
    out += b(0x03) + b(0x58) + b(1) + i32(4) + i32(2)
    out += i32(1) + s("EDivByZero") + s("Oops")    # one filter: class and message only
    out += s("body")
    lines = []
    for n in range(158):
        if n == 68:
            out += s("dropped text")
        if carried_550(n):
            out += s("old %d" % n)
            lines.append("%d old %d" % (n, n))
        else:
            lines.append("%d -" % n)
    return out, "\n".join(lines) + "\n"


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "options_stream_6101.bin").write_bytes(stream_6101())
    data, texts = stream_550()
    (OUT / "options_stream_550.bin").write_bytes(data)
    (OUT / "options_stream_550.txt").write_text(texts)


if __name__ == "__main__":
    main()
