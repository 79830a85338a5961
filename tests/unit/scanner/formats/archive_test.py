#!/usr/bin/env python3
"""tarvix-scan --archives on every archive format that Debian has a writer
for, each made here by that real tool, with a near miss beside the copy, also
attached to messages; and
the zip faults a review found: a stored entry that lies about its size, a zip
hidden in a zip under another name, an entry whose Unix mode says "symbolic
link", and a central directory of more entries than the bound.
    archive_test.py TARVIX_SCAN MAKE_SCAN_TREE"""
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from email.message import EmailMessage

import scan_checks
from scan_checks import check, finish, write

scanner, maker = sys.argv[1:3]


def scan_json(*args):
    done = subprocess.run([scanner, "--json", "-n"] + list(args), capture_output=True)
    lines = [json.loads(line) for line in done.stdout.decode().splitlines()]
    return done.returncode, lines[:-1], done.stderr.decode("utf-8", "replace")


def run(command, **keywords):
    return subprocess.run(command, check=True, capture_output=True, **keywords)


def zipped(entries, method=zipfile.ZIP_STORED):
    return scan_checks.zipped(entries, method)


def finds(records):
    return sorted((r["path"], tuple(r.get("archive_entries", [])), r["outcome"]) for r in records)


work = tempfile.mkdtemp(prefix="tarvix-archive.")
os.chdir(work)
try:
    program, _ = scan_checks.worm_files(maker)
    near = bytearray(program)
    near[2000] ^= 1
    write("src/setup.exe", program)
    write("src/near.exe", bytes(near))

    # --- Each format made by its real tool: the copy found by its entry, the near miss not.
    def tar_with(mode):
        def make(out):
            with tarfile.open(out, mode) as archive:
                archive.add("src")
        return make

    def tool(*command, shell=False):
        def make(out):
            run(command[0].format(out=os.path.abspath(out)), shell=True) if shell else \
                run([c.format(out=os.path.abspath(out)) for c in command])
        return make

    formats = [
        ("a.tar", "tar", tar_with("w"), ("src/setup.exe",)),
        ("a.tgz", "tar", tar_with("w:gz"), ("src/setup.exe",)),
        ("a.tar.bz2", "tar", tar_with("w:bz2"), ("src/setup.exe",)),
        ("a.tar.xz", "tar", tar_with("w:xz"), ("src/setup.exe",)),
        ("a.tar.zst", "zstd", tool("tar -cf - src | zstd -q -o {out}", shell=True), ("src/setup.exe",)),
        ("a.7z", "7z", tool("7z", "a", "-bd", "-bso0", "{out}", "src"), ("src/setup.exe",)),
        ("a.cab", "gcab", tool("gcab", "-c", "{out}", "src/setup.exe", "src/near.exe"), ("src/setup.exe",)),
        ("a.iso", "genisoimage", tool("genisoimage", "-quiet", "-o", "{out}", "src"), ("SETUP.EXE",)),
        ("a.cpio", "cpio", tool("cd src && ls | cpio -o -H newc --quiet >{out}", shell=True), ("setup.exe",)),
        ("setup.exe.gz", "gzip", tool("gzip -c src/setup.exe >{out}", shell=True), ("setup.exe",)),
        ("setup.exe.xz", "xz", tool("xz -c src/setup.exe >{out}", shell=True), ("data",)),
        ("setup.exe.bz2", "bzip2", tool("bzip2 -c src/setup.exe >{out}", shell=True), ("data",)),
        # Near misses of their own: an empty compressed file, a tar of the near copy alone.
        ("empty.gz", "gzip", tool("gzip -c </dev/null >{out}", shell=True), None),
        ("near.tar.gz", "tar", tool("tar -czf {out} src/near.exe", shell=True), None),
        # A tar and an ISO image inside a zip, under names that say nothing.
        ("outer.zip", "tar", lambda out: write(out, zipped([("files.dat", open("formats/a.tar", "rb").read())])),
         ("files.dat", "src/setup.exe")),
        ("iso-inside.zip", "genisoimage",
         lambda out: write(out, zipped([("disk.dat", open("formats/a.iso", "rb").read())], zipfile.ZIP_DEFLATED)),
         ("disk.dat", "SETUP.EXE")),
    ]
    os.mkdir("formats")
    expected = []
    for name, needs, make, entries in formats:
        if shutil.which(needs) is None and needs != "tar":
            print("SKIPPED: %s: %s is not installed (scripts/setup.sh installs it)" % (name, needs))
            continue
        make("formats/" + name)
        if entries is not None:
            expected.append(("formats/" + name, entries, "FOUND"))
    status, records, err = scan_json("--archives", "formats")
    check("every format: the copy found by its entries, the near misses not, no failure",
          status == 1 and finds(records) == sorted(expected), "%s\n%s\n%s" % (finds(records), sorted(expected), err))
    status, records, _ = scan_json("formats")
    check("without --archives nothing is opened", status == 0 and records == [], records)

    # --- Each of them attached to a message in a maildir, under a name that says nothing.
    attached = []
    for name, _, _, entries in formats:
        if entries is None or not os.path.exists("formats/" + name):
            continue
        m = EmailMessage()
        m["From"] = "sender@example.org"
        m["Subject"] = name
        m.set_content("Files attached.\n")
        m.add_attachment(open("formats/" + name, "rb").read(), maintype="application", subtype="octet-stream",
                         filename="files.dat")
        write("maildir/new/" + name, m.as_bytes())
        attached.append(("maildir/new/" + name, entries, "FOUND"))
    status, records, err = scan_json("--mail", "--archives", "maildir")
    check("every format attached to a message: the copy found by its entries, no failure",
          status == 1 and finds(records) == sorted(attached), "%s\n%s\n%s" % (finds(records), sorted(attached), err))

    # --- A review's zip faults, one file each, beside near copies that must stay quiet.
    def patched(data, changes):
        data = bytearray(data)
        for header, offset, value in changes:
            at = data.find(header)
            data[at + offset:at + offset + 4] = struct.pack("<I", value)
        return bytes(data)

    def link_mode(data, method):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            info = zipfile.ZipInfo("setup.exe")
            info.create_system = 3
            info.external_attr = 0o120777 << 16
            info.compress_type = method
            archive.writestr(info, data)
        return buffer.getvalue()

    padded = zipped([("setup.exe", program + b"\0" * 24)])
    deflated = zipped([("setup.exe", program + b"\0" * 24)], zipfile.ZIP_DEFLATED)
    uncompressed_size = ((b"PK\x03\x04", 22, 38912), (b"PK\x01\x02", 24, 38912))
    both_sizes = uncompressed_size + ((b"PK\x03\x04", 18, 38912), (b"PK\x01\x02", 20, 38912))
    faults = {
        # Stated 38,912 bytes, holding the worm and 24 more.
        "stored-lie.zip": (patched(padded, uncompressed_size), "FAILED TO READ", ()),
        "stored-lie-both-sizes.zip": (patched(padded, both_sizes), "FAILED TO READ", ()),
        "deflated-lie.zip": (patched(deflated, uncompressed_size), "FAILED TO READ", ()),
        "files-dat.zip": (zipped([("files.dat", zipped([("setup.exe", program)]))]), "FOUND",
                          ("files.dat", "setup.exe")),
        "link-stored.zip": (link_mode(program, zipfile.ZIP_STORED), "FOUND", ("setup.exe",)),
        "link-deflated.zip": (link_mode(program, zipfile.ZIP_DEFLATED), "FOUND", ("setup.exe",)),
        # Near copies: nothing to say.
        "link-near.zip": (link_mode(bytes(near), zipfile.ZIP_STORED), None, ()),
        "files-dat-near.zip": (zipped([("files.dat", zipped([("setup.exe", bytes(near))]))]), None, ()),
        "padded.zip": (padded, None, ()),
    }
    for name, (data, _, _) in faults.items():
        write("faults/" + name, data)
    status, records, err = scan_json("--archives", "faults")
    got = {os.path.basename(r["path"]): (r["outcome"], tuple(r.get("archive_entries", []))) for r in records}
    want = {n: (o, e) for n, (_, o, e) in faults.items() if o is not None}
    check("zip faults: each lie a failure and no find, each hidden copy found, near copies quiet",
          status == 2 and {n: o for n, (o, _) in got.items()} == {n: o for n, (o, _) in want.items()}
          and all(got[n][1] == want[n][1] for n in want if want[n][0] == "FOUND") and len(records) == len(want),
          "%s\n%s" % (got, err))

    # --- A central directory of more entries than the bound is refused before it is read.
    def many_entries(count):
        local, directory = bytearray(), bytearray()
        for i in range(count):
            name = b"%07d" % i
            directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0,
                                     0, 0, 0, len(local)) + name
            local += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0) + name
        end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, len(directory), len(local), 0)
        return bytes(local + directory + end)

    write("many/over.zip", many_entries(100001))
    write("many/at.zip", many_entries(100000))
    status, records, err = scan_json("--archives", "many")
    check("100,001 entries: too many, not read; 100,000 read without a word",
          status == 2 and [(r["path"], r["outcome"]) for r in records] == [("many/over.zip", "FAILED TO READ")]
          and "too many entries, not read" in records[0]["error"], "%s %s" % (records, err))

    # --- A 7z whose packed header says it unpacks to more than 32 MiB is refused before libarchive
    #     reads it (the entries' bound would come too late); one just under is read (and is damaged).
    def seven_zip_stating(unpacked):
        packed = b"\0" * 16
        header = (b"\x17\x06\x00\x01\x09\x10\x00\x07\x0b\x01\x00\x01\x23\x03\x01\x01\x05" + b"\x5d\0\0\x10\0"
                  + b"\x0c\xff" + struct.pack("<Q", unpacked) + b"\x00")
        start = b"7z\xbc\xaf\x27\x1c\x00\x04" + b"\0" * 4 + struct.pack("<QQ", len(packed), len(header)) + b"\0" * 4
        return start + packed + header

    write("headers/over.7z", seven_zip_stating((32 << 20) + 1))
    write("headers/under.7z", seven_zip_stating(32 << 20))
    status, records, err = scan_json("--archives", "headers")
    errors = {os.path.basename(r["path"]): r.get("error", "") for r in records}
    check("7z header over 32 MiB: refused unread; at 32 MiB handed to libarchive",
          status == 2 and "header too large" in errors.get("over.7z", "")
          and "header too large" not in errors.get("under.7z", "header too large"), errors)
finally:
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)

finish()
