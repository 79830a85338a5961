#!/usr/bin/env python3
"""What a hostile message may cost tarvix-scan: parts and header lines are
counted before the parser builds them, the bytes decoded and read from
archives are counted across the whole message, a stop request ends a parse,
and each bound gives FAILED TO READ with its reason while the scan goes on.
Each case beside a near copy just within the bound. Memory is checked
against a generous bound only (under 512 MiB resident).
    hostile_mail_test.py TARVIX_SCAN MAKE_SCAN_TREE PRELOAD"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile
from email.message import EmailMessage

import scan_checks
from scan_checks import check, finish, write

scanner, maker, preload = sys.argv[1:4]


def scan_json(*args, env=None):
    """The records, the status and the peak resident memory in MiB."""
    child = subprocess.Popen([scanner, "--json", "-n"] + list(args), stdout=subprocess.PIPE,
                             env=None if env is None else dict(os.environ, **env))
    out = child.stdout.read()
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    records = [json.loads(line) for line in out.decode().splitlines()]
    return child.returncode, records, usage.ru_maxrss / 1024


def zipped(entries, method=zipfile.ZIP_DEFLATED):
    return scan_checks.zipped(entries, method)


def many_parts(count, last=None, type_field=b"Content-Type:"):
    """A message of `count` empty parts, and then the worm's copy."""
    head = (b"From: a@example.org\nSubject: parts\nMessage-ID: <parts@example.org>\nMIME-Version: 1.0\n"
            + type_field + b" multipart/mixed; boundary=\"b\"\n\n")
    body = b"--b\n\n" * count
    if last is not None:
        body += (b"--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                 b"Content-Disposition: attachment; filename=setup.exe\n\n" + base64.encodebytes(last))
    return head + body + b"--b--\n"


def many_header_lines(count, field=b"X-Noise:"):
    return b"From: a@example.org\nSubject: headers\n" + (field + b" n\n") * (count - 2) + b"\nbody\n"


def with_attachments(name, archives):
    m = EmailMessage()
    m["From"] = "a@example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("see attached\n")
    for i, data in enumerate(archives):
        m.add_attachment(data, maintype="application", subtype="zip", filename="f%d.zip" % i)
    return bytes(m)


work = tempfile.mkdtemp(prefix="tarvix-hostile.")
os.chdir(work)
try:
    program, _ = scan_checks.worm_files(maker)

    # --- Parts and header lines: just within the bound the copy is found; past it, refused.
    write("bounds/parts-within.eml", many_parts(4999, program))
    write("bounds/parts-past.eml", many_parts(100000, program))
    write("bounds/headers-within.eml", many_header_lines(50000))
    write("bounds/headers-past.eml", many_header_lines(1000000))
    # Fields in the obsolete syntax the parser reads too ("Name : value") count the same.
    write("bounds/parts-past-obsolete.eml", many_parts(100000, program, b"Content-Type\t :"))
    write("bounds/headers-past-obsolete.eml", many_header_lines(1000000, b"X-Noise :"))
    box = b"".join(b"From a@example.org Mon Jan  1 00:00:00 2024\n" + m + b"\n" for m in
                   (many_header_lines(10), many_parts(100000), many_header_lines(10)))
    write("bounds/mbox", box)
    status, records, peak = scan_json("--mail", "--archives", "bounds")
    got = sorted((r["path"], r.get("message_number", 0), r["outcome"], r.get("error", "")) for r in records[:-1])
    check("parts and header lines: found within the bounds, refused past them with the reason",
          status == 2 and got == sorted([
              ("bounds/parts-within.eml", 0, "FOUND", ""),
              ("bounds/parts-past.eml", 0, "FAILED TO READ", "too many parts, not read"),
              ("bounds/headers-past.eml", 0, "FAILED TO READ", "too many header lines, not read"),
              ("bounds/parts-past-obsolete.eml", 0, "FAILED TO READ", "too many parts, not read"),
              ("bounds/headers-past-obsolete.eml", 0, "FAILED TO READ", "too many header lines, not read"),
              ("bounds/mbox", 2, "FAILED TO READ", "too many parts, not read")]), got)
    check("parts and header lines: under 512 MiB", peak < 512, peak)

    # --- Archives in one message share one read budget (256 MiB in all).
    big = zipped([("zeros", b"\0" * (60 << 20))], zipfile.ZIP_STORED)
    bomb = zipped([("inner.zip", big)])
    write("budget/two.eml", with_attachments("two", [bomb] * 2))
    write("budget/eight.eml", with_attachments("eight", [bomb] * 8))
    status, records, peak = scan_json("--mail", "--archives", "budget")
    got = [(r["path"], r["outcome"], r.get("error", "")) for r in records[:-1]]
    check("eight nested archives of 60 MiB in one message: past the budget, the rest not read; two within it",
          status == 2 and len(got) == 1 and got[0][0] == "budget/eight.eml" and "the rest not read" in got[0][2],
          got)
    check("the budget: under 512 MiB", peak < 512, peak)

    # --- Workers that meet such messages at once take turns with big buffers:
    # sixteen messages, each with an archive of 60 MiB inside an attachment,
    # each in a folder of its own so that the workers meet them at once, under
    # 512 MiB (1.4 GB before the lane; ASan's own store of freed memory kept
    # small, as it is no part of the scanner's cost).
    for i in range(16):
        write("crowd/%02d/m.eml" % i, with_attachments("crowd%d" % i, [bomb]))
    status, records, peak = scan_json("--mail", "--archives", "-j", "16", "crowd",
                                      env={"ASAN_OPTIONS": "quarantine_size_mb=16"})
    check("sixteen workers, sixteen big messages: read whole, no failure, under 512 MiB",
          status == 0 and records[:-1] == [] and peak < 512, "%s %.0f MiB" % (records, peak))

    # --- A stop request in the middle of an archive's reading ends the run there.
    write("stop/bombs.zip", zipped([("b%d.zip" % i, big) for i in range(8)]))
    at_read = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "pread", "TARVIX_PRELOAD_NAME": "bombs.zip",
               "TARVIX_PRELOAD_NTH": "6", "TARVIX_PRELOAD_ACTION": "signal %d" % signal.SIGINT}
    status, records, _ = scan_json("--archives", "stop", env=at_read)
    check("SIGINT while an archive is read: status 130, interrupted, nothing said of the half-read archive",
          status == 130 and records[-1]["interrupted"] and records[:-1] == [], records)
    write("stop-mail/bombs.eml", with_attachments("bombs", [bomb] * 8))
    # The head, the ISO mark, then the count's reads: stopped at its second.
    at_count = dict(at_read, TARVIX_PRELOAD_NAME="bombs.eml", TARVIX_PRELOAD_NTH="4")
    status, records, _ = scan_json("--mail", "--archives", "stop-mail", env=at_count)
    check("SIGINT while a message is counted: status 130, interrupted, the message not parsed",
          status == 130 and records[-1]["interrupted"] and records[:-1] == [], records)

    # --- Standard input: the same bounds.
    for name, data, why in (("parts", many_parts(100000, program), "too many parts"),
                            ("headers", many_header_lines(1000000), "too many header lines")):
        child = subprocess.run([scanner, "--stdin"], input=data, capture_output=True)
        check("stdin, %s: status 2 with the reason" % name,
              child.returncode == 2 and why in child.stdout.decode(), child.stdout)
    # A filter's whole run: a message of 110 MiB (a part of 80 MiB, four
    # attachments each nesting an archive of 60 MiB) under 512 MiB, the budget
    # said; past 128 MiB standard input is not taken. Written piece by piece
    # and the big objects let go first: a child's peak counts the parent's
    # pages at the fork.
    del big
    with open("heavy.eml", "wb") as heavy:
        heavy.write(b"From: a@example.org\nSubject: heavy\nMIME-Version: 1.0\n"
                    b"Content-Type: multipart/mixed; boundary=\"b\"\n\n"
                    b"--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n")
        for _ in range(90):
            heavy.write(base64.encodebytes(b"\x01" * (57 << 14)))
        for i in range(4):
            heavy.write(b"--b\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n"
                        b"Content-Disposition: attachment; filename=f%d.zip\n\n" % i + base64.encodebytes(bomb))
        heavy.write(b"--b--\n")
    with open("heavy.eml", "rb") as given:
        child = subprocess.Popen([scanner, "--stdin"], stdin=given, stdout=subprocess.PIPE,
                                 env=dict(os.environ, ASAN_OPTIONS="quarantine_size_mb=16"))
        out = child.stdout.read()
        child.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
    check("stdin, 110 MiB of hostile mail: status 2, the budget said, under 512 MiB",
          os.waitstatus_to_exitcode(status) == 2 and b"the rest not read" in out and usage.ru_maxrss < 512 << 10,
          "%s %d KiB" % (out, usage.ru_maxrss))
    child = subprocess.run([scanner, "--stdin"], input=b"Subject: x\n\n" + b"x" * (129 << 20), capture_output=True)
    check("stdin past 128 MiB: not taken, status 2", child.returncode == 2 and b"too large" in child.stderr,
          child.stderr)
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

finish()
