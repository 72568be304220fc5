#!/usr/bin/python3
"""A web form on loopback that receives report uploads, for the upload tests.

Usage: crash_http_server.py PORTFILE OUTDIR MODE REQUESTS [WAIT]
MODE: "ok" (answers 200), "status:<n>" (answers n), "https:<cert>:<key>" (200 over TLS).
Serves REQUESTS requests, then exits (or after WAIT seconds without one, 600 by default: it only ends a hang).
Per request N it writes OUTDIR/request-N.txt:
  "<method> <path>", "auth <Authorization header>", "type <content type>",
  per form field "field <name>=<value>", per file part "file <part> <filename> <size>"
and each file part's bytes to OUTDIR/request-N-<part>. The multipart body is parsed with
Python's email package.
"""
import email.parser
import email.policy
import http.server
import os
import ssl
import sys

portfile, outdir, mode, requests = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
wait = float(sys.argv[5]) if len(sys.argv) > 5 else 600
count = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        global count
        count += 1
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        lines = [f"POST {self.path}", f"auth {self.headers.get('Authorization', '')}",
                 f"type {ctype.split(';')[0]}"]
        msg = email.parser.BytesParser(policy=email.policy.default).parsebytes(
            b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
        for part in msg.iter_parts():
            name = part.get_param("name", header="content-disposition")
            filename = part.get_param("filename", header="content-disposition")
            payload = part.get_payload(decode=True) or b""
            if filename is None:
                lines.append(f"field {name}={payload.decode('latin-1')}")
            else:
                lines.append(f"file {name} {filename} {len(payload)}")
                with open(os.path.join(outdir, f"request-{count}-{name}"), "wb") as f:
                    f.write(payload)
        with open(os.path.join(outdir, f"request-{count}.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        status = int(mode.split(":")[1]) if mode.startswith("status:") else 200
        answer = b"<html><body>thanks</body></html>"
        self.send_response(status)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = wait
if mode.startswith("https:"):
    _, cert, key = mode.split(":")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
for _ in range(requests):
    server.handle_request()
