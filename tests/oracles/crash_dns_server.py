#!/usr/bin/python3
"""A DNS server on loopback (UDP) that answers MX questions, for the mail exchanger lookup test.

Usage: crash_dns_server.py PORTFILE DOMAIN HOST1 PREF1 [HOST2 PREF2 ...]
Answers every MX question for DOMAIN with the given records in the given order (the exchange names
written in full, no compression), anything else with "no such name". Runs until killed.
"""
import os
import socket
import struct
import sys

portfile, domain = sys.argv[1], sys.argv[2].lower()
records = [(sys.argv[i], int(sys.argv[i + 1])) for i in range(3, len(sys.argv), 2)]


def name(text):
    return b"".join(bytes([len(p)]) + p.encode() for p in text.split(".") if p) + b"\0"


sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
with open(portfile + ".tmp", "w") as f:
    f.write(str(sock.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
while True:
    query, peer = sock.recvfrom(512)
    ident = query[:2]
    pos, labels = 12, []
    while query[pos]:
        labels.append(query[pos + 1:pos + 1 + query[pos]].decode())
        pos += 1 + query[pos]
    qtype = struct.unpack(">H", query[pos + 1:pos + 3])[0]
    question = query[12:pos + 5]
    asked = ".".join(labels).lower()
    if asked == domain and qtype == 15:
        answers = b""
        for host, pref in records:
            data = struct.pack(">H", pref) + name(host)
            answers += b"\xc0\x0c" + struct.pack(">HHIH", 15, 1, 300, len(data)) + data
        header = ident + struct.pack(">HHHHH", 0x8180, 1, len(records), 0, 0)
    else:
        answers = b""
        header = ident + struct.pack(">HHHHH", 0x8183, 1, 0, 0, 0)
    sock.sendto(header + question + answers, peer)
