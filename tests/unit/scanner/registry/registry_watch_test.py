#!/usr/bin/env python3
"""tarvix-scan --watch on a Windows installation's offline registry: a
SOFTWARE hive holding the worm's value, copied into a watched tree, has the
value removed, and a SYSTEM.DAT is pointed out, with --mail or --archives as
with neither. A hive is read on the worker that looks into files, never on
the loop that reads the events: while another user's hive of 256 MiB is held
in its read (by the preloaded library) and closed again and again, a copy
of the worm written meanwhile is removed.
    registry_watch_test.py TARVIX_SCAN PRELOAD MAKE_SCAN_TREE"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

from registry_hive import REG_SZ, empty_hive, line, make_hive, read_with_reglookup, sz, without
from scan_checks import check, finish, wait_until, worm_files, write

scanner, preload, maker = sys.argv[1:4]

work = tempfile.mkdtemp(prefix="tarvix-registry-watch.")
os.chdir(work)

RUN = "Microsoft\\Windows\\CurrentVersion\\Run"
WORM = "C:\\WINDOWS\\system32\\tarvix.scr"
HIVE_AT = "Windows/System32/config/SOFTWARE"
NINE_X = b"CREG\x00\x00\x01\x00" + bytes(4088)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def start_watch(folder, options, env=None):
    """A watcher on FOLDER, its log FOLDER.log, once it says it is watching;
    the test is skipped where the watch cannot run."""
    with open(folder + ".err", "wb") as err:
        watcher = subprocess.Popen([scanner, "--watch"] + options + ["-l", folder + ".log", folder],
                                   stdout=subprocess.DEVNULL, stderr=err,
                                   env=None if env is None else dict(os.environ, **env))
    wait_until(lambda: "watching" in read_text(folder + ".err") or watcher.poll() is not None)
    if "watching" not in read_text(folder + ".err"):
        watcher.kill()
        watcher.wait()
        print("SKIPPED: the watch cannot run here: " + read_text(folder + ".err").strip())
        shutil.rmtree(work)
        sys.exit(77)
    return watcher


def stop_watch(watcher):
    watcher.send_signal(signal.SIGTERM)
    try:
        return watcher.wait(timeout=30)
    except subprocess.TimeoutExpired:
        watcher.kill()
        return watcher.wait()


# A hive to copy in, made outside the watched trees.
make_hive("staged-SOFTWARE", {
    "Microsoft\\Windows NT\\CurrentVersion": [("SystemRoot", REG_SZ, sz("C:\\WINDOWS"))],
    RUN: [("Antivirus", REG_SZ, sz("C:\\Program Files\\av.exe")), (WORM, REG_SZ, sz(WORM))],
})
staged = read_with_reglookup("staged-SOFTWARE")

# Whatever else the watch looks into, a registry is dealt with as a scan
# deals with it.
for options in [[], ["--mail"], ["--archives"]]:
    title = " ".join(["--watch"] + options)
    folder = os.path.join(work, "watched" + "".join(options))
    os.makedirs(os.path.join(folder, "xp", os.path.dirname(HIVE_AT)))
    os.makedirs(os.path.join(folder, "me", "WINDOWS"))
    watcher = start_watch(folder, options)
    hive = os.path.join(folder, "xp", HIVE_AT)
    shutil.copyfile("staged-SOFTWARE", hive)
    write(os.path.join(folder, "me/WINDOWS/SYSTEM.DAT"), NINE_X)
    removed = line(hive, RUN, WORM, "DELETED")
    check("%s: the hive's worm value removed, with its line" % title,
          wait_until(lambda: removed in read_text(folder + ".log")), read_text(folder + ".log"))
    check("%s: every other key and value as it was" % title,
          read_with_reglookup(hive) == without(staged, [(RUN, WORM)]), read_with_reglookup(hive))
    said = os.path.join(folder, "me/WINDOWS/SYSTEM.DAT") + ": the registry of a Windows 95/98/Me installation"
    check("%s: SYSTEM.DAT pointed out" % title, wait_until(lambda: said in read_text(folder + ".log")),
          read_text(folder + ".log"))
    check("%s: the watch ends with status 0" % title, stop_watch(watcher) == 0, read_text(folder + ".err"))

# Another user's big hive held in its read: the loop that reads the events,
# and the worker that removes copies, go on.
program, _ = worm_files(maker)
folder = os.path.join(work, "held")
os.makedirs(os.path.join(folder, "carl", os.path.dirname(HIVE_AT)))
os.makedirs(os.path.join(folder, "dora"))
hold = os.path.join(work, "hive-read-held")
watcher = start_watch(folder, [], env={"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "pread",
                                       "TARVIX_PRELOAD_NAME": "SOFTWARE", "TARVIX_PRELOAD_ACTION": "hold " + hold})
hive = os.path.join(folder, "carl", HIVE_AT)
with open(hive, "wb") as out:
    os.fchown(out.fileno(), 1001, 1001)
    out.write(empty_hive())
    out.truncate(256 << 20)
closing = threading.Event()


def close_again_and_again():
    while not closing.is_set():
        open(hive, "r+b").close()
        closing.wait(0.001)


closer = threading.Thread(target=close_again_and_again)
closer.start()
try:
    check("the big hive's read is held", wait_until(lambda: os.path.exists(hold)))
    copy = os.path.join(folder, "dora", "setup.exe")
    with open(copy, "wb") as out:
        os.fchown(out.fileno(), 1002, 1002)
        out.write(program)
    check("a copy of the worm written meanwhile is removed, with its line",
          wait_until(lambda: not os.path.exists(copy)) and copy + "    DELETED" in read_text(folder + ".log"),
          read_text(folder + ".log"))
finally:
    closing.set()
    closer.join()
    if os.path.exists(hold):
        os.remove(hold)
check("the watch ends with status 0", stop_watch(watcher) == 0, read_text(folder + ".err"))

shutil.rmtree(work)
finish()
