#!/usr/bin/env python3
"""Checks of the Debian package of tarvix-scan.

    package_test.py --deb FILE --version V --arch A --man-page PAGE contents|lintian|install

contents  the files and fields of the package, its copyright and changelog,
          the man page in it (the one the build made) and its binary's version
lintian   no error and no warning but the ones kept on purpose (KEPT below)
install   dpkg -i, then the installed command, man page, units (systemd-analyze
          verify, where systemd is) and quarantine folder, then dpkg --purge,
          after which dpkg knows nothing of the package and nothing of it is
          left; as root only, and only where no tarvix-scan package is
          installed already (it would be removed afterwards); skipped otherwise
Exits 77 when skipped.
"""
import argparse
import gzip
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from machine_lock import MachineLock, dpkg, purge  # noqa: E402

SKIP = 77

# Lintian tags kept on purpose, with the reason. Info tags are listed too, so
# that a new one is seen.
KEPT = {
    # clang, the project's compiler, gets no fortified printf family from
    # glibc's headers (they need GCC's __va_arg_pack); the binary is built with
    # _FORTIFY_SOURCE=2, the stack protector, PIE, relro and bindnow.
    "hardening-no-fortify-functions": "I",
    # The watch is a systemd service of Type=notify; no init.d script is shipped.
    "package-supports-alternative-init-but-no-init.d-script": "I",
}

FILES = {
    "./usr/bin/tarvix-scan": "-rwxr-xr-x",
    "./usr/share/man/man1/tarvix-scan.1.gz": "-rw-r--r--",
    "./usr/share/doc/tarvix-scan/README.md": "-rw-r--r--",
    # The guides and their pictures, where the README's links find them.
    **{f"./usr/share/doc/tarvix-scan/docs/{name}": "-rw-r--r--"
       for name in ("windows-program.md", "windows-disk.md", "file-server.md", "mail-server.md",
                    "many-machines.md", "reference.md", "developers.md", "main-dialog.png", "about-box.png",
                    "milter-flow.svg", "mbox-cut.svg")},
    "./usr/share/doc/tarvix-scan/copyright": "-rw-r--r--",
    "./usr/share/doc/tarvix-scan/changelog.gz": "-rw-r--r--",
    "./lib/systemd/system/tarvix-scan-watch.service": "-rw-r--r--",
    "./lib/systemd/system/tarvix-scan.service": "-rw-r--r--",
    "./lib/systemd/system/tarvix-scan-milter.service": "-rw-r--r--",
    "./lib/systemd/system/tarvix-scan.timer": "-rw-r--r--",
    "./etc/default/tarvix-scan": "-rw-r--r--",
    "./etc/logrotate.d/tarvix-scan": "-rw-r--r--",
    "./usr/lib/tmpfiles.d/tarvix-scan.conf": "-rw-r--r--",
    "./usr/lib/sysusers.d/tarvix-scan.conf": "-rw-r--r--",
}
UNITS = ["tarvix-scan-watch.service", "tarvix-scan.service", "tarvix-scan.timer", "tarvix-scan-milter.service"]
CONFFILES = ["/etc/default/tarvix-scan", "/etc/logrotate.d/tarvix-scan"]
QUARANTINE = "/var/lib/tarvix-scan/quarantine"


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def check(condition, what, failures):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def contents(opts, failures):
    listing = run(["dpkg-deb", "--contents", opts.deb], check=True).stdout
    entries = {}
    for line in listing.splitlines():
        fields = line.split()
        entries[fields[5]] = (fields[0], fields[1])
    for path, mode in FILES.items():
        check(entries.get(path) == (mode, "root/root"), f"{path} {mode} root/root: {entries.get(path)}", failures)
    files = {p for p, (mode, _) in entries.items() if not mode.startswith("d")}
    check(files == set(FILES), f"those files and no other: {sorted(files ^ set(FILES))} differ", failures)
    dirs = {p: e for p, e in entries.items() if e[0].startswith("d")}
    check(all(e == ("drwxr-xr-x", "root/root") for e in dirs.values()), "folders drwxr-xr-x root/root", failures)

    def field(name):
        return run(["dpkg-deb", "--field", opts.deb, name], check=True).stdout.strip()

    check(field("Package") == "tarvix-scan", "Package: tarvix-scan", failures)
    check(field("Version") == opts.version, f"Version: {field('Version')} is the project's {opts.version}", failures)
    check(field("Architecture") == opts.arch, f"Architecture: {field('Architecture')}", failures)
    depends = [d.strip().split()[0] for d in field("Depends").split(",") if d.strip()]
    check("libc6" in depends and "libstdc++6" in depends and any(d.startswith("libmilter") for d in depends),
          f"Depends found by dpkg-shlibdeps: {depends}", failures)
    check(os.path.basename(opts.deb) == f"tarvix-scan_{opts.version}_{opts.arch}.deb", "file name", failures)
    control = run(["dpkg-deb", "--info", opts.deb, "conffiles"], check=True).stdout.split()
    check(control == CONFFILES, f"conffiles: {control}", failures)

    with tempfile.TemporaryDirectory() as root:
        run(["dpkg-deb", "-x", opts.deb, root], check=True)
        doc = os.path.join(root, "usr/share/doc/tarvix-scan")
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
            first = f.readline()
        check(first.startswith(f"tarvix-scan ({opts.version}) "), f"changelog's entry: {first.strip()}", failures)
        with open(os.path.join(doc, "copyright")) as f:
            copyright_text = f.read()
        check(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
              and re.search(r"^Copyright: \d{4} ", copyright_text, re.M) is not None,
              "copyright file in Debian's format, with a copyright line", failures)
        # The same page as the build's, but for its date (on the .TH line).
        def without_date(page):
            return re.sub(rb"^\.TH .*$", b".TH", page, flags=re.M)

        with gzip.open(os.path.join(root, "usr/share/man/man1/tarvix-scan.1.gz"), "rb") as f:
            packed_page = f.read()
        with open(opts.man_page, "rb") as f:
            check(without_date(packed_page) == without_date(f.read()), "the man page is the one the build made",
                  failures)
        check(b".SH OPTIONS" in packed_page, "the man page has its OPTIONS", failures)
        version = run([os.path.join(root, "usr/bin/tarvix-scan"), "--version"])
        check(version.returncode == 0 and version.stdout.strip() == f"tarvix-scan {opts.version}",
              f"the packed binary says [{version.stdout.strip()}]", failures)


def lintian(opts, failures):
    result = run(["lintian", "--display-info", "--pedantic", "--tag-display-limit", "0", opts.deb])
    print(result.stdout, end="")
    check(result.returncode == 0, f"lintian exits 0 (it exited {result.returncode}; {result.stderr.strip()})",
          failures)
    for line in result.stdout.splitlines():
        tag = re.match(r"^([A-Z]): tarvix-scan(?: binary)?: (\S+)", line)
        if tag is None:
            check(line.strip() == "", f"a line of lintian's that is not a tag: {line}", failures)
        else:
            level, name = tag.groups()
            check(KEPT.get(name) == level, f"{level}: {name} is one kept on purpose", failures)


def verify_units(failures):
    """systemd-analyze verify on the installed units, where systemd is."""
    if shutil.which("systemd-analyze") is None:
        print("SKIP: no systemd-analyze here: the units are not verified")
        return
    units = [os.path.join("/lib/systemd/system", unit) for unit in UNITS]
    result = run(["systemd-analyze", "verify"] + units)
    said = (result.stdout + result.stderr).strip()
    check(result.returncode == 0 and said == "", f"systemd-analyze verify: {said}", failures)
    enabled = run(["systemctl", "is-enabled"] + UNITS).stdout.split()
    check(all(state != "enabled" for state in enabled), f"no unit enabled by the package: {enabled}", failures)


def installed_status():
    result = run(["dpkg-query", "-W", "-f=${Status}", "tarvix-scan"])
    return result.stdout if result.returncode == 0 else ""


def install(opts, failures):
    if os.geteuid() != 0:
        print("SKIP: installing the package needs root (dpkg -i)")
        return SKIP
    if shutil.which("dpkg") is None:
        print("SKIP: no dpkg on this machine")
        return SKIP
    with MachineLock():
        return install_and_remove(opts, failures)


def install_and_remove(opts, failures):
    if "installed" in installed_status().split():
        print("SKIP: a tarvix-scan package is installed here already; remove it (dpkg -r tarvix-scan) to run this")
        return SKIP
    state_before = os.path.exists(os.path.dirname(QUARANTINE))
    result = dpkg(["-i", opts.deb])
    try:
        check(result.returncode == 0, f"dpkg -i: {result.stderr.strip()}", failures)
        check(installed_status().startswith("install ok installed"), "dpkg says it is installed", failures)
        version = run(["/usr/bin/tarvix-scan", "--version"])
        check(version.stdout.strip() == f"tarvix-scan {opts.version}", f"tarvix-scan --version: {version.stdout.strip()}",
              failures)
        where = run(["man", "-w", "tarvix-scan"])
        check(where.stdout.strip() == "/usr/share/man/man1/tarvix-scan.1.gz", f"man -w: {where.stdout.strip()}",
              failures)
        page = run(["man", "-P", "cat", "tarvix-scan"], env=dict(os.environ, LC_ALL="C", MANWIDTH="80"))
        check(page.returncode == 0 and "tarvix-scan - find and remove the files of the Tarvix worm" in page.stdout,
              "man tarvix-scan shows the page", failures)
        check(os.path.isfile("/usr/share/doc/tarvix-scan/copyright"), "the copyright file is installed", failures)
        verify_units(failures)
        if shutil.which("systemd-tmpfiles") is None:
            print("SKIP: no systemd-tmpfiles here: the quarantine folder is not made at install")
        else:
            made = os.lstat(QUARANTINE) if os.path.lexists(QUARANTINE) else None
            check(made is not None and stat.S_ISDIR(made.st_mode) and stat.S_IMODE(made.st_mode) == 0o700
                  and (made.st_uid, made.st_gid) == (0, 0), f"the install made {QUARANTINE}, root's, mode 0700",
                  failures)
    finally:
        purged, known = purge("tarvix-scan")
        check(purged.returncode == 0, f"dpkg --purge: {purged.stderr.strip()}", failures)
    check(known == "", f"dpkg knows nothing of it after the purge: {known}", failures)
    check(not os.path.exists("/usr/bin/tarvix-scan") and not os.path.exists("/usr/share/man/man1/tarvix-scan.1.gz")
          and not os.path.exists("/usr/share/doc/tarvix-scan")
          and not any(os.path.exists(os.path.join("/lib/systemd/system", unit)) for unit in UNITS)
          and not any(os.path.exists(conffile) for conffile in CONFFILES)
          and os.path.exists(os.path.dirname(QUARANTINE)) == state_before,
          "purged: nothing of it left, conffiles and empty quarantine folder included", failures)
    check(run(["man", "-w", "tarvix-scan"]).returncode != 0, "man -w finds nothing after removal", failures)
    return 0


def main():
    parser = argparse.ArgumentParser()
    for option in ("--deb", "--version", "--arch", "--man-page"):
        parser.add_argument(option, required=True)
    parser.add_argument("check", choices=["contents", "lintian", "install"])
    opts = parser.parse_args()
    if not os.path.isfile(opts.deb):
        sys.exit(f"no package {opts.deb}: scripts/build.sh package makes it")
    failures = []
    status = {"contents": contents, "lintian": lintian, "install": install}[opts.check](opts, failures)
    if status == SKIP:
        return SKIP
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
