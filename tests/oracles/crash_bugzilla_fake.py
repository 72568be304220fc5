#!/usr/bin/python3
"""A bug tracker of the test's own on loopback, with the pages and fields the Bugzilla sender
expects: log-in on the new-bug page (with a session cookie), the bug list search, the new bug with
its attachment, and the page of an existing bug.

Usage: crash_bugzilla_fake.py PORTFILE OUTDIR [INITIAL_TITLE [CLOSED]]
INITIAL_TITLE, when given, is an existing bug 1; CLOSED "1" makes it a closed bug (its page offers
reopening). User "reporter" with password "secret". Runs until killed.
After every request it appends "<method> <page> <session ok>" to OUTDIR/log.txt and writes
OUTDIR/bugs.txt, one line per bug: "<id>|<short_desc>|<version>|<component>|<attachment size>",
and the attachment of bug N to OUTDIR/bug-N.bin. Bodies are parsed with Python's email package
and urllib.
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
               "version": "1.30", "component": "Core", "size": 0}
SESSION = "Bugzilla_logincookie=77"


def write_state():
    with open(os.path.join(outdir, "bugs.txt"), "w") as f:
        for i, b in sorted(bugs.items()):
            f.write(f"{i}|{b['title']}|{b['version']}|{b['component']}|{b['size']}\n")


class Handler(FormHandler):
    def route(self):
        url = urllib.parse.urlparse(self.path)
        page = url.path.rsplit("/", 1)[-1]
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        fields, files = self.form() if self.command == "POST" else ({}, {})
        session = SESSION in self.headers.get("Cookie", "")
        with open(os.path.join(outdir, "log.txt"), "a") as f:
            f.write(f"{self.command} {page} {session}\n")
        if page == "enter_bug.cgi" and self.command == "POST":
            if fields.get("Bugzilla_login") == "reporter" and fields.get("Bugzilla_password") == "secret":
                return self.answer(200, '<a href="index.cgi?logout=1">Log out</a>',
                                   [("Set-Cookie", SESSION + "; path=/")])
            return self.answer(200, "Invalid username or password")
        if not session:
            return self.answer(200, "Please log in")
        if page == "buglist.cgi":
            found = "".join(f'<a href="show_bug.cgi?id={i}">{i}</a> {html.escape(b["title"])}'
                            for i, b in bugs.items() if query.get("content", "").split(" ")[0] in b["title"])
            return self.answer(200, f'<a href="query.cgi?format=advanced">Edit search</a>{found}')
        if page == "enter_bug.cgi":
            return self.answer(200, 
                '<form method="post" action="post_bug.cgi">'
                '<input type="hidden" name="product" value="Quorvel">'
                '<select name="version"><option value="1.30" selected>1.30</option>'
                '<option value="1.40">1.40</option></select>'
                '<select name="component"><option value="Core" selected>Core</option></select>'
                '<select name="rep_platform"><option value="PC" selected>PC</option></select>'
                '<select name="op_sys"><option value="Linux" selected>Linux</option></select>'
                '<input type="hidden" name="bug_status" value="NEW"></form>')
        if page == "post_bug.cgi":
            new = max(bugs.keys(), default=0) + 1
            bugs[new] = {"title": fields.get("short_desc", ""), "closed": False,
                         "version": fields.get("version", ""), "component": fields.get("component", ""),
                         "size": 0}
            write_state()
            return self.answer(200, f'Bug <a href="show_bug.cgi?id={new}">{new}</a> has been added.'
                               f'<input type="hidden" name="id" value="{new}">')
        if page == "attachment.cgi":
            bug = bugs[int(fields["bugid"])]
            name, payload = files.get("data", ("", b""))
            bug["size"] = len(payload)
            with open(os.path.join(outdir, f"bug-{fields['bugid']}.bin"), "wb") as f:
                f.write(payload)
            write_state()
            return self.answer(200, 'Attachment added. <a href="attachment.cgi?id=1">view</a>')
        if page == "show_bug.cgi":
            b = bugs[int(query["id"])]
            reopen = '<input type="radio" name="knob" value="reopen">' if b["closed"] else ""
            return self.answer(200, 
                f'<form name="changeform" method="post" action="process_bug.cgi">'
                f'<input type="hidden" name="form_name" value="process_bug">'
                f'<input type="hidden" name="id" value="{query["id"]}">'
                f'<input type="hidden" name="delta_ts" value="2026-12-12 09:00:00">'
                f'<input name="short_desc" value="{html.escape(b["title"])}">'
                f'<select name="version"><option value="{b["version"]}" selected>{b["version"]}</option></select>'
                f'<select name="component"><option value="{b["component"]}" selected>x</option></select>'
                f'{reopen}</form>')
        if page == "process_bug.cgi":
            b = bugs[int(fields["id"])]
            b["title"] = fields.get("short_desc", b["title"])
            b["version"] = fields.get("version", b["version"])
            write_state()
            return self.answer(200, f'Changes submitted for <a href="show_bug.cgi?id={fields["id"]}">bug</a>')
        return self.answer(200, "unknown page")

    do_GET = route
    do_POST = route


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
write_state()
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
