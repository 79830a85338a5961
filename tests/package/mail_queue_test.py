#!/usr/bin/env python3
"""Mail waiting in the queues of Debian 12's real Postfix (local delivery
deferred) and Exim (queued only, its daemon stopped), each in a container of
its own, cleaned by the mail server guide's command as it stands and by the daily
scan's service as the package ships it:

- a message with the worm's program attached, handed to the mail system's
  sendmail, waits in the queue beside a clean one; a dry run reports it and
  leaves the queue as it was;
- the guide's command keeps it in the quarantine as an .eml with its
  envelope and has the mail system take it out (postsuper, exim): the
  queue's listing no longer holds it; the clean message is still queued,
  and once the queue is let go it is delivered byte for byte;
- a second worm message is taken out by tarvix-scan.service with the
  shipped unit and settings;
- Postfix: a queue file whose record lies about its length, put in hold/,
  is a FAILED TO READ and no crash.

    mail_queue_test.py --scanner TARVIX_SCAN --guide docs/mail-server.md --units packaging/ --make-tree make_scan_tree --work FOLDER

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
from container import SKIP, Container, boot_status, system_tarball, wait_for, why_no_container  # noqa: E402
from guide_text import section  # noqa: E402

SECONDS = 90
QUARANTINE = "/var/quarantine/tarvix"
GUIDE_SPOOL = "/var/spool/postfix"


class Postfix:
    name = "Postfix"
    package = "postfix"
    spool = "/var/spool/postfix"
    queues = ("maildrop", "incoming", "active", "deferred", "hold")
    # No SMTP listener: the container shares this machine's network, where
    # port 25 may be another's.
    setup = ("postconf -e defer_transports=local myhostname=mx.example.org "
             "'mydestination=mx.example.org, localhost' && postconf -M# smtp/inet && systemctl restart postfix")
    # The restart may return before the master has opened pickup's socket,
    # where sendmail's mail is announced.
    ready = "postfix status && test -S /var/spool/postfix/public/pickup"
    send = "sendmail -f ann@example.org carl"
    listing = "mailq"
    let_go = "postconf -e defer_transports= && postfix reload && postqueue -f"
    # A reload is not in force at once: a flush the old queue manager took
    # defers the mail again, for minutes; flushed again until it is gone.
    flush = "postqueue -f"

    @staticmethod
    def ids(files):
        return {name for name in files if name.startswith("deferred/")}


class Exim:
    name = "Exim"
    package = "exim4-daemon-light"
    spool = "/var/spool/exim4"
    queues = ("input",)
    # No daemon, so no queue runner: mail waits until the queue is let go.
    setup = "systemctl stop exim4"
    ready = "true"
    send = "exim4 -odq -f ann@example.org carl"
    listing = "exim4 -bp"
    let_go = "exim4 -qff"
    flush = let_go

    @staticmethod
    def ids(files):
        return {name for name in files if name.endswith("-H")}


def guide_command(guide):
    """The guide's first command, the one that leaves a maildir or a queue
    clean."""
    text = section(guide, "What to type first")
    found = re.search(r"^sudo (tarvix-scan --mail [^\n]*%s)$" % GUIDE_SPOOL, text, re.M)
    return found.group(1) if found else None


def message(name, attachment):
    m = email.message.EmailMessage()
    m["From"] = "ann@example.org"
    m["To"] = "carl@example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("Please see the attachment.\n")
    m.add_attachment(attachment, maintype="application", subtype="octet-stream", filename="setup.exe")
    return bytes(m).replace(b"\r\n", b"\n")


class Queue:
    """The checks on one mail system, in its booted container."""

    def __init__(self, machine, system, check):
        self.machine = machine
        self.system = system
        self.check = check

    def run(self, script):
        return self.machine.run(script)

    def ok(self, script, what):
        done = self.run(script)
        self.check(done.returncode == 0, f"{self.system.name}: {what} ({done.returncode} {done.stderr.strip()[-600:]})")
        return done

    def files(self):
        """Each file of the queues, by its path below the spool: its bytes."""
        files = {}
        for queue in self.system.queues:
            top = self.machine.path(f"{self.system.spool}/{queue}")
            for folder, _, names in os.walk(top):
                for name in names:
                    with open(os.path.join(folder, name), "rb") as f:
                        files[os.path.relpath(os.path.join(folder, name), os.path.dirname(top))] = f.read()
        return files

    def send(self, name, data):
        """Hands `data` to the mail system; its queue ID once it waits."""
        before = self.system.ids(self.files())
        with open(self.machine.path(f"/root/{name}.eml"), "wb") as f:
            f.write(data)
        self.ok(f"{self.system.send} </root/{name}.eml", f"{name} handed to the mail system")
        new = wait_for(lambda: self.system.ids(self.files()) - before, SECONDS)
        self.check(new is not None and len(new) == 1, f"{self.system.name}: {name} waits in the queue: {new}")
        return os.path.basename(next(iter(new))).removesuffix("-H") if new else "none"

    def listing(self):
        return self.run(self.system.listing).stdout

    def clean(self, command, program, units):
        system, check = self.system, self.check
        command = command.replace(GUIDE_SPOOL, system.spool)
        self.ok("useradd -m carl && mkdir -p /home/ann/Maildir/new /home/ann/Maildir/cur /home/ann/Maildir/tmp && "
                f"install -d -m 0700 {QUARANTINE} && {system.setup}", "mail kept in the queue")
        check(wait_for(lambda: self.run(system.ready).returncode == 0, SECONDS) is not None,
              f"{system.name}: ready for mail ({system.ready})")
        worm = message("queued-worm", program)
        clean = message("queued-clean", b"hello, carl\n" * 50)
        worm_id = self.send("worm", worm)
        clean_id = self.send("clean", clean)

        before, listed = self.files(), self.listing()
        done = self.run(command.replace("--quarantine " + QUARANTINE, "--dry-run"))
        check(done.returncode == 1 and worm_id in done.stdout and
              "(message <queued-worm@example.org>, attachment setup.exe)    FOUND" in done.stdout,
              f"{system.name}: dry run: the queued worm FOUND ({done.returncode}: {done.stdout} {done.stderr})")
        check(self.files() == before and self.listing() == listed, f"{system.name}: dry run: the queue as it was")

        done = self.run(command)
        check(done.returncode == 1 and "QUARANTINED" in done.stdout and worm_id in done.stdout,
              f"{system.name}: the guide's command: QUARANTINED ({done.returncode}: {done.stdout} {done.stderr})")
        listed = self.listing()
        check(worm_id not in listed and clean_id in listed,
              f"{system.name}: the queue holds the clean message, not the worm's: {listed}")
        kept = [n for n in os.listdir(self.machine.path(QUARANTINE)) if n.endswith(f"-{worm_id}.eml")]
        copy = self.machine.path(f"{QUARANTINE}/{kept[0]}") if kept else None
        check(copy is not None and worm.split(b"\n\n", 1)[1] in open(copy, "rb").read(),
              f"{system.name}: the message kept as an .eml, its body byte for byte: {kept}")
        origin = open(copy + ".origin").read() if copy else ""
        check("sender: <ann@example.org>" in origin and "recipient: <carl" in origin,
              f"{system.name}: its envelope in its record: {origin}")

        # The shipped daily scan, with the spool among its folders.
        second = self.send("worm2", message("queued-worm-2", program))
        shutil.copy(os.path.join(units, "systemd", "tarvix-scan.service"),
                    self.machine.path("/etc/systemd/system/tarvix-scan.service"))
        with open(os.path.join(units, "etc", "default")) as f:
            defaults = f.read()
        defaults = re.sub(r"^TARVIX_SCAN_PATHS=.*$", f'TARVIX_SCAN_PATHS="{system.spool}"', defaults, flags=re.M)
        defaults = re.sub(r"^TARVIX_SCAN_OPTIONS=.*$", f'TARVIX_SCAN_OPTIONS="--mail --quarantine {QUARANTINE}"',
                          defaults, flags=re.M)
        with open(self.machine.path("/etc/default/tarvix-scan"), "w") as f:
            f.write(defaults)
        self.ok("systemctl daemon-reload && systemctl start tarvix-scan.service", "the daily scan's service ran")
        log = self.run("cat /var/log/tarvix-scan/scan.log").stdout
        listed = self.listing()
        journal = self.run("journalctl --no-pager -o cat -u tarvix-scan.service | tail -20").stdout
        check(second not in listed and clean_id in listed and second in log and "QUARANTINED" in log,
              f"{system.name}: the daily scan took the second out: {listed} {log} {journal}")

        if system is Postfix:
            self.lying_records(before[f"deferred/{clean_id[0]}/{clean_id}"])

        # The queue let go: the clean message delivered as it was sent.
        self.ok(system.let_go, "the queue let go")
        mailbox = self.machine.path("/var/mail/carl")
        body = clean.split(b"\n\n", 1)[1]

        def arrived():
            if os.path.exists(mailbox) and body in open(mailbox, "rb").read():
                return True
            self.machine.run(system.flush)
            return False

        delivered = wait_for(arrived, SECONDS)
        check(delivered is not None, f"{system.name}: the clean message delivered, its body byte for byte " +
              ("" if delivered else self.listing()))
        check(b"queued-worm" not in (open(mailbox, "rb").read() if os.path.exists(mailbox) else b""),
              f"{system.name}: no worm message delivered")

    def lying_records(self, queued):
        """A copy of a queue file whose first line's record lies about its
        length by one byte, where Postfix leaves it alone."""
        lying = bytearray(queued)
        lying[lying.index(b"M\x00") + 3] ^= 1
        with open(self.machine.path(f"{Postfix.spool}/hold/F00BA12345"), "wb") as f:
            f.write(lying)
        done = self.run(f"tarvix-scan --mail --dry-run -l /root/lying.log {Postfix.spool}/hold; echo status $?; "
                        "cat /root/lying.log")
        self.check("status 2\n" in done.stdout and "hold/F00BA12345    FAILED TO READ" in done.stdout,
                   f"Postfix: records that lie: FAILED TO READ ({done.stdout} {done.stderr})")
        os.remove(self.machine.path(f"{Postfix.spool}/hold/F00BA12345"))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--scanner", "--guide", "--units", "--make-tree", "--work"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    for name in ("scanner", "guide", "units", "make_tree", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    # Read before anything is skipped: a guide that lost its command fails here too.
    command = guide_command(opts.guide)
    check = Checks()
    if not check(command is not None, "the guide's command for a maildir and a queue"):
        return 1
    why = why_no_container()
    if why is not None:
        print("SKIP: " + why)
        return SKIP
    shutil.rmtree(opts.work, ignore_errors=True)
    os.makedirs(opts.work)
    os.chdir(opts.work)
    program, _ = scan_checks.worm_files(opts.make_tree)

    started = time.monotonic()
    for system in (Postfix, Exim):
        tarball, why = system_tarball(packages=(system.package, "libhivex0"))
        if tarball is None:
            print("SKIP: no system for the container: " + why)
            return SKIP
        machine = Container(tarball, os.path.join(opts.work, "machine"), f"tarvix-queue-{os.getpid()}")
        try:
            status = boot_status(machine)
            if status is not None:
                return status
            shutil.copy(opts.scanner, machine.path("/usr/bin/tarvix-scan"))
            Queue(machine, system, check).clean(command, program, opts.units)
        finally:
            machine.stop()
    os.chdir("/")
    print(f"the mail queue test took {time.monotonic() - started:.0f} s")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
