"""tarvix-scan --milter, spoken to over the milter protocol as a mail
server speaks to it: a table of messages (the worm attached, zipped,
uuencoded in the text, in a forwarded message; clean mail; a broken
archive; past the bounds, 128 MiB included; larger than what a session
keeps in memory),
each answer's reply code, text and header actions checked, with the
record's line per message; the actions the administrator may choose;
the filter's own failures; many sessions at once; and settings that
cannot work refused at start.

Usage: milter_test.py TARVIX_SCAN MAKE_SCAN_TREE SCAN_PRELOAD"""
import binascii
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import zipfile
from email.message import EmailMessage
from email.policy import SMTP

from milter_client import LEADING_SPACE, NO_REPLY, POSTFIX_STEPS, MilterSession
from scan_checks import check, finish, wait_until, worm_files, zipped

scanner, maker, preload = sys.argv[1:4]
os.chdir(tempfile.mkdtemp(prefix="milter-test-"))
program, script = worm_files(maker)
near = bytes([program[0] ^ 1]) + program[1:]  # one byte off: no worm


def message(text="Hello,\r\nthe files you asked for.\r\n", attachments=(), subject="files", as_object=False):
    mail = EmailMessage(policy=SMTP)
    mail["From"] = "Ann <ann@example.org>"
    mail["To"] = "bob@example.org"
    mail["Subject"] = subject
    mail["Message-ID"] = "<m1@example.org>"
    mail.set_content(text)
    for name, data in attachments:
        mail.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    return mail if as_object else mail.as_bytes(policy=SMTP)


def uuencoded(name, data):
    lines = ["begin 644 %s" % name]
    for at in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[at : at + 45]).decode().rstrip("\n"))
    lines += ["`", "end", ""]
    return "\r\n".join(lines)


def forwarded(inner):
    mail = EmailMessage(policy=SMTP)
    mail["From"] = "carl@example.org"
    mail["To"] = "bob@example.org"
    mail["Subject"] = "Fwd: files"
    mail.set_content("See below.\r\n")
    mail.add_attachment(inner)  # message/rfc822, as mail programs forward
    return mail.as_bytes(policy=SMTP)


def encrypted_zip():
    """A zip whose only entry says it is encrypted: nothing can tell what it holds."""
    data = bytearray(zipped([("setup.exe", near)], zipfile.ZIP_STORED))
    for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        spot = data.find(signature)
        data[spot + at] |= 1
    return bytes(data)


def many_parts(count):
    boundary = "b0und"
    head = ("From: ann@example.org\r\nTo: bob@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=%s\r\n\r\n" % boundary)
    body = "".join("--%s\r\nContent-Type: text/plain\r\n\r\npart %d\r\n" % (boundary, n) for n in range(count))
    return (head + body + "--%s--\r\n" % boundary).encode()


class Filter:
    """The filter, started with ARGS on a unix socket of its own, until stopped."""

    def __init__(self, *args, env=None):
        self.folder = tempfile.mkdtemp(prefix="filter-", dir=".")
        self.path = os.path.abspath(os.path.join(self.folder, "milter.sock"))
        self.log = os.path.join(self.folder, "milter.log")
        self.process = subprocess.Popen([scanner, "--milter", "unix:" + self.path, "--log", self.log, *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        # The socket's file is there from its bind on, before the filter
        # listens: ready once a connection is taken.
        self.ready = wait_until(lambda: self.accepts() or self.process.poll() is not None)
        check("the filter listens", self.ready and self.process.poll() is None, self.process.args)

    def accepts(self):
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect(self.path)
            return True
        except OSError:
            return False
        finally:
            probe.close()

    def session(self, steps=0):
        return MilterSession(self.path, steps=steps)

    def stop(self, clean=False):
        """Stops it, with SIGTERM when `clean` (libmilter looks at a stop
        between waits of 5 s), else at once with SIGKILL (every line is
        written whole when its message is answered); its exit status,
        standard output and log."""
        self.process.send_signal(signal.SIGTERM if clean else signal.SIGKILL)
        out, err = self.process.communicate(timeout=60)
        with open(self.log) as log:
            return self.process.returncode, out.decode(), log.read()


def answer(reply):
    """A reply as "accept", "discard", "tempfail" or its SMTP text."""
    command, data = reply
    if command == b"y":
        return data.rstrip(b"\0").decode()
    return {b"a": "accept", b"c": "continue", b"d": "discard", b"t": "tempfail", b"r": "reject"}[command]


def fields_added(actions):
    return [tuple(data.rstrip(b"\0").split(b"\0")) for command, data in actions if command == b"h"]


def judge_table(steps):
    """Each message to the default filter: its answer, its fields, its log
    line; the mail server offering the protocol steps `steps`."""
    big_padding = os.urandom(5 << 20)  # past what a session keeps in memory
    cases = [
        # (what, message, answer begins with, text it holds, log words)
        ("the program attached", message(attachments=[("setup.exe", program)]), "550 5.7.1 ",
         "attachment setup.exe (infected Tarvix)", "FOUND"),
        ("the script attached", message(attachments=[("script.ini", script)]), "550 5.7.1 ",
         "attachment script.ini", "FOUND"),
        ("the program in a zip", message(attachments=[("files.zip", zipped([("setup.exe", program)],
                                                                           zipfile.ZIP_DEFLATED))]),
         "550 5.7.1 ", "attachment files.zip, entry setup.exe", "FOUND"),
        ("the program uuencoded in the text", message(text="Here:\r\n" + uuencoded("setup.exe", program)),
         "550 5.7.1 ", "attachment setup.exe", "FOUND"),
        ("the program in a forwarded message",
         forwarded(message(attachments=[("setup.exe", program)], as_object=True)), "550 5.7.1 ", "attachment setup.exe", "FOUND"),
        ("the program after 5 MiB (kept in a file)",
         message(attachments=[("padding.bin", big_padding), ("setup.exe", program)]), "550 5.7.1 ",
         "attachment setup.exe", "FOUND"),
        ("clean mail", message(attachments=[("setup.exe", near)]), "accept", None, "CLEAN"),
        ("clean mail past 5 MiB", message(attachments=[("padding.bin", big_padding)]), "accept", None, "CLEAN"),
        ("an encrypted zip", message(attachments=[("files.zip", encrypted_zip())]), "accept", None,
         "FAILED TO READ"),
        ("5,001 parts", many_parts(5001), "accept", None, "FAILED TO READ"),
        ("5,000 parts", many_parts(5000), "accept", None, "CLEAN"),
    ]
    milter = Filter()
    session = milter.session(steps)
    # HELO is not sent at all, so its answer needs no sparing.
    spared = steps & ~NO_REPLY[b"H"]
    check("the filter spares the mail server every round trip it offers to skip", session.steps & spared == spared,
          hex(session.steps))
    for number, (what, raw, begins, holds, word) in enumerate(cases):
        what = "%s (steps %#x)" % (what, steps)
        reply, actions = session.message(raw, queue_id="Q%d" % number)
        text = answer(reply)
        check(what + ": answer", text.startswith(begins), text)
        if holds is not None:
            check(what + ": the reply names what was found", holds in text and "Tarvix worm found" in text, text)
        fields = fields_added(actions)
        if word == "FAILED TO READ":
            # Agreed, values keep their leading space both ways: the mail
            # server writes what it is handed.
            why = (b" " if session.steps & LEADING_SPACE else b"") + b"not checked whole: "
            check(what + ": delivered with a field saying why", len(fields) == 1 and fields[0][0] == b"X-Tarvix-Scan"
                  and fields[0][1].startswith(why), fields)
        else:
            check(what + ": no field added", actions == [], actions)
    session.close()
    status, out, log = milter.stop(clean=True)
    check("the filter stops cleanly on SIGTERM", status == 0, status)
    lines = log.splitlines()
    check("one log line per message", len(lines) == len(cases), log)
    for number, (what, _, _, _, word) in enumerate(cases):
        line = next((l for l in lines if l.startswith("Q%d from " % number)), "")
        check(what + ": log line", "from <ann@example.org> to <bob@example.org>: " + word in line
              or (what.startswith("5,") and ": " + word in line), line)
    check("the log's lines on standard output too", out.splitlines() == lines, out)
    check("too many parts named in the log", "too many parts" in log, log)


def past_the_size_bound():
    """A message past 128 MiB, --stdin's bound, is not read: delivered with the field that says so."""
    line = b"x" * 78 + b"\r\n"
    raw = message(subject="large").replace(b"\r\n\r\n", b"\r\n\r\n" + line * ((128 << 20) // len(line) + 1), 1)
    milter = Filter()
    session = milter.session()
    reply, actions = session.message(raw)
    session.close()
    _, _, log = milter.stop()
    check("past 128 MiB: delivered", answer(reply) == "accept", answer(reply))
    check("past 128 MiB: with the field that says why",
          fields_added(actions) == [(b"X-Tarvix-Scan", b"not checked whole: message larger than 128 MiB, not read")],
          actions)
    check("past 128 MiB: logged", "FAILED TO READ message larger than 128 MiB, not read: delivered unchecked" in log,
          log)


def recipients_and_json():
    milter = Filter("--json")
    session = milter.session()
    session.message(message(attachments=[("setup.exe", program)]), sender="ann@example.org",
                    recipients=("bob@example.org", "carl@example.org"), queue_id="4ABC")
    session.close()
    status, out, log = milter.stop()
    records = [json.loads(line) for line in out.splitlines()]
    check("one JSON line", len(records) == 1, out)
    record = records[0] if records else {}
    check("JSON: queue id, sender, recipients", record.get("queue_id") == "4ABC" and record.get("sender") ==
          "ann@example.org" and record.get("recipients") == ["bob@example.org", "carl@example.org"], record)
    check("JSON: what was found and done", record.get("outcome") == "FOUND" and record.get("action") == "rejected"
          and record.get("findings", [{}])[0].get("attachment") == "setup.exe", record)
    check("log: both recipients", "to <bob@example.org>, <carl@example.org>: FOUND" in log, log)


def chosen_actions():
    """--milter-action, --milter-unsure and --milter-header."""
    infected = message(attachments=[("setup.exe", program)])
    broken = message(attachments=[("files.zip", encrypted_zip())])
    clean = message()
    forged = clean.replace(b"Subject: files\r\n", b"Subject: files\r\nX-Tarvix-Scan: clean\r\n")
    table = [
        (["--milter-action", "discard"], infected, "discard", []),
        (["--milter-action", "hold"], infected, "accept", [b"q"]),
        (["--milter-unsure", "defer"], broken, "451 4.7.1 ", []),
        (["--milter-header"], clean, "accept", [b"h"]),
        (["--milter-header"], forged, "accept", [b"m", b"h"]),
        (["--milter-header"], infected, "550 5.7.1 ", []),
    ]
    for args, raw, begins, kinds in table:
        milter = Filter(*args)
        session = milter.session()
        reply, actions = session.message(raw)
        session.close()
        milter.stop()
        what = " ".join(args)
        check(what + ": answer", answer(reply).startswith(begins), answer(reply))
        check(what + ": actions", [command for command, _ in actions] == kinds, actions)
        if b"h" in kinds:
            check(what + ": the checked field", (b"X-Tarvix-Scan", b"clean") in fields_added(actions), actions)
        if b"q" in kinds:
            check(what + ": held with the reason", b"setup.exe" in actions[0][1], actions)
        if b"m" in kinds:
            check(what + ": the sender's field removed", actions[0][1][4:] == b"X-Tarvix-Scan\0\0", actions)


def own_failures():
    """The filter's own failure (its spool cannot be written, or read back): 451, never accepted unseen."""
    big = message(attachments=[("padding.bin", os.urandom(5 << 20))])
    spool = tempfile.mkdtemp(prefix="spool-", dir=".")
    for call in ("write", "pread"):
        env = dict(os.environ, TMPDIR=os.path.abspath(spool), LD_PRELOAD=preload, TARVIX_PRELOAD_CALL=call,
                   TARVIX_PRELOAD_NAME=os.path.abspath(spool), TARVIX_PRELOAD_ACTION="fail 28")
        milter = Filter(env=env)
        session = milter.session()
        reply, actions = session.message(big)
        session.close()
        _, _, log = milter.stop()
        check("spool %s failing: deferred" % call, answer(reply).startswith("451 4.7.1 Mail filter failed"),
              answer(reply))
        check("spool %s failing: logged" % call, "FILTER FAILED" in log and "No space left" in log, log)


def concurrent_sessions():
    """Twenty sessions at once, each with clean and infected messages, each answered rightly."""
    milter = Filter()
    infected = message(attachments=[("files.zip", zipped([("setup.exe", program)], zipfile.ZIP_DEFLATED))])
    clean = message(attachments=[("files.zip", zipped([("setup.exe", near)], zipfile.ZIP_DEFLATED))])
    wrong = []
    start = threading.Barrier(20)

    def one(number):
        session = milter.session()
        start.wait()
        for round in range(5):
            infectious = (number + round) % 2 == 0
            reply, _ = session.message(infected if infectious else clean, queue_id="S%dR%d" % (number, round))
            if answer(reply).startswith("550 5.7.1 ") != infectious or (not infectious and answer(reply) != "accept"):
                wrong.append((number, round, answer(reply)))
        session.close()

    threads = [threading.Thread(target=one, args=(n,)) for n in range(20)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    _, _, log = milter.stop()
    check("twenty sessions at once: every answer right", wrong == [], wrong)
    check("twenty sessions at once: 100 log lines", len(log.splitlines()) == 100, log)


def inet_socket():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    process = subprocess.Popen([scanner, "--milter", "inet:%d@127.0.0.1" % port, "--quiet"])

    def connects():
        try:
            return MilterSession(("127.0.0.1", port))
        except OSError:
            return None

    session = None
    check("inet socket listens", wait_until(lambda: process.poll() is not None or connects() is not None))
    session = connects()
    if session is not None:
        reply, _ = session.message(message(attachments=[("setup.exe", program)]))
        check("inet socket: rejected", answer(reply).startswith("550 5.7.1 "), reply)
        session.close()
    # A second filter on the same port cannot listen: it says so at start.
    second = subprocess.run([scanner, "--milter", "inet:%d@127.0.0.1" % port], capture_output=True, timeout=60)
    check("a port in use: status 2", second.returncode == 2 and b"cannot listen" in second.stderr, second)
    process.send_signal(signal.SIGTERM)
    check("inet filter stops cleanly", process.wait(timeout=60) == 0)


def bad_settings():
    """Settings that cannot work: status 2 at once, with a message, nothing served."""
    sock = "unix:" + os.path.abspath("m.sock")
    cases = [
        (["--milter", "/tmp/x.sock"], {}, "not a socket"),
        (["--milter", "unix:m.sock"], {}, "not a socket"),
        (["--milter", "unix:" + os.path.abspath("no/such/folder/m.sock")], {}, "cannot listen"),
        (["--milter", sock, "--milter-action", "bounce"], {}, "bounce"),
        (["--milter", sock, "--milter-unsure", "maybe"], {}, "maybe"),
        (["--milter", sock, "--mail"], {}, "--mail"),
        (["--milter", sock, "/home"], {}, "PATH"),
        (["--milter-action", "reject", "/home"], {}, "--milter"),
        (["--milter", sock, "--log", "no/such/folder/log"], {}, "cannot open the log"),
        (["--milter", sock], {"TMPDIR": os.path.abspath("no/such/folder")}, "temporary files"),
    ]
    for args, env, says in cases:
        ran = subprocess.run([scanner, *args], capture_output=True, timeout=60, env=dict(os.environ, **env))
        check("refused: " + " ".join(args), ran.returncode == 2 and says in ran.stderr.decode(), ran)


# As a mail server that waits for an answer at every step, and as Postfix
# does, offering to skip HELO, DATA and the answers before the message's end.
judge_table(0)
judge_table(POSTFIX_STEPS)
past_the_size_bound()
recipients_and_json()
chosen_actions()
own_failures()
concurrent_sessions()
inet_socket()
bad_settings()
finish()
