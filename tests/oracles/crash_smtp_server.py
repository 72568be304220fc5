#!/usr/bin/python3
"""A minimal SMTP server on loopback that stores what it receives, for the mail tests.

Usage: crash_smtp_server.py PORTFILE OUTDIR MODE CONNECTIONS [WAIT]
MODE: "accept" (AUTH LOGIN accepted), "refuse-auth" (AUTH LOGIN answered 535 after the password),
"no-auth" (AUTH LOGIN answered 502), "refuse-rcpt:<address>" (that recipient answered 550),
"hold:<file>" (as "accept", but each greeting waits until <file> exists, at most WAIT seconds).
Serves CONNECTIONS connections one after another, then exits (or after WAIT seconds without a
connection, 600 by default: it only ends a hang, and a program under the thread checker on a
busy machine took over a minute to send).
Per accepted mail N it writes OUTDIR/mail-N.eml (the data with dot-stuffing undone) and
OUTDIR/mail-N.txt, parsed with Python's email package:
  from, to, subject, content-type, then per part: "part <type> <filename> <size>" (each attachment also written to
  OUTDIR/mail-N-<filename>),
  then "body:" and the plain-text body.
Every connection's commands go to OUTDIR/commands-<connection>.txt.
"""
import base64
import email
import email.policy
import os
import socket
import sys
import time

portfile, outdir, mode, connections = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
wait = float(sys.argv[5]) if len(sys.argv) > 5 else 600
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(4)
server.settimeout(wait)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)

mails = 0


def store(data):
    global mails
    mails += 1
    with open(os.path.join(outdir, f"mail-{mails}.eml"), "wb") as f:
        f.write(data)
    msg = email.message_from_bytes(data, policy=email.policy.default)
    lines = [f"from {msg['From']}", f"to {msg['To']}", f"subject {msg['Subject']}",
             f"content-type {msg.get_content_type()}"]
    body = ""
    for part in msg.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        payload = part.get_payload(decode=True) or b""
        if name is None and part.get_content_type() == "text/plain":
            body = payload.decode("latin-1")
        if name is not None:
            with open(os.path.join(outdir, f"mail-{mails}-{os.path.basename(name)}"), "wb") as f:
                f.write(payload)
        lines.append(f"part {part.get_content_type()} {name} {len(payload)}")
    with open(os.path.join(outdir, f"mail-{mails}.txt"), "w", newline="") as f:
        f.write("\n".join(lines) + "\nbody:\n" + body)


for connection in range(1, connections + 1):
    try:
        conn, _ = server.accept()
    except socket.timeout:
        break
    conn.settimeout(30)
    log = open(os.path.join(outdir, f"commands-{connection}.txt"), "w")
    reader = conn.makefile("rb")
    if mode.startswith("hold:"):
        held = time.monotonic()
        while not os.path.exists(mode.split(":", 1)[1]) and time.monotonic() - held < wait:
            time.sleep(0.05)
    conn.sendall(b"220 loopback test server\r\n")
    state = ""
    try:
        while True:
            line = reader.readline()
            if not line:
                break
            text = line.decode("latin-1").rstrip("\r\n")
            log.write(text + "\n")
            log.flush()
            if state == "user":
                conn.sendall(b"334 UGFzc3dvcmQ6\r\n")
                state = "password"
                continue
            if state == "password":
                conn.sendall(b"535 authentication failed\r\n" if mode == "refuse-auth"
                             else b"235 authenticated\r\n")
                state = ""
                continue
            verb = text.split(" ")[0].upper()
            if verb in ("EHLO", "HELO"):
                conn.sendall(b"250-loopback\r\n250 AUTH LOGIN\r\n" if verb == "EHLO" else b"250 loopback\r\n")
            elif verb == "RSET":
                conn.sendall(b"250 reset\r\n")
            elif verb == "AUTH":
                if mode == "no-auth":
                    conn.sendall(b"502 not implemented\r\n")
                else:
                    conn.sendall(b"334 VXNlcm5hbWU6\r\n")
                    state = "user"
            elif verb == "MAIL":
                conn.sendall(b"250 sender ok\r\n")
            elif verb == "RCPT":
                if mode.startswith("refuse-rcpt:") and mode.split(":", 1)[1] in text:
                    conn.sendall(b"550 no such user\r\n")
                else:
                    conn.sendall(b"250 recipient ok\r\n")
            elif verb == "DATA":
                conn.sendall(b"354 go ahead\r\n")
                data = b""
                while True:
                    raw = reader.readline()
                    if not raw or raw == b".\r\n":
                        break
                    if raw.startswith(b"."):
                        raw = raw[1:]
                    data += raw
                store(data)
                log.write("<data>\n")
                conn.sendall(b"250 queued\r\n")
            elif verb == "QUIT":
                conn.sendall(b"221 bye\r\n")
                break
            else:
                conn.sendall(b"500 unknown command\r\n")
    except (socket.timeout, ConnectionError):
        pass
    log.close()
    conn.close()
