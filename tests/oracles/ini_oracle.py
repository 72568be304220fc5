#!/usr/bin/python3
"""Independent reader for ini files written by the program.

Reads FILE.ini with Python's configparser, set up for private-profile files (only "=" separates,
only ";" starts a comment, no interpolation, names without regard to case, no duplicate sections
or keys allowed), then applies the one private-profile rule configparser lacks: a value enclosed
in a pair of matching quotes is read without them.

EXPECTED.json lists what the file must hold, exactly (no key more, no key less):
    [[section, key, "text", value], [section, key, "int", n], [section, key, "float", x], ...]
"int" and "float" entries are compared as numbers parsed by Python from the file's text.

Usage: ini_oracle.py FILE.ini EXPECTED.json   (prints every mismatch; exit status 1 on any)
"""
import configparser
import json
import sys


def read_ini(path):
    parser = configparser.ConfigParser(
        delimiters=("=",),
        comment_prefixes=(";",),
        inline_comment_prefixes=None,
        strict=True,
        empty_lines_in_values=False,
        interpolation=None,
        default_section="\x00no default section\x00",
    )
    parser.optionxform = str.lower
    with open(path, encoding="utf-8-sig") as handle:
        parser.read_file(handle)
    values = {}
    for section in parser.sections():
        folded = section.strip().lower()
        if folded in values:
            raise ValueError("section %r appears twice" % section)
        values[folded] = {}
        for key, value in parser.items(section, raw=True):
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
                value = value[1:-1]
            values[folded][key.strip().lower()] = value
    return values


def main(ini_path, expected_path):
    actual = read_ini(ini_path)
    with open(expected_path, encoding="utf-8") as handle:
        expected = json.load(handle)
    problems = []
    wanted = set()
    for section, key, kind, value in expected:
        wanted.add((section.lower(), key.lower()))
        text = actual.get(section.lower(), {}).get(key.lower())
        if text is None:
            problems.append("missing [%s] %s" % (section, key))
            continue
        try:
            if kind == "int":
                ok = int(text) == value
            elif kind == "float":
                ok = float(text) == float(value)
            else:
                ok = text == value
        except ValueError:
            ok = False
        if not ok:
            problems.append("[%s] %s: file has %r, expected %r" % (section, key, text, value))
    for section, keys in actual.items():
        for key in keys:
            if (section, key) not in wanted:
                problems.append("unexpected [%s] %s" % (section, key))
    for problem in problems:
        print(problem)
    print("%d checked, %d problems" % (len(expected), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
