#!/usr/bin/env python3
"""--log pointed at what is not a regular file, as a user who can write where
root keeps its log may plant it: a FIFO with no reader, a FIFO whose reader
never reads, a socket, a device. Each is refused at once, before the walk,
with status 2 and a clear reason; a run that hangs fails here instead of
hanging the suite.
    log_target_test.py TARVIX_SCAN MAKE_SCAN_TREE PRELOAD"""
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

import scan_checks
from scan_checks import check, finish, write

scanner, maker, preload = sys.argv[1:4]
# Far beyond what a refusal takes on a busy machine; only a run that waits on
# its log comes near it.
kMostSeconds = 60

work = tempfile.mkdtemp(prefix="tarvix-log-target.")
os.chdir(work)
held = []
try:
    program, _ = scan_checks.worm_files(maker)
    os.mkfifo("fifo-unread.log")
    os.mkfifo("fifo-read.log")
    # A reader that holds the FIFO open and never reads: writes would fill
    # the pipe and then wait forever.
    held.append(os.open("fifo-read.log", os.O_RDONLY | os.O_NONBLOCK))
    listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listening.bind(os.path.join(work, "socket.log"))
    listening.listen(1)
    held.append(listening)
    os.mknod("null.log", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    os.mkdir("folder.log")
    cases = (("fifo-unread.log", "a FIFO"), ("fifo-read.log", "a FIFO"), ("socket.log", "a socket"),
             ("null.log", "a character device"), ("folder.log", "a folder"))
    for name, kind in cases:
        write("tree/worm.exe", program)
        target = os.path.join(work, name)
        try:
            done = subprocess.run([scanner, "--log", target, "tree"], capture_output=True, timeout=kMostSeconds)
        except subprocess.TimeoutExpired:
            check("--log %s: refused without waiting on it" % name, False, "still running after %d s" % kMostSeconds)
            continue
        err = done.stderr.decode("utf-8", "replace")
        check("--log %s: status 2, the reason said, nothing on standard output" % name,
              done.returncode == 2 and done.stdout == b""
              and err == "tarvix-scan: cannot write the log %s: it is %s, not a regular file: not opened\n"
              % (target, kind), "%d %r" % (done.returncode, err))
        check("--log %s: refused before the walk (the worm is still there)" % name, os.path.exists("tree/worm.exe"))
        check("--log %s: left as it was" % name, os.path.lexists(target)
              and stat.S_IFMT(os.lstat(target).st_mode) != stat.S_IFREG)

    # A FIFO planted behind a link of root's own (links are followed only when
    # they are the scanner's user's): still refused.
    os.symlink(os.path.join(work, "fifo-unread.log"), "root-link.log")
    try:
        done = subprocess.run([scanner, "--log", "root-link.log", "tree"], capture_output=True,
                              timeout=kMostSeconds)
        check("--log through root's link to a FIFO: refused, status 2",
              done.returncode == 2 and b"it is a FIFO, not a regular file" in done.stderr
              and os.path.exists("tree/worm.exe"), done.stderr)
    except subprocess.TimeoutExpired:
        check("--log through root's link to a FIFO: refused without waiting on it", False)

    # A FIFO put in place of the log just as it is opened, after it was
    # looked at (nothing was there): the open does not wait for a reader.
    os.mkfifo("planted.fifo")
    at_open = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "openat", "TARVIX_PRELOAD_NAME": "late.log",
               "TARVIX_PRELOAD_ACTION": "replace %s/planted.fifo %s/late.log" % (work, work)}
    try:
        done = subprocess.run([scanner, "--log", "late.log", "tree"], capture_output=True, timeout=kMostSeconds,
                              env=dict(os.environ, **at_open))
        check("a FIFO swapped in at the open: refused, status 2, before the walk",
              done.returncode == 2 and done.stderr == b"tarvix-scan: cannot write the log late.log: it is a FIFO, "
              b"not a regular file: not opened\n" and os.path.exists("tree/worm.exe")
              and stat.S_ISFIFO(os.lstat("late.log").st_mode), done.stderr)
    except subprocess.TimeoutExpired:
        check("a FIFO swapped in at the open: refused without waiting on it", False)

    # A regular file is still written.
    done = subprocess.run([scanner, "--log", "plain.log", "tree"], capture_output=True, timeout=kMostSeconds)
    check("--log to a regular file: written, the worm removed",
          done.returncode == 1 and "worm.exe    DELETED" in open("plain.log").read()
          and not os.path.exists("tree/worm.exe"), done.stderr)
finally:
    for thing in held:
        thing.close() if isinstance(thing, socket.socket) else os.close(thing)
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

finish()
