#!/usr/bin/env python3
"""A Windows disk cleaned from a rescue system, as its user meets it: an NTFS
file system made with mkntfs on a loop device and mounted with ntfs-3g,
holding a Windows tree with the worm's two files and a SOFTWARE hive with its
autostart value. One run removes all three, its log has three lines, and
the disk mounted again reads the same. Skipped (status 77) where loop
devices or FUSE cannot be had.
    ntfs_rescue_test.py TARVIX_SCAN MAKE_SCAN_TREE"""
import os
import shutil
import subprocess
import sys
import tempfile

from registry_hive import REG_SZ, make_hive, read_with_reglookup, sz
from scan_checks import check, finish, wait_until, worm_files, write

scanner, maker = sys.argv[1:3]

RUN = "Microsoft\\Windows\\CurrentVersion\\Run"
WORM = "C:\\Windows\\system32\\tarvix.scr"


def skip(why):
    print("SKIPPED: the NTFS rescue test: " + why)
    sys.exit(77)


def run(*command):
    return subprocess.run(list(command), capture_output=True)


if os.geteuid() != 0:
    skip("it needs root")
for tool in ("mkntfs", "ntfs-3g", "losetup"):
    if shutil.which(tool) is None:
        skip("%s is not installed (scripts/setup.sh installs ntfs-3g)" % tool)
if not os.path.exists("/dev/fuse"):
    skip("there is no /dev/fuse here")

work = tempfile.mkdtemp(prefix="tarvix-ntfs.")
os.chdir(work)
program, script = worm_files(maker)
with open("disk.img", "wb") as disk:
    disk.truncate(64 << 20)
attached = run("losetup", "--find", "--show", "disk.img")
if attached.returncode != 0:
    shutil.rmtree(work)
    skip("no loop device can be had: " + attached.stderr.decode().strip())
device = attached.stdout.decode().strip()
mounted = False


def mount(*options):
    global mounted
    done = run("ntfs-3g", *options, device, "mnt")
    mounted = done.returncode == 0
    return done


def unmount():
    global mounted
    if mounted and run("umount", "mnt").returncode == 0:
        mounted = False
    # ntfs-3g lets go of the device a moment after the unmount.
    wait_until(lambda: run("fuser", "-s", device).returncode != 0 if shutil.which("fuser") else True, 10)


try:
    os.mkdir("mnt")
    made = run("mkntfs", "--quick", "--quiet", "--force", "--label", "WINDOWS", device)
    if made.returncode != 0:
        skip("mkntfs failed: " + made.stderr.decode().strip())
    done = mount()
    if done.returncode != 0:
        skip("ntfs-3g cannot mount here: " + done.stderr.decode().strip())

    write("mnt/Windows/System32/setup.exe", program)
    write("mnt/Program Files/mIRC/script.ini", script)
    write("mnt/Windows/System32/notepad.exe", b"MZ a clean program")
    hive = "mnt/Windows/System32/config/SOFTWARE"
    os.makedirs(os.path.dirname(hive))
    make_hive(hive, {
        "Microsoft\\Windows NT\\CurrentVersion": [("SystemRoot", REG_SZ, sz("C:\\Windows"))],
        RUN: [("SecurityHealth", REG_SZ, sz("C:\\Windows\\system32\\SecurityHealthSystray.exe")),
              (WORM, REG_SZ, sz(WORM))],
    })
    before = read_with_reglookup(hive)
    worm_row = [row for row in before if row[0] == "/" + RUN.replace("\\", "/") + "/" + WORM]
    check("the disk holds the value before the run", len(worm_row) == 1, before)

    done = subprocess.run([scanner, "--log", os.path.join(work, "scan.log"), "mnt"], capture_output=True)
    with open("scan.log") as log:
        lines = [line.rstrip("\n") for line in log][2:-2]
    check("one run: status 1, no error", done.returncode == 1 and done.stderr == b"",
          (done.returncode, done.stderr))
    check("the log has three lines, each DELETED", sorted(lines) == sorted([
        "mnt/Program Files/mIRC/script.ini    DELETED",
        "mnt/Windows/System32/setup.exe    DELETED",
        "mnt/Windows/System32/config/SOFTWARE (key %s, value %s)    DELETED" %
        (RUN.replace("\\", "\\\\"), WORM.replace("\\", "\\\\"))]), lines)

    unmount()
    check("the disk unmounts", not mounted)
    mount("-o", "ro")
    check("the disk mounts again", mounted)
    check("both files gone, the clean one kept",
          not os.path.exists("mnt/Windows/System32/setup.exe") and
          not os.path.exists("mnt/Program Files/mIRC/script.ini") and
          os.path.exists("mnt/Windows/System32/notepad.exe"))
    check("the value gone, every other key and value as it was",
          read_with_reglookup(hive) == [row for row in before if row not in worm_row], read_with_reglookup(hive))
    check("the hive as it was kept beside it", read_with_reglookup(hive + ".tarvix-before") == before)
finally:
    unmount()
    wait_until(lambda: run("losetup", "--detach", device).returncode == 0, 10)
    shutil.rmtree(work, ignore_errors=True)
finish()
