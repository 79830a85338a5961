#!/usr/bin/env python3
"""Mail waiting in a real Postfix's queue (Debian 12's, local delivery
deferred), cleaned by the README's command as it stands and by the daily
scan's service as the package ships it:

- a message with the worm's program attached, sent with sendmail(1), waits
  in deferred/ beside a clean one; a dry run reports it and leaves the queue
  as it was;
- the README's command keeps it in the quarantine as an .eml with its
  envelope and has postsuper take it out: mailq no longer lists it; the
  clean message is still queued, and once the queue is let go it is
  delivered byte for byte;
- a second worm message is taken out by tarvix-scan.service with the
  shipped unit and settings;
- a file in Postfix's format whose records lie about their lengths, put
  in hold/, is a FAILED TO READ and no crash.

    mail_queue_test.py --scanner TARVIX_SCAN --readme README.md --units packaging/ --make-tree make_scan_tree --work FOLDER

As root only, where systemd-nspawn, mmdebstrap and nsenter are; exits 77
when skipped. The scanner is the one just built, copied in (the system holds
the libraries it links, libhivex0 beside what container.py includes).
"""
import argparse
import email.message
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import scan_checks  # noqa: E402
from checks import Checks  # noqa: E402
from container import TOOLS, Container, system_tarball, wait_for  # noqa: E402

SKIP = 77
SECONDS = 90
QUARANTINE = "/var/quarantine/tarvix"
SPOOL = "/var/spool/postfix"


def readme_command(readme):
    """The README's command that leaves a maildir or a queue clean."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"^sudo (tarvix-scan --mail [^\n]*/var/spool/postfix)$", text, re.M)
    return found.group(1) if found else None


def message(name, attachment):
    m = email.message.EmailMessage()
    m["From"] = "ann@example.org"
    m["To"] = "carl@mx.example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("Please see the attachment.\n")
    m.add_attachment(attachment, maintype="application", subtype="octet-stream", filename="setup.exe")
    return bytes(m).replace(b"\r\n", b"\n")


class Queue:
    def __init__(self, machine, check):
        self.machine = machine
        self.check = check

    def run(self, script, stdin=None):
        return self.machine.run(script, stdin)

    def ok(self, script, what):
        done = self.run(script)
        self.check(done.returncode == 0, f"{what} ({done.returncode} {done.stderr.strip()[-600:]})")
        return done

    def queued(self):
        """Queue file name: bytes, of every queue."""
        files = {}
        for queue in ("maildrop", "incoming", "active", "deferred", "hold"):
            for folder, _, names in os.walk(self.machine.path(f"{SPOOL}/{queue}")):
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        files[name] = f.read()
        return files

    def deferred(self):
        return {name for folder, _, names in os.walk(self.machine.path(f"{SPOOL}/deferred")) for name in names}

    def send(self, name, data):
        """Sends `data` with sendmail; its queue ID once it waits in deferred/."""
        before = self.deferred()
        with open(self.machine.path(f"/root/{name}.eml"), "wb") as f:
            f.write(data)
        self.ok(f"sendmail -f ann@example.org carl </root/{name}.eml", f"sendmail {name}")
        new = wait_for(lambda: self.deferred() - before, SECONDS)
        self.check(new is not None and len(new) == 1, f"{name} waits in deferred/: {new}")
        return next(iter(new)) if new else ""

    def mailq(self):
        return self.run("mailq").stdout


def main():
    parser = argparse.ArgumentParser()
    for option in ("--scanner", "--readme", "--units", "--make-tree", "--work"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    for name in ("scanner", "readme", "units", "make_tree", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    if os.geteuid() != 0:
        print("SKIP: booting a container needs root")
        return SKIP
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"SKIP: no {' '.join(missing)} on this machine (scripts/setup.sh installs systemd-container "
              "and mmdebstrap)")
        return SKIP
    command = readme_command(opts.readme)
    check = Checks()
    if not check(command is not None, "the README's command for a maildir and a queue"):
        return 1
    tarball, why = system_tarball(packages=("postfix", "libhivex0"))
    if tarball is None:
        print("SKIP: no system for the container: " + why)
        return SKIP
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    os.chdir(opts.work)
    program, _ = scan_checks.worm_files(opts.make_tree)

    started = time.monotonic()
    machine = Container(tarball, os.path.join(opts.work, "machine"), f"tarvix-queue-{os.getpid()}")
    try:
        problem, cannot = machine.boot()
        if problem is not None:
            print(("SKIP: this machine cannot boot a container: " if cannot else "FAIL ") + problem)
            return SKIP if cannot else 1
        print(f"booted in {time.monotonic() - started:.0f} s", flush=True)
        shutil.copy(opts.scanner, machine.path("/usr/bin/tarvix-scan"))
        q = Queue(machine, check)
        q.ok("useradd -m carl && mkdir -p /home/ann/Maildir/new /home/ann/Maildir/cur /home/ann/Maildir/tmp && "
             f"install -d -m 0700 {QUARANTINE} && "
             "postconf -e defer_transports=local myhostname=mx.example.org "
             "'mydestination=mx.example.org, localhost' && systemctl restart postfix", "Postfix, local mail deferred")
        worm = message("queued-worm", program)
        clean = message("queued-clean", b"hello, carl\n" * 50)
        worm_id = q.send("worm", worm)
        clean_id = q.send("clean", clean)

        before, listed = q.queued(), q.mailq()
        done = q.run(command.replace("--quarantine " + QUARANTINE, "--dry-run"))
        check(done.returncode == 1 and f"{worm_id} (message <queued-worm@example.org>, attachment setup.exe)"
              in done.stdout and "FOUND" in done.stdout, f"dry run: the queued worm FOUND: {done.stdout} {done.stderr}")
        check(q.queued() == before and q.mailq() == listed, "dry run: the queue as it was")

        done = q.run(command)
        check(done.returncode == 1 and "QUARANTINED" in done.stdout and worm_id in done.stdout,
              f"the README's command: QUARANTINED ({done.returncode}: {done.stdout} {done.stderr})")
        listed = q.mailq()
        check(worm_id not in listed and clean_id in listed, f"mailq lists the clean message, not the worm's: {listed}")
        kept = [n for n in os.listdir(machine.path(QUARANTINE)) if n.endswith(f"-{worm_id}.eml")]
        copy = machine.path(f"{QUARANTINE}/{kept[0]}") if kept else None
        check(copy is not None and worm.split(b"\n\n", 1)[1] in open(copy, "rb").read(),
              f"the message kept as an .eml, its body byte for byte: {kept}")
        origin = open(copy + ".origin").read() if copy else ""
        check("sender: <ann@example.org>" in origin and "recipient: <carl@mx.example.org>" in origin,
              f"its envelope in its record: {origin}")

        # The shipped daily scan, with the README's settings for a mail server.
        second = q.send("worm2", message("queued-worm-2", program))
        for unit in ("tarvix-scan.service", "tarvix-scan-watch.service"):
            shutil.copy(os.path.join(opts.units, "systemd", unit), machine.path(f"/etc/systemd/system/{unit}"))
        with open(os.path.join(opts.units, "etc", "default")) as f:
            defaults = f.read()
        defaults = re.sub(r"^TARVIX_SCAN_PATHS=.*$", f'TARVIX_SCAN_PATHS="{SPOOL}"', defaults, flags=re.M)
        defaults = re.sub(r"^TARVIX_SCAN_OPTIONS=.*$", f'TARVIX_SCAN_OPTIONS="--mail --quarantine {QUARANTINE}"',
                          defaults, flags=re.M)
        with open(machine.path("/etc/default/tarvix-scan"), "w") as f:
            f.write(defaults)
        q.ok("systemctl daemon-reload && systemctl start tarvix-scan.service", "the daily scan's service ran")
        log = q.run("cat /var/log/tarvix-scan/scan.log").stdout
        listed = q.mailq()
        journal = q.run("journalctl --no-pager -o cat -u tarvix-scan.service | tail -20").stdout
        check(second not in listed and clean_id in listed and f"{second}" in log and "QUARANTINED" in log,
              f"the daily scan took the second out through postsuper: {listed} {log} {journal}")

        # A copy of the clean message's queue file whose first line's record
        # lies about its length by one byte, where Postfix leaves it alone.
        lying = bytearray(before[clean_id])
        first_line = lying.index(b"M\x00") + 2
        lying[first_line + 1] ^= 1
        with open(machine.path(f"{SPOOL}/hold/F00BA12345"), "wb") as f:
            f.write(lying)
        done = q.run(f"tarvix-scan --mail --dry-run -l /root/lying.log {SPOOL}/hold; echo status $?; "
                     "cat /root/lying.log")
        check("status 2\n" in done.stdout and "hold/F00BA12345    FAILED TO READ" in done.stdout,
              f"records that lie: FAILED TO READ ({done.returncode}: {done.stdout} {done.stderr})")
        os.remove(machine.path(f"{SPOOL}/hold/F00BA12345"))

        # The queue let go: the clean message delivered as it was sent.
        q.ok("postconf -e defer_transports= && postfix reload && postqueue -f", "the queue let go")
        mailbox = machine.path("/var/mail/carl")
        body = clean.split(b"\n\n", 1)[1]
        delivered = wait_for(lambda: os.path.exists(mailbox) and body in open(mailbox, "rb").read(), SECONDS)
        check(delivered is not None, "the clean message delivered, its body byte for byte" +
              ("" if delivered else q.mailq() + q.run("journalctl --no-pager -o cat | grep postfix | tail").stdout))
        check(b"queued-worm" not in (open(mailbox, "rb").read() if os.path.exists(mailbox) else b""),
              "no worm message delivered")
    finally:
        os.chdir("/")
        machine.stop()
    print(f"the mail queue test took {time.monotonic() - started:.0f} s")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
