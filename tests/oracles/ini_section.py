#!/usr/bin/env python3
"""Reads one section of an ini file with the standard library's configparser.

Arguments: ini file, section, output file. Writes "key=value" lines of the section (keys in
lower case, as configparser gives them), sorted by key.
"""
import configparser
import sys

ini, section, out = sys.argv[1:]
parser = configparser.ConfigParser(interpolation=None, strict=False)
with open(ini, encoding="cp1252", errors="replace") as f:
    parser.read_file(f)
with open(out, "w", encoding="utf-8") as f:
    for key in sorted(parser[section]):
        f.write(f"{key}={parser[section][key]}\n")
