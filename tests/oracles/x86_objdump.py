#!/usr/bin/python3
"""The first instruction of each byte sequence as objdump (binutils) reads it in 32-bit x86 mode
(or 64-bit with the third argument "64") with Intel syntax: its length and mnemonic, for
tests/crash/disasm_test.cpp.

Run: /usr/bin/python3 tests/oracles/x86_objdump.py SAMPLES OUT [64]
SAMPLES holds one sequence per line in hexadecimal; OUT gets one line per sequence: the length in
bytes and the mnemonic ("0 (bad)" where objdump finds no instruction). Each sequence is placed in
a 32-byte slot followed by NOPs, so that every slot starts in step whatever its tail decodes to.
"""
import os
import re
import subprocess
import sys
import tempfile

SLOT = 32


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    with open(sys.argv[1]) as f:
        samples = [bytes.fromhex(line.strip()) for line in f if line.strip()]
    image = bytearray()
    for s in samples:
        image += s[:16] + b"\x90" * (SLOT - len(s[:16]))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "image.bin")
        with open(path, "wb") as f:
            f.write(image)
        text = subprocess.run(
            ["objdump", "-D", "-b", "binary", "-m", "i386:x86-64" if sys.argv[3:] == ["64"] else "i386", "-M", "intel", "--insn-width=16", path],
            check=True, capture_output=True, text=True).stdout
    first = {}
    pattern = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")
    for line in text.splitlines():
        m = pattern.match(line)
        if not m:
            continue
        address = int(m.group(1), 16)
        if address % SLOT:
            continue
        length = len(m.group(2).split())
        words = m.group(3).split()
        mnemonic = words[0] if words else "(bad)"
        # Prefixes objdump prints as words of their own: the instruction is the word after them.
        while mnemonic in ("data16", "addr16", "addr32", "ds", "es", "cs", "ss", "fs", "gs",
                           "rex", "rex.W", "rex.R", "rex.B", "rex.X", "rex.WB", "rex.WR", "rex.WX",
                           "rex.RB", "rex.RX", "rex.XB", "rex.WRB", "rex.WRX", "rex.WXB",
                           "rex.RXB", "rex.WRXB") and len(words) > 1:
            words = words[1:]
            mnemonic = words[0]
        first[address // SLOT] = (length, mnemonic)
    with open(sys.argv[2], "w") as out:
        for i in range(len(samples)):
            length, mnemonic = first.get(i, (0, "(bad)"))
            out.write("%d %s\n" % (length, mnemonic))
    return 0


if __name__ == "__main__":
    sys.exit(main())
