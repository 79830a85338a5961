#!/usr/bin/env python3
"""The package's services as an administrator runs them, under a real
systemd: a Debian 12 system booted in a container (container.py), the package
installed with apt, then the "As a service" sections of the file server's and
the mail server's guides (docs/file-server.md, docs/mail-server.md) followed
as they stand:

- nothing is enabled by the package; the quarantine folder is there, root's;
- a watch without folders fails once, with the reason, and is not restarted;
- the file server's commands as its guide gives them, each showing what its
  comment says; a copy written to the share is removed, with one journal line;
- logrotate: the old log rotated, the watch writes on in the new one;
- the daily scan ends as a success when it removed copies;
- the mail server's settings: a message with the worm delivered by procmail
  into /var/mail/carl is cut out, the mailbox keeps its owner and mode, the
  message is in the quarantine; a copy carl writes in his home is removed;
- a mailbox that cannot be cleaned (its dotlock held) gives one line per
  change, not a loop, and is cleaned on the first change after the lock goes;
- systemctl stop, then no unit in a failed state.

    services_test.py --deb FILE --file-server docs/file-server.md --mail-server docs/mail-server.md
                     --make-tree make_scan_tree --work FOLDER

As root only, where systemd-nspawn, mmdebstrap and nsenter are; exits 77
when skipped.
"""
import argparse
import email.message
import glob
import os
import re
import shutil
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import scan_checks  # noqa: E402
from checks import Checks  # noqa: E402
from container import (SKIP, Container, MachineChecks, boot_status, system_tarball, wait_for,  # noqa: E402
                       why_no_container)
from guide_text import code_blocks, section  # noqa: E402

WATCH = "tarvix-scan-watch.service"
SCAN = "tarvix-scan.service"
TIMER = "tarvix-scan.timer"
DEFAULTS = "/etc/default/tarvix-scan"
QUARANTINE = "/var/lib/tarvix-scan/quarantine"
LOGS = "/var/log/tarvix-scan"
FIXTURES = "/opt/tarvix-fixtures"
MAILBOX = "/var/mail/carl"
LOG_HEADER = "Detection and Removal tool for Tarvix\n"
# systemd-analyze security's overall exposure of each service, at most: what
# the units' hardening reaches today, so that a lost setting is seen.
# The daily scan's 1.8 is 1.5 and CAP_SETUID and CAP_SETGID, which postsuper
# needs to take a queued message out.
MOST_EXPOSURE = {WATCH: 1.8, SCAN: 1.8}
# Long enough for a loaded two-core machine; a mailbox's lock is waited for
# ten seconds before a cut gives up.
SECONDS = 90


def service_sections(file_server_guide, mail_server_guide):
    """The file server's commands of its guide's "As a service" section,
    each with the texts its comment says it shows, and the mail server's
    settings from its own guide's."""
    file_server = next(b for b in code_blocks(section(file_server_guide, "As a service")) if "systemctl enable" in b)
    mail_server = next(b for b in code_blocks(section(mail_server_guide, "As a service"))
                       if b.startswith("# " + DEFAULTS))
    commands = []
    for line in file_server.splitlines():
        if line.strip() and not line.startswith("#"):
            command, _, comment = line.partition("  #")
            commands.append((command.strip().removeprefix("sudo "), re.findall(r'"([^"]*)"', comment)))
    settings = dict(re.findall(r"^(TARVIX_SCAN_\w+)=(.*)$", mail_server, re.M))
    return commands, settings


def mail(name, attachment=None):
    m = email.message.EmailMessage()
    m["From"] = "sender@example.org"
    m["To"] = "carl@example.org"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.org>" % name
    m.set_content("Please see the attachment.\n")
    if attachment is not None:
        m.add_attachment(attachment, maintype="application", subtype="octet-stream", filename="setup.exe")
    return bytes(m).decode()


def appended(message):
    """A message as a program that appends to an mbox itself writes it."""
    return "From sender@example.org  Sun Dec 13 03:00:00 2026\n" + message + "\n"


class Services(MachineChecks):
    """The checks, on one booted container."""

    def show(self, unit, prop):
        return self.run(f"systemctl show -P {prop} {unit}").stdout.strip()

    def journal_lines(self, unit, *words):
        out = self.run(f"journalctl --no-pager -o cat -u {unit}").stdout
        return [line for line in out.splitlines() if all(w in line for w in words)]

    def file_text(self, path):
        try:
            with open(self.machine.path(path), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def gone(self, path, what):
        self.check(wait_for(lambda: not os.path.lexists(self.machine.path(path)), SECONDS), f"{what}: {path} removed")

    def one_journal_line(self, unit, words, what):
        lines = wait_for(lambda: self.journal_lines(unit, *words), SECONDS)
        self.check(lines is not None and len(lines) == 1, f"{what}: one journal line of {unit} with {words}: {lines}")

    def stat(self, path):
        return self.run(f"stat -c '%U:%G %a %F' {path}").stdout.strip()

    # --- The package, as apt installs it.
    def install(self, deb):
        self.install_package(deb)
        status = self.run("dpkg-query -W -f='${Status}' tarvix-scan").stdout
        self.check(status == "install ok installed", f"dpkg says it is installed: {status}")
        self.check(self.stat(QUARANTINE) == "root:root 700 directory",
                   f"the quarantine folder is made at install, root's alone: {self.stat(QUARANTINE)}")
        enabled = self.run(f"systemctl is-enabled {WATCH} {SCAN} {TIMER}").stdout.split()
        active = self.run(f"systemctl is-active {WATCH} {SCAN} {TIMER}").stdout.split()
        self.check(enabled == ["disabled", "static", "disabled"] and active == ["inactive"] * 3,
                   f"nothing enabled or started by the package: {enabled} {active}")
        for unit in (WATCH, SCAN):
            said = self.run(f"systemd-analyze security --no-pager {unit}").stdout
            level = re.search(r"Overall exposure level for \S+: ([0-9.]+)", said)
            exposure = float(level.group(1)) if level else 99.0
            if not self.check(exposure <= MOST_EXPOSURE[unit],
                              f"systemd-analyze security {unit}: exposure {exposure}, at most {MOST_EXPOSURE[unit]}"):
                print(said, flush=True)

    # --- A watch that cannot start says why, once.
    def fails_once(self):
        self.run(f"systemctl start {WATCH}")
        state = wait_for(lambda: self.show(WATCH, "ActiveState") == "failed", SECONDS)
        self.check(state is not None and self.show(WATCH, "Result") == "exit-code"
                   and self.show(WATCH, "ExecMainStatus") == "2" and self.show(WATCH, "NRestarts") == "0",
                   "a watch without folders fails with status 2 and is not restarted: %s %s %s" % (
                       self.show(WATCH, "Result"), self.show(WATCH, "ExecMainStatus"), self.show(WATCH, "NRestarts")))
        self.check(self.journal_lines(WATCH, "PATH is required") != [], "its reason is in the journal")
        self.run(f"systemctl reset-failed {WATCH}")

    # --- A file server, by its guide's commands.
    def file_server(self, commands):
        paths = re.search(r'TARVIX_SCAN_PATHS="([^"]*)"', " ".join(c for c, _ in commands)).group(1).split()
        self.ok("mkdir -p " + " ".join(paths), "the share is there")
        for command, shows in commands:
            done = self.ok(command, "the guide's command")
            for text in shows:
                self.check(text in done.stdout, f"{command} shows {text!r}:\n{done.stdout}")
        self.check(self.run(f"systemctl is-active {WATCH} {TIMER}").stdout.split() == ["active", "active"],
                   "the watch and the timer are active")
        share = paths[0]
        for name in ("setup.exe", "script.ini"):
            self.ok(f"cp {FIXTURES}/{name} {share}/{name}", "a copy of the worm written to the share")
        self.ok(f"cp {FIXTURES}/near-miss.exe {share}/near-miss.exe", "a near miss written to the share")
        for name in ("setup.exe", "script.ini"):
            self.gone(f"{share}/{name}", "the watch")
            self.one_journal_line(WATCH, [f"{share}/{name}    DELETED"], "the removal")
        self.check(os.path.isfile(self.machine.path(share + "/near-miss.exe")), "the near miss stays")
        self.check(f"{share}/setup.exe    DELETED\n" in self.file_text(LOGS + "/watch.log"), "watch.log names it")
        return share

    def logrotate(self, share):
        pid = self.show(WATCH, "MainPID")
        self.ok("logrotate -f /etc/logrotate.d/tarvix-scan", "logrotate -f on the package's file")
        self.check(f"{share}/setup.exe    DELETED\n" in self.file_text(LOGS + "/watch.log.1"),
                   "the old log is rotated to watch.log.1")
        # On SIGHUP the watch opens the new, empty log and writes its header.
        self.check(wait_for(lambda: self.file_text(LOGS + "/watch.log").startswith(LOG_HEADER), SECONDS),
                   "the watch opens the new log")
        self.ok(f"cp {FIXTURES}/setup.exe {share}/after-rotation.exe", "a copy written after the rotation")
        self.gone(f"{share}/after-rotation.exe", "the watch after the rotation")
        line = f"{share}/after-rotation.exe    DELETED\n"
        log = wait_for(lambda: line in self.file_text(LOGS + "/watch.log") and self.file_text(LOGS + "/watch.log"),
                       SECONDS)
        self.check(log is not None and log.startswith(LOG_HEADER) and line not in self.file_text(LOGS + "/watch.log.1"),
                   f"the watch writes on in a new watch.log, with its header: {log!r}")
        self.check(self.show(WATCH, "MainPID") == pid, "the same watch, not restarted")

    def daily_scan(self, share):
        """A copy on a file system mounted inside the share, which the watch
        does not see: the daily scan removes it and succeeds."""
        self.ok(f"mkdir -p {share}/usb && mount -t tmpfs usb {share}/usb && cp {FIXTURES}/setup.exe {share}/usb/",
                "a copy on a file system mounted inside the share")
        done = self.ok(f"systemctl start {SCAN}", f"systemctl start {SCAN}")
        self.check(self.show(SCAN, "Result") == "success" and self.show(SCAN, "ExecMainStatus") == "1",
                   "the daily scan succeeds, having removed a copy: %s %s" % (
                       self.show(SCAN, "Result"), self.show(SCAN, "ExecMainStatus")))
        self.check(f"{share}/usb/setup.exe    DELETED\n" in self.file_text(LOGS + "/scan.log"),
                   f"scan.log names the copy: {self.file_text(LOGS + '/scan.log')!r} {done.stderr}")
        self.run(f"umount {share}/usb")

    # --- A mail server, by its guide's settings.
    def mail_server(self, settings, worm):
        with open(self.machine.path(DEFAULTS), encoding="utf-8") as f:
            defaults = f.read()
        for name, value in settings.items():
            defaults, found = re.subn(rf"^{name}=.*$", lambda _: f"{name}={value}", defaults, flags=re.M)
            self.check(found == 1, f"{DEFAULTS} has {name}")
        with open(self.machine.path(DEFAULTS), "w", encoding="utf-8") as f:
            f.write(defaults)
        paths = settings["TARVIX_SCAN_PATHS"].strip('"').split()
        self.ok("mkdir -p " + " ".join(paths), "the mail server's folders are there")
        self.ok(f"systemctl restart {WATCH}", "the watch restarted with the new settings")
        status = self.run(f"systemctl status --no-pager {WATCH}").stdout
        self.check(f'Status: "Watching {len(paths)} trees"' in status, f"systemctl status:\n{status}")

        self.ok("useradd -m carl", "a user")
        deliver = "procmail -f sender@example.org -d carl"
        self.ok(deliver, "procmail delivers a clean message", mail("first"))
        before = self.stat(MAILBOX)
        self.ok(deliver, "procmail delivers the worm", mail("infected", worm))
        cut = wait_for(lambda: "<infected@example.org>" not in self.file_text(MAILBOX), SECONDS)
        self.check(cut is not None, "the message with the worm is cut out of the mailbox")
        self.check("<first@example.org>" in self.file_text(MAILBOX), "the clean message stays")
        self.check(self.stat(MAILBOX) == before, f"the mailbox keeps its owner and mode: {before}, then {self.stat(MAILBOX)}")
        self.check(self.in_quarantine("<infected@example.org>"), "the message is in the quarantine")
        self.one_journal_line(WATCH, [MAILBOX, "<infected@example.org>", "QUARANTINED"], "the cut")

        self.ok(f"su -s /bin/sh -c 'cp {FIXTURES}/setup.exe /home/carl/setup.exe' carl", "carl saves a copy")
        self.gone("/home/carl/setup.exe", "the watch in carl's home")

    def in_quarantine(self, message_id):
        for path in glob.glob(self.machine.path(QUARANTINE) + "/**", recursive=True):
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    if message_id.encode() in f.read():
                        return True
        return False

    def failed_lines(self):
        """The watch log's lines of a mailbox's failed cut."""
        return [line for line in self.file_text(LOGS + "/watch.log").splitlines()
                if line.startswith(MAILBOX + " ") and "    FAILED" in line]

    def uncleanable_mailbox(self, worm):
        """Its dotlock held: each change gives one line, and no more; the
        first change after the lock goes has the message cut out."""
        self.ok(f"lockfile -1 -r 60 {MAILBOX}.lock", "the mailbox's dotlock taken by another program")
        self.ok(f"cat >> {MAILBOX}", "a program that takes no lock appends the worm",
                appended(mail("locked-out", worm)))
        first = wait_for(self.failed_lines, SECONDS)
        self.check(first is not None, f"the failed cut is in the log: {(first or [])[:2]}")
        self.ok(f"cat >> {MAILBOX}", "it appends a clean message", appended(mail("second")))
        second = wait_for(lambda: len(self.failed_lines()) >= 2, SECONDS)
        self.check(second is not None, "the second change is tried again")
        # The watch works in the order things happen: once a copy written
        # after both changes is removed, a loop would have shown itself.
        self.ok(f"su -s /bin/sh -c 'cp {FIXTURES}/setup.exe /home/carl/after.exe' carl",
                "a copy written after both changes")
        self.one_journal_line(WATCH, ["/home/carl/after.exe    DELETED"], "the copy after both changes")
        lines = self.failed_lines()
        self.check(len(lines) == 2, f"one line per change, not a loop: {len(lines)} lines {lines[:4]}")
        journal = self.journal_lines(WATCH, MAILBOX + " (", "<locked-out@example.org>")
        self.check(len(journal) == 2, f"and two in the journal: {len(journal)} lines {journal[:4]}")
        self.check("<locked-out@example.org>" in self.file_text(MAILBOX), "the mailbox is left as it was")

        self.ok(f"rm -f {MAILBOX}.lock", "the dotlock given up")
        self.ok("procmail -f sender@example.org -d carl", "procmail delivers a clean message", mail("third"))
        cut = wait_for(lambda: "<locked-out@example.org>" not in self.file_text(MAILBOX), SECONDS)
        self.check(cut is not None and self.in_quarantine("<locked-out@example.org>"),
                   "the next change has the message cut out, into the quarantine")
        text = self.file_text(MAILBOX)
        self.check(all(f"<{m}@example.org>" in text for m in ("first", "second", "third")), "no clean message lost")
        self.check(len(self.failed_lines()) == 2, f"no more failed lines: {len(self.failed_lines())}")

    def stop(self):
        done = self.ok(f"systemctl start {SCAN}", "the daily scan with the mail server's settings")
        self.check(self.show(SCAN, "Result") == "success", f"it succeeds: {done.stdout}")
        self.ok(f"systemctl stop {WATCH} {TIMER}", "systemctl stop")
        log = self.file_text(LOGS + "/watch.log")
        self.check("\nInfected files " in log, f"the watch's log is closed with its totals: {log[-400:]!r}")
        failed = self.run("systemctl --failed --no-legend --plain").stdout.strip()
        self.check(failed == "", f"no unit in a failed state: {failed}")

    def diagnose(self):
        for script in (f"systemctl status --no-pager {WATCH} {SCAN}", f"journalctl --no-pager -u {WATCH} -u {SCAN}",
                       f"tail -n 40 {LOGS}/watch.log"):
            print(f"--- {script}\n{self.run(script).stdout[-6000:]}")


def fixtures(machine, maker, work):
    """The worm's two files and a near miss, made on this machine and copied in."""
    os.makedirs(work, exist_ok=True)
    os.chdir(work)
    program, script = scan_checks.worm_files(maker)
    near_miss = bytearray(program)
    near_miss[1000] ^= 1
    folder = machine.path(FIXTURES)
    os.makedirs(folder)
    for name, data in (("setup.exe", program), ("script.ini", script), ("near-miss.exe", near_miss)):
        scan_checks.write(os.path.join(folder, name), data)
        os.chmod(os.path.join(folder, name), 0o644)
    return program


def main():
    parser = argparse.ArgumentParser()
    for option in ("--deb", "--file-server", "--mail-server", "--make-tree", "--work"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    for name in ("deb", "file_server", "mail_server", "make_tree", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    # Read before anything is skipped: a guide that lost its section fails here too.
    commands, settings = service_sections(opts.file_server, opts.mail_server)
    why = why_no_container()
    if why is not None:
        print("SKIP: " + why)
        return SKIP
    tarball, why = system_tarball()
    if tarball is None:
        print("SKIP: no system for the container: " + why)
        return SKIP

    started = time.monotonic()
    machine = Container(tarball, os.path.join(opts.work, "machine"), f"tarvix-services-{os.getpid()}")
    check = Checks()
    try:
        status = boot_status(machine)
        if status is not None:
            return status
        print(f"booted in {time.monotonic() - started:.0f} s", flush=True)
        worm = fixtures(machine, opts.make_tree, os.path.join(opts.work, "fixtures"))
        services = Services(machine, check)
        try:
            services.install(opts.deb)
            services.fails_once()
            share = services.file_server(commands)
            services.logrotate(share)
            services.daily_scan(share)
            services.mail_server(settings, worm)
            services.uncleanable_mailbox(worm)
            services.stop()
        finally:
            if check.failures:
                services.diagnose()
    finally:
        os.chdir("/")
        machine.stop()
        shutil.rmtree(os.path.join(opts.work, "fixtures"), ignore_errors=True)
    print(f"the services' test took {time.monotonic() - started:.0f} s")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
