"""What the tracker fakes share: an HTTP handler that reads a request's form (URL-encoded or
multipart, parsed with Python's email package and urllib) and answers with a page."""
import email.parser
import email.policy
import http.server
import urllib.parse


class FormHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def form(self):
        """The request's fields (name -> text) and files (name -> (file name, bytes))."""
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/form-data"):
            msg = email.parser.BytesParser(policy=email.policy.default).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
            fields, files = {}, {}
            for part in msg.iter_parts():
                name = part.get_param("name", header="content-disposition")
                filename = part.get_param("filename", header="content-disposition")
                payload = part.get_payload(decode=True) or b""
                if filename is None:
                    fields[name] = payload.decode("latin-1")
                else:
                    files[name] = (filename, payload)
            return fields, files
        return {k: v[0] for k, v in urllib.parse.parse_qs(body.decode("latin-1"),
                                                          keep_blank_values=True).items()}, {}

    def answer(self, status, page="", headers=()):
        data = page.encode("latin-1")
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
