#!/usr/bin/python3
"""Reads a report archive with Python's zipfile, independently of the writer.

Usage: crash_zip_read.py ARCHIVE PASSWORD OUTDIR
Writes every entry's content to OUTDIR/<name> and prints one line per entry:
  name encrypted(0/1) compress_type file_size year-month-day hour:minute:second
An empty PASSWORD reads without one.
"""
import os
import sys
import zipfile

archive, password, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(archive) as z:
    for info in z.infolist():
        data = z.read(info, pwd=password.encode() if password else None)
        with open(os.path.join(outdir, info.filename), "wb") as f:
            f.write(data)
        y, mo, d, h, mi, s = info.date_time
        print(info.filename, info.flag_bits & 1, info.compress_type, info.file_size,
              f"{y:04}-{mo:02}-{d:02} {h:02}:{mi:02}:{s:02}")
