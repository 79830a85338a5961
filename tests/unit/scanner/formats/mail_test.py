#!/usr/bin/env python3
"""tarvix-scan --mail and --archives on messages that Python's email package
makes: maildirs, an mbox, a queue folder, zip archives (also hostile ones),
quarantine (a copy of root's, on the same and on another file system), and --stdin under a real
procmail.
    mail_test.py TARVIX_SCAN MAKE_SCAN_TREE MAIL_SERVER_GUIDE PRELOAD"""
import binascii
import glob
import json
import mailbox
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from email.message import EmailMessage

import scan_checks
from guide_text import code_blocks, section
from scan_checks import check, finish, write

scanner, maker, guide, preload = sys.argv[1:5]


def scan(*args, stdin=None, env=None):
    done = subprocess.run([scanner] + list(args), capture_output=True, input=stdin,
                          env=None if env is None else dict(os.environ, **env))
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def scan_json(*args):
    status, out, err = scan("--json", *args)
    return status, [json.loads(line) for line in out.splitlines()], err


work = tempfile.mkdtemp(prefix="tarvix-mail.")
os.chdir(work)

program, script = scan_checks.worm_files(maker)
changed = bytearray(program)
changed[1000] ^= 1
near_misses = {"one byte changed": bytes(changed), "one byte short": script[:-1]}


def message(name, attachment=None, filename="setup.exe", cte=None):
    m = EmailMessage()
    m["From"] = "sender@example.org"
    m["To"] = "user@example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("Please see the attachment.\n")
    if isinstance(attachment, EmailMessage):
        m.add_attachment(attachment)
    elif attachment is not None:
        extra = {"cte": cte} if cte in ("quoted-printable", "base64") else {}
        m.add_attachment(attachment, maintype="application", subtype="octet-stream", filename=filename, **extra)
        if cte == "x-uuencode":
            part = m.get_payload()[1]
            lines = b"".join(binascii.b2a_uu(attachment[i:i + 45]) for i in range(0, len(attachment), 45))
            part.set_payload((b"begin 644 " + filename.encode() + b"\n" + lines + b"`\nend\n").decode("latin-1"))
            del part["Content-Transfer-Encoding"]
            part["Content-Transfer-Encoding"] = "x-uuencode"
    return m


def zipped(entries, method=zipfile.ZIP_DEFLATED):
    return scan_checks.zipped(entries, method)


try:
    # --- A maildir: every encoding, a forwarded message, a zip attachment, near misses.
    infected = {
        "maildir/new/base64": ("base64", program, "infected Tarvix"),
        "maildir/new/quoted": ("quoted-printable", script, "infected Tarvix(mIRC)"),
        "maildir/cur/uuencoded:2,S": ("x-uuencode", program, "infected Tarvix"),
    }
    originals = {}
    for path, (cte, data, _) in infected.items():
        originals[path] = bytes(message(os.path.basename(path).split(":")[0], data, "setup.exe", cte))
        write(path, originals[path])
    write("maildir/new/forwarded", message("forwarded", message("original", script, "mirc.ini")))
    write("maildir/new/zipped", message("zipped", zipped([("docs/readme.txt", b"hi"), ("setup.exe", program)]),
                                        "files.zip"))
    for i, (what, data) in enumerate(near_misses.items()):
        write("maildir/new/near%d" % i, message("near%d" % i, data))
        write("maildir/new/zipnear%d" % i, message("zipnear%d" % i, zipped([("setup.exe", data)]), "files.zip"))
    write("maildir/new/clean", message("clean", b"just a document", "report.pdf"))

    status, records, err = scan_json("-n", "--mail", "--archives", "maildir")
    files, summary = records[:-1], records[-1]
    found = {(r["path"], r.get("attachment"), tuple(r.get("archive_entries", [])), r["detection"]) for r in files}
    expected = {(p, "setup.exe", (), d) for p, (_, _, d) in infected.items()}
    expected |= {("maildir/new/forwarded", "mirc.ini", (), "infected Tarvix(mIRC)"),
                 ("maildir/new/zipped", "files.zip", ("setup.exe",), "infected Tarvix")}
    check("every copy in the maildir found, nothing else", found == expected, "%s\n%s" % (found, err))
    check("each with its Message-ID", all(r.get("message_id") for r in files), files)
    check("dry run: reported, status 1", status == 1 and all(r["outcome"] == "FOUND" for r in files))
    check("dry run: nothing moved", all(os.path.exists(p) for p in infected))
    check("summary counts", summary["infected"] == 5 and summary["removed"] == 0 and summary["scanned"] == 10,
          summary)

    # Without --mail nothing changes: the messages are no worm files.
    status, out, _ = scan("-n", "maildir")
    check("without --mail the maildir is clean", status == 0 and "Infected found:  0" in out, out)
    # Without --archives the zip attachment is not opened.
    status, records, _ = scan_json("-n", "--mail", "maildir")
    check("without --archives the zip stays closed",
          {r["path"] for r in records[:-1]} == {p for p, *_ in expected} - {"maildir/new/zipped"})

    # --- Quarantine: the whole message is set aside, with a record of where it came from.
    os.mkdir("quarantine")
    status, out, err = scan("--mail", "--archives", "--quarantine", "quarantine", "-l", "q.log", "maildir")
    moved = sorted(os.listdir("quarantine"))
    check("quarantine status 1", status == 1, err)
    check("the infected messages moved, nothing else",
          not any(os.path.exists(p) for p in list(infected) + ["maildir/new/forwarded", "maildir/new/zipped"])
          and os.path.exists("maildir/new/clean") and os.path.exists("maildir/new/near0")
          and len([m for m in moved if not m.endswith(".origin")]) == 5, moved)
    origins = "".join(open(os.path.join("quarantine", m)).read() for m in moved if m.endswith(".origin"))
    check("records say where each came from", "from: maildir/new/base64\n" in origins
          and "found: message <zipped@example.org>, attachment files.zip, entry setup.exe (infected Tarvix)"
          in origins, origins)
    log = open("q.log").read()
    check("the log names the message, the attachment and the outcome",
          "maildir/new/base64 (message <base64@example.org>, attachment setup.exe)    QUARANTINED\n" in log, log)
    moved_bytes = [open(os.path.join("quarantine", m), "rb").read() for m in moved if m.endswith("-base64")]
    check("a quarantined message is the same bytes", moved_bytes == [originals["maildir/new/base64"]])

    # --- What is in quarantine is root's and is what was checked.
    nobody = 65534
    write("shares/ann/linked.eml", message("linked", program))
    os.chown("shares/ann/linked.eml", nobody, nobody)
    os.link("shares/ann/linked.eml", "shares/ann/keep")  # made beforehand by the user
    original = open("shares/ann/linked.eml", "rb").read()
    status, records, err = scan_json("--mail", "--quarantine", "quarantine", "shares/ann/linked.eml")
    kept = [m for m in os.listdir("quarantine") if m.endswith("-linked.eml")]
    info = os.stat(os.path.join("quarantine", kept[0])) if kept else None
    check("a user's hard-linked message: quarantined as a new file of root's, mode 0600, the same bytes",
          status == 1 and records[0]["outcome"] == "QUARANTINED" and not os.path.exists("shares/ann/linked.eml")
          and info is not None and info.st_uid == 0 and info.st_mode & 0o7777 == 0o600
          and info.st_ino != os.stat("shares/ann/keep").st_ino
          and open(os.path.join("quarantine", kept[0]), "rb").read() == original, "%s %s" % (records, err))
    with open("shares/ann/keep", "ab") as user:
        user.write(b"written through the hard link\n")
    check("writing through the user's hard link leaves the quarantined copy alone",
          kept and open(os.path.join("quarantine", kept[0]), "rb").read() == original)

    # A sparse archive of 2 GiB apparent size: beyond the bound, not copied.
    write("shares/ann/sparse.zip", zipped([("setup.exe", program)], zipfile.ZIP_STORED))
    os.truncate("shares/ann/sparse.zip", 2 << 30)
    before = set(os.listdir("quarantine"))
    status, records, err = scan_json("--archives", "--quarantine", "quarantine", "shares/ann/sparse.zip")
    check("a sparse zip of 2 GiB: FAILED TO QUARANTINE, too large, kept, nothing copied",
          status == 2 and records[0]["outcome"] == "FAILED TO QUARANTINE" and "too large" in records[0]["error"]
          and os.path.getsize("shares/ann/sparse.zip") == 2 << 30 and set(os.listdir("quarantine")) == before,
          "%s %s" % (records, err))

    # Written to while it is copied (at its first read for the copy): kept
    # where it is, and no copy that claims to hold the worm.
    write("shares/ann/growing.eml", message("growing", program))
    at_copy = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "pread", "TARVIX_PRELOAD_NAME": "growing.eml",
               "TARVIX_PRELOAD_NTH": "2",
               "TARVIX_PRELOAD_ACTION": "append %s/shares/ann/growing.eml later-text" % work}
    status, out, err = scan("--mail", "--quarantine", "quarantine", "shares/ann/growing.eml", env=at_copy)
    check("written during the copy: FAILED TO QUARANTINE, it changed; the file kept, no copy left",
          status == 2 and "growing.eml (message <growing@example.org>, attachment setup.exe): cannot quarantine: "
          "it changed after it was checked\n" in err
          and open("shares/ann/growing.eml", "rb").read().endswith(b"later-text")
          and set(os.listdir("quarantine")) == before, out + err)

    # A quarantine folder that someone else could write in, or a link, is refused.
    os.mkdir("theirs")
    os.chown("theirs", nobody, nobody)
    os.mkdir("open")
    os.chmod("open", 0o777)
    os.symlink("quarantine", "linked-q")
    for folder, why in (("theirs", "owned by uid 65534"), ("open", "mode 0777"), ("linked-q", "symbolic link")):
        status, out, err = scan("--mail", "--quarantine", folder, "maildir")
        check("quarantine folder %s refused" % folder, status == 2 and out == "" and why in err, err)

    # --- An mbox of several messages: reported with number and Message-ID (cutting them out is
    #     the mailbox tests' subject).
    box = mailbox.mbox("mailbox")
    for i, data in enumerate([b"clean", program, near_misses["one byte short"], script]):
        box.add(message("m%d" % (i + 1), data))
    box.flush()
    before = open("mailbox", "rb").read()
    status, records, _ = scan_json("--mail", "mailbox")
    files = records[:-1]
    check("mbox: messages 2 and 4 by number and Message-ID",
          sorted((r["message_number"], r["message_id"], r["outcome"]) for r in files)
          == [(2, "m2@example.org", "FOUND"), (4, "m4@example.org", "FOUND")], files)
    check("mbox: untouched", open("mailbox", "rb").read() == before and status == 1)

    # --- A mail server's queue: message files under queue IDs.
    write("queue/deferred/4F2A/4F2A1C0D3E", message("queued", program, "invoice.exe"))
    write("queue/active/7B11E0", message("queued-clean", b"hello", "hello.txt"))
    status, records, _ = scan_json("--mail", "--quarantine", "quarantine", "queue")
    check("queue: the queued copy moved", status == 1 and [r["outcome"] for r in records[:-1]] == ["QUARANTINED"]
          and not os.path.exists("queue/deferred/4F2A/4F2A1C0D3E") and os.path.exists("queue/active/7B11E0"))

    # --- Quarantine on another file system: a synced copy, then the original goes.
    os.mkdir("elsewhere")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "tarvix-q", "elsewhere"],
                      capture_output=True).returncode != 0:
        print("SKIPPED: quarantine across file systems: cannot mount a tmpfs here (needs root)")
    else:
        try:
            write("far/eml/attached.eml", message("far", script, "mirc.ini"))
            original = open("far/eml/attached.eml", "rb").read()
            status, out, err = scan("--mail", "--quarantine", "elsewhere", "far")
            copies = [m for m in os.listdir("elsewhere") if not m.endswith(".origin")]
            check("across file systems: moved whole", status == 1 and not os.path.exists("far/eml/attached.eml")
                  and len(copies) == 1 and open(os.path.join("elsewhere", copies[0]), "rb").read() == original,
                  out + err)
        finally:
            subprocess.run(["umount", "-l", "elsewhere"])

    # --- Hostile archives: bounded, reported, never a crash.
    # Archives are followed by their content: an archive of 80 MiB, nested.
    big = zipped([("zeros", b"\0" * (80 << 20))], zipfile.ZIP_STORED)
    bomb = zipped([("bomb.zip", big)])
    deep = zipped([("setup.exe", program)])
    for level in range(4):
        deep = zipped([("level%d.zip" % level, deep)])
    # Its stated size is the program's, its data is shorter.
    liar = bytearray(zipped([("setup.exe", program[:30000])], zipfile.ZIP_STORED))
    for header, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = liar.find(header)
        liar[at + offset:at + offset + 4] = struct.pack("<I", 38912)
    # Marked encrypted.
    locked = bytearray(zipped([("setup.exe", program)], zipfile.ZIP_STORED))
    for header, offset in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = locked.find(header)
        locked[at + offset] |= 1
    broken = zipped([("setup.exe", program)])[:20]  # cut inside its first header
    hostile = {"bomb.zip": bomb, "deep.zip": deep, "liar.zip": liar, "locked.zip": locked, "broken.zip": broken}
    for name, data in hostile.items():
        write("archives/" + name, data)
    status, records, err = scan_json("-n", "--archives", "archives")
    failures = {r["path"]: r for r in records[:-1]}
    check("hostile archives: status 2, one failure each, no find",
          status == 2 and set(failures) == {"archives/" + n for n in hostile}
          and all(r["outcome"] == "FAILED TO READ" for r in failures.values()), "%s %s" % (records, err))
    reasons = {n: failures.get("archives/" + n, {}).get("error", "") for n in hostile}
    check("reasons", "too large" in reasons["bomb.zip"] and "too deep" in reasons["deep.zip"]
          and "size" in reasons["liar.zip"] and "encrypted" in reasons["locked.zip"]
          and not any("\n" in r for r in reasons.values()), reasons)

    status, out, err = scan("--archives", "-l", "broken.log", "archives/broken.zip")
    check("a broken zip given as PATH: its failure names it without empty brackets",
          status == 2 and "tarvix-scan: archives/broken.zip: " in err and "()" not in err
          and "archives/broken.zip    FAILED TO READ" in open("broken.log").read(), err)

    # --- Files uuencoded inside a message's text, as mail programs of the
    # worm's time sent them: each block found by its name; a near copy not.
    def uu_block(name, data):
        lines = b"".join(binascii.b2a_uu(data[i:i + 45]) for i in range(0, len(data), 45))
        return b"begin 644 " + name + b"\n" + lines + b"`\nend\n"

    def uu_text(name, blocks):
        m = message(name)
        m.set_content((b"Here are the files.\n\n" + b"\nand\n".join(blocks) + b"\nBye.\n").decode("latin-1"))
        return bytes(m)

    write("uu/two", uu_text("uu-two", [uu_block(b"setup.exe", program), uu_block(b"mirc.ini", script)]))
    write("uu/near", uu_text("uu-near", [uu_block(b"setup.exe", near_misses["one byte changed"]),
                                         uu_block(b"mirc.ini", near_misses["one byte short"])]))
    status, records, err = scan_json("-n", "--mail", "uu")
    got = sorted((r["path"], r.get("attachment"), r["detection"]) for r in records[:-1])
    check("uuencoded blocks in a text: each copy found by its name, the near copies not",
          status == 1 and got == [("uu/two", "mirc.ini", "infected Tarvix(mIRC)"),
                                  ("uu/two", "setup.exe", "infected Tarvix")], "%s %s" % (got, err))

    # --- Text that only looks like mail is an ordinary file; mail that is
    # recognised and cannot be parsed stays a failure.
    near_mail = {
        "LESSOPEN": b"From the man page:\n       You may define an input preprocessor for less.\n",
        "desk.txt": b"From the desk of the director\nFrom now on, meetings are at noon.\n",
        "undated": b"From someone@example.org Monday\nSubject: x\n\nhi\n",
        "note.txt": b"From: the desk of the director\nmeeting at noon\n",
        "notes.txt": b"Subject: notes\nThese are my notes.\n",
        "blank-first": b"\nSubject: x\n\nhi\n",
    }
    for name, data in near_mail.items():
        write("near-mail/" + name, data)
    status, records, err = scan_json("-n", "--mail", "--archives", "near-mail")
    check("text that only looks like mail: no failure, no find", status == 0 and records[:-1] == [],
          "%s %s" % (records, err))
    write("broken-mail/empty", b"From sender@example.org Sat Dec 12 10:00:00 2026\n")
    status, records, err = scan_json("-n", "--mail", "broken-mail")
    check("a mailbox recognised but not readable: FAILED TO READ",
          status == 2 and [(r["path"], r["outcome"]) for r in records[:-1]] == [("broken-mail/empty", "FAILED TO READ")],
          "%s %s" % (records, err))
    # Real mail nobody here wrote: Python's own email test data.
    real = sorted(glob.glob("/usr/lib/python3*/test/test_email/data"))
    if not real:
        print("SKIPPED: Python's email test data is not installed (libpython3.11-testsuite, scripts/setup.sh)")
    else:
        status, records, err = scan_json("-n", "--mail", "--archives", real[-1])
        check("Python's email test data: no failure, no find", status == 0 and records[-1]["scanned"] > 40
              and records[:-1] == [], "%s %s" % (records, err))

    # --- Header lines in obsolete and unusual syntax, as GMime reads them (RFC
    # 5322 4.5: blanks before the colon), first in an infected message, or a
    # line GMime passes over among the fields: through --stdin, in a maildir
    # and in an mbox, every copy found.
    def with_first_line(name, line, after_first=False):
        data = bytes(message(name, program))
        if after_first:
            first = data.index(b"\n") + 1
            return data[:first] + line + b"\n" + data[first:]
        return line + b"\n" + data

    odd_lines = [(b"X-Note : hello", False), (b"X-Note\t: hello", False), (b"X-Note \t : hello", False),
                 (b"Subject : obsolete", False), (b"FROM:sender@example.org", False), (b"X-Empty:", False),
                 (b"X-Na\xc3\xafve: a name past ASCII", False), (b"X_Odd[1]: odd but valid", False),
                 (b"a line of prose among the fields", True), (b"X Note: a field GMime passes over", True)]
    odd_envelope = b"From sender@example.org  Sat Dec 12 10:00:00 2026\n"
    odd_box = b""
    for i, (line, after_first) in enumerate(odd_lines):
        data = with_first_line("odd%d" % i, line, after_first)
        write("odd/maildir/new/%d" % i, data)
        odd_box += odd_envelope + data + b"\n"
        for shape, given in (("alone", data), ("after the envelope", odd_envelope + data)):
            status, out, err = scan("--stdin", stdin=given)
            check("stdin, %s, %s: the worm found, status 1" % (line, shape),
                  status == 1 and out == "<stdin> (message <odd%d@example.org>, attachment setup.exe)    FOUND "
                  "infected Tarvix\n" % i, "%d %r %r" % (status, out, err))
    # Lines a lenient reader passes over in front of the first field: a filter
    # reads the header behind them.
    for i, line in enumerate((b"\tfolded first", b"  folded first", b"stray text before the fields")):
        status, out, err = scan("--stdin", stdin=line + b"\n" + bytes(message("lead%d" % i, program)))
        check("stdin, %r in front of the header: the worm found, status 1" % line,
              status == 1 and out == "<stdin> (message <lead%d@example.org>, attachment setup.exe)    FOUND "
              "infected Tarvix\n" % i, "%d %r %r" % (status, out, err))
    write("odd/mbox", odd_box)
    status, records, err = scan_json("-n", "--mail", "odd")
    got = sorted((r["path"], r.get("message_number", 0), r.get("message_id")) for r in records[:-1])
    check("odd header lines: each message found in the maildir and in the mbox (dry run)",
          status == 1 and got == sorted([("odd/maildir/new/%d" % i, 0, "odd%d@example.org" % i) for i in
                                         range(len(odd_lines))]
                                        + [("odd/mbox", i + 1, "odd%d@example.org" % i) for i in
                                           range(len(odd_lines))]), "%s %s" % (got, err))

    # A filter's input is one message whatever its start: with no header
    # GMime can read, all of it is the body, and a file uuencoded in it is
    # found; a message with the ISO mark far inside is still a message.
    plain = b"Here is the program:\n\n" + uu_block(b"setup.exe", program)
    status, out, err = scan("--stdin", stdin=plain)
    check("stdin with no header: read as a body, the uuencoded copy found",
          status == 1 and out == "<stdin> (attachment setup.exe)    FOUND infected Tarvix\n", "%r %r" % (out, err))
    marked = message("iso-marked")
    marked.set_content("x" * 40000)
    marked.add_attachment(program, maintype="application", subtype="octet-stream", filename="setup.exe")
    marked = bytearray(bytes(marked))
    marked[32769:32774] = b"CD001"
    status, out, err = scan("--stdin", stdin=bytes(marked))
    check("stdin: a message with the ISO mark at 32769 is read as a message, the copy found",
          status == 1 and "(message <iso-marked@example.org>, attachment setup.exe)    FOUND" in out,
          "%r %r" % (out, err))
    write("odd-iso/maildir/new/1", bytes(marked))
    status, records, err = scan_json("-n", "--mail", "--archives", "odd-iso")
    check("a maildir message with the ISO mark at 32769: read as a message, the copy found",
          status == 1 and [r["outcome"] for r in records[:-1]] == ["FOUND"], "%s %s" % (records, err))

    # --- --stdin, the mail filter's shape, and under a real procmail.
    status, out, _ = scan("--stdin", stdin=bytes(message("in-transit", program)))
    check("stdin: infected gives 1 and names it", status == 1
          and out == "<stdin> (message <in-transit@example.org>, attachment setup.exe)    FOUND infected Tarvix\n", out)
    status, out, _ = scan("--stdin", stdin=bytes(message("fine", b"hello")))
    check("stdin: clean gives 0 and says nothing", status == 0 and out == "", out)
    status, out, _ = scan("--stdin", stdin=script)
    check("stdin: a bare worm file gives 1", status == 1 and "infected Tarvix(mIRC)" in out, out)
    status, out, _ = scan("--stdin", stdin=zipped([("a.zip", big)]))
    check("stdin: an unreadable archive gives 2", status == 2, "%d %r %r" % (status, out, err[:300]))

    # One message, whatever its body says: the envelope line on top, and
    # body lines that begin with "From " (as a procmail or Postfix's local
    # delivery pass it to a filter).
    envelope = b"From sender@example.org  Sat Dec 12 10:00:00 2026\n"
    desk = message("desk")
    desk.set_content("From the desk of the director:\nFrom now on, see the attachment.\n")
    desk.add_attachment(program, maintype="application", subtype="octet-stream", filename="setup.exe")
    status, out, _ = scan("--stdin", stdin=envelope + bytes(desk))
    check("stdin: envelope and From lines in the body: one message, the copy found",
          status == 1 and out == "<stdin> (message <desk@example.org>, attachment setup.exe)    FOUND infected Tarvix\n",
          out)
    status, out, _ = scan("--stdin", stdin=b"From the manual page:\nscan one file\n")
    check("stdin: text that only begins like an envelope is clean", status == 0 and out == "", out)
    status, out, _ = scan("--stdin", "--quiet", stdin=bytes(message("quiet", program)))
    check("stdin: --quiet says nothing, status 1", status == 1 and out == "", out)
    for refused in (["--log", "x.log"], ["--quarantine", work], ["--dry-run"], ["-j", "2"], ["--mail"],
                    ["--exclude", work], ["--archives"], ["-x"]):
        status, out, err = scan("--stdin", *refused, stdin=bytes(message("refused", program)))
        check("stdin refuses %s as a usage error" % refused[0],
              status == 2 and out == "" and "excludes --stdin" in err and not os.path.exists("x.log"), err)

    # The mail server guide's procmail recipe, as it stands there, under a real procmail.
    procmail = shutil.which("procmail")
    if procmail is None:
        print("SKIPPED: procmail is not installed")
    else:
        blocks = code_blocks(section(guide, "Filters that call `tarvix-scan --stdin`"))
        recipe = next(b for b in blocks if "tarvix-scan --stdin" in b and "EXITCODE=75" in b)
        os.mkdir("mail")
        rc = os.path.join(work, "procmailrc")
        with open(rc, "w") as out:
            out.write("MAILDIR=%s/mail\nDEFAULT=$MAILDIR/inbox/\n" % work)
            out.write(recipe.replace("tarvix-scan --stdin", scanner + " --stdin"))
        failing = message("failing", zipped([("a.zip", big)]), "files.zip")
        statuses = {}
        for name, data in (("clean", bytes(message("clean", b"hello"))), ("desk", envelope + bytes(desk)),
                           ("failing", envelope + bytes(failing))):
            statuses[name] = subprocess.run([procmail, "-m", rc], input=data).returncode

        def delivered(folder):
            folder = os.path.join("mail", folder, "new")
            names = os.listdir(folder) if os.path.isdir(folder) else []
            ids = [open(os.path.join(folder, n), "rb").read().split(b"Message-ID: <")[1].split(b"@")[0] for n in names]
            return sorted(i.decode() for i in ids)

        check("procmail: the clean message delivered, the worm in quarantine, the undecided one held back (75)",
              delivered("inbox") == ["clean"] and delivered("quarantine") == ["desk"]
              and statuses == {"clean": 0, "desk": 0, "failing": 75},
              "%s %s %s" % (delivered("inbox"), delivered("quarantine"), statuses))
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

finish()
