#!/usr/bin/python3
"""Synthetic debug-information files of one module, written with struct from one model, and the
answers a reader must give, for tests/crash/debug_readers_test.cpp.

The model: two units of code (offsets from the code base), each with its procedures and line rows.
The same model is written as a linker map file, as TD32 data and as binary "JDBG" data; the
answers follow from the model alone.

Run: /usr/bin/python3 tests/oracles/crash_debug_files.py write FOLDER
Writes FOLDER/module.map, module.tds, module.jdbg, module_badsum.jdbg, module_nosum.jdbg and
FOLDER/expected.txt (one line per format and offset: format, offset, found, unit, procedure, line,
source, line offset; tab-separated).
"""
import os
import struct
import sys

UNITS = [
    {"name": "Alpha", "file": "alpha.pas", "start": 0x10, "end": 0x100,
     "procs": [("Start", None, 0x10), ("Paint", "TWidget", 0x40)],
     "lines": [(10, 0x10), (11, 0x18), (12, 0x30), (20, 0x40), (21, 0x48), (23, 0x60)]},
    {"name": "Beta", "file": "beta.pas", "start": 0x100, "end": 0x200,
     "procs": [("Run", None, 0x100), ("Stop", None, 0x1A0)],
     "lines": [(5, 0x100), (6, 0x110), (9, 0x150), (40, 0x1A0), (41, 0x1B0)]},
]

PROBES = [0x10, 0x17, 0x18, 0x2F, 0x40, 0x47, 0x5F, 0x60, 0xFF, 0x100, 0x10F, 0x150, 0x19F,
          0x1A0, 0x1B8, 0x1FF, 0x0F, 0x300]


def model_answer(offset):
    """(unit, procedure parts, line, source, line offset) or None."""
    for u in UNITS:
        if u["start"] <= offset < u["end"]:
            procs = [p for p in u["procs"] if p[2] <= offset]
            proc = procs[-1]
            rows = [r for r in u["lines"] if r[1] <= offset]
            line = rows[-1][0]
            first = [r for r in u["lines"] if r[1] <= proc[2]][-1][0]
            return u, proc, line, u["file"], line - first
    return None


# ---- map file ----

def write_map(path, backwards_row=True):
    out = []
    out.append(" Start         Length     Name                   Class")
    out.append(" 0001:00401000 00000200H .text                   CODE")
    out.append("")
    out.append("")
    out.append("Detailed map of segments")
    out.append("")
    for u in UNITS:
        out.append(" 0001:%08X %08X C=CODE     S=.text    G=(none)   M=%s    ACBP=A9"
                   % (u["start"], u["end"] - u["start"], u["name"]))
    out.append(" 0002:00000000 00000010 C=DATA     S=.data    G=DGROUP   M=Alpha    ACBP=A9")
    out.append("")
    out.append("")
    out.append("  Address             Publics by Name")
    out.append("")
    publics = []
    for u in UNITS:
        for name, cls, off in u["procs"]:
            full = u["name"] + "." + (cls + "." if cls else "") + name
            publics.append((off, full))
    for off, full in sorted(publics, key=lambda p: p[1]):
        out.append(" 0001:%08X       %s" % (off, full))
    out.append("")
    out.append("")
    out.append("  Address             Publics by Value")
    out.append("")
    for off, full in sorted(publics):
        out.append(" 0001:%08X       %s" % (off, full))
    out.append(" 0002:00000004       Alpha.SomeData")
    out.append("")
    for u in UNITS:
        out.append("")
        out.append("Line numbers for %s(%s) segment .text" % (u["name"], u["file"]))
        out.append("")
        cells = ["%6d 0001:%08X" % (line, off) for line, off in u["lines"]]
        if backwards_row and u["name"] == "Beta":
            # A row that goes back in offset is skipped.
            cells.insert(2, "%6d 0001:%08X" % (77, 0x108))
        for i in range(0, len(cells), 4):
            out.append(" ".join(cells[i:i + 4]))
    out.append("")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(out))


def map_answer(offset):
    a = model_answer(offset)
    if a is None:
        return None
    u, proc, line, source, line_offset = a
    full = u["name"] + "." + (proc[1] + "." if proc[1] else "") + proc[0]
    return u["name"], full, line, source, line_offset


# ---- TD32 ----

def td32_names():
    names = []
    for u in UNITS:
        names += [u["name"], u["file"]]
        for name, cls, off in u["procs"]:
            names.append("@%s@%s%s$qqrv" % (u["name"], cls + "@" if cls else "", name))
    return names


def write_td32(path):
    names = td32_names()
    index = {n: i + 1 for i, n in enumerate(names)}
    subsections = []  # (type, bytes)
    for u in UNITS:
        module = bytearray(28)
        struct.pack_into("<H", module, 4, 1)
        struct.pack_into("<I", module, 8, index[u["name"]])
        module += struct.pack("<HHII", 1, 0, u["start"], u["end"] - u["start"] - 1)
        subsections.append((0x120, bytes(module)))
    symbols = bytearray(struct.pack("<I", 1))
    for u in UNITS:
        procs = u["procs"] + [(None, None, u["end"])]
        for k, (name, cls, off) in enumerate(u["procs"]):
            record = bytearray(44)
            struct.pack_into("<HH", record, 0, 42, 0x205)
            struct.pack_into("<I", record, 16, procs[k + 1][2] - off)
            struct.pack_into("<I", record, 28, off)
            label = "@%s@%s%s$qqrv" % (u["name"], cls + "@" if cls else "", name)
            struct.pack_into("<I", record, 40, index[label])
            symbols += record
        # a record of another type is skipped
        symbols += struct.pack("<HH", 6, 0x202) + bytes(4)
    subsections.append((0x125, bytes(symbols)))
    for u in UNITS:
        body = bytearray(struct.pack("<HHI", 1, 1, 8))
        file_entry_at = len(body)
        table_at = file_entry_at + 2 + 4 + 4 + 8
        body += struct.pack("<HII", 1, index[u["file"]], table_at)
        body += struct.pack("<II", u["start"], u["end"])
        offsets = [off for _, off in u["lines"]]
        lines = [line for line, _ in u["lines"]]
        body += struct.pack("<HH", 1, len(offsets))
        body += struct.pack("<%dI" % len(offsets), *offsets)
        body += struct.pack("<%dH" % len(lines), *lines)
        subsections.append((0x127, bytes(body)))
    name_table = bytearray(struct.pack("<I", len(names)))
    for n in names:
        name_table += bytes([len(n)]) + n.encode() + b"\0"
    subsections.append((0x130, bytes(name_table)))

    data = bytearray(b"FB09" + bytes(4))
    entries = []
    for kind, body in subsections:
        entries.append((kind, len(data), len(body)))
        data += body
    directory_at = len(data)
    data += struct.pack("<HHIII", 16, 12, len(entries), 0, 0)
    for kind, off, size in entries:
        data += struct.pack("<HHII", kind, 0, off, size)
    struct.pack_into("<I", data, 4, directory_at)
    data += b"FB09" + struct.pack("<I", len(data) + 8)
    with open(path, "wb") as f:
        f.write(data)


def short_answer(offset):
    """The answer of the TD32 and binary readers: procedure names without the unit."""
    a = model_answer(offset)
    if a is None:
        return None
    u, proc, line, source, line_offset = a
    name = (proc[1] + "." if proc[1] else "") + proc[0]
    return u["name"], name, line, source, line_offset


# ---- JDBG ----

def packed(text):
    alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_"
    values = [alphabet.index(c) + 1 for c in text] + [0]
    while len(values) % 4:
        values.append(0)
    out = bytearray()
    for i in range(0, len(values), 4):
        v = values[i] | values[i + 1] << 6 | values[i + 2] << 12 | values[i + 3] << 18
        out += bytes([v & 255, (v >> 8) & 255, (v >> 16) & 255])
    return bytes(out)


def varint(value):
    value &= 0xFFFFFFFF
    out = bytearray()
    while True:
        b = value & 0x7F
        value >>= 7
        if value:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def table(rows):
    out = bytearray()
    last = [0] * len(rows[0]) if rows else []
    for row in rows:
        for k, v in enumerate(row):
            out += varint(v - last[k])
        last = list(row)
    return bytes(out) + varint(0x7FFFFFFF)


def write_jdbg(path, checksum="good"):
    words = bytearray()
    name_index = {}

    def add_name(text, coding):
        if text in name_index:
            return name_index[text]
        name_index[text] = len(words) + 1
        if coding == "xor":
            words.extend(b"\x01" + bytes(b ^ 0xAA for b in text.encode()) + b"\0")
        else:
            words.extend(packed(text))
        return name_index[text]

    units, sources, symbols, lines = [], [], [], []
    for u in UNITS:
        units.append((u["start"], add_name(u["name"], "packed")))
        sources.append((u["start"], add_name(u["file"], "xor")))
        for name, cls, off in u["procs"]:
            if cls:
                symbols.append((off, add_name(cls, "packed"), add_name(name, "packed")))
            else:
                symbols.append((off, add_name(name, "packed"), 0))
        for line, off in u["lines"]:
            lines.append((off, line))
    body = bytearray()
    tables = []
    for rows in (units, sources, symbols, lines):
        tables.append(36 + len(body))
        body += table(rows)
    words_at = 36 + len(body)
    data = bytearray(36) + body + words
    while len(data) % 4:
        data.append(0)
    struct.pack_into("<IB", data, 0, 0x4742444A, 1)
    struct.pack_into("<IIIII", data, 5, *tables, words_at)
    struct.pack_into("<I", data, 25, 0)
    data[33] = 0 if checksum == "none" else 1
    # With the checksum field 0, the words sum to S0; the stored checksum must then be S0 (the
    # field adds its value rotated left by 8 bits, which the reader's rotation takes back).
    s0 = sum(struct.unpack("<%dI" % (len(data) // 4), data)) & 0xFFFFFFFF
    c = s0 if checksum == "good" else (s0 + 1) & 0xFFFFFFFF
    struct.pack_into("<I", data, 29, c)
    with open(path, "wb") as f:
        f.write(data)


def jdbg_beyond(offset):
    # The binary format's last unit has no end: offsets past it still belong to it.
    if offset >= UNITS[-1]["end"]:
        u = UNITS[-1]
        proc = u["procs"][-1]
        line = u["lines"][-1][0]
        first = [r for r in u["lines"] if r[1] <= proc[2]][-1][0]
        return u["name"], proc[0], line, u["file"], line - first
    return short_answer(offset)


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "write":
        print(__doc__)
        return 2
    folder = sys.argv[2]
    write_map(os.path.join(folder, "module.map"))
    write_td32(os.path.join(folder, "module.tds"))
    write_jdbg(os.path.join(folder, "module.jdbg"))
    write_jdbg(os.path.join(folder, "module_badsum.jdbg"), "bad")
    write_jdbg(os.path.join(folder, "module_nosum.jdbg"), "none")
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        for fmt, answer in (("map", map_answer), ("td32", short_answer), ("jdbg", jdbg_beyond)):
            for offset in PROBES:
                a = answer(offset)
                if a is None:
                    f.write("%s\t%d\t0\t\t\t0\t\t0\n" % (fmt, offset))
                else:
                    f.write("%s\t%d\t1\t%s\t%s\t%d\t%s\t%d\n" % ((fmt, offset) + a))
    return 0


if __name__ == "__main__":
    sys.exit(main())
