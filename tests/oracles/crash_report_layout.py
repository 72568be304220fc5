#!/usr/bin/python3
"""Checks a crash report text against its layout rules, independently of the writer.

Usage: crash_report_layout.py REPORT
Rules checked: CR LF line ends only; the header "ZidezoVer 6.1.01" and an empty line; each field
section is a title ending in ":", an underline of "-" exactly as long as the section's longest
line, and field lines "  s.f label: value" whose ": " all stand in one column with numbers of the
section; each table has rule lines as wide as its header row, and every row as wide as the rule;
the CPU block has its registers at the fixed columns. Prints "ok" and the number of sections and
tables; exits 1 with the first broken rule.
"""
import re
import sys

data = open(sys.argv[1], "rb").read()
if b"\n" in data.replace(b"\r\n", b""):
    sys.exit("bare LF")
if b"\r" in data.replace(b"\r\n", b""):
    sys.exit("bare CR")
lines = data.decode("latin-1").split("\r\n")
if lines[0] != "ZidezoVer 6.1.01" or lines[1] != "":
    sys.exit("bad header")
i, sections, tables = 2, 0, 0
field = re.compile(r"^  (\d+)\.(\d+) ")
while i < len(lines):
    line = lines[i]
    if line.endswith(":") and i + 1 < len(lines) and lines[i + 1].startswith("-"):
        if i + 2 < len(lines) and lines[i + 2].startswith("|"):
            rule = lines[i + 1]
            if set(rule) != {"-"} or len(lines[i + 2]) != len(rule):
                sys.exit(f"table header width at line {i + 3}")
            j = i + 3
            if lines[j] != rule:
                sys.exit(f"rule under table header at line {j + 1}")
            j += 1
            while lines[j] != rule:
                if len(lines[j]) != len(rule) or not (lines[j].startswith("|") and lines[j].endswith("|")):
                    sys.exit(f"table row width at line {j + 1}: {lines[j]!r}")
                j += 1
            if lines[j + 1] != "":
                sys.exit(f"no empty line after table at line {j + 2}")
            tables += 1
            i = j + 2
            continue
        if line.startswith("CPU") or line.startswith("Registers"):
            if lines[i + 2].startswith("RAX"):
                # 64-bit: three 16-digit registers a line, six lines.
                regs = lines[i + 2:i + 8]
                names = [("RAX", "RBX", "RCX"), ("RDX", "RSI", "RDI"), ("RBP", "RSP", "RIP"),
                         ("R8", "R9", "R10"), ("R11", "R12", "R13"), ("R14", "R15", "EFL")]
                if lines[i + 1] != "-" * 69:
                    sys.exit(f"register rule {lines[i + 1]!r}")
                for r, row in zip(regs, names):
                    cols = [r[k * 24:k * 24 + 21] for k in range(3)]
                    if len(r) != 69 or any(r[k * 24 + 21:k * 24 + 24] != "   " for k in range(2)):
                        sys.exit(f"register line {r!r}")
                    for c, n in zip(cols, row):
                        if c[0:5] != (n + ":").ljust(5) or len(c[5:].strip()) not in (4, 16):
                            sys.exit(f"register line {r!r}")
                i += 8
                continue
            regs = lines[i + 2:i + 6]
            names = [("EAX", "EDI"), ("EBX", "ESI"), ("ECX", "ESP"), ("EDX", "EIP")]
            for r, (a, b) in zip(regs, names):
                if r[0:5] != a + ": " or r[13:16] != "   " or r[16:21] != b + ": " or len(r) != 29:
                    sys.exit(f"register line {r!r}")
            i += 6
            continue
        # A field section.
        j = i + 2
        body = []
        while j < len(lines) and lines[j] != "":
            body.append(lines[j])
            j += 1
        if body and field.match(body[0]):
            columns = {b.index(": ") for b in body if field.match(b)}
            if len(columns) != 1:
                sys.exit(f"fields of section {line!r} not aligned")
            longest = max(len(l) for l in [line] + body)
            if lines[i + 1] != "-" * longest:
                sys.exit(f"underline of {line!r} is {len(lines[i + 1])}, longest line {longest}")
            numbers = {field.match(b).group(1) for b in body if field.match(b)}
            if len(numbers) != 1:
                sys.exit(f"section {line!r} mixes numbers")
            sections += 1
        i = j
        continue
    i += 1
print("ok", sections, tables)
