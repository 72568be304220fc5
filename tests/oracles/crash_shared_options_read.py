#!/usr/bin/python3
"""Reads a crash options block in shared memory by its published layout, independently of the
reader and writer.

Usage: crash_shared_options_read.py BLOCK_FILE OUT
BLOCK_FILE is the block as the system keeps it (/dev/shm/<name>): a 32-bit little-endian size
word that counts itself, the valid mark 1, then an options stream of version 6101 (strings are
a 32-bit byte count and the bytes XORed with 0x62). Writes one line per field, "name=value"
(texts as text<n>=value, filters as filter<i>=active|class|message|kinds), with CR and LF in
values written as \\r and \\n. Exits 1 when the size word, the mark or the length do not fit.
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
(size,) = struct.unpack_from("<I", data, 0)
if size != len(data) or len(data) < 5 or data[4] != 1:
    sys.exit("size word %d for %d bytes, mark %r" % (size, len(data), data[4:5]))
at = 5


def take(fmt):
    global at
    (value,) = struct.unpack_from("<" + fmt, data, at)
    at += struct.calcsize("<" + fmt)
    return value


def text():
    global at
    count = take("i")
    value = bytes(b ^ 0x62 for b in data[at:at + count])
    at += count
    return value.decode("latin-1")


B, H, I = (lambda: take("B")), (lambda: take("H")), (lambda: take("i"))
layout = [
    ("LogEnabled", B), ("FiltersEnabled", B), ("LogFlags", B), ("ReportInMailBody", B),
    ("SaveLog", B), ("FirstDetailsTab", B), ("FreezeWatch", B), ("FreezeSeconds", I),
    ("MailSender", text), ("SmtpServer", text), ("SmtpPortNumber", H), ("SmtpUser", text),
    ("SmtpUserPassword", text), ("TerminateChoice", B), ("ReportsKept", I),
    ("ErrorsBeforeTerminateButton", I), ("MailRecipients", text), ("MailSubject", text),
    ("MailKind", B), ("ReportFields", lambda: "".join("%02x" % take("B") for _ in range(6))),
    ("LogFolder", text), ("WebKind", B), ("WebAddress", text), ("WebUser", text),
    ("WebUserPassword", text), ("WebPortNumber", I), ("ExtraFiles", text), ("SendFlags", H),
    ("DialogFlags", H), ("DialogAutoCloseSeconds", I), ("SupportPage", text),
    ("WebPageTemplate", text), ("StackFlags", B), ("BehaviourFlags", H), ("LeakFlags", B),
    ("CrashLoopAction", B), ("CrashLoopCount", I), ("CrashLoopMinutes", I), ("BuildFlags", B),
    ("DialogKind", B), ("ProxyServer", text), ("ProxyUser", text), ("ProxyUserPassword", text),
    ("ProxyPortNumber", H), ("TrackerUser", text), ("TrackerPassword", text),
    ("TrackerAssignee", text), ("TrackerProject", text), ("TrackerCategory", text),
    ("TrackerTrialId", text), ("ArchivePassword", text),
]
lines = []
for name, read in layout:
    lines.append("%s=%s" % (name, read()))
for i in range(take("i")):
    active, cls, message = B(), text(), text()
    kinds = ",".join(str(B()) for _ in range(4))
    lines.append("filter%d=%d|%s|%s|%s" % (i, active, cls, message, kinds))
lines.append("MailBody=%s" % text())
for n in range(158):
    lines.append("text%d=%s" % (n, text()))
lines.append("TextsLanguage=%s" % text())
if at != len(data):
    sys.exit("%d bytes behind the stream" % (len(data) - at))
with open(sys.argv[2], "w", encoding="latin-1", newline="\n") as out:
    for line in lines:
        out.write(line.replace("\r", "\\r").replace("\n", "\\n") + "\n")
print("ok", len(lines), "fields")
