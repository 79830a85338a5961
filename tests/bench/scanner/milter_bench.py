#!/usr/bin/env python3
"""The figures of milter_run.sh: Debian's Postfix in a container (as the
package tests boot one), relaying into Postfix's smtp-sink, fed over 20
parallel SMTP sessions with mail of several sizes, 1 % of it with the worm
attached: with no filter; with tarvix-scan --milter (the package's
service) over TCP and over a unix socket in Postfix's spool; with a filter
that accepts every message unread (null_milter), Postfix's own cost of
handing mail to any filter, over both; and with clamav-milter and clamd
given a database of the worm's hashes. For each: the time until every
message has left Postfix's queue (the queue empty before each run, so that
no run carries what an earlier one left behind), messages per second, the
machine's processor time per message, the end-of-data reply latency (p50,
p99; all mail here is under 1 MiB), and how many infected messages were
rejected; then the latency once more over one session, a message at a
time. The filters take turns round after round and each figure is the
median of its rounds, since two shared cores make single runs wander.
Figures only: nothing is asserted.

    milter_bench.py --deb FILE --program FILE --null-milter FILE --messages N --rounds N --work FOLDER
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
# Messages sent one at a time, for the latency a filter adds on a quiet server.
LIGHT = 500
OURS = "inet:127.0.0.1:7736"
CLAM = "inet:127.0.0.1:7357"
NULL = "inet:127.0.0.1:7737"
# The same two over unix sockets in a folder of Postfix's spool, as the mail
# server guide sets the filter up there.
SPOOL_FOLDER = "/var/spool/postfix/tarvix-scan"
OURS_UNIX = "unix:tarvix-scan/milter.sock"
NULL_UNIX = "unix:tarvix-scan/null.sock"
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


def load(mails, sessions=SESSIONS):
    """Sends every mail over `sessions` sessions at once: (seconds, end-of-data
    latencies, rejected numbers, failures)."""
    latencies, rejected, failures = [], [], []
    lock = threading.Lock()

    def session(first):
        try:
            smtp = smtplib.SMTP("127.0.0.1", 25, timeout=120)
            smtp.ehlo("client.example.org")
            for number in range(first, len(mails), sessions):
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

    threads = [threading.Thread(target=session, args=(n,)) for n in range(sessions)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, sorted(latencies), rejected, failures


def queued(machine):
    """How many messages Postfix still holds in its queues."""
    count = 0
    for queue in ("maildrop", "incoming", "active", "deferred"):
        for _, _, files in os.walk(machine.path("/var/spool/postfix/" + queue)):
            count += len(files)
    return count


def busy_seconds():
    """The processor time the whole machine has spent so far, all cores."""
    with open("/proc/stat") as f:
        ticks = [int(value) for value in f.readline().split()[1:]]
    return (sum(ticks) - ticks[3] - ticks[4]) / os.sysconf("SC_CLK_TCK")


def drained(machine):
    if wait_for(lambda: queued(machine) == 0, 300) is None:
        sys.exit("Postfix's queue does not empty")


def carry(machine, mails):
    """Sends every mail and waits until Postfix has passed on all it took:
    (seconds, processor seconds, end-of-data latencies, rejected, failures)."""
    drained(machine)
    busy = busy_seconds()
    start = time.perf_counter()
    _, latencies, rejected, failures = load(mails)
    deadline = time.monotonic() + 300
    while queued(machine):  # looked at often: the time is taken when it empties
        if time.monotonic() > deadline:
            sys.exit("Postfix does not pass the mail on")
        time.sleep(0.01)
    return time.perf_counter() - start, busy_seconds() - busy, latencies, rejected, failures


def median(values):
    return sorted(values)[len(values) // 2]


def percentile(values, fraction):
    return values[min(len(values) - 1, int(fraction * len(values)))] if values else float("nan")


def listening(port):
    def probe():
        with socket.socket() as s:
            s.settimeout(2)
            return s.connect_ex(("127.0.0.1", port)) == 0
    return wait_for(probe, 120) is not None


def setup(machine, deb, program, null_milter):
    def run(script):
        done = machine.run(script)
        if done.returncode != 0:
            sys.exit(f"{script}: {done.returncode} {done.stderr[-800:]}")
        return done.stdout

    target = "/root/" + os.path.basename(deb)
    shutil.copy(deb, machine.path(target))
    run(f"apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends {target}")
    run("systemctl enable --now tarvix-scan-milter.service")
    shutil.copy(null_milter, machine.path("/usr/local/bin/null_milter"))
    run("systemd-run --unit=null-milter -p DynamicUser=yes /usr/local/bin/null_milter inet:7737@127.0.0.1")
    # A second filter service as the package's, but for its socket, and the
    # null filter beside it, each in the guide's folder.
    run(f"install -d -o tarvix-milter -g postfix -m 2750 {SPOOL_FOLDER} && "
        "sed 's|${TARVIX_MILTER_SOCKET}|unix:" + SPOOL_FOLDER + "/milter.sock|' "
        "/lib/systemd/system/tarvix-scan-milter.service >/etc/systemd/system/tarvix-scan-milter-unix.service && "
        "systemctl daemon-reload && systemctl start tarvix-scan-milter-unix.service && "
        "systemd-run --unit=null-milter-unix -p User=tarvix-milter -p UMask=0007 "
        f"/usr/local/bin/null_milter unix:{SPOOL_FOLDER}/null.sock")
    # clamd with the worm's hashes only, and clamav-milter rejecting what it finds.
    with open(machine.path("/var/lib/clamav/tarvix.hdb"), "w") as f:
        f.write("%s:%d:Tarvix.program\n" % (hashlib.md5(program).hexdigest(), len(program)))
    run("chown clamav /var/lib/clamav/tarvix.hdb && mkdir -p /run/clamav && chown clamav /run/clamav && clamd")
    run("sed -i -e 's|^MilterSocket .*|MilterSocket inet:7357@127.0.0.1|' -e 's|^OnInfected .*|OnInfected Reject|' "
        "/etc/clamav/clamav-milter.conf && grep -q '^OnInfected Reject' /etc/clamav/clamav-milter.conf || "
        "echo 'OnInfected Reject' >>/etc/clamav/clamav-milter.conf")
    run("systemctl restart clamav-milter || clamav-milter -c /etc/clamav/clamav-milter.conf")
    if wait_for(lambda: all(os.path.exists(machine.path(f"{SPOOL_FOLDER}/{name}.sock")) for name in ("milter", "null")),
                60) is None:
        sys.exit("the filters on unix sockets do not listen")
    if not listening(7357) or not listening(7736) or not listening(7737):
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
    for option in ("--deb", "--program", "--null-milter", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--messages", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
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
        run = setup(machine, opts.deb, program, opts.null_milter)
        sizes = sum(len(data) for _, data in mails)
        print(f"{len(mails)} messages ({sizes / len(mails) / 1024:.0f} KiB on average, {infected} with the worm), "
              f"{SESSIONS} sessions, {os.cpu_count()} cores, Postfix relaying into smtp-sink")
        filters = (("no filter", ""), ("null_milter, TCP", NULL), ("tarvix-scan --milter, TCP", OURS),
                   ("null_milter, unix socket", NULL_UNIX), ("tarvix-scan --milter, unix", OURS_UNIX),
                   ("clamav-milter + clamd, TCP", CLAM))
        runs = {name: [] for name, _ in filters}
        for _ in range(opts.rounds):
            for name, milters in filters:
                run(f"postconf -e 'smtpd_milters = {milters}' && postfix reload")
                load(mails[:SESSIONS * 5])  # warm-up: sessions, filters, caches
                runs[name].append(carry(machine, mails))
        baseline = None
        for name, _ in filters:
            seconds = median([r[0] for r in runs[name]])
            rate = len(mails) / seconds
            baseline = baseline or rate
            busy = median([r[1] for r in runs[name]])
            p50 = median([percentile(r[2], 0.5) for r in runs[name]])
            p99 = median([percentile(r[2], 0.99) for r in runs[name]])
            rejected = min(len(r[3]) for r in runs[name])
            failures = [f for r in runs[name] for f in r[4]]
            print(f"{name:27} {seconds:7.2f} s {rate:7.0f} messages/s ({100 * rate / baseline:5.1f} %)  "
                  f"{1000 * busy / len(mails):5.2f} ms processor/message  "
                  f"end of data p50 {1000 * p50:6.2f} ms  p99 {1000 * p99:6.2f} ms  rejected {rejected}/{infected}"
                  + (f"  failures {len(failures)}: {failures[:3]}" if failures else ""), flush=True)
            print(" " * 27 + " rounds: " + ", ".join(f"{r[0]:.2f} s" for r in runs[name]))
        # The reply's wait that the filter adds itself, apart from the queueing
        # of twenty sessions on two busy cores: one session, a message at a time.
        print(f"one session, {LIGHT} messages, a message at a time:")
        for name, milters in filters:
            run(f"postconf -e 'smtpd_milters = {milters}' && postfix reload")
            load(mails[:10], 1)
            drained(machine)
            _, latencies, _, failures = load(mails[:LIGHT], 1)
            print(f"{name:27} end of data p50 {1000 * percentile(latencies, 0.5):6.2f} ms  "
                  f"p99 {1000 * percentile(latencies, 0.99):6.2f} ms"
                  + (f"  failures {len(failures)}: {failures[:3]}" if failures else ""), flush=True)
    finally:
        machine.stop()


if __name__ == "__main__":
    sys.exit(main())
