#!/usr/bin/env python3
"""tarvix-scan --mail --quarantine on mbox mailboxes: the worm's messages cut
out into the quarantine and every other byte kept, under the dotlock and the
kernel lock (never broken), mail delivered during the run kept, a kill at
each step of the change, a real procmail delivering while runs clean, and
a watch cutting what procmail delivers as it lands.
    mbox_clean_test.py TARVIX_SCAN MAKE_SCAN_TREE PRELOAD"""
import errno
import fcntl
import glob
import mailbox
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from email.message import EmailMessage

from scan_checks import check, finish, wait_until, worm_files, write

scanner, maker, preload = sys.argv[1:4]

work = tempfile.mkdtemp(prefix="tarvix-mbox.")
os.chdir(work)
program, script = worm_files(maker)
near_miss = bytearray(program)
near_miss[1000] ^= 1


def message(number, attachment=None, body="Hello.\n"):
    """A message as a delivering program writes it into an mbox: the
    envelope line, body lines beginning "From " quoted, an empty line after."""
    m = EmailMessage()
    m["From"] = "sender%d@example.org" % number
    m["To"] = "carl@example.org"
    m["Subject"] = "message %d" % number
    m["Message-ID"] = "<m%d@example.org>" % number
    m.set_content(body)
    if attachment is not None:
        m.add_attachment(bytes(attachment), maintype="application", subtype="octet-stream", filename="setup.exe")
    lines = m.as_bytes().split(b"\n")
    text = b"\n".join(b">" + line if line.startswith(b"From ") else line for line in lines)
    return b"From sender%d@example.org Sat Dec 12 10:00:%02d 2026\n" % (number, number) + text.rstrip(b"\n") + b"\n\n"


# Prose that begins "From", a quoted envelope, and an unquoted envelope-like
# line that follows text: none of them parts a message.
messages = {
    1: message(1, body="From the desk of the director:\n>From sender9@example.org Sat Dec 12 10:00:09 2026\n"),
    2: message(2, program),
    # Long enough that moving it down over the cut message takes several writes.
    3: message(3, body="See below:\nFrom carl@example.org Sat Dec 12 09:00:00 2026\nthat was all.\n"
                       + "a line of the long clean message\n" * 8000),
    4: message(4, script),
    5: message(5, near_miss),
    6: message(6, program),
}
infected = [2, 4, 6]
original = b"".join(messages.values())
cleaned = b"".join(data for number, data in messages.items() if number not in infected)


def scan(*args, env=None):
    done = subprocess.run([scanner] + list(args), capture_output=True,
                          env=None if env is None else dict(os.environ, **env))
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def kill_env(call, name, nth=1):
    return {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": call, "TARVIX_PRELOAD_NAME": name,
            "TARVIX_PRELOAD_NTH": str(nth), "TARVIX_PRELOAD_ACTION": "kill"}


NEW_MAIL_TIMES = (1_600_000_000_123_456_789, 1_700_000_000_987_654_321)


def spool(name, data=original):
    """A folder with the mailbox `inbox` of carl's (uid 1234, group 5678,
    mode 0660) and a quarantine folder. Its access time is before its
    modification time, as in a mailbox with new mail, and more than a day
    old, so that any read would move it on."""
    os.makedirs(name + "/q", mode=0o700)
    write(name + "/inbox", data)
    os.chown(name + "/inbox", 1234, 5678)
    os.chmod(name + "/inbox", 0o660)
    os.utime(name + "/inbox", ns=NEW_MAIL_TIMES)
    return name


def read(path):
    with open(path, "rb") as f:
        return f.read()


def copies(folder):
    """The quarantine's whole copies (those with their record): Message-ID
    number -> (bytes, record)."""
    found = {}
    for origin in glob.glob(folder + "/q/*.origin"):
        data = read(origin[:-len(".origin")])
        number = int(data.split(b"Message-ID: <m")[1].split(b"@")[0])
        found.setdefault(number, []).append((data, read(origin).decode()))
    return found


def whole_copies_exact(folder):
    return all(data == messages.get(number, arriving.get(number))
               for number, kept in copies(folder).items() for data, _ in kept)


# A program that appends a message to an mbox: "dotlock-first" (as procmail), "kernel-first" (opens the
# mailbox and takes the kernel lock, then the dotlock, as mutt) or "kernel-only". It touches WAITING once it
# waits for the dotlock or holds the mailbox open.
WRITER = r"""
import fcntl, os, sys, time
box, lock, order, data, waiting = sys.argv[1:6]
def dotlock():
    deadline = time.monotonic() + 60
    while True:
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, b"%d\n" % os.getpid())
            os.close(fd)
            return
        except FileExistsError:
            open(waiting, "w").close()
            if time.monotonic() > deadline:
                sys.exit(3)
            time.sleep(0.05)
if order == "dotlock-first":
    dotlock()
with open(box, "ab") as f:
    if order != "dotlock-first":
        open(waiting, "w").close()
    fcntl.lockf(f, fcntl.LOCK_EX)
    if order == "kernel-first":
        dotlock()
    f.write(open(data, "rb").read())
    f.flush()
    fcntl.lockf(f, fcntl.LOCK_UN)
if order != "kernel-only":
    os.unlink(lock)
"""


def process_state(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def kernel_lock_waiters(inode):
    """How many processes wait for a kernel lock on the file with this inode."""
    with open("/proc/locks") as locks:
        return sum(1 for line in locks if "->" in line and re.search(r" [0-9a-f]+:[0-9a-f]+:%d " % inode, line))


def strays(folder):
    """What the quarantine holds beside whole copies and their records: a journal, a half-made copy."""
    names = set(os.listdir(folder + "/q"))
    return sorted(n for n in names if not (n.endswith(".origin") and n[:-len(".origin")] in names)
                  and n + ".origin" not in names)


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n not in ("inbox", "q"))


arriving = {7: message(7), 8: message(8, program)}

try:
    # --- The worm's messages cut out; every other byte, the owner, group, mode, times and extended
    #     attributes kept.
    folder = spool("plain")
    os.setxattr(folder + "/inbox", "user.mail-note", b"kept")
    os.link(folder + "/inbox", "plain-link")
    before = os.stat(folder + "/inbox")
    status, out, err = scan("--mail", "--quarantine", folder + "/q", "--log", "plain.log", folder + "/inbox")
    after = os.stat(folder + "/inbox")
    check("cut: the mailbox holds every other message byte for byte", read(folder + "/inbox") == cleaned)
    # Both times: mail programs tell new mail by them, so reading must not move the access time on.
    check("cut: owner, group, mode and times kept",
          (after.st_uid, after.st_gid, after.st_mode, after.st_atime_ns, after.st_mtime_ns)
          == (1234, 5678, before.st_mode, before.st_atime_ns, before.st_mtime_ns),
          (before, after))
    kept = copies(folder)
    check("cut: each infected message in the quarantine as it stood, with its origin",
          sorted(kept) == infected and whole_copies_exact(folder)
          and all(len(v) == 1 and "from: %s/inbox\n" % folder in v[0][1]
                  and "message %d <m%d@example.org>" % (n, n) in v[0][1] for n, v in kept.items()), kept.keys())
    log = read("plain.log").decode()
    check("cut: one QUARANTINED line each, status 1",
          status == 1 and log.count("QUARANTINED") == 3 and "message 4 <m4@example.org>" in out, out + err)
    check("cut: nothing left beside the mailbox, nor a journal in the quarantine",
          leftovers(folder) == [] and strays(folder) == [], leftovers(folder) + strays(folder))
    # Rewritten in place: the same file, so its other names see the cut too.
    check("cut: the same file, its hard link cut too",
          after.st_ino == before.st_ino and after.st_nlink == 2 and read("plain-link") == cleaned, after)
    check("cut: extended attributes carried over", "user.mail-note" in os.listxattr(folder + "/inbox")
          and os.getxattr(folder + "/inbox", "user.mail-note") == b"kept", os.listxattr(folder + "/inbox"))
    status, out, _ = scan("--mail", "--dry-run", folder + "/inbox")
    check("cut: the mailbox is clean afterwards", status == 0, out)

    # --- Only reported in a dry run, and without a quarantine.
    folder = spool("reported")
    for args, why in ((["--quarantine", folder + "/q", "--dry-run"], ""), ([], "")):
        os.utime(folder + "/inbox", ns=NEW_MAIL_TIMES)
        status, out, err = scan("--mail", *args, folder + "/inbox")
        accessed = os.stat(folder + "/inbox").st_atime_ns  # before this test reads it
        check("left as it is, its new mail still new (%s)" % (" ".join(args) or "no quarantine"),
              accessed == NEW_MAIL_TIMES[0] and read(folder + "/inbox") == original and copies(folder) == {}
              and why in err
              and status == (2 if why else 1), out + err)

    # --- A full disk while the journal is written, before the copies (its header) or after them (the
    #     mailbox's bytes after the cut): the mailbox as it was, the copies taken out of the quarantine again.
    for call in ("write", "pwrite"):
        folder = spool("full-" + call)
        env = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": call, "TARVIX_PRELOAD_NAME": ".mbox-journal-*.new",
               "TARVIX_PRELOAD_ACTION": "fail %d" % errno.ENOSPC}
        status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox", env=env)
        check("a full disk at the journal's %s: the mailbox as it was, no copy nor journal left, the reason, "
              "status 2" % call,
              read(folder + "/inbox") == original and os.listdir(folder + "/q") == [] and leftovers(folder) == []
              and err.count("cannot quarantine: cannot write the cut's journal: No space left on device") == 3
              and status == 2, err + str(os.listdir(folder + "/q")))

    # --- Mail written without the locks while the cut holds them (before the journal is committed, or
    #     after, as the mailbox is about to be rewritten): the mailbox as it was with that mail after it,
    #     no copy left, the reason, status 2.
    for call, name in (("openat", "*-inbox-message-6.eml.origin"), ("pwrite", "inbox")):
        folder = spool("unlocked-" + call)
        env = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": call, "TARVIX_PRELOAD_NAME": name,
               "TARVIX_PRELOAD_ACTION": "append-from %s/inbox arriving" % folder}
        write("arriving", arriving[7])
        status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox", env=env)
        check("written to without the locks (at %s): the mailbox as it was and the mail written, no copy, "
              "the reason, status 2" % call,
              read(folder + "/inbox") == original + arriving[7] and os.listdir(folder + "/q") == []
              and err.count("written to while it was locked (by a program that takes no locks)") == 3
              and status == 2, err + str(os.listdir(folder + "/q")))

    # --- A message with a line that a lax reader (any "From ") takes for a start: mail programs disagree
    #     about where it ends, so it stays, with the reason; the others are cut.
    folder = spool("in-doubt")
    doubtful = messages[2].replace(b"Hello.\n", b"Hello.\nFrom the desk of the director:\n", 1)
    write(folder + "/inbox", original.replace(messages[2], doubtful))
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
    check("in doubt: that message kept byte for byte, the others cut, the reason, status 2",
          read(folder + "/inbox") == cleaned.replace(messages[3], doubtful + messages[3]) and sorted(copies(folder))
          == [4, 6] and "(message 2 <m2@example.org>, attachment setup.exe)" in err
          and "mail programs disagree about where this message ends" in err and status == 2, out + err)

    # --- A lock another program holds: waited for, never broken; the mailbox left as it was.
    folder = spool("dotlocked")
    write(folder + "/inbox.lock", b"%d\n" % os.getpid())
    dotlocked = subprocess.Popen([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    folder = spool("kernel-locked")
    holder = open(folder + "/inbox", "rb+")
    fcntl.lockf(holder, fcntl.LOCK_EX)
    kernel_locked = subprocess.Popen([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for name, run, why, left in (("dotlocked", dotlocked, "inbox.lock is held by another program", ["inbox.lock"]),
                                 ("kernel-locked", kernel_locked, "the mailbox is locked by another program", [])):
        out, err = (text.decode() for text in run.communicate())
        check("%s: each message not quarantined, with the reason, status 2" % name,
              run.returncode == 2 and err.count("cannot quarantine: " + why) == 3, out + err)
        check("%s: mailbox, quarantine and the other's lock as they were" % name,
              read(name + "/inbox") == original and copies(name) == {} and leftovers(name) == left, leftovers(name))
    check("dotlocked: the lock is still the other program's", read("dotlocked/inbox.lock") == b"%d\n" % os.getpid())
    holder.close()

    # A stop while the lock is waited for ends the wait: SIGINT as the wait begins.
    folder = spool("stopped")
    write(folder + "/inbox.lock", b"%d\n" % os.getpid())
    env = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "openat", "TARVIX_PRELOAD_NAME": ".inbox.lock-*",
           "TARVIX_PRELOAD_ACTION": "signal %d" % signal.SIGINT}
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox", env=env)
    check("a stop while waiting for the lock: the wait ends, the mailbox and the lock as they were",
          err.count("cannot quarantine: the run was stopped") == 3 and read(folder + "/inbox") == original
          and read(folder + "/inbox.lock") == b"%d\n" % os.getpid() and leftovers(folder) == ["inbox.lock"], err)

    # --- Mail delivered between the scan and the cut (at the moment the lock is taken) is kept,
    #     and judged: an infected one among it is cut too.
    folder = spool("delivered")
    write("arriving", b"".join(arriving.values()))
    env = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": "openat", "TARVIX_PRELOAD_NAME": ".inbox.lock-*",
           "TARVIX_PRELOAD_ACTION": "append-from %s/inbox arriving" % folder}
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox", env=env)
    check("delivered during the run: kept, and its infected message cut",
          read(folder + "/inbox") == cleaned + arriving[7] and sorted(copies(folder)) == infected + [8]
          and whole_copies_exact(folder) and status == 1, out + err)

    # --- A writer started while the cut holds both locks, in procmail's order (dotlock, then the kernel
    #     lock), in mutt's (the mailbox opened and locked, then the dotlock) or taking only the kernel lock:
    #     it waits for the cut, and what it wrote is in the mailbox after it. (One cut each: two writers in
    #     opposite orders could hold each other up.)
    orders = {"dotlock-first": message(11), "kernel-first": message(12), "kernel-only": message(13)}
    for order, data in orders.items():
        folder = spool("writer-" + order)
        held = subprocess.Popen([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                                env=dict(os.environ, LD_PRELOAD=preload, TARVIX_PRELOAD_CALL="openat",
                                         TARVIX_PRELOAD_NAME=".mbox-journal-*.new",
                                         TARVIX_PRELOAD_ACTION="signal %d" % signal.SIGSTOP),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check("%s: the cut stopped while it holds the locks" % order,
              wait_until(lambda: process_state(held.pid) == "T"), process_state(held.pid))
        write(order + ".data", data)
        writer = subprocess.Popen([sys.executable, "-c", WRITER, folder + "/inbox", folder + "/inbox.lock", order,
                                   order + ".data", order + ".waiting"])
        inode = os.stat(folder + "/inbox").st_ino
        check("%s: the writer waits for the cut's locks" % order,
              wait_until(lambda: os.path.exists(order + ".waiting")
                         and kernel_lock_waiters(inode) == (0 if order == "dotlock-first" else 1)),
              kernel_lock_waiters(inode))
        os.kill(held.pid, signal.SIGCONT)
        out, err = (text.decode() for text in held.communicate())
        check("%s: the cut done, the writer's message in the mailbox after it" % order,
              held.returncode == 1 and writer.wait() == 0 and read(folder + "/inbox") == cleaned + data
              and sorted(copies(folder)) == infected, "%s %s" % (held.returncode, out + err))

    # --- A kill at each step of the cut: every message stays in the mailbox or in the quarantine; the
    #     mailbox is as it was until the journal is committed, and then may be half rewritten. The next run
    #     finishes the cut from the journal, or, when mail was appended meanwhile (the killed run's dotlock
    #     names a dead process, which mail programs break at once), undoes it and cuts again: each message
    #     then in exactly one of mailbox and quarantine, once.
    steps = [  # call, name, nth, the mailbox after the kill (None: half rewritten)
        ("openat", ".inbox.lock-*", 1, original),  # before the dotlock
        ("openat", ".mbox-journal-*.new", 1, original),  # before the pending journal
        ("renameat", ".mbox-journal-*.new", 1, original),  # the pending journal written, not in force
        ("openat", "*-inbox-message-2.eml", 1, original),  # before the first copy
        ("pwrite", "*-inbox-message-2.eml", 1, original),  # in the middle of a copy
        ("fsync", "*-inbox-message-4.eml", 1, original),  # a copy written, not synced
        ("openat", "*-inbox-message-6.eml.origin", 1, original),  # a copy without its record
        ("openat", ".mbox-journal-*.new", 2, original),  # copies made, before the journal is committed
        ("pwrite", ".mbox-journal-*.new", 2, original),  # the committed journal half written
        ("renameat", ".mbox-journal-*.new", 2, original),  # committed, not yet in force
        ("pwrite", "inbox", 1, original),  # in force, before the first byte of the mailbox changes
        ("pwrite", "inbox", 3, None),  # half rewritten
        ("ftruncate", "inbox", 1, None),  # rewritten, not yet cut to its size
        ("fsync", "inbox", 1, cleaned),  # cut to its size, not synced
        ("unlinkat", ".mbox-journal-*[0-9]", 1, cleaned),  # done, the journal not yet removed
        ("unlinkat", "inbox.lock", 1, cleaned),  # the lock not yet let go
    ]
    for (call, name, nth, expected), appended in [(step, a) for step in steps for a in (False, True)]:
        label = "kill at %s %s %d%s" % (call, name, nth, ", then mail appended" if appended else "")
        folder = spool("kill-%s-%s-%d-%d" % (call, re.sub("[^a-z0-9]+", "", name), nth, appended))
        run = subprocess.Popen([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                               env=dict(os.environ, **kill_env(call, name, nth)),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run.wait()
        now = read(folder + "/inbox")
        kept = copies(folder)
        check("%s: killed there, the mailbox as expected" % label,
              run.returncode == -9 and (now == expected if expected is not None else now not in (original, cleaned)),
              "status %d" % run.returncode)
        check("%s: every message in the mailbox or the quarantine, whole copies exact" % label,
              whole_copies_exact(folder) and (now == original or sorted(kept) == infected), sorted(kept))
        # A lock left by a killed run names its process; mail programs then break it as stale.
        lock = folder + "/inbox.lock"
        if os.path.exists(lock):
            check("%s: the lock left names the killed process" % label, read(lock) == b"%d\n" % run.pid, read(lock))
            os.unlink(lock)
        if appended:
            with open(folder + "/inbox", "ab") as box:
                fcntl.lockf(box, fcntl.LOCK_EX)
                box.write(arriving[7] + arriving[8])
        status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
        kept = copies(folder)
        check("%s: the next run finishes, each message once in mailbox or quarantine, nothing left over" % label,
              read(folder + "/inbox") == cleaned + (arriving[7] if appended else b"")
              and sorted(kept) == sorted(infected + ([8] if appended else [])) and whole_copies_exact(folder)
              and all(len(v) == 1 for v in kept.values()) and leftovers(folder) == [] and strays(folder) == []
              and status in (0, 1), out + err + str(leftovers(folder)) + str(strays(folder)))

    # --- What a journal cannot explain is never written over. A mail program rewrote the mailbox after a
    #     kill in the middle of the rewrite: the next run leaves it as it is and sets the journal aside whole
    #     (the mail from the first cut message on, as the cut would leave it) beside the copies, with the
    #     reason, status 2; the run after it is not held up. A journal of an earlier cut put back (replayed)
    #     after the mailbox changed since writes nothing either.
    folder = spool("rewritten-after-kill")
    subprocess.run([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                   env=dict(os.environ, **kill_env("pwrite", "inbox", 3)), capture_output=True)
    os.unlink(folder + "/inbox.lock")
    journal = [n for n in os.listdir(folder + "/q") if n.startswith(".mbox-journal-")]
    whole_journal = read(folder + "/q/" + journal[0])
    aside = journal[0][1:] + ".set-aside-1"
    data_at = len(whole_journal) - len(cleaned[len(messages[1]):])
    write(folder + "/inbox", messages[1] + messages[5])
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
    check("rewritten after a kill: the mailbox left as it is, the journal set aside whole with the copies, "
          "the reason, status 2",
          read(folder + "/inbox") == messages[1] + messages[5] and not os.path.exists(folder + "/q/" + journal[0])
          and read(folder + "/q/" + aside) == whole_journal and whole_journal.endswith(cleaned[len(messages[1]):])
          and sorted(copies(folder)) == infected and whole_copies_exact(folder)
          and "cannot explain (a program that takes no locks changed it): it is left as it is, and the journal is "
              "set aside in the quarantine as %s (from its byte %d on, the mailbox's bytes from byte %d on"
              % (aside, data_at, len(messages[1])) in err and status == 2, out + err)
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
    check("rewritten after a kill: the next run not held up, status 0",
          read(folder + "/inbox") == messages[1] + messages[5] and err == "" and status == 0, out + err)

    # --- A program that takes no locks shortens the mailbox while the cut holds them: as the committed journal
    #     is synced (before the mailbox's first byte changes), or between two writes of the rewrite. Down to no
    #     lower than the first cut message, the bytes it lost are written back and the cut undone, with the
    #     reason (status 2); lower, the mailbox is left as it is and the journal set aside beside the copies, so
    #     every message from the first cut one on is in the quarantine. Either way the next run is held up by
    #     no journal: it cuts what the mailbox holds.
    first = len(messages[1])
    inside = first + len(messages[2]) + 5000  # in the long clean message after the first cut one
    for call, name, nth, size in ((("fsync", ".mbox-journal-*.new", 2, inside), ("pwrite", "inbox", 2, inside),
                                   ("fsync", ".mbox-journal-*.new", 2, first), ("fsync", ".mbox-journal-*.new", 2, 0))):
        label = "shortened to %d at %s %s %d" % (size, call, name, nth)
        folder = spool("shortened-%s-%d-%d" % (call, nth, size))
        env = {"LD_PRELOAD": preload, "TARVIX_PRELOAD_CALL": call, "TARVIX_PRELOAD_NAME": name,
               "TARVIX_PRELOAD_NTH": str(nth), "TARVIX_PRELOAD_ACTION": "truncate %s/inbox %d" % (folder, size)}
        status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox", env=env)
        in_force = [n for n in os.listdir(folder + "/q") if n.startswith(".mbox-journal-")]
        set_aside = [n for n in os.listdir(folder + "/q") if ".set-aside-" in n]
        if size >= first:
            check("%s: the bytes it lost written back, the cut undone, the reason, status 2" % label,
                  read(folder + "/inbox") == original and copies(folder) == {} and in_force == [] and set_aside == []
                  and err.count("cannot quarantine: the mailbox was shortened while its cut was under way (by a "
                                "program that takes no locks): the bytes it lost are written back") == 3
                  and status == 2, out + err + str(os.listdir(folder + "/q")))
        else:
            check("%s: the mailbox left as it was made, the journal set aside beside the copies, the reason, "
                  "status 2" % label,
                  read(folder + "/inbox") == b"" and in_force == [] and len(set_aside) == 1
                  and read(folder + "/q/" + set_aside[0]).endswith(cleaned[first:])
                  and sorted(copies(folder)) == infected and whole_copies_exact(folder)
                  and err.count("set aside in the quarantine as " + set_aside[0]) == 3 and status == 2,
                  out + err + str(os.listdir(folder + "/q")))
        status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
        check("%s: the next run held up by no journal, every message in the mailbox or the quarantine" % label,
              read(folder + "/inbox") == (cleaned if size >= first else b"") and sorted(copies(folder)) == infected
              and whole_copies_exact(folder) and "journal" not in err and status == (1 if size >= first else 0)
              and not any(n.startswith(".mbox-journal-") for n in os.listdir(folder + "/q")), out + err)

    # Shortened by its owner after a kill in the middle of the rewrite (the killed run's lock removed): a run
    # over other files writes the bytes it lost back and says why, status 0.
    folder = spool("shortened-after-kill")
    subprocess.run([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                   env=dict(os.environ, **kill_env("pwrite", "inbox", 3)), capture_output=True)
    os.unlink(folder + "/inbox.lock")
    os.truncate(folder + "/inbox", inside)
    os.makedirs("elsewhere", exist_ok=True)
    status, out, err = scan("--mail", "--quarantine", folder + "/q", "elsewhere")
    check("shortened after a kill: the bytes it lost written back at the next run's start, said, status 0",
          read(folder + "/inbox") == original and copies(folder) == {} and strays(folder) == []
          and "%s/%s/inbox: a cut that a crash cut short was undone; its messages are in the mailbox again: the "
              "mailbox was shortened while its cut was under way" % (work, folder) in err and status == 0, out + err)

    # --- Recovery reaches the mailbox as the walk does. After a kill in the middle of the rewrite, the
    #     mailbox's folder is moved away and a link to a folder of root's put in its place, or another folder
    #     holding a file of the mailbox's name: the next run makes nothing there (a lock file made in it would
    #     kill the run) and leaves the journal, with the reason, status 2. Once the folder is back, a run
    #     finishes the cut.
    os.makedirs("roots", exist_ok=True)
    write("roots/inbox", b"root's own file\n")
    for how, why in (("link", "a symbolic link on the way (%s/%s), not followed"),
                     ("folder", "is not the one it was cut in")):
        folder = spool("moved-" + how)
        subprocess.run([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                       env=dict(os.environ, **kill_env("pwrite", "inbox", 3)), capture_output=True)
        os.unlink(folder + "/inbox.lock")
        half = read(folder + "/inbox")
        os.rename(folder, folder + ".away")
        if how == "link":
            os.symlink(work + "/roots", folder)
            why = why % (work, folder)
        else:
            os.makedirs(folder)
            write(folder + "/inbox", b"root's own file\n")
        lists = {place: sorted(os.listdir(place)) for place in ("roots", folder)}
        status, out, err = scan("--mail", "--quarantine", folder + ".away/q", "roots/inbox",
                                env=kill_env("openat", ".inbox.lock-*"))
        check("moved, a %s in its place: nothing made there, the journal left, the reason, status 2" % how,
              status == 2 and {place: sorted(os.listdir(place)) for place in lists} == lists
              and read("roots/inbox") == b"root's own file\n" and read(folder + ".away/inbox") == half
              and any(n.startswith(".mbox-journal-") for n in os.listdir(folder + ".away/q"))
              and "a cut that a crash cut short: " in err and why in err, "%d %s" % (status, out + err))
        if how == "link":
            os.unlink(folder)
        else:
            shutil.rmtree(folder)
        os.rename(folder + ".away", folder)
        status, out, err = scan("--mail", "--quarantine", folder + "/q", "roots/inbox")
        check("moved, a %s in its place: back in place, the cut finished" % how,
              read(folder + "/inbox") == cleaned and sorted(copies(folder)) == infected and strays(folder) == []
              and "a cut that a crash cut short was finished" in err and status == 0, out + err)

    # Any run with the quarantine, even one over other files, finishes a cut cut short before it scans.
    folder = spool("recovered-at-start")
    subprocess.run([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                   env=dict(os.environ, **kill_env("pwrite", "inbox", 3)), capture_output=True)
    os.unlink(folder + "/inbox.lock")
    os.makedirs("elsewhere", exist_ok=True)
    status, out, err = scan("--mail", "--quarantine", folder + "/q", "elsewhere")
    check("a run over other files: the cut cut short finished first, said so, status 0",
          read(folder + "/inbox") == cleaned and sorted(copies(folder)) == infected and strays(folder) == []
          and "%s/%s/inbox: a cut that a crash cut short was finished" % (work, folder) in err and status == 0,
          out + err)

    folder = spool("replayed")
    subprocess.run([scanner, "--mail", "--quarantine", folder + "/q", folder + "/inbox"],
                   env=dict(os.environ, **kill_env("pwrite", "inbox", 1)), capture_output=True)
    os.unlink(folder + "/inbox.lock")
    journal = [n for n in os.listdir(folder + "/q") if n.startswith(".mbox-journal-")]
    shutil.copy(folder + "/q/" + journal[0], "replayed-journal")
    scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
    with open(folder + "/inbox", "ab") as box:
        box.write(arriving[7] + arriving[8])
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
    settled = read(folder + "/inbox")
    shutil.copy("replayed-journal", folder + "/q/" + journal[0])
    status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
    # The mailbox holds that cut's bytes as it left them, and mail after them: the journal is done with.
    check("a journal replayed: the mailbox not written, no copy taken out, the journal gone",
          settled == cleaned + arriving[7] and read(folder + "/inbox") == settled
          and sorted(copies(folder)) == infected + [8] and strays(folder) == [] and status == 0, out + err)

    # --- A real procmail delivering again and again (dotlock and fcntl lock) while runs clean.
    procmail = shutil.which("procmail")
    if procmail is None:
        print("SKIPPED: procmail is not installed; the delivery race is not tested")
    else:
        folder = spool("procmail")
        with open("procmailrc", "w") as rc:
            rc.write("LOCKSLEEP=1\nMAILDIR=%s/%s\n:0:\ninbox\n" % (work, folder))
        delivered = {}
        for number in range(100, 160):
            m = EmailMessage()
            m["From"] = "sender%d@example.org" % number
            m["Message-ID"] = "<m%d@example.org>" % number
            m["Subject"] = "delivered %d" % number
            m.set_content("From the same sender again.\n")
            if number % 4 == 0:
                m.add_attachment(program, maintype="application", subtype="octet-stream", filename="setup.exe")
            delivered[number] = m.as_bytes()
        statuses = {"procmail": [], "scan": []}
        done = threading.Event()
        runs = threading.Condition()

        # Runs follow one another without pause; each delivery waits for one of them to end after it, so
        # that the run after that, which begins while the next delivery goes on, finds every infected
        # message (procmail sleeps a second at times, and deliveries would otherwise bunch together).
        def deliver():
            for number, data in delivered.items():
                # -f writes the envelope line, as the mail server's delivery does.
                sender = "sender%d@example.org" % number
                statuses["procmail"].append(subprocess.run([procmail, "-f", sender, "-m", "procmailrc"],
                                                           input=data).returncode)
                with runs:
                    ended = len(statuses["scan"])
                    runs.wait_for(lambda: len(statuses["scan"]) > ended, timeout=60)
            done.set()

        delivery = threading.Thread(target=deliver)
        delivery.start()
        while not done.is_set():
            status = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")[0]
            with runs:
                statuses["scan"].append(status)
                runs.notify_all()
        delivery.join()
        statuses["scan"].append(scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")[0])
        box = mailbox.mbox(folder + "/inbox", create=False)
        ids = sorted(int(m["Message-ID"][2:].split("@")[0]) for m in box)
        clean = sorted([n for n in messages if n not in infected] + [n for n in delivered if n % 4 != 0])
        dirty = sorted(infected + [n for n in delivered if n % 4 == 0])
        # Each of the 15 infected deliveries cut by a run of its own while procmail delivered: the race
        # was run, not only the last clean-up.
        check("procmail: every delivery succeeded, runs cut during delivery, none failed",
              set(statuses["procmail"]) == {0} and 2 not in statuses["scan"] and statuses["scan"][:-1].count(1) >= 15,
              statuses)
        check("procmail: every clean message in the mailbox once, no infected one",
              ids == clean, "%s\n%s" % (ids, clean))
        check("procmail: every infected message in the quarantine", sorted(copies(folder)) == dirty,
              sorted(copies(folder)))

        # --- Three deliveries by procmail, the second from a sender whose quoted local part holds a space
        #     (procmail writes it as it is), carrying the worm: that message alone is cut, as message 2,
        #     the two others stay byte for byte.
        folder = spool("quoted-sender", b"")
        with open("quotedrc", "w") as rc:
            rc.write("LOCKSLEEP=1\nMAILDIR=%s/%s\n:0:\ninbox\n" % (work, folder))
        for number, sender, attachment in ((21, "alice@example.org", None), (22, '"john doe"@evil.example', program),
                                           (23, "carol@example.org", None)):
            m = EmailMessage()
            m["From"] = sender
            m["Message-ID"] = "<m%d@example.org>" % number
            m["Subject"] = "from %s" % sender
            m.set_content("One of three.\n")
            if attachment is not None:
                m.add_attachment(attachment, maintype="application", subtype="octet-stream", filename="setup.exe")
            subprocess.run([procmail, "-f", sender, "-m", "quotedrc"], input=m.as_bytes(), check=True)
        three = read(folder + "/inbox")
        start = three.find(b'\nFrom "john doe"@evil.example ') + 1
        end = three.find(b"\nFrom carol@example.org ") + 1
        status, out, err = scan("--mail", "--quarantine", folder + "/q", folder + "/inbox")
        kept = copies(folder)
        check("quoted sender: procmail wrote its envelope line as it is", 0 < start < end, three[:300])
        check("quoted sender: only its message cut, named as message 2, the others byte for byte",
              read(folder + "/inbox") == three[:start] + three[end:] and sorted(kept) == [22]
              and kept[22][0][0] == three[start:end] and "message 2 <m22@example.org>" in kept[22][0][1]
              and out.count("QUARANTINED") == 1 and "(message 2 <m22@example.org>, attachment setup.exe)" in out
              and status == 1, out + err)

        # --- Watching the spool: what procmail delivers with the worm is cut out as it lands.
        folder = spool("watched", cleaned)
        with open("watchrc", "w") as rc:
            rc.write("LOCKSLEEP=1\nMAILDIR=%s/%s\n:0:\ninbox\n" % (work, folder))
        watcher = subprocess.Popen([scanner, "--watch", "--mail", "--quarantine", folder + "/q", folder],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = watcher.stderr.readline().decode()
        if "watching" not in said:
            watcher.kill()
            print("SKIPPED: the watch cannot run here: " + said.strip())
        else:
            for number, data in ((200, delivered[100]), (201, delivered[101])):
                data = data.replace(b"<m%d@" % (100 + number - 200), b"<m%d@" % number)
                subprocess.run([procmail, "-f", "sender@example.org", "-m", "watchrc"], input=data, check=True)
            for _ in range(300):
                if 200 in copies(folder) and b"<m200@" not in read(folder + "/inbox"):
                    break
                time.sleep(0.1)
            watcher.send_signal(signal.SIGTERM)
            out, err = watcher.communicate()
            box = mailbox.mbox(folder + "/inbox", create=False)
            ids = sorted(int(m["Message-ID"][2:].split("@")[0]) for m in box)
            check("watch: the delivered copy cut out as it landed, the clean one kept, the watch ended with 0",
                  ids == [1, 3, 5, 201] and sorted(copies(folder)) == [200] and watcher.returncode == 0,
                  "%s %s %s" % (ids, sorted(copies(folder)), (out + err).decode()))
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

finish()
