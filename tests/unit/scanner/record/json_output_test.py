#!/usr/bin/env python3
"""tarvix-scan --json read by Python's own JSON parser: both kinds of the
worm, a failure, a dry run, an interrupted run, and a name that is not UTF-8.
    json_output_test.py TARVIX_SCAN SCAN_PRELOAD MAKE_SCAN_TREE"""
import base64
import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

scanner, preload, maker = sys.argv[1:4]
passed = failed = 0


def check(what, condition):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print("FAILED:", what)


def scan(args, preload_call=None, name="", action=""):
    env = dict(os.environ)
    if preload_call:
        env.update(LD_PRELOAD=preload, TARVIX_PRELOAD_CALL=preload_call, TARVIX_PRELOAD_NAME=name,
                   TARVIX_PRELOAD_ACTION=action, TARVIX_PRELOAD_NTH="1")
    done = subprocess.run([scanner, "--json"] + args, capture_output=True, env=env)
    # Every line of standard output is one JSON object.
    records = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
    return done.returncode, records, done.stderr.decode("utf-8", "replace")


def path_of(record):
    """The exact bytes of a record's path."""
    if "path_base64" in record:
        return base64.b64decode(record["path_base64"])
    return record["path"].encode("utf-8")


work = tempfile.mkdtemp(prefix="tarvix-json.")
try:
    tree = os.path.join(work, "tree")
    made = subprocess.run([maker, tree, "400", "100"], capture_output=True, check=True).stdout.decode().split()
    check("the tree has both kinds", any(m.endswith(".exe") for m in made) and any(m.endswith(".ini") for m in made))
    # One infected file gets a name that is not UTF-8, another will fail to read.
    odd = os.path.join(tree.encode(), b"d0", b"caf\xe9\xff \x1b[31m.exe")
    os.rename(os.path.join(tree, made[0]).encode(), odd)
    unreadable = made[1]
    expected = {os.path.join(tree, m).encode() for m in made[2:]} | {odd}

    # A dry run: every infected file found, with its detection name; the failure with its error.
    status, records, errors = scan(["-n", tree], "read", os.path.basename(unreadable), "fail %d" % errno.EIO)
    files, summary = records[:-1], records[-1]
    check("dry run exit status 2 (%d)" % status, status == 2)
    check("every record but the last is a file", all(r["type"] == "file" for r in files))
    found = {path_of(r) for r in files if r["outcome"] == "FOUND"}
    check("found exactly the infected files", found == expected)
    check("detection names", {r.get("detection") for r in files if r["outcome"] == "FOUND"}
          == {"infected Tarvix", "infected Tarvix(mIRC)"})
    failure = [r for r in files if r["outcome"] == "FAILED TO READ"]
    check("one failure with its error", len(failure) == 1 and failure[0]["error"] == "cannot read: Input/output error"
          and path_of(failure[0]) == os.path.join(tree, unreadable).encode() and "detection" not in failure[0])
    odd_record = [r for r in files if path_of(r) == odd]
    check("the name that is not UTF-8 comes back whole", len(odd_record) == 1 and "path_base64" in odd_record[0])
    check("the summary", summary["type"] == "summary" and summary["scanned"] == 400
          and summary["infected"] == len(expected) and summary["removed"] == 0 and summary["open_failures"] == 1
          and summary["dry_run"] is True and summary["interrupted"] is False and summary["exit_status"] == 2)
    check("nothing but the failure on standard error", errors.count("\n") == 1)

    # Removal, stopped by SIGTERM after the second deletion.
    status, records, _ = scan(["-j", "1", tree], "unlinkat", "", "signal %d" % signal.SIGTERM)
    files, summary = records[:-1], records[-1]
    deleted = {path_of(r) for r in files if r["outcome"] == "DELETED"}
    check("interrupted exit status 143 (%d)" % status, status == 143)
    check("one deletion before the stop", len(deleted) == 1 and not any(os.path.lexists(p) for p in deleted))
    check("the summary says it was interrupted", summary["interrupted"] is True and summary["exit_status"] == 143
          and summary["removed"] == 1 and summary["dry_run"] is False)

    # The rest, to the end.
    status, records, _ = scan([tree])
    deleted |= {path_of(r) for r in records[:-1] if r["outcome"] == "DELETED"}
    check("a full run removes the rest (%d)" % status,
          status == 1 and deleted == expected | {os.path.join(tree, unreadable).encode()})
    check("nothing infected is left", not any(os.path.lexists(p) for p in expected))
finally:
    shutil.rmtree(work.encode(), ignore_errors=True)

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
