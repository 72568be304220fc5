#!/usr/bin/python3
"""Independent reader and writer of measurement macro files ("Makro<n>.ini").

A macro file keeps one measurement recipe in five sections; the same file may hold the signal
sections of the signal settings ("MLSWhite", "MLSPink", "MIR", "Sweep"), which are not the
macro's own and are left out here.

    macro_files.py check FILE FIELDS.json
        FILE was saved by the program from the fields in FIELDS.json. Checks that its macro
        sections hold exactly the keys a save writes, in the order a save writes them (sections in
        the order of their first key, keys in the order written), with the values of the fields:
        booleans as 1 or 0, a correction flag on only when its file exists. Prints each mismatch;
        exit status 1 on any.

    macro_files.py write FILE FIELDS.json
        Writes FILE from the fields as another writer would: keys in a case of their own, the
        sections in another order, booleans as 1 or 0, a comment line and blank lines between.

FIELDS.json: {"Name": str, "Kurzname": str, "Cal": str, "Mic": str, "UseCal": bool,
"UseMic": bool, "Modus": int, "Endlos": bool, "SampleRate": int, "FadeIn": bool,
"FestesFenster": bool, "RoundEdge": bool, "FFTSize": int, "Glaettung": int, "FensterRE": int,
"PComp": int, "Start": int, "Ende": int, "Mode": int}
"""
import json
import os
import sys

SIGNAL_SECTIONS = {"mlswhite", "mlspink", "mir", "sweep"}


def saved_keys(f):
    """(section, key, text) in the order a save writes them."""
    def flag(v):
        return "1" if v else "0"

    use_cal = f["UseCal"] and os.path.isfile(f["Cal"])
    use_mic = f["UseMic"] and os.path.isfile(f["Mic"])
    return [
        ("Allgemein", "Name", f["Name"]),
        ("Korrektur", "Cal", f["Cal"]),
        ("Korrektur", "Mic", f["Mic"]),
        ("Korrektur", "UseCal", flag(use_cal)),
        ("Korrektur", "UseMic", flag(use_mic)),
        ("Messung", "Modus", str(f["Modus"])),
        ("Auswertung", "FestesFenster", flag(f["FestesFenster"])),
        ("Auswertung", "Round Edge", flag(f["RoundEdge"])),
        ("Auswertung", "FFTSize", str(f["FFTSize"])),
        ("Messung", "Endlos", flag(f["Endlos"])),
        ("Auswertung", "Glaettung", str(f["Glaettung"])),
        ("Messung", "SampleRate", str(f["SampleRate"])),
        ("Messung", "FadeIn", flag(f["FadeIn"])),
        ("Auswertung", "Fenster RE", str(f["FensterRE"])),
        ("Fenster", "Start", str(f["Start"])),
        ("Fenster", "Ende", str(f["Ende"])),
        ("Fenster", "Mode", str(f["Mode"])),
        ("Auswertung", "PComp", str(f["PComp"])),
        ("Allgemein", "Kurzname", f["Kurzname"]),
    ]


def parse(path):
    """[(section, [(key, value), ...]), ...] in file order; names as written."""
    sections = []
    with open(path, encoding="utf-8-sig") as handle:
        for raw in handle:
            line = raw.rstrip("\r\n").strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and line.endswith("]"):
                sections.append((line[1:-1].strip(), []))
            elif "=" in line and sections:
                key, value = line.split("=", 1)
                value = value.strip()
                if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                    value = value[1:-1]
                sections[-1][1].append((key.strip(), value))
            else:
                raise ValueError("line not understood: %r" % line)
    return sections


def check(path, fields):
    expected = saved_keys(fields)
    order = []
    for section, _key, _value in expected:
        if section not in order:
            order.append(section)
    problems = []
    found = [(s, keys) for s, keys in parse(path) if s.lower() not in SIGNAL_SECTIONS]
    names = [s for s, _ in found]
    if [n.lower() for n in names] != [o.lower() for o in order]:
        problems.append("sections %r, expected %r" % (names, order))
    for section in order:
        wanted = [(k, v) for s, k, v in expected if s == section]
        have = next((keys for s, keys in found if s.lower() == section.lower()), [])
        if [k.lower() for k, _ in have] != [k.lower() for k, _ in wanted]:
            problems.append("[%s] keys %r, expected %r" % (section, [k for k, _ in have],
                                                             [k for k, _ in wanted]))
        values = {k.lower(): v for k, v in have}
        for key, value in wanted:
            if key.lower() in values and values[key.lower()] != value:
                problems.append("[%s] %s = %r, expected %r" % (section, key, values[key.lower()],
                                                              value))
    for problem in problems:
        print(problem)
    print("%d keys checked, %d problems" % (len(expected), len(problems)))
    return 1 if problems else 0


def write(path, fields):
    keys = saved_keys(dict(fields, UseCal=fields["UseCal"], UseMic=fields["UseMic"]))
    # The flags as given, whether or not their files exist: reading decides about those.
    keys = [(s, k, ("1" if fields[k] else "0") if k in ("UseCal", "UseMic") else v)
            for s, k, v in keys]
    by_section = {}
    for section, key, value in keys:
        by_section.setdefault(section, []).append((key, value))
    lines = ["; written by another program"]
    for section in ["Fenster", "Auswertung", "Messung", "Korrektur", "Allgemein"]:
        lines.append("")
        lines.append("[%s]" % section.upper())
        for key, value in reversed(by_section[section]):
            lines.append("%s=%s" % (key.lower(), value))
    with open(path, "w", encoding="utf-8", newline="\r\n") as handle:
        handle.write("\n".join(lines) + "\n")
    return 0


def main(argv):
    mode, path, fields_path = argv[1], argv[2], argv[3]
    with open(fields_path, encoding="utf-8") as handle:
        fields = json.load(handle)
    if mode == "check":
        return check(path, fields)
    if mode == "write":
        return write(path, fields)
    print("unknown mode %r" % mode)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
