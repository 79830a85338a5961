#!/usr/bin/env python3
"""Writes generated messages for the mail benchmarks: clean messages with
text and small attachments, and every Nth with the worm's program file or
script attached (base64). Into a maildir, printing the infected messages'
paths, one a line; or, with --mbox, into one mbox as a delivery agent writes
it, printing the infected messages' numbers (from 1).
    make_maildir.py [--mbox] TARGET MESSAGES EVERY_NTH PROGRAM_FILE SCRIPT_FILE"""
import os
import sys
from email.message import EmailMessage

mbox = sys.argv[1] == "--mbox"
target, count, every, program_file, script_file = sys.argv[1 + mbox:6 + mbox]
count, every = int(count), int(every)
program = open(program_file, "rb").read()
script = open(script_file, "rb").read()
if mbox:
    box = open(target, "wb")
else:
    for folder in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(target, folder), exist_ok=True)
for i in range(count):
    m = EmailMessage()
    m["From"] = "sender%d@example.org" % (i % 97)
    m["To"] = "user@example.org"
    m["Subject"] = "Message %d" % i
    m["Message-ID"] = "<%d@example.org>" % i
    m.set_content(("Line %d of a plain message.\n" % i) * (5 + i % 40))
    if i % every == every // 2:
        m.add_attachment(program if i % 2 else script, maintype="application", subtype="octet-stream",
                         filename="setup.exe" if i % 2 else "script.ini")
        print(i + 1 if mbox else os.path.join("cur", "%d.eml" % i))
    elif i % 3 == 0:
        m.add_attachment(bytes(range(256)) * (1 + i % 30), maintype="application", subtype="octet-stream",
                         filename="data%d.bin" % i)
    if mbox:
        lines = bytes(m).split(b"\n")
        body = b"\n".join(b">" + line if line.startswith(b"From ") else line for line in lines)
        box.write(b"From sender@example.org Mon Jan  1 00:00:00 2024\n" + body.rstrip(b"\n") + b"\n\n")
    else:
        with open(os.path.join(target, "cur", "%d.eml" % i), "wb") as out:
            out.write(bytes(m))
