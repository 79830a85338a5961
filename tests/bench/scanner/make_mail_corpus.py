#!/usr/bin/env python3
"""Writes the big mail benchmarks' messages: plain text messages of about
2 KiB, as a mail server keeps them, until they fill MEBIBYTES; with
EVERY_NTH above 0, every Nth carries the worm's program file or script as a
base64 attachment. The same messages go into one mbox (as a delivery agent
writes it) and into a maildir (one file each); prints the infected messages'
numbers (from 1), one a line.
    make_mail_corpus.py MBOX MAILDIR MEBIBYTES EVERY_NTH PROGRAM_FILE SCRIPT_FILE"""
import base64
import os
import sys

mbox_path, maildir, mebibytes, every, program_file, script_file = sys.argv[1:7]
total, every = int(mebibytes) << 20, int(every)
files = [open(program_file, "rb").read(), open(script_file, "rb").read()]
words = ("the meeting notes are attached below please read them before friday and send your comments "
         "to the list so that we can agree on the plan for the next release of the mail server").split()

for folder in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(maildir, folder), exist_ok=True)


def header(i, extra):
    return ("Received: from relay%d.example.net (relay%d.example.net [192.0.2.%d])\n"
            "\tby mx.example.org (Postfix) with ESMTPS id %08X\n"
            "\tfor <user@example.org>; Mon, 1 Jan 2024 00:%02d:%02d +0000 (UTC)\n"
            "From: Sender %d <sender%d@example.net>\nTo: user@example.org\nSubject: Report %d\n"
            "Date: Mon, 1 Jan 2024 00:%02d:%02d +0000\nMessage-ID: <%d@example.net>\nMIME-Version: 1.0\n%s"
            % (i % 7, i % 7, i % 250, i, i % 60, i % 59, i % 97, i % 97, i, i % 60, i % 59, i, extra))


def text(i):
    lines, size = [], 0
    # 1.3 to 2 KiB of text after the header, so that a message is about 2 KiB.
    target = 1300 + (i * 7919) % 750
    while size < target:
        start = (len(lines) * 5 + i) % len(words)
        line = " ".join(words[start:start + 11]) or words[0]
        lines.append(line)
        size += len(line) + 1
    return "\n".join(lines) + "\n"


written = 0
infected = []
with open(mbox_path, "wb") as box:
    i = 0
    while written < total:
        i += 1
        if every and i % every == every // 2:
            data = files[i % 2]
            encoded = base64.encodebytes(data).decode()
            name = "setup.exe" if i % 2 == 0 else "script.ini"
            body = ("Content-Type: multipart/mixed; boundary=\"part%d\"\n\nThis is a multi-part message.\n\n"
                    "--part%d\nContent-Type: text/plain; charset=us-ascii\n\n%s\n--part%d\n"
                    "Content-Type: application/octet-stream; name=\"%s\"\nContent-Transfer-Encoding: base64\n"
                    "Content-Disposition: attachment; filename=\"%s\"\n\n%s\n--part%d--\n"
                    % (i, i, text(i), i, name, name, encoded, i))
            message = header(i, "") + body
            infected.append(i)
        else:
            message = header(i, "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n") \
                + "\n" + text(i)
        data = message.encode()
        with open(os.path.join(maildir, "cur", "%d.eml" % i), "wb") as out:
            out.write(data)
        box.write(b"From sender%d@example.net Mon Jan  1 00:00:00 2024\n" % (i % 97) + data + b"\n")
        written += len(data)
for number in infected:
    print(number)
