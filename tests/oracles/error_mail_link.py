#!/usr/bin/env python3
"""The mailto link of the error list, built independently with the standard library.

Arguments: output file, created text, then the memo lines. Writes the link: the contact
address, subject "Quorvel Error" and as body the created line and at most 45 lines, each on a
line of its own, percent-encoded with only RFC 3986's unreserved characters kept.
"""
import sys
from urllib.parse import quote

out, created, *lines = sys.argv[1:]
body = "Quorvel Error Information, created: " + created + "\n"
for line in lines[:45]:
    body += "\n" + line
link = ("mailto:support@quorvel.example?subject=" + quote("Quorvel Error", safe="")
        + "&body=" + quote(body, safe=""))
with open(out, "w", encoding="utf-8") as f:
    f.write(link + "\n")
