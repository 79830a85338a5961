#!/usr/bin/env python3
"""tarvix-scan on a Windows installation's offline registry: the worm's
autostart value removed from the SOFTWARE hive in system32/config and every
other key and value kept (read back with reglookup, not hivex), near misses
kept, hives that must be left (no SystemRoot, not closed cleanly, damaged,
reached through a link) left byte for byte, the hive as it was kept, a kill
at each step of the change, and the 95/98/Me registry pointed out, what a run
remembers of those bounded.
    registry_test.py TARVIX_SCAN PRELOAD"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from registry_hive import REG_BINARY, REG_DWORD, REG_EXPAND_SZ, REG_SZ, line, make_hive, read_with_reglookup, \
    sequence_numbers, sz, without
from scan_checks import check, finish, write

scanner, preload = sys.argv[1:3]

work = tempfile.mkdtemp(prefix="tarvix-registry.")
os.chdir(work)

RUN = "Microsoft\\Windows\\CurrentVersion\\Run"
WOW_RUN = "Wow6432Node\\" + RUN
CURRENT_VERSION = "Microsoft\\Windows NT\\CurrentVersion"
WORM = "C:\\WINDOWS\\system32\\tarvix.scr"


def keys(root="C:\\WINDOWS", run=(), wow_run=(), more=None):
    """A SOFTWARE hive's keys: SystemRoot (unless None), the Run keys' values
    (names, each with the worm's path as data) beside an ordinary program,
    and other keys that must stay as they are."""
    made = {
        CURRENT_VERSION: ([("SystemRoot", REG_SZ, sz(root))] if root is not None else []) +
                         [("ProductName", REG_SZ, sz("Windows XP"))],
        RUN: [("Antivirus", REG_SZ, sz("C:\\Program Files\\av.exe"))] + [(n, REG_SZ, sz(WORM)) for n in run] +
             [("Flags", REG_DWORD, b"\x07\x00\x00\x00")],
        "Microsoft\\Windows\\CurrentVersion\\RunOnce": [(WORM, REG_SZ, sz(WORM))],
        "Classes\\.txt": [("", REG_SZ, sz("txtfile")), ("Blob", REG_BINARY, bytes(range(200)))],
    }
    if wow_run:
        made[WOW_RUN] = [(n, REG_EXPAND_SZ, sz(WORM)) for n in wow_run]
    made.update(more or {})
    return made


def tree(name, hive_keys, hive_at="Windows/System32/config/SOFTWARE", **hive_options):
    """A Windows tree NAME with the hive at HIVE_AT; the hive's path."""
    path = os.path.join(work, name, hive_at)
    os.makedirs(os.path.dirname(path))
    make_hive(path, hive_keys, **hive_options)
    return path


def scan(*args, env=None):
    done = subprocess.run([scanner] + list(args), capture_output=True,
                          env=None if env is None else dict(os.environ, **env))
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def log_lines(log):
    """The log's lines of files and values: neither its header nor its totals."""
    lines = read(log).decode().splitlines()[2:]
    return [line for line in lines if line and not line.startswith(("Infected files ", "Couldn't open ", "Dry run"))]


# The removals: each row is a case, the values it must remove and the
# near misses it must keep; every other key and value is compared too.
removals = [
    ("in Run", keys(run=[WORM]), [(RUN, WORM)]),
    ("in the 32-bit Run of 64-bit Windows", keys(wow_run=[WORM]), [(WOW_RUN, WORM)]),
    ("in both Run keys", keys(run=[WORM], wow_run=[WORM]), [(RUN, WORM), (WOW_RUN, WORM)]),
    ("in another case", keys(run=["c:\\windows\\SYSTEM32\\TARVIX.SCR"]), [(RUN, "c:\\windows\\SYSTEM32\\TARVIX.SCR")]),
    ("SystemRoot on another drive",
     keys(root="D:\\WINNT", run=["D:\\WINNT\\system32\\tarvix.scr", WORM]), [(RUN, "D:\\WINNT\\system32\\tarvix.scr")]),
    ("SystemRoot of other letters", keys(root="C:\\Wíndows", run=["c:\\WÍNDOWS\\system32\\tarvix.scr"]),
     [(RUN, "c:\\WÍNDOWS\\system32\\tarvix.scr")]),
    ("near misses kept", keys(run=[WORM, "C:\\WINDOWS\\tarvix.scr", WORM + ".bak", "tarvix.scr",
                                   "C:\\WINDOWS\\system32\\tarvix.scr "]), [(RUN, WORM)]),
    ("a hive path in another case", keys(run=[WORM]), [(RUN, WORM)], "WINDOWS/SYSTEM32/Config/software"),
]
for case in removals:
    title, hive_keys, removed = case[:3]
    root = "remove-" + title.replace(" ", "-")
    hive = tree(root, hive_keys, *case[3:])
    before = read_with_reglookup(hive)
    original = read(hive)
    os.chown(hive, 1234, 5678)
    os.chmod(hive, 0o640)
    status, out, err = scan("-l", "dry.log", "-n", os.path.dirname(hive))
    check("%s: a dry run finds it (status 1) and changes nothing" % title,
          status == 1 and read(hive) == original and
          log_lines("dry.log") == [line(hive, k, n, "FOUND") for k, n in removed], (status, out, err))
    status, out, err = scan("-l", "scan.log", os.path.join(work, root))
    check("%s: removed, status 1, one line each" % title,
          status == 1 and log_lines("scan.log") == [line(hive, k, n, "DELETED") for k, n in removed] and err == "",
          (status, log_lines("scan.log"), err))
    check("%s: every other key and value as it was" % title,
          read_with_reglookup(hive) == without(before, removed), read_with_reglookup(hive))
    info = os.stat(hive)
    check("%s: the new hive keeps the owner and mode" % title,
          (info.st_uid, info.st_gid, info.st_mode & 0o7777) == (1234, 5678, 0o640))
    a, b = sequence_numbers(hive)
    check("%s: the new hive is clean" % title, a == b)
    check("%s: the hive as it was kept beside it, nothing else left" % title,
          read(hive + ".tarvix-before") == original and
          sorted(os.listdir(os.path.dirname(hive))) == sorted([os.path.basename(hive),
                                                               os.path.basename(hive) + ".tarvix-before"]))
    status, out, err = scan(os.path.dirname(hive))
    check("%s: a second run finds nothing" % title, status == 0, (status, out, err))

# --json and --quarantine: the value's own line, the hive as it was in the
# quarantine with its record, and undoing the change from there.
hive = tree("quarantined", keys(run=[WORM]))
original = read(hive)
os.mkdir("quarantine", 0o700)
status, out, err = scan("--json", "--quarantine", "quarantine", "quarantined")
lines = [json.loads(text) for text in out.splitlines()]
check("--json: the value's own line", status == 1 and lines[0] == {
    "type": "file", "path": "quarantined/Windows/System32/config/SOFTWARE", "outcome": "DELETED",
    "detection": "Tarvix autostart value", "registry_key": RUN, "registry_value": WORM}, out)
kept = sorted(os.listdir("quarantine"))
check("--quarantine: the hive as it was kept there with its record, not beside it",
      kept == ["1-SOFTWARE", "1-SOFTWARE.origin"] and read("quarantine/1-SOFTWARE") == original and
      not os.path.exists(hive + ".tarvix-before") and
      read("quarantine/1-SOFTWARE.origin").decode() ==
      "from: quarantined/Windows/System32/config/SOFTWARE\nfound: key %s, value %s (Tarvix autostart value)\n" %
      (RUN.replace("\\", "\\\\"), WORM.replace("\\", "\\\\")), kept)
shutil.copyfile("quarantine/1-SOFTWARE", hive)
status, out, err = scan("-n", "quarantined")
check("the kept hive put back is the hive as it was, the value in it", status == 1 and read(hive) == original, out)

# Hives that are left byte for byte, each with its line and status.
left = [
    ("no SystemRoot", dict(hive_keys=keys(root=None, run=[WORM])), 2, "FAILED TO READ", "no SystemRoot"),
    ("not closed cleanly", dict(hive_keys=keys(run=[WORM]), sequence1=9, sequence2=8), 2, "FAILED TO DELETE",
     "TarvixRemoval.exe"),
    ("no value", dict(hive_keys=keys()), 0, None, None),
    ("not in system32/config", dict(hive_keys=keys(run=[WORM]), hive_at="Windows/System32/SOFTWARE"), 0, None, None),
]
for title, options, expected, word, reason in left:
    hive = tree("left-" + title.replace(" ", "-").replace("/", "-"), **options)
    original = read(hive)
    status, out, err = scan("-l", "scan.log", os.path.dirname(hive))
    lines = log_lines("scan.log")
    if title == "not closed cleanly":
        wanted = [line(hive, RUN, WORM, word)]
    else:
        wanted = [hive + "    " + word] if word else []
    check("%s: left as it is, status %d, its line and reason" % (title, expected),
          status == expected and read(hive) == original and lines == wanted and
          (reason is None or reason in err) and os.listdir(os.path.dirname(hive)) == [os.path.basename(hive)],
          (status, lines, err))

# Damaged hives: a clear failure, nothing changed.
good = tree("damaged-source", keys(run=[WORM]))
whole = read(good)
damaged = [
    ("cut short in its base block", whole[:3000]),
    ("cut short in its first bin", whole[:6000]),
    ("a bin that is not one", whole[:4096] + b"\0" * (len(whole) - 4096)),
    ("a wrong checksum", whole[:0x1FC] + bytes([whole[0x1FC] ^ 1]) + whole[0x1FD:]),
]
for title, data in damaged:
    folder = os.path.join(work, "damaged-" + title.replace(" ", "-"), "Windows/System32/config")
    write(folder + "/SOFTWARE", data)
    status, out, err = scan("-l", "scan.log", folder)
    check("%s: FAILED TO READ with the reason, status 2, nothing changed" % title,
          status == 2 and log_lines("scan.log") == [folder + "/SOFTWARE    FAILED TO READ"] and
          "SOFTWARE: " in err and read(folder + "/SOFTWARE") == data and os.listdir(folder) == ["SOFTWARE"],
          (status, out, err))

# The size bound, in dry runs: a hive of 256 MiB is read (its value found
# beyond the zeros after its bins), one a page larger is not read at all.
for size, expected in [(256 << 20, 1), ((256 << 20) + 4096, 2)]:
    hive = os.path.join(work, "size-%d" % size, "Windows/System32/config/SOFTWARE")
    write(hive, whole)
    os.truncate(hive, size)
    status, out, err = scan("-n", "-l", "scan.log", os.path.dirname(hive))
    wanted = [line(hive, RUN, WORM, "FOUND")] if expected == 1 else [hive + "    FAILED TO READ"]
    check("a hive of %d bytes: status %d" % (size, expected),
          status == expected and log_lines("scan.log") == wanted and
          (expected == 1 or "larger than 256 MiB" in err), (status, err))
    shutil.rmtree(os.path.join(work, "size-%d" % size))

# Values whose pointers to their data hivex would free wrongly (and stop the
# whole scanner doing so): the hive is left, and the scan goes on.
for title, pointer in [("a pointer to no cell", lambda at, own: at + 1),
                       ("a pointer to the value's own cell", lambda at, own: own)]:
    # The worm's value, which is freed, never read back; the RunOnce key
    # holds its name in another case.
    named = WORM.upper()
    hive = tree("bad-pointer-" + title.replace(" ", "-").replace("'", ""), keys(run=[named]))
    data = bytearray(read(hive))
    name_at = data.index(named.encode())
    at, own = name_at - 12, name_at - 24 - 0x1000  # its pointer to its data; its own cell
    data[at:at + 4] = struct.pack("<I", pointer(struct.unpack("<I", data[at:at + 4])[0], own))
    write(hive, data)
    status, out, err = scan("-l", "scan.log", os.path.dirname(hive))
    check("%s: left, FAILED TO DELETE, status 2, unchanged" % title,
          status == 2 and log_lines("scan.log") == [line(hive, RUN, named, "FAILED TO DELETE")] and
          "cells that are not theirs alone" in err and read(hive) == data and
          os.listdir(os.path.dirname(hive)) == ["SOFTWARE"], (status, out, err))

# A value beside it whose name holds a NUL would be written back cut short:
# the hive is left.
hive = tree("nul-in-a-name", keys(run=[WORM]))
data = bytearray(read(hive))
data[data.index(b"Antivirus") + 4] = 0
write(hive, data)
status, out, err = scan("-l", "scan.log", os.path.dirname(hive))
check("a NUL in the name of a value beside it: left, FAILED TO DELETE, status 2, unchanged",
      status == 2 and log_lines("scan.log") == [line(hive, RUN, WORM, "FAILED TO DELETE")] and
      "cannot be read back whole" in err and read(hive) == data, (status, out, err))

# A file named SOFTWARE that is no hive is not the scanner's to judge.
write("plain/Windows/System32/config/SOFTWARE", b"not a registry\n")
status, out, err = scan("-l", "scan.log", "plain")
check("a SOFTWARE that is no hive: no line, status 0", status == 0 and log_lines("scan.log") == [], (status, out))

# A link in the hive's place is not followed, whether met in the walk or
# given as PATH; nor is a link to the config folder.
elsewhere = tree("elsewhere", keys(run=[WORM]), hive_at="hive/SOFTWARE")
original = read(elsewhere)
os.makedirs("linked/Windows/System32/config")
os.symlink(elsewhere, "linked/Windows/System32/config/SOFTWARE")
os.makedirs("linked-folder/Windows/System32")
os.symlink(os.path.dirname(elsewhere), "linked-folder/Windows/System32/config")
for path in ["linked", "linked/Windows/System32/config/SOFTWARE", "linked-folder"]:
    status, out, err = scan("-l", "scan.log", path)
    check("a link (%s) is not followed: the hive it names unchanged, no value's line" % path,
          read(elsewhere) == original and not any("(key " in line for line in log_lines("scan.log")) and
          status in (0, 2), (status, out, err))

# A kill at each step of the change leaves the old hive or the new one,
# whole; the next run finishes the work and leaves nothing behind.
os.mkdir("kill-quarantine", 0o700)
steps = [
    ("openat", ".SOFTWARE.tarvix-new", []),
    ("fsync", ".SOFTWARE.tarvix-new", []),
    ("fsync", "SOFTWARE.tarvix-before", []),
    ("fsync", "1-SOFTWARE", ["--quarantine", "kill-quarantine"]),
    ("renameat", ".SOFTWARE.tarvix-new", []),
    ("fsync", "config", []),
]
for call, name, options in steps:
    hive = tree("kill-%s-%s" % (call, name), keys(run=[WORM]))
    original = read(hive)
    before = read_with_reglookup(hive)
    # From the folder above, so that the config folder is opened by name.
    status, out, err = scan(*options, os.path.dirname(os.path.dirname(hive)), env={
        "LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": call, "TARVIX_PRELOAD_NAME": name,
        "TARVIX_PRELOAD_ACTION": "kill"})
    now = read(hive)
    check("kill at %s %s: killed there, the hive old or new and whole" % (call, name),
          status == -9 and (now == original or read_with_reglookup(hive) == without(before, [(RUN, WORM)])),
          status)
    status, out, err = scan(*options, os.path.dirname(hive))
    check("kill at %s %s: the next run ends it, nothing half-made left" % (call, name),
          status in (0, 1) and read_with_reglookup(hive) == without(before, [(RUN, WORM)]) and
          not os.path.exists(os.path.join(os.path.dirname(hive), ".SOFTWARE.tarvix-new")), (status, out, err))
    if options:
        kept = [f[:-len(".origin")] for f in os.listdir("kill-quarantine") if f.endswith(".origin")]
        check("kill at %s %s: the hive as it was whole in the quarantine, with its record" % (call, name),
              [read("kill-quarantine/" + f) for f in kept] == [original], kept)

# A hive written to after it was read is left, the copy of it taken back.
hive = tree("changed", keys(run=[WORM]))
status, out, err = scan("-l", "scan.log", os.path.dirname(hive), env={
    "LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "fsync", "TARVIX_PRELOAD_NAME": "SOFTWARE.tarvix-before",
    "TARVIX_PRELOAD_ACTION": "append %s extra" % hive})
check("a hive changed before the rename: left, FAILED TO DELETE, status 2, no copy left",
      status == 2 and read(hive).endswith(b"extra") and log_lines("scan.log") == [line(hive, RUN, WORM, "FAILED TO DELETE")]
      and "it changed after it was read" in err and os.listdir(os.path.dirname(hive)) == ["SOFTWARE"], (status, err))

# The 95/98/Me registry: pointed out once, in the log and on standard
# error, not a failure; a SYSTEM.DAT of other content is passed over.
write("win98/WINDOWS/SYSTEM.DAT", b"CREG\x00\x00\x01\x00" + bytes(4088))
write("win98/WINDOWS/USER.DAT", b"CREG\x00\x00\x01\x00" + bytes(4088))
write("win98/Other/system.dat", b"plain data")
status, out, err = scan("-l", "scan.log", "win98")
said = "win98/WINDOWS/SYSTEM.DAT: the registry of a Windows 95/98/Me installation"
log = read("scan.log").decode()
check("SYSTEM.DAT: said once in the log and on standard error, status 0",
      status == 0 and log.count(said) == 1 and err.count(said) == 1 and "TarvixRemoval.exe" in err and
      "Other" not in log, (status, log, err))

# What a run remembers of them is bounded: a SYSTEM.DAT met again (here
# through a hard link) is pointed out again once 4,096 others were met since.
os.makedirs("nine-x/first/WINDOWS")
write("nine-x/first/WINDOWS/SYSTEM.DAT", b"CREG\x00\x00\x01\x00" + bytes(4088))
os.makedirs("nine-x/again/WINDOWS")
os.link("nine-x/first/WINDOWS/SYSTEM.DAT", "nine-x/again/WINDOWS/SYSTEM.DAT")
for i in range(4096):
    write("nine-x/other-%d/WINDOWS/SYSTEM.DAT" % i, b"CREG")
for others, again in [(4095, False), (4096, True)]:
    status, out, err = scan("-j", "1", "nine-x/first",
                            *["nine-x/other-%d" % i for i in range(others)], "nine-x/again")
    check("a SYSTEM.DAT met again after %d others: %s" % (others, "said again" if again else "not said again"),
          status == 0 and err.count(": the registry of a Windows 95/98/Me installation") == others + 1 + again and
          ("nine-x/again/WINDOWS/SYSTEM.DAT: the registry" in err) == again, (status, err[-300:]))

shutil.rmtree(work)
finish()
