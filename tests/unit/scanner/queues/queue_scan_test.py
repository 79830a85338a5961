#!/usr/bin/env python3
"""tarvix-scan --mail on a Postfix queue and an Exim spool made by the test:
the worm's queued messages found, kept as .eml with their envelope, and
taken out (or held) through postsuper and exim, which here are stand-ins on
PATH that write down how they were called and answer as the real ones do,
touching nothing; a queue file that lies about its records a FAILED TO
READ; the queue files themselves never written or removed by the scanner.
    queue_scan_test.py TARVIX_SCAN MAKE_SCAN_TREE"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
from email.message import EmailMessage

import scan_checks
from scan_checks import check, finish, write

scanner, maker = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="tarvix-queues.")
os.chdir(work)
program, script = scan_checks.worm_files(maker)

# The stand-ins: each call a line of its arguments in calls.log; with FAIL set,
# a refusal in the command's own words and status 1.
STAND_IN = """#!/bin/sh
echo "$(basename "$0") $*" >>%s/calls.log
if [ -n "$FAIL" ]; then echo "$(basename "$0"): fatal: $FAIL" >&2; exit 1; fi
case "$(basename "$0") $1" in
  "postsuper -d") echo "postsuper: $2: removed" >&2; echo "postsuper: Deleted: 1 message" >&2 ;;
  "postsuper -h") echo "postsuper: $2: placed on hold" >&2; echo "postsuper: Placed on hold: 1 message" >&2 ;;
  "exim -Mrm") echo "Message $2 has been removed" ;;
  "exim -Mf") echo "Message $2 is now frozen" ;;
esac
""" % work
for name in ("postsuper", "exim"):
    write("bin/" + name, STAND_IN.encode())
    os.chmod("bin/" + name, 0o755)


def message(name, attachment):
    m = EmailMessage()
    m["From"] = "ann@example.org"
    m["To"] = "root@mx.example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("Please see the attachment.\n")
    m.add_attachment(attachment, maintype="application", subtype="octet-stream", filename="setup.exe")
    return bytes(m).replace(b"\r\n", b"\n")


def record(kind, data):
    length, groups = len(data), bytearray()
    while True:
        group, length = length & 0x7f, length >> 7
        groups.append(group | (0x80 if length else 0))
        if not length:
            return kind + bytes(groups) + data


def postfix_file(text, sender=b"ann@example.org"):
    """A queue file as Postfix's cleanup writes one; lines over 2,048 bytes
    split into continuation records."""
    content = b""
    for line in text.split(b"\n")[:-1]:
        while len(line) > 2048:
            content += record(b"L", line[:2048])
            line = line[2048:]
        content += record(b"N", line)
    return (record(b"C", b"%15d %15d %15d" % (len(text), 0, 1)) + record(b"T", b"1797148233 1") +
            record(b"S", sender) + record(b"R", b"root@mx.example.org") + record(b"M", b"") + content +
            record(b"X", b"") + record(b"E", b""))


def exim_pair(id, text):
    header, body = text.split(b"\n\n", 1)
    fields = b""
    for field in header.replace(b"\n\t", b"\0\t").replace(b"\n ", b"\0 ").split(b"\n"):
        field = field.replace(b"\0", b"\n") + b"\n"
        fields += b"%03d  " % len(field) + field
    head = (b"%s-H\nDebian-exim 101 103\n<ann@example.org>\n1797148233 0\n-local\nXX\n1\nroot@mx.example.org\n\n"
            % id.encode() + fields)
    return head, b"%s-D\n" % id.encode() + body


worm = message("queued-worm", program)
clean = message("queued-clean", b"hello" * 100)
exim_worm = message("exim-worm", program)
POSTFIX_WORM, POSTFIX_CLEAN = "spool/postfix/deferred/C/C1ABC0DE12", "spool/postfix/deferred/D/D2CDE0FA34"
LYING = "spool/postfix/active/E3EF00AB56"
EXIM_H, EXIM_D = "spool/exim4/input/1rAbCd-000123-Ab-H", "spool/exim4/input/1rAbCd-000123-Ab-D"
OUTSIDE = "home/ann/C4AB00CD78"
lying = bytearray(postfix_file(clean))
lying[lying.index(b"M\x00") + 3] = 0x7f  # the first line's record claims 127 bytes


def make_queues():
    shutil.rmtree("spool", ignore_errors=True)
    shutil.rmtree("q", ignore_errors=True)
    os.makedirs("q", mode=0o700)
    for path, data in ((POSTFIX_WORM, postfix_file(worm)), (POSTFIX_CLEAN, postfix_file(clean)),
                       (OUTSIDE, postfix_file(worm)), (EXIM_H, exim_pair("1rAbCd-000123-Ab", exim_worm)[0]),
                       (EXIM_D, exim_pair("1rAbCd-000123-Ab", exim_worm)[1])):
        write(path, data)
    if os.path.exists("calls.log"):
        os.remove("calls.log")
    return {path: open(path, "rb").read() for path in glob.glob("spool/**/*", recursive=True) if os.path.isfile(path)}


def scan(*args, fail=None, paths=("spool", "home")):
    env = dict(os.environ, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"])
    if fail:
        env["FAIL"] = fail
    done = subprocess.run([scanner, "--json", "--mail", *args, *paths], capture_output=True, env=env)
    lines = [json.loads(line) for line in done.stdout.decode().splitlines()]
    findings = {(r["path"], r["outcome"]) for r in lines if r["type"] == "file"}
    calls = open("calls.log").read().splitlines() if os.path.exists("calls.log") else []
    return done.returncode, findings, calls, done.stderr.decode()


def untouched(before):
    return all(open(path, "rb").read() == data for path, data in before.items())


try:
    before = make_queues()
    write(LYING, lying)
    before[LYING] = bytes(lying)
    # Still being written (Postfix marks a whole file with its owner's
    # execute bit): passed over, while a whole one cut short cannot be read.
    write("spool/postfix/incoming/A1B2C3D4E5", postfix_file(worm)[:-30])
    os.chmod("spool/postfix/incoming/A1B2C3D4E5", 0o600)
    before["spool/postfix/incoming/A1B2C3D4E5"] = postfix_file(worm)[:-30]
    write("spool/postfix/maildrop/B1B2C3D4E5", postfix_file(worm)[:-30])
    os.chmod("spool/postfix/maildrop/B1B2C3D4E5", 0o744)
    before["spool/postfix/maildrop/B1B2C3D4E5"] = postfix_file(worm)[:-30]
    status, findings, calls, err = scan("--dry-run")
    check("dry run: the queued worm found in Postfix's and Exim's queues, nothing run",
          findings == {(POSTFIX_WORM, "FOUND"), (EXIM_H, "FOUND"), (LYING, "FAILED TO READ"),
                       ("spool/postfix/maildrop/B1B2C3D4E5", "FAILED TO READ")}
          and calls == [] and status == 2 and untouched(before), (status, findings, calls, err))
    check("dry run: the reasons", LYING + ": cannot be read as a queued message: " in err and
          "maildrop/B1B2C3D4E5: cannot be read as a queued message: a record's length runs past the end of the file"
          in err, err)

    before = make_queues()
    status, findings, calls, err = scan("--quarantine", "q")
    check("quarantine: both queued copies kept, then taken out by their mail systems' commands",
          findings == {(POSTFIX_WORM, "QUARANTINED"), (EXIM_H, "QUARANTINED")} and status == 1
          and sorted(calls) == ["exim -Mrm 1rAbCd-000123-Ab", "postsuper -d C1ABC0DE12"], (status, findings, calls, err))
    check("quarantine: the queue files left to their mail systems", untouched(before))
    kept = sorted(glob.glob("q/*"))
    copy = next((p for p in kept if p.endswith("-C1ABC0DE12.eml")), None)
    check("quarantine: the Postfix message kept as an .eml, byte for byte",
          copy is not None and open(copy, "rb").read() == worm, kept)
    origin = open(copy + ".origin").read() if copy else ""
    check("quarantine: its record holds its envelope",
          "sender: <ann@example.org>" in origin and "recipient: <root@mx.example.org>" in origin
          and "C1ABC0DE12" in origin, origin)
    exim_copy = next((p for p in kept if p.endswith("-1rAbCd-000123-Ab.eml")), None)
    check("quarantine: the Exim pair kept as one message",
          exim_copy is not None and open(exim_copy, "rb").read() == exim_worm, kept)

    before = make_queues()
    status, findings, calls, err = scan("--quarantine", "q", fail="queue file write error")
    check("a command that fails: FAILED TO DELETE in its own words, no copy left behind",
          findings == {(POSTFIX_WORM, "FAILED TO DELETE"), (EXIM_H, "FAILED TO DELETE")} and status == 2
          and "postsuper: fatal: queue file write error" in err and "exim: fatal: queue file write error" in err
          and glob.glob("q/*") == [] and untouched(before), (status, findings, calls, err, glob.glob("q/*")))

    before = make_queues()
    status, findings, calls, err = scan()
    check("without a quarantine: the same commands, DELETED",
          findings == {(POSTFIX_WORM, "DELETED"), (EXIM_H, "DELETED")} and status == 1
          and sorted(calls) == ["exim -Mrm 1rAbCd-000123-Ab", "postsuper -d C1ABC0DE12"] and untouched(before),
          (status, findings, calls, err))

    before = make_queues()
    status, findings, calls, err = scan("--hold-queued", "--quarantine", "q")
    check("--hold-queued: held by postsuper -h and exim -Mf, said, nothing kept",
          findings == {(POSTFIX_WORM, "FOUND"), (EXIM_H, "FOUND")} and status == 1
          and sorted(calls) == ["exim -Mf 1rAbCd-000123-Ab", "postsuper -h C1ABC0DE12"]
          and "held in its mail system's queue: postsuper: C1ABC0DE12: placed on hold" in err
          and glob.glob("q/*") == [] and untouched(before), (status, findings, calls, err))

    # A message held already (Postfix's hold queue, Exim's frozen) is not held again.
    make_queues()
    os.makedirs("spool/postfix/hold")
    os.rename(POSTFIX_WORM, "spool/postfix/hold/C1ABC0DE12")
    header = open(EXIM_H, "rb").read().replace(b"-local\n", b"-local\n-frozen 1797148299\n")
    write(EXIM_H, header)
    status, findings, calls, err = scan("--hold-queued")
    check("--hold-queued: a message held already is FOUND, nothing run",
          findings == {("spool/postfix/hold/C1ABC0DE12", "FOUND"), (EXIM_H, "FOUND")} and status == 1 and calls == [],
          (status, findings, calls, err))
    status, findings, calls, err = scan()
    check("a held message is taken out as any other",
          findings == {("spool/postfix/hold/C1ABC0DE12", "DELETED"), (EXIM_H, "DELETED")}
          and sorted(calls) == ["exim -Mrm 1rAbCd-000123-Ab", "postsuper -d C1ABC0DE12"], (status, findings, calls, err))

    # postsuper says so, and ends with 0, when the message was no longer there.
    write("bin/postsuper", b"#!/bin/sh\necho 'postsuper: Deleted: 0 messages' >&2\n")
    make_queues()
    status, findings, calls, err = scan(paths=("spool/postfix",))
    check("postsuper that removed nothing: FAILED TO DELETE with its words",
          findings == {(POSTFIX_WORM, "FAILED TO DELETE")} and "postsuper: Deleted: 0 messages" in err,
          (status, findings, err))
    os.remove("bin/postsuper")
    make_queues()
    status, findings, calls, err = scan(paths=("spool/postfix",), fail=None)
    check("no postsuper on PATH: FAILED TO DELETE, saying it cannot be run",
          status == 2 and "postsuper cannot be run" in err, (status, findings, err))
finally:
    shutil.rmtree(work, ignore_errors=True)
finish()
