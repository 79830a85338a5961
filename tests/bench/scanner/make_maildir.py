#!/usr/bin/env python3
"""Writes a maildir of generated messages for the mail benchmark: clean
messages with text and small attachments, and every Nth with the worm's
program file or script attached (base64). Prints the infected messages'
paths, one a line.
    make_maildir.py MAILDIR MESSAGES EVERY_NTH PROGRAM_FILE SCRIPT_FILE"""
import os
import sys
from email.message import EmailMessage

maildir, count, every, program_file, script_file = sys.argv[1:6]
count, every = int(count), int(every)
program = open(program_file, "rb").read()
script = open(script_file, "rb").read()
for folder in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(maildir, folder), exist_ok=True)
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
        print(os.path.join("cur", "%d.eml" % i))
    elif i % 3 == 0:
        m.add_attachment(bytes(range(256)) * (1 + i % 30), maintype="application", subtype="octet-stream",
                         filename="data%d.bin" % i)
    with open(os.path.join(maildir, "cur", "%d.eml" % i), "wb") as out:
        out.write(bytes(m))
