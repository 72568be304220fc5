#!/usr/bin/python3
"""A bug tracker of the test's own on loopback, with the pages and fields the Mantis sender
expects: log-in (with a session cookie), project selection, search, new bug with an attached file,
and the update page of an existing bug.

Usage: crash_mantis_fake.py PORTFILE OUTDIR [INITIAL_TITLE [STATUS]]
INITIAL_TITLE, when given, is an existing bug 1 (STATUS its status, default 10).
User "reporter" with password "secret". Runs until killed.
After every request it appends "<method> <page> <session ok>" to OUTDIR/log.txt and writes
OUTDIR/bugs.txt, one line per bug: "<id>|<summary>|<status>|<file name>|<file size>|<build>",
and the attached file of bug N to OUTDIR/bug-N.bin. Multipart bodies are parsed with Python's
email package.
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
    bugs[1] = {"summary": sys.argv[3], "status": sys.argv[4] if len(sys.argv) > 4 else "10",
               "file": "", "size": 0, "build": "", "description": "old"}
SESSION = "mantis-session-42"


def write_state():
    with open(os.path.join(outdir, "bugs.txt"), "w") as f:
        for i, b in sorted(bugs.items()):
            f.write(f"{i}|{b['summary']}|{b['status']}|{b['file']}|{b['size']}|{b['build']}\n")


class Handler(FormHandler):
    def session(self):
        return f"MANTIS_STRING_COOKIE={SESSION}" in self.headers.get("Cookie", "")

    def log(self):
        with open(os.path.join(outdir, "log.txt"), "a") as f:
            f.write(f"{self.command} {self.page} {self.session()}\n")

    def route(self):
        url = urllib.parse.urlparse(self.path)
        self.page = url.path.rsplit("/", 1)[-1]
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        fields, files = self.form() if self.command == "POST" else ({}, {})
        self.log()
        p = self.page
        if p == "login.php":
            if fields.get("username") == "reporter" and fields.get("password") == "secret":
                return self.answer(302, "", [("Location", "login_select_proj_page.php"),
                                             ("Set-Cookie", f"MANTIS_STRING_COOKIE={SESSION}; path=/")])
            return self.answer(302, "", [("Location", "login_page.php?error=1")])
        if p == "login_page.php":
            return self.answer(200, "<html>Login failed</html>")
        if not self.session():
            return self.answer(302, "", [("Location", "login_page.php")])
        if p == "login_select_proj_page.php":
            return self.answer(200, '<form><select name="project_id"><option value="7">Quorvel'
                                    '</option><option value="8">Other</option></select></form>')
        if p == "set_project.php":
            self.server.project = fields.get("project_id")
            return self.answer(302, "", [("Location", "my_view_page.php")])
        if p == "my_view_page.php":
            name = "Quorvel" if getattr(self.server, "project", "") == "7" else "Other"
            return self.answer(200, f'<a href="bug_report_page.php">Report</a><select name="project_id">'
                                    f'<option value="7" selected="selected">{name}</option></select>')
        if p == "view_all_set.php":
            self.server.search = fields.get("search", "")
            return self.answer(302, "", [("Location", "view_all_bug_page.php")])
        if p == "view_all_bug_page.php":
            rows = "".join(f'<a href="bug_update_page.php?bug_id={i}">edit</a> {html.escape(b["summary"])}'
                           for i, b in bugs.items() if self.server.search in b["summary"])
            return self.answer(200, f'<input type="submit" name="reset_query_button" value="Reset"/>{rows}')
        if p == "bug_report_advanced_page.php":
            return self.answer(200,
                '<form><input type="hidden" name="m_id" value="0"/><input type="hidden" name="project_id" value="7"/>'
                '<input type="hidden" name="bug_report_token" value="tok123"/>'
                '<select name="severity"><option value="10">feature</option><option value="50" selected>minor</option></select>'
                '<select name="priority"><option value="30" selected="selected">normal</option></select>'
                '<select name="category"><option value="1">General</option><option value="2">Crash</option></select>'
                '<select name="handler_id"><option value="0"></option><option value="5">dev</option></select>'
                '<input name="file" type="file" /></form>')
        if p == "bug_report.php":
            new = max(bugs.keys(), default=0) + 1
            name, payload = files.get("file", ("", b""))
            bugs[new] = {"summary": fields.get("summary", ""), "status": "10", "file": name,
                         "size": len(payload), "build": fields.get("build", ""),
                         "description": fields.get("description", "")}
            with open(os.path.join(outdir, f"bug-{new}.bin"), "wb") as f:
                f.write(payload)
            write_state()
            return self.answer(200, f'Operation successful. <a href="view.php?id={new}">View</a>')
        if p == "bug_update_page.php":
            b = bugs[int(query["bug_id"])]
            return self.answer(200,
                f'<form><input type="hidden" name="bug_id" value="{query["bug_id"]}"/>'
                f'<input type="hidden" name="bug_update_token" value="up1"/>'
                f'<input type="text" name="summary" value="{html.escape(b["summary"])}"/>'
                f'<select name="severity"><option value="50" selected>minor</option></select>'
                f'<select name="status"><option value="{b["status"]}" selected="selected">s</option></select>'
                f'<textarea name="description">{html.escape(b["description"])}</textarea></form>')
        if p == "bug_update.php":
            b = bugs[int(fields["bug_id"])]
            b["summary"] = fields.get("summary", b["summary"])
            b["build"] = fields.get("build", "")
            write_state()
            return self.answer(200, f'<a href="view.php?id={fields["bug_id"]}">View</a>')
        return self.answer(404, "not here")

    do_GET = route
    do_POST = route


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.project = ""
server.search = ""
write_state()
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
