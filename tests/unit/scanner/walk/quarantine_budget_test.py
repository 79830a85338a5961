#!/usr/bin/env python3
"""The quarantine's budget: at most --quarantine-limit held (counted from the
folder, which keeps what earlier runs put there), at least --quarantine-free
left on its file system. A copy past either is not made: FAILED TO
QUARANTINE with the reason "quarantine full", status 2, the file or message
left where it was byte for byte. Many workers racing for the last room never
pass the limit together; nor do two runs sharing the folder, whichever
copies first; a killed run's room is not held for ever. An mbox cut's
journal is counted too: a cut whose journal does not fit is not begun.
    quarantine_budget_test.py TARVIX_SCAN MAKE_SCAN_TREE PRELOAD"""
import json
import mailbox
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from email.message import EmailMessage

import scan_checks
from scan_checks import check, finish, write

scanner, maker, preload = sys.argv[1:4]
kFull = "cannot quarantine: quarantine full"

work = tempfile.mkdtemp(prefix="tarvix-quarantine-budget.")
os.chdir(work)
program, _ = scan_checks.worm_files(maker)


def message(name, notes=b""):
    """An infected message; every name of the same length gives a copy and a
    record of the same size. With `notes`, another attachment."""
    m = EmailMessage()
    m["From"] = "sender@example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("See the attachment.\n")
    m.add_attachment(program, maintype="application", subtype="octet-stream", filename="setup.exe")
    if notes:
        m.add_attachment(notes, maintype="text", subtype="plain", filename="notes.txt")
    return bytes(m)


# Notes that make a message larger than 64 KiB, the most a copy writes at
# once: a copy stopped after its first write is not whole.
kNotes = bytes(range(33, 127)) * 1200


def start(*args, env=None):
    return subprocess.Popen([scanner, "--json", "--mail"] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=None if env is None else dict(os.environ, **env))


def ended(run):
    out, err = run.communicate()
    lines = [json.loads(line) for line in out.decode().splitlines()]
    return run.returncode, lines[:-1], err.decode("utf-8", "replace")


def scan(*args, env=None):
    return ended(start(*args, env=env))


def stopped(run):
    """Whether the run stopped itself (the preload's SIGSTOP), within the deadline."""
    def state():
        with open("/proc/%d/stat" % run.pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    return scan_checks.wait_until(lambda: run.poll() is not None or state() == "T") and run.poll() is None


def held(folder):
    return sum(os.lstat(os.path.join(folder, n)).st_size for n in os.listdir(folder))


def quarantine(folder):
    os.mkdir(folder, 0o700)
    return folder


def outcomes(records):
    return sorted((r["path"], r["outcome"], r.get("error", "")) for r in records)


def mounted(folder, size):
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tarvix-budget", quarantine(folder)],
                      capture_output=True).returncode != 0:
        print("SKIPPED: a tmpfs cannot be mounted here (needs root): the free-space floor is not tested")
        return False
    return True


def free(folder):
    disk = os.statvfs(folder)
    return disk.f_bavail * disk.f_frsize


try:
    # What one message costs the quarantine (its copy and its record).
    write("mail/m00", message("m00"))
    status, records, err = scan("--quarantine", quarantine("measure"), "mail/m00")
    unit = held("measure")
    check("a message quarantined with the defaults", status == 1 and records[0]["outcome"] == "QUARANTINED"
          and unit > len(program), "%s %s" % (records, err))

    # At the limit and one byte past, counted from what earlier runs left.
    q = quarantine("q")
    write("mail/m01", message("m01"))
    status, records, _ = scan("--quarantine", q, "--quarantine-limit", str(unit), "mail/m01")
    check("a copy that fills the limit exactly is made", status == 1 and records[0]["outcome"] == "QUARANTINED"
          and held(q) == unit, records)
    for limit, path, outcome in ((2 * unit - 1, "mail/m02", "FAILED TO QUARANTINE"),
                                 (2 * unit, "mail/m03", "QUARANTINED")):
        original = message(os.path.basename(path))
        write(path, original)
        before = sorted(os.listdir(q))
        status, records, err = scan("--quarantine", q, "--quarantine-limit", str(limit), path)
        if outcome == "QUARANTINED":
            check("limit %d with %d held: the copy made" % (limit, unit),
                  status == 1 and outcomes(records) == [(path, outcome, "")] and not os.path.exists(path)
                  and held(q) == 2 * unit, "%s %s" % (records, err))
        else:
            check("limit %d with %d held: quarantine full, status 2, the message left as it was" % (limit, unit),
                  status == 2 and outcomes(records) == [(path, outcome, kFull)]
                  and open(path, "rb").read() == original and sorted(os.listdir(q)) == before
                  and "%s (message <m02@example.org>, attachment setup.exe): %s\n" % (path, kFull) in err,
                  "%s %s" % (records, err))

    # Kept current within a run; workers racing for the last room. Forty
    # messages, room for ten, sixteen workers: exactly ten copies.
    q = quarantine("race-q")
    # A folder each, as the walk shares out folders; paths as long as
    # mail/m00, for records of the same size.
    names = ["r/%02d/r%02d" % (i, i) for i in range(40)]
    for path in names:
        write(path, message(os.path.basename(path)))
    status, records, err = scan("-j", "16", "--quarantine", q, "--quarantine-limit", str(10 * unit), "r")
    moved = [r for r in records if r["outcome"] == "QUARANTINED"]
    full = [r for r in records if r["outcome"] == "FAILED TO QUARANTINE" and r.get("error") == kFull]
    check("sixteen workers, room for ten of forty: ten copies, thirty full, the limit held",
          status == 2 and len(moved) == 10 and len(full) == 30 and held(q) == 10 * unit
          and len(os.listdir(q)) == 20, "%d %d %d %s" % (len(moved), len(full), held(q), err[:500]))
    check("the thirty left where they were", sorted(r["path"] for r in full)
          == sorted(p for p in names if os.path.exists(p)))

    # Emptied by hand during a run (a watch runs for months): the next copy
    # that finds no room counts the folder again, and finds the room.
    q = quarantine("emptied")
    os.mkdir("taken-out")
    for name in ("m04", "m05", "m06"):
        write("mail/" + name, message(name))
    status, records, err = scan("--quarantine", q, "--quarantine-limit", str(unit), "mail/m04", "mail/m05")
    check("room for one, two messages: the second full",
          [r["outcome"] for r in records] == ["QUARANTINED", "FAILED TO QUARANTINE"], records)
    kept = os.listdir(q)
    at_m06 = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "openat", "TARVIX_PRELOAD_NAME": "*m06",
              "TARVIX_PRELOAD_ACTION": " ; ".join("replace %s/%s %s/taken-out/%s" % (q, n, work, n) for n in kept)}
    status, records, err = scan("--quarantine", q, "--quarantine-limit", str(unit), "mail/m05", "mail/m06",
                                env=at_m06)
    check("taken out of the quarantine during the run: the message after it finds the room",
          [r["outcome"] for r in records] == ["FAILED TO QUARANTINE", "QUARANTINED"] and held(q) == unit
          and sorted(os.listdir("taken-out")) == sorted(kept), "%s %s" % (records, err))

    # An mbox's message past the limit stays in the mailbox, which is unchanged.
    os.mkdir("spool")
    box = mailbox.mbox("spool/box")
    clean = EmailMessage()
    clean["From"] = "friend@example.org"
    clean["Message-ID"] = "<friend@example.org>"
    clean.set_content("hello\n")
    box.add(clean)
    box.add(message("m08"))
    box.flush()
    box.close()
    original = open("spool/box", "rb").read()
    q = quarantine("mbox")
    status, records, err = scan("--quarantine", q, "--quarantine-limit", str(unit - 1), "spool/box")
    check("an mbox message past the limit: quarantine full, status 2, the mailbox byte for byte as it was",
          status == 2 and [(r["outcome"], r.get("error")) for r in records] == [("FAILED TO QUARANTINE", kFull)]
          and open("spool/box", "rb").read() == original and os.listdir(q) == [], "%s %s" % (records, err))

    # The floor of free space, on a file system of the test's own.
    if mounted("floor", "8m"):
        try:
            room = free("floor")
            for least, outcome in ((room - unit + 1, "FAILED TO QUARANTINE"), (room - unit, "QUARANTINED")):
                path = "mail/f%02d" % (least % 100)
                original = message(os.path.basename(path))
                write(path, original)
                status, records, err = scan("--quarantine", "floor", "--quarantine-free", str(least), path)
                if outcome == "QUARANTINED":
                    check("free space floor met exactly: the copy made",
                          status == 1 and outcomes(records) == [(path, outcome, "")] and held("floor") == unit,
                          "%s %s" % (records, err))
                else:
                    check("free space floor one byte short: quarantine full, the message kept, nothing written",
                          status == 2 and outcomes(records) == [(path, outcome, kFull)]
                          and open(path, "rb").read() == original and os.listdir("floor") == []
                          and free("floor") == room, "%s %s" % (records, err))
        finally:
            subprocess.run(["umount", "-l", "floor"])
    # Without --quarantine-free, 5% of the file system stays free: a copy
    # that would fit the disk but eat into that is not made.
    if mounted("default", "1m"):
        try:
            floor = os.statvfs("default").f_blocks * os.statvfs("default").f_frsize // 100 * 5
            write("default/filler", b"x" * (free("default") - unit - floor // 2))
            write("mail/d01", message("d01"))
            status, records, err = scan("--quarantine", "default", "mail/d01")
            check("the default floor: %d free, a copy of %d refused" % (free("default"), unit),
                  status == 2 and outcomes(records) == [("mail/d01", "FAILED TO QUARANTINE", kFull)],
                  "%s %s" % (records, err))
            status, records, err = scan("--quarantine", "default", "--quarantine-free", "0", "mail/d01")
            check("--quarantine-free 0: the same copy made", status == 1 and records[0]["outcome"] == "QUARANTINED",
                  "%s %s" % (records, err))
        finally:
            subprocess.run(["umount", "-l", "default"])

    # Two runs sharing one quarantine (a watch and the daily scan), room for
    # one copy of two: whichever copies first, the other finds no room. A run
    # stopped with its copy half written holds the room it took; a run that
    # counted the folder at its start and copies later counts it again.
    write("mail/p00", message("p00", kNotes))
    status, _, err = scan("--quarantine", quarantine("measure-big"), "mail/p00")
    big = held("measure-big")
    check("a message of more than 64 KiB quarantined", status == 1 and big > 2 * 65536, err)
    stop = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_ACTION": "signal %d" % signal.SIGSTOP}
    for what, call, name, stopped_path, other_path, copier in (
            ("a run stopped after the first write of its copy", "pwrite", "*-p01", "mail/p01", "mail/p02",
             "mail/p01"),
            ("a run stopped before its copy, the other copying meanwhile", "openat", "*p04", "mail/p04", "mail/p03",
             "mail/p03")):
        q = quarantine("shared-" + os.path.basename(stopped_path))
        for path in (stopped_path, other_path):
            write(path, message(os.path.basename(path), kNotes))
        limit = ["--quarantine", q, "--quarantine-limit", str(2 * big - 1)]
        first = start(*limit, stopped_path, env=dict(stop, TARVIX_PRELOAD_CALL=call, TARVIX_PRELOAD_NAME=name))
        check("%s: stopped" % what, stopped(first))
        other = scan(*limit, other_path)
        first.send_signal(signal.SIGCONT)
        first = ended(first)
        moved = outcomes(first[1] + other[1])
        refused = other_path if copier == stopped_path else stopped_path
        expected = sorted([(copier, "QUARANTINED", ""), (refused, "FAILED TO QUARANTINE", kFull)])
        check("%s: one copy made, the other refused, the limit held together" % what,
              moved == expected and held(q) == big and len(os.listdir(q)) == 2,
              "%s %d %s %s %s" % (moved, held(q), os.listdir(q), first[2], other[2]))

    # A copy is counted at its full size by a run that saw it first as the
    # empty file it starts as: run A stopped as its copy is made, run B
    # copying one message meanwhile and another once A is done, room for
    # two. (Made before its room was taken, the copy was once remembered at
    # its empty size, and B's second copy passed the limit.)
    q = quarantine("seen-empty")
    for name in ("p07", "p08", "p09"):
        write("mail/" + name, message(name))
    limit = ["--quarantine", q, "--quarantine-limit", str(3 * unit - 1)]
    stop_at = lambda copy: dict(stop, TARVIX_PRELOAD_CALL="openat", TARVIX_PRELOAD_NAME="*-" + copy)
    first = start(*limit, "mail/p07", env=stop_at("p07"))
    check("a run stopped as its copy is made", stopped(first))
    second = start("-j", "1", *limit, "mail/p08", "mail/p09", env=stop_at("p09"))
    stopped(second)  # at its second copy, or ended: it may find no room for it
    first.send_signal(signal.SIGCONT)
    first = ended(first)
    second.send_signal(signal.SIGCONT)
    second = ended(second)
    check("a copy first seen empty is counted whole: two copies, the third refused, the limit held",
          outcomes(first[1] + second[1]) == [("mail/p07", "QUARANTINED", ""), ("mail/p08", "QUARANTINED", ""),
                                             ("mail/p09", "FAILED TO QUARANTINE", kFull)]
          and held(q) == 2 * unit, "%s %d %s" % (outcomes(first[1] + second[1]), held(q), second[2]))

    # A run killed with its room taken holds it no longer: the next run
    # passes over its room (and removes it), and keeps what it wrote.
    q = quarantine("stale")
    write("mail/p05", message("p05", kNotes))
    killed, _, _ = scan("--quarantine", q, "--quarantine-limit", str(big), "mail/p05",
                        env={"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "pwrite", "TARVIX_PRELOAD_NAME": "*-p05",
                             "TARVIX_PRELOAD_ACTION": "kill"})
    rooms = [n for n in os.listdir(q) if n.startswith(".budget-room-")]
    copies = [n for n in os.listdir(q) if n.endswith("-p05")]
    check("a run killed before the first write of its copy leaves its room and its empty copy",
          killed == -signal.SIGKILL and len(rooms) == 1 and len(copies) == 1
          and os.lstat(os.path.join(q, copies[0])).st_size == 0, os.listdir(q))
    write("mail/p06", message("p06", kNotes))
    status, records, err = scan("--quarantine", q, "--quarantine-limit", str(big), "mail/p06")
    check("the next run finds the room the killed one took, removes its room and keeps its copy",
          status == 1 and outcomes(records) == [("mail/p06", "QUARANTINED", "")]
          and [n for n in os.listdir(q) if "p05" in n] == copies
          and not any(n.startswith(".budget") for n in os.listdir(q)), "%s %s %s" % (records, os.listdir(q), err))

    # An mbox cut's journal is the quarantine's too: it holds the mailbox's
    # bytes from the first cut message on. A cut whose journal would pass the
    # limit or the floor (when the copy alone would not) is not begun: the
    # mailbox byte for byte as it was, nothing in the quarantine, said once.
    if mounted("journal", "8m"):
        try:
            room = free("journal")
            box = mailbox.mbox("spool/big")
            box.add(message("j01"))
            for number in range(48):
                clean = EmailMessage()
                clean["From"] = "friend@example.org"
                clean["Message-ID"] = "<friend%d@example.org>" % number
                clean.set_content(("%d lines of news\n" % number) * 2000)
                box.add(clean)
            box.flush()
            box.close()
            original = open("spool/big", "rb").read()
            first_message = original[:original.index(b"\nFrom ", 1) + 1]
            check("an mbox of more than a MiB", len(original) > 3 << 19 and len(first_message) < 1 << 17)
            for what, args, cut in (("the journal past the limit", ["--quarantine-limit", "1M"], False),
                                    ("the journal past the floor", ["--quarantine-free", str(room - (1 << 20))], False),
                                    ("room for the journal and the copy", ["--quarantine-free", "1M"], True)):
                write("spool/big", original)
                for name in os.listdir("journal"):
                    os.unlink(os.path.join("journal", name))
                status, records, err = scan("--quarantine", "journal", *args, "spool/big")
                said = err.count("spool/big (message 1 <j01@example.org>")
                if cut:
                    check("%s: the message cut" % what,
                          status == 1 and outcomes(records) == [("spool/big", "QUARANTINED", "")]
                          and open("spool/big", "rb").read() == original[len(first_message):]
                          and len(os.listdir("journal")) == 2, "%s %s" % (records, err))
                else:
                    check("%s: the cut not begun, said once, status 2" % what,
                          status == 2 and outcomes(records) == [("spool/big", "FAILED TO QUARANTINE", kFull)]
                          and said == 1, "%s %s" % (records, err))
                    check("%s: the mailbox as it was, nothing written to the quarantine" % what,
                          open("spool/big", "rb").read() == original and os.listdir("journal") == []
                          and free("journal") == room, os.listdir("journal"))
        finally:
            subprocess.run(["umount", "-l", "journal"])

    # Sizes with suffixes; what cannot be a size, or a budget without a
    # quarantine, is a usage error.
    write("mail/m07", message("m07"))
    status, records, err = scan("--quarantine", quarantine("suffix"), "--quarantine-limit", "40K", "mail/m07")
    check("--quarantine-limit 40K (less than a copy): quarantine full",
          status == 2 and outcomes(records) == [("mail/m07", "FAILED TO QUARANTINE", kFull)], err)
    status, records, err = scan("--quarantine", "suffix", "--quarantine-limit", "1M", "mail/m07")
    check("--quarantine-limit 1M: the copy made", status == 1 and records[0]["outcome"] == "QUARANTINED", err)
    for args in (["--quarantine-limit", "-1"], ["--quarantine-limit", "lots"], ["--quarantine-free", "1.5G"]):
        status, records, err = scan("--quarantine", "suffix", *args, "mail")
        check("%s: a usage error" % " ".join(args), status == 2 and records == [] and args[0] in err, err)
    for option in ("--quarantine-limit", "--quarantine-free"):
        status, _, err = scan(option, "1G", "mail")
        check("%s without --quarantine: a usage error" % option, status == 2 and "requires --quarantine" in err, err)
        done = subprocess.run([scanner, "--stdin", option, "1G"], input=message("m09"), capture_output=True)
        check("--stdin with %s: a usage error, nothing scanned" % option,
              done.returncode == 2 and done.stdout == b"" and b"--quarantine" in done.stderr, done.stderr)
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

finish()
