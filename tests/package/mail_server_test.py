#!/usr/bin/env python3
"""The milter under a real mail server, as a mail administrator sets it up:
a Debian 12 system booted in a container (container.py) with the mail
server from Debian's packages, the package installed with apt, the filter's
service enabled and the mail server set up with the lines of the mail server
guide's milter section as they stand (read from docs/mail-server.md, so that
the text and the test cannot drift),
then mail sent to it over SMTP with Python's smtplib:

- postfix (smtpd_milters): the worm attached, zipped, uuencoded in the text and in a
  forwarded message rejected at the end of the data with the 5xx text,
  nothing delivered or queued, one journal line each; clean mail (one with
  several recipients, sent pipelined) delivered byte for byte as sent apart
  from the trace fields; a message past the bounds delivered with the field
  the guide names; mail submitted through sendmail(1) filtered too; the
  filter stopped: what milter_default_action says, as the guide says it;
  then the guide's unix socket in Postfix's spool: the worm rejected and
  clean mail delivered over it, from SMTP and from sendmail(1);
- sendmail (INPUT_MAIL_FILTER) and exim (av_scanner running --stdin): the
  worm in each of those forms refused after the data, one log line each;
  clean mail delivered with its body as sent.

    mail_server_test.py postfix|sendmail|exim --deb FILE --guide docs/mail-server.md --make-tree make_scan_tree --work FOLDER

As root only, where systemd-nspawn, mmdebstrap and nsenter are; exits 77
when skipped. The container shares this machine's network: the mail server
listens on port 25 of loopback, the filter on the guide's port.
"""
import argparse
import binascii
import email.message
import email.policy
import os
import re
import shutil
import smtplib
import socket
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import scan_checks  # noqa: E402
from checks import Checks  # noqa: E402
from container import (SKIP, Container, MachineChecks, boot_status, system_tarball, wait_for,  # noqa: E402
                       why_no_container)
from guide_text import code_blocks, section  # noqa: E402

MILTER = "tarvix-scan-milter.service"
SECONDS = 90
# Fields the mail server adds on the way: what "byte for byte apart from the
# trace fields" leaves out.
TRACE = ("return-path", "received", "delivered-to", "x-original-to")


def guide_blocks(guide):
    """The code blocks of the guide's milter section, Postfix's, Sendmail's
    and Exim's lines among them."""
    return code_blocks(section(guide, "In the SMTP dialogue: the milter"))


def postfix_lines(blocks):
    block = next(b for b in blocks if b.startswith("# /etc/postfix/main.cf"))
    return [line for line in block.splitlines() if line.strip() and not line.startswith("#")]


def enable_command(blocks):
    return next(b for b in blocks if "systemctl enable" in b).strip().removeprefix("sudo ")


def command_after(blocks, first):
    """The guide's command block that follows the block beginning with `first`."""
    at = next(n for n, b in enumerate(blocks) if b.startswith(first))
    return blocks[at + 1].strip().replace("sudo ", "")


def unix_socket_commands(blocks):
    """The guide's commands that put the filter on a unix socket in Postfix's spool."""
    block = next(b for b in blocks if b.startswith("sudo install -d"))
    return [line.removeprefix("sudo ") for line in block.splitlines() if line.strip()]


def sendmail_command(blocks):
    return command_after(blocks, "INPUT_MAIL_FILTER(")


def exim_command(blocks):
    return command_after(blocks, "deny")


def message(name, text="Please see the attachment.\n", attachments=(), to=("carl@example.org",)):
    m = email.message.EmailMessage(policy=email.policy.SMTP)
    m["From"] = "sender@example.org"
    m["To"] = ", ".join(to)
    m["Subject"] = name
    m["Date"] = "Sun, 13 Dec 2026 08:00:00 +0000"
    m["Message-ID"] = "<%s@example.net>" % name
    m.set_content(text)
    for filename, data in attachments:
        m.add_attachment(data, maintype="application", subtype="octet-stream", filename=filename)
    return m


def uuencoded(name, data):
    lines = ["Here it is:", "", "begin 644 %s" % name]
    lines += [binascii.b2a_uu(data[at:at + 45]).decode().rstrip("\n") for at in range(0, len(data), 45)]
    return "\n".join(lines + ["`", "end", ""])


def worm_messages(program):
    forward = message("forwarded", text="See below.\n")
    forward.add_attachment(message("inner", attachments=[("setup.exe", program)]))
    return [
        message("attached", attachments=[("setup.exe", program)]),
        message("zipped", attachments=[("files.zip", scan_checks.zipped([("setup.exe", program)],
                                                                        zipfile.ZIP_DEFLATED))]),
        message("uuencoded", text=uuencoded("setup.exe", program)),
        forward,
    ]


def many_parts(count):
    m = message("parts")
    m.set_content("part 0\n")
    m.make_mixed()
    for n in range(1, count):
        part = email.message.EmailMessage(policy=email.policy.SMTP)
        part.set_content("part %d\n" % n)
        m.attach(part)
    return m


def without_trace(raw):
    """A delivered or sent message's bytes with LF line ends, its envelope
    line and trace fields left out."""
    raw = raw.replace(b"\r\n", b"\n")
    if raw.startswith(b"From "):
        raw = raw.split(b"\n", 1)[1]
    header, _, body = raw.partition(b"\n\n")
    fields = []
    for line in header.split(b"\n"):
        if line[:1] in (b" ", b"\t") and fields:
            fields[-1] += b"\n" + line
        else:
            fields.append(line)
    kept = [f for f in fields if f.split(b":", 1)[0].strip().lower().decode() not in TRACE]
    return b"\n".join(kept) + b"\n\n" + body


def mbox_messages(text):
    """An mbox's messages, each with its From line."""
    return [b"From " + part for part in re.split(rb"(?:^|\n)From ", text) if part]


class MailServer(MachineChecks):
    """The checks, on one booted container."""

    def journal_lines(self, *words):
        out = self.run(f"journalctl --no-pager -o cat -u {MILTER}").stdout
        return [line for line in out.splitlines() if all(w in line for w in words)]

    def postfix_lines(self, *words):
        out = self.run("journalctl --no-pager -o cat -t postfix/cleanup -t postfix/pickup").stdout
        return [line for line in out.splitlines() if all(w in line for w in words)]

    def mailbox(self, user):
        try:
            with open(self.machine.path("/var/mail/" + user), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def install(self, deb):
        self.install_package(deb)
        self.ok("useradd -m carl && useradd -m dora", "the mail's users")
        # The mail server knows its own name without a name server.
        self.ok('echo "127.0.1.1 mx.example.org mx example.org $(hostname)" >>/etc/hosts && hostname mx.example.org',
                "the machine's names in /etc/hosts")

    def listening(self, port, seconds=SECONDS):
        def probe():
            with socket.socket() as s:
                s.settimeout(2)
                return s.connect_ex(("127.0.0.1", port)) == 0
        return wait_for(probe, seconds) is not None

    def filter_service(self, blocks):
        self.ok(enable_command(blocks), "the guide's command enables the filter")
        self.check(self.run(f"systemctl is-active {MILTER}").stdout.strip() == "active", "the filter is active")
        user = self.run("ps -o user= -C tarvix-scan").stdout.split()
        self.check(user != [] and "root" not in user, f"it runs as a user of its own: {user}")
        said = self.run(f"systemd-analyze security --no-pager {MILTER}").stdout
        level = re.search(r"Overall exposure level for \S+: ([0-9.]+)", said)
        self.check(level is not None and float(level.group(1)) <= 1.5,
                   f"systemd-analyze security: {level.group(0) if level else said[-400:]}")

    # --- Postfix with the guide's lines.
    def postfix(self, blocks):
        self.ok("test -f /etc/postfix/main.cf || cp /usr/share/postfix/main.cf.debian /etc/postfix/main.cf",
                "Postfix has a main.cf")
        base = ["myhostname = mx.example.org", "mydomain = example.org",
                "mydestination = example.org, mx.example.org, localhost", "inet_interfaces = loopback-only",
                "inet_protocols = ipv4", "mynetworks = 127.0.0.0/8", "alias_maps = hash:/etc/aliases",
                "alias_database = hash:/etc/aliases"]
        lines = postfix_lines(blocks)
        self.check(len(lines) == 3, f"the guide's main.cf lines: {lines}")
        for line in base + lines:
            self.ok(f"postconf -e '{line}'", f"postconf -e '{line}'")
        self.ok("newaliases && systemctl restart postfix", "Postfix restarted with the filter")
        self.check(self.listening(25), "Postfix listens on port 25")

    def send(self, mail, recipients=None):
        """(code, text) of the end of the data, or of the first refusal."""
        recipients = recipients or [a.strip() for a in mail["To"].split(",")]
        try:
            with smtplib.SMTP("127.0.0.1", 25, timeout=SECONDS) as smtp:
                refused = smtp.sendmail("sender@example.org", recipients, mail.as_bytes(policy=email.policy.SMTP))
                return (250, "") if not refused else (0, repr(refused))
        except smtplib.SMTPRecipientsRefused as error:
            code, text = next(iter(error.recipients.values()))
            return code, text.decode(errors="replace")
        except smtplib.SMTPResponseException as error:
            return error.smtp_code, error.smtp_error.decode(errors="replace")

    def send_pipelined(self, mail, recipients):
        """MAIL, each RCPT and DATA written at once after EHLO, as a client
        that pipelines does; the replies, then the end of the data's."""
        with socket.create_connection(("127.0.0.1", 25), timeout=SECONDS) as s:
            reader = s.makefile("rb")

            def reply():
                lines = []
                while True:
                    line = reader.readline()
                    lines.append(line)
                    if line[3:4] != b"-":
                        return b"".join(lines)

            reply()
            s.sendall(b"EHLO client.example.net\r\n")
            self.check(b"PIPELINING" in reply(), "Postfix offers PIPELINING")
            s.sendall(b"MAIL FROM:<sender@example.org>\r\n" +
                      b"".join(b"RCPT TO:<%s>\r\n" % r.encode() for r in recipients) + b"DATA\r\n")
            replies = [reply() for _ in range(len(recipients) + 2)]
            data = mail.as_bytes(policy=email.policy.SMTP)
            s.sendall(data.replace(b"\r\n.", b"\r\n..") + b".\r\n")
            replies.append(reply())
            s.sendall(b"QUIT\r\n")
            return replies

    def delivered(self, user, mail, body_only=False):
        """Whether the message is in the user's mailbox, as sent apart from
        the trace fields (or with the body as sent)."""
        sent = without_trace(mail.as_bytes(policy=email.policy.SMTP))
        ident = mail["Message-ID"].encode()
        for delivered in mbox_messages(self.mailbox(user)):
            if ident in delivered:
                got = without_trace(delivered.rstrip(b"\n") + b"\n")
                return got.partition(b"\n\n")[2] == sent.partition(b"\n\n")[2] if body_only else got == sent
        return False

    def worms(self, program, reply, log_lines, queue_command):
        """Each of the worm's messages refused at the end of the data with
        `reply` before the text and named in one line of `log_lines`."""
        for mail in worm_messages(program):
            code, text = self.send(mail)
            what = mail["Subject"]
            self.check(code == 550 and text.startswith(reply) and "setup.exe" in text,
                       f"the worm {what}: rejected at the end of the data: {code} {text}")
            lines = wait_for(lambda: log_lines(mail["Message-ID"][1:-1]), SECONDS)
            self.check(lines is not None and len(lines) == 1, f"the worm {what}: one log line: {lines}")
        for user in ("carl", "dora"):
            self.check(b"setup.exe" not in self.mailbox(user), f"nothing of them delivered to {user}")
        queue = self.run(queue_command).stdout.strip()
        self.check(queue == "" or "queue is empty" in queue.lower(), f"nothing of them queued: {queue}")

    def milter_lines(self, message_id):
        return self.journal_lines(message_id, "FOUND", "rejected")

    def clean_mail(self):
        """Clean mail delivered, its body byte for byte (Sendmail and Exim
        rewrite addresses in the header as they are set up to)."""
        single = message("clean", attachments=[("report.pdf", os.urandom(20000))])
        code, text = self.send(single)
        self.check(code == 250, f"clean mail accepted: {code} {text}")
        self.check(wait_for(lambda: self.delivered("carl", single, body_only=True), SECONDS) is not None,
                   "clean mail delivered, its body byte for byte")

    def clean(self):
        single = message("clean", attachments=[("report.pdf", os.urandom(20000))])
        code, text = self.send(single)
        self.check(code == 250, f"clean mail accepted: {code} {text}")
        several = message("several", to=("carl@example.org", "dora@example.org"))
        replies = self.send_pipelined(several, ["carl@example.org", "dora@example.org"])
        self.check([r[:3] for r in replies] == [b"250", b"250", b"250", b"354", b"250"],
                   f"pipelined, two recipients: every reply right: {replies}")
        self.check(wait_for(lambda: self.delivered("carl", single), SECONDS) is not None,
                   "clean mail delivered byte for byte apart from the trace fields")
        for user in ("carl", "dora"):
            self.check(wait_for(lambda: self.delivered(user, several), SECONDS) is not None,
                       f"the pipelined message delivered to {user}, byte for byte")
        self.check(self.journal_lines("<sender@example.org> to <carl@example.org>, <dora@example.org>: CLEAN") != [],
                   "its journal line names both recipients")

    def past_bounds(self):
        parts = many_parts(5001)
        code, text = self.send(parts)
        self.check(code == 250, f"past the bounds: accepted, as the guide says: {code} {text}")
        got = wait_for(lambda: b"<parts@example.net>" in self.mailbox("carl") and self.mailbox("carl"), SECONDS)
        self.check(got is not None and b"X-Tarvix-Scan: not checked whole: too many parts" in got,
                   "delivered with the field that says why")

    def local_submission(self, program):
        infected = message("local-worm", attachments=[("setup.exe", program)])
        clean = message("local-clean")
        for mail in (infected, clean):
            self.ok("/usr/sbin/sendmail -t -f sender@example.org", "sendmail(1) takes the message",
                    mail.as_bytes(policy=email.policy.SMTP).decode())
        self.check(wait_for(lambda: self.delivered("carl", clean), SECONDS) is not None,
                   "clean mail submitted through sendmail(1) delivered")
        lines = wait_for(lambda: self.journal_lines("local-worm@example.net", "FOUND", "rejected"), SECONDS)
        self.check(lines is not None and len(lines) == 1, f"the worm submitted through sendmail(1) rejected: {lines}")
        self.check(b"<local-worm@example.net>" not in self.mailbox("carl"), "and not delivered")

    def filter_stopped(self):
        self.ok(f"systemctl stop {MILTER}", "the filter stopped")
        mail = message("while-stopped")
        code, text = self.send(mail)
        self.check(code == 451 and "4.7.1 Service unavailable - try again later" in text,
                   f"milter_default_action = tempfail, over SMTP: {code} {text}")
        local = message("local-while-stopped")
        tried = len(self.postfix_lines("Milter service"))
        self.ok("/usr/sbin/sendmail -t -f sender@example.org", "sendmail(1) takes a message while the filter is down",
                local.as_bytes(policy=email.policy.SMTP).decode())
        # Once cleanup has tried the filter for it, the message is in the queue, not delivered.
        self.check(wait_for(lambda: len(self.postfix_lines("Milter service")) > tried, SECONDS) is not None,
                   f"Postfix tries the filter for the local message: {self.postfix_lines('Milter service')}")
        self.check(b"<local-while-stopped@example.net>" not in self.mailbox("carl"),
                   "locally submitted mail is not delivered unchecked")
        self.ok(f"systemctl start {MILTER}", "the filter started again")
        code, text = self.send(mail)
        self.check(code == 250, f"the sender's retry goes through: {code} {text}")
        self.check(wait_for(lambda: self.delivered("carl", mail), SECONDS) is not None, "and is delivered")
        # Postfix's pickup looks at its maildrop again within a minute.
        self.check(wait_for(lambda: self.delivered("carl", local), 2 * SECONDS) is not None,
                   "the locally submitted message kept in the queue is delivered once the filter is back")
        self.check_clean_once("local-while-stopped", "checked by the filter first")

    def check_clean_once(self, name, what):
        """The filter's one CLEAN line for the message `name`@example.net, found by
        the queue id that cleanup logs with its Message-ID."""
        queued = [line.split(":")[0] for line in self.postfix_lines(f"message-id=<{name}@example.net>")]
        lines = [line for line in self.journal_lines(": CLEAN: accepted") if line.split(" ")[0] in queued]
        self.check(len(lines) == 1, f"{what}: {lines} {queued}")

    def over_unix_socket(self, blocks, program):
        """The guide's faster setting: the filter's unix socket in a folder of
        Postfix's spool, for Postfix's group alone, reached by the chrooted
        smtpd and cleanup."""
        for command in unix_socket_commands(blocks):
            self.ok(command, command)
        block = next(b for b in blocks if b.startswith("# /etc/postfix/main.cf, over the unix socket"))
        for line in [line for line in block.splitlines() if line.strip() and not line.startswith("#")]:
            self.ok(f"postconf -e '{line}'", f"postconf -e '{line}'")
        self.ok("postfix reload", "Postfix reloaded with the unix socket")
        said = self.run("stat -c '%U %G %A' /var/spool/postfix/tarvix-scan/milter.sock").stdout.split()
        self.check(said == ["tarvix-milter", "postfix", "srwxrwx---"],
                   f"the socket is the filter's, for Postfix's group alone: {said}")
        self.check(not self.listening(7736, seconds=2), "the filter listens on TCP no more")
        infected = message("unix-worm", attachments=[("setup.exe", program)])
        code, text = self.send(infected)
        self.check(code == 550 and text.startswith("5.7.1 Tarvix worm found:") and "setup.exe" in text,
                   f"over the unix socket the worm is rejected: {code} {text}")
        clean = message("unix-clean", attachments=[("report.pdf", os.urandom(20000))])
        code, text = self.send(clean)
        self.check(code == 250, f"over the unix socket clean mail is accepted: {code} {text}")
        self.check(wait_for(lambda: self.delivered("carl", clean), SECONDS) is not None,
                   "and delivered byte for byte apart from the trace fields")
        local = message("unix-local")
        self.ok("/usr/sbin/sendmail -t -f sender@example.org", "sendmail(1) takes a message",
                local.as_bytes(policy=email.policy.SMTP).decode())
        self.check(wait_for(lambda: self.delivered("carl", local), SECONDS) is not None,
                   "mail submitted through sendmail(1) goes through the unix socket and is delivered")
        for name in ("unix-clean", "unix-local"):
            self.check_clean_once(name, f"{name} checked by the filter")

    # --- Sendmail with the guide's line.
    def sendmail(self, blocks):
        line = next(b for b in blocks if b.startswith("INPUT_MAIL_FILTER(")).strip()
        # No name server here: names from /etc/hosts only.
        self.ok("echo example.org >>/etc/mail/local-host-names && "
                "cp /etc/mail/service.switch-nodns /etc/mail/service.switch", "example.org is a local domain")
        # Before the mailers, where the guide says.
        path = self.machine.path("/etc/mail/sendmail.mc")
        with open(path, encoding="utf-8") as f:
            mc = f.read()
        at = mc.find("\nMAILER")
        self.check(at >= 0, "sendmail.mc has its MAILER lines")
        with open(path, "w", encoding="utf-8") as f:
            f.write(mc[:at + 1] + line + "\n" + mc[at + 1:])
        self.ok(sendmail_command(blocks), "the guide's command rebuilds sendmail.cf and restarts Sendmail")
        self.check(self.listening(25), "Sendmail listens on port 25")

    # --- Exim with the guide's lines.
    def exim(self, blocks):
        macros = next(b for b in blocks if b.startswith("av_scanner"))
        acl = next(b for b in blocks if b.startswith("deny"))
        with open(self.machine.path("/etc/exim4/exim4.conf.localmacros"), "a", encoding="utf-8") as f:
            f.write(macros)
        with open(self.machine.path("/etc/exim4/tarvix-scan.acl"), "w", encoding="utf-8") as f:
            f.write(acl)
        self.ok("sed -i \"s/^dc_other_hostnames=.*/dc_other_hostnames='example.org'/\" "
                "/etc/exim4/update-exim4.conf.conf && update-exim4.conf", "example.org is a local domain")
        self.ok(exim_command(blocks), "the guide's command restarts Exim")
        self.check(self.listening(25), "Exim listens on port 25")

    def exim_lines(self, message_id):
        log = self.run("cat /var/log/exim4/mainlog").stdout
        return [line for line in log.splitlines() if "Tarvix worm found" in line and message_id in line]

    def diagnose(self):
        for script in (f"systemctl status --no-pager {MILTER}", f"journalctl --no-pager -n 60 -u {MILTER}",
                       "journalctl --no-pager -n 60 -u postfix@-", "postqueue -p"):
            print(f"--- {script}\n{self.run(script).stdout[-6000:]}")


PACKAGES = {"postfix": ("postfix",), "sendmail": ("sendmail",), "exim": ("exim4-daemon-heavy",)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mta", choices=sorted(PACKAGES))
    for option in ("--deb", "--guide", "--make-tree", "--work"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    for name in ("deb", "guide", "make_tree", "work"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    # Read before anything is skipped: a guide that lost its lines fails here too.
    blocks = guide_blocks(opts.guide)
    why = why_no_container()
    if why is not None:
        print("SKIP: " + why)
        return SKIP
    tarball, why = system_tarball(PACKAGES[opts.mta])
    if tarball is None:
        print("SKIP: no system for the container: " + why)
        return SKIP
    started = time.monotonic()
    fixtures = os.path.join(opts.work, "fixtures")
    shutil.rmtree(fixtures, ignore_errors=True)
    os.makedirs(fixtures)
    os.chdir(fixtures)
    program, _ = scan_checks.worm_files(opts.make_tree)
    machine = Container(tarball, os.path.join(opts.work, "machine"), f"tarvix-{opts.mta}-{os.getpid()}")
    check = Checks()
    try:
        status = boot_status(machine)
        if status is not None:
            return status
        print(f"booted in {time.monotonic() - started:.0f} s", flush=True)
        server = MailServer(machine, check)
        try:
            server.install(opts.deb)
            if opts.mta == "postfix":
                server.filter_service(blocks)
                server.postfix(blocks)
                server.worms(program, "5.7.1 Tarvix worm found:", server.milter_lines, "postqueue -p")
                server.clean()
                server.past_bounds()
                server.local_submission(program)
                server.filter_stopped()
                server.over_unix_socket(blocks, program)
            elif opts.mta == "sendmail":
                server.filter_service(blocks)
                server.sendmail(blocks)
                server.worms(program, "5.7.1 Tarvix worm found:", server.milter_lines, "mailq")
                server.clean_mail()
            else:
                server.exim(blocks)
                server.worms(program, "Tarvix worm found:", server.exim_lines, "exim -bpc | grep -v '^0$'")
                server.clean_mail()
        finally:
            if check.failures:
                server.diagnose()
    finally:
        os.chdir("/")
        machine.stop()
        shutil.rmtree(fixtures, ignore_errors=True)
    print(f"the {opts.mta} test took {time.monotonic() - started:.0f} s")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
