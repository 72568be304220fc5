#!/usr/bin/python3
"""A bug tracker of the test's own on loopback, with the pages and fields the FogBugz sender
expects: log-in (with a session cookie), the search, the new-bug form with its action token and
the edit form of an existing bug; every page is "default.asp".

Usage: crash_fogbugz_fake.py PORTFILE OUTDIR [INITIAL_TITLE [CLOSED]]
INITIAL_TITLE, when given, is an existing bug 1; CLOSED "1" makes it a closed bug (its page offers
the release notes). User "reporter" with password "secret". Runs until killed.
After every request it appends "<method> <pre or pg or command> <session ok>" to OUTDIR/log.txt
and writes OUTDIR/bugs.txt, one line per bug:
"<id>|<sTitle>|<ixProject>|<ixArea>|<sVersion>|<file name>|<file size>", and the attachment of
bug N to OUTDIR/bug-N.bin.
"""
import html
import http.server
import os
import sys
import urllib.parse

from crash_form_handler import FormHandler

portfile, outdir = sys.argv[1], sys.argv[2]
bugs = {}
if len(sys.argv) > 3:
    bugs[1] = {"title": sys.argv[3], "closed": len(sys.argv) > 4 and sys.argv[4] == "1",
               "project": "1", "area": "11", "version": "1.30", "file": "", "size": 0}
SESSION = "fogbugz-session=9"
TOKEN = "tok815"


def write_state():
    with open(os.path.join(outdir, "bugs.txt"), "w") as f:
        for i, b in sorted(bugs.items()):
            f.write(f"{i}|{b['title']}|{b['project']}|{b['area']}|{b['version']}|{b['file']}|"
                    f"{b['size']}\n")


def options(choices, selected):
    return "".join(f'<option value="{v}"{" selected" if v == selected else ""}>{t}</option>'
                   for v, t in choices)


def edit_form(number, title, project="2", area="10", extra=""):
    """The form the sender reads its fields from: a new bug (number 0) or bug `number`, with its
    project and area selected."""
    return (f'<form method="post" enctype="multipart/form-data" '
            f'action="default.asp?pre=preSubmitBug&sActionToken={TOKEN}">'
            f'<input type="hidden" name="command" value="{"edit" if number else "new"}">'
            f'<input type="hidden" name="ixBug" value="{number}">'
            f'<input type="hidden" name="dtTimeStamp" value="2026-12-14">'
            f'<input name="sTitle" value="{html.escape(title)}">'
            f'<select name="ixProject">{options([("2", "Other"), ("1", "Quorvel")], project)}'
            '</select>'
            f'<select name="ixArea">{options([("10", "Quorvel: Misc"), ("11", "Quorvel: Crash")], area)}'
            '</select>'
            '<select name="ixPersonAssignedTo"><option value="5" selected>Nobody</option>'
            '<option value="6">developer</option></select>'
            '<select name="ixCategory"><option value="1" selected>Bug</option></select>'
            '<select name="ixFixFor"><option value="3" selected>Undecided</option></select>'
            f'<textarea name="sEvent">old</textarea>{extra}'
            '<input type="submit" name="OK" value="OK"></form>')


class Handler(FormHandler):
    def route(self):
        url = urllib.parse.urlparse(self.path)
        page = url.path.rsplit("/", 1)[-1]
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        fields, files = self.form() if self.command == "POST" else ({}, {})
        both = {**query, **fields}
        session = SESSION in self.headers.get("Cookie", "")
        step = both.get("pre") or both.get("pg") or both.get("command") or "-"
        with open(os.path.join(outdir, "log.txt"), "a") as f:
            f.write(f"{self.command} {step} {session}\n")
        if page != "default.asp":
            return self.answer(404, "unknown page")
        if both.get("pre") == "preLogon":
            if fields.get("sPerson") == "reporter" and fields.get("sPassword") == "secret":
                return self.answer(200, '<a href="default.asp?pre=preLogOff">Log off</a>',
                                   [("Set-Cookie", SESSION + "; path=/")])
            return self.answer(200, "Incorrect password or user name")
        if not session:
            return self.answer(200, "Please log on")
        if both.get("pre") == "preSearch":
            wanted = query.get("searchFor", "").split(" ")[0]
            found = "".join(f'<a href="default.asp?pgx=EV&amp;ixBug={i}">{html.escape(b["title"])}</a>'
                            for i, b in bugs.items() if wanted and wanted in b["title"])
            return self.answer(200, f'<a href="default.asp?searchFor=x">Search again</a>{found}')
        if both.get("pre") == "preSubmitBug":
            if query.get("sActionToken") != TOKEN:
                return self.answer(200, "Invalid action token")
            number = int(fields.get("ixBug", "0") or "0")
            if number == 0:
                number = max(bugs.keys(), default=0) + 1
                bugs[number] = {"closed": False, "file": "", "size": 0}
            bug = bugs[number]
            bug.update(title=fields.get("sTitle", ""), project=fields.get("ixProject", ""),
                       area=fields.get("ixArea", ""), version=fields.get("sVersion", ""))
            if "File1" in files and fields.get("nFileCount") == "1":
                name, payload = files["File1"]
                bug.update(file=name, size=len(payload))
                with open(os.path.join(outdir, f"bug-{number}.bin"), "wb") as f:
                    f.write(payload)
            write_state()
            return self.answer(200, f'<a href="default.asp?command=resolve&amp;ixBug={number}">'
                                    'Resolve</a>')
        if query.get("pg") == "pgEditBug" and query.get("command") == "new":
            return self.answer(200, edit_form(0, ""))
        if query.get("pg") == "pgEditBug" and query.get("command") == "edit":
            number = int(query.get("ixBug", "0") or "0")
            if number not in bugs:
                return self.answer(200, "No such case")
            b = bugs[number]
            notes = '<a href="default.asp?pg=pgEditReleaseNotes">Release notes</a>' if b["closed"] else ""
            return self.answer(200, edit_form(number, b["title"], b["project"], b["area"], notes))
        return self.answer(200, "unknown request")

    do_GET = route
    do_POST = route


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
write_state()
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
