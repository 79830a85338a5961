#!/usr/bin/env python3
"""The figures of milter_run.sh: Debian's Postfix in a container (as the
package tests boot one), relaying into Postfix's smtp-sink, fed over 20
parallel SMTP sessions with mail of several sizes, 1 % of it with the worm
attached: with no filter, with tarvix-scan --milter (the package's
service), and with clamav-milter and clamd given a database of the worm's
hashes. For each: the time for all messages, messages per second, and the
end-of-data reply latency (p50, p99; all mail here is under 1 MiB), and how
many infected messages were rejected. Figures only: nothing is asserted.

    milter_bench.py --deb FILE --program FILE --messages N --work FOLDER
"""
import argparse
import hashlib
import email.message
import email.policy
import os
import shutil
import smtplib
import socket
import sys
import threading
import time

from container import Container, system_tarball, wait_for

SESSIONS = 20
OURS = "inet:127.0.0.1:7736"
CLAM = "inet:127.0.0.1:7357"
# Sizes a mail server carries: short text, a document, a larger attachment.
ATTACHMENTS = (0, 40 << 10, 300 << 10)


def make_mail(number, program):
    m = email.message.EmailMessage(policy=email.policy.SMTP)
    m["From"] = "sender@example.org"
    m["To"] = "someone@example.com"
    m["Subject"] = "message %d" % number
    m["Message-ID"] = "<bench-%d@example.org>" % number
    m.set_content("Hello,\n\n" + "Some text of a business letter. " * 60 + "\n")
    if program is not None:
        m.add_attachment(program, maintype="application", subtype="octet-stream", filename="setup.exe")
    elif ATTACHMENTS[number % 3]:
        m.add_attachment(os.urandom(ATTACHMENTS[number % 3]), maintype="application", subtype="pdf",
                         filename="report.pdf")
    data = m.as_bytes(policy=email.policy.SMTP)
    return data.replace(b"\r\n.", b"\r\n..") + b".\r\n"


def load(mails):
    """Sends every mail over SESSIONS sessions at once: (seconds, end-of-data
    latencies, rejected numbers, failures)."""
    latencies, rejected, failures = [], [], []
    lock = threading.Lock()

    def session(first):
        try:
            smtp = smtplib.SMTP("127.0.0.1", 25, timeout=120)
            smtp.ehlo("client.example.org")
            for number in range(first, len(mails), SESSIONS):
                smtp.mail("sender@example.org")
                smtp.rcpt("someone@example.com")
                code, _ = smtp.docmd("DATA")
                if code != 354:
                    raise RuntimeError("DATA: %d" % code)
                smtp.send(mails[number][1])
                start = time.perf_counter()
                code, text = smtp.getreply()
                took = time.perf_counter() - start
                with lock:
                    latencies.append(took)
                    if code == 550:
                        rejected.append(number)
                    elif code != 250:
                        failures.append((number, code, text))
            smtp.quit()
        except Exception as error:  # a figure is no figure after a failed session
            with lock:
                failures.append((first, "session", repr(error)))

    threads = [threading.Thread(target=session, args=(n,)) for n in range(SESSIONS)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, sorted(latencies), rejected, failures


def percentile(values, fraction):
    return values[min(len(values) - 1, int(fraction * len(values)))] if values else float("nan")


def listening(port):
    def probe():
        with socket.socket() as s:
            s.settimeout(2)
            return s.connect_ex(("127.0.0.1", port)) == 0
    return wait_for(probe, 120) is not None


def setup(machine, deb, program):
    def run(script):
        done = machine.run(script)
        if done.returncode != 0:
            sys.exit(f"{script}: {done.returncode} {done.stderr[-800:]}")
        return done.stdout

    target = "/root/" + os.path.basename(deb)
    shutil.copy(deb, machine.path(target))
    run(f"apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends {target}")
    run("systemctl enable --now tarvix-scan-milter.service")
    # clamd with the worm's hashes only, and clamav-milter rejecting what it finds.
    with open(machine.path("/var/lib/clamav/tarvix.hdb"), "w") as f:
        f.write("%s:%d:Tarvix.program\n" % (hashlib.md5(program).hexdigest(), len(program)))
    run("chown clamav /var/lib/clamav/tarvix.hdb && mkdir -p /run/clamav && chown clamav /run/clamav && clamd")
    run("sed -i -e 's|^MilterSocket .*|MilterSocket inet:7357@127.0.0.1|' -e 's|^OnInfected .*|OnInfected Reject|' "
        "/etc/clamav/clamav-milter.conf && grep -q '^OnInfected Reject' /etc/clamav/clamav-milter.conf || "
        "echo 'OnInfected Reject' >>/etc/clamav/clamav-milter.conf")
    run("systemctl restart clamav-milter || clamav-milter -c /etc/clamav/clamav-milter.conf")
    if not listening(7357) or not listening(7736):
        sys.exit("the filters do not listen")
    # Postfix relaying everything into smtp-sink.
    run("test -f /etc/postfix/main.cf || cp /usr/share/postfix/main.cf.debian /etc/postfix/main.cf")
    for line in ("myhostname = mx.example.org", "mydestination = localhost", "inet_interfaces = loopback-only",
                 "inet_protocols = ipv4", "mynetworks = 127.0.0.0/8", "relayhost = [127.0.0.1]:2525",
                 "milter_default_action = tempfail", "non_smtpd_milters ="):
        run(f"postconf -e '{line}'")
    run("systemd-run --unit=sink smtp-sink -u postfix 127.0.0.1:2525 256 && newaliases && systemctl restart postfix")
    if not listening(25) or not listening(2525):
        sys.exit("Postfix or smtp-sink does not listen")
    return run


def main():
    parser = argparse.ArgumentParser()
    for option in ("--deb", "--program", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--messages", type=int, default=2000)
    opts = parser.parse_args()
    with open(opts.program, "rb") as f:
        program = f.read()
    tarball, why = system_tarball(("postfix", "clamav-milter", "clamav-daemon"))
    if tarball is None:
        sys.exit("no system for the container: " + why)
    mails = [(n, make_mail(n, program if n % 100 == 50 else None)) for n in range(opts.messages)]
    infected = sum(1 for n, _ in mails if n % 100 == 50)
    machine = Container(tarball, os.path.join(opts.work, "machine"), f"tarvix-milter-bench-{os.getpid()}")
    try:
        problem, _ = machine.boot()
        if problem is not None:
            sys.exit(problem)
        run = setup(machine, opts.deb, program)
        sizes = sum(len(data) for _, data in mails)
        print(f"{len(mails)} messages ({sizes / len(mails) / 1024:.0f} KiB on average, {infected} with the worm), "
              f"{SESSIONS} sessions, {os.cpu_count()} cores, Postfix relaying into smtp-sink")
        baseline = None
        for name, milters in (("no filter", ""), ("tarvix-scan --milter", OURS), ("clamav-milter + clamd", CLAM)):
            run(f"postconf -e 'smtpd_milters = {milters}' && postfix reload")
            load(mails[:SESSIONS * 5])  # warm-up: sessions, filters, caches
            seconds, latencies, rejected, failures = load(mails)
            rate = len(mails) / seconds
            baseline = baseline or rate
            print(f"{name:24} {seconds:7.2f} s {rate:7.0f} messages/s ({100 * rate / baseline:5.1f} %)  "
                  f"end of data p50 {1000 * percentile(latencies, 0.5):6.2f} ms  "
                  f"p99 {1000 * percentile(latencies, 0.99):6.2f} ms  rejected {len(rejected)}/{infected}"
                  + (f"  failures {len(failures)}: {failures[:3]}" if failures else ""), flush=True)
    finally:
        machine.stop()


if __name__ == "__main__":
    sys.exit(main())
