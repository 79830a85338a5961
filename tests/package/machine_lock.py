"""What the tests that install the package on this machine share: one lock
for the whole machine (ctest's RESOURCE_LOCK holds within one run only, and
several runs may share a machine), and dpkg retried while another program
holds dpkg's own lock."""
import fcntl
import os
import subprocess
import tempfile
import time

LOCK_FILE = "/run/lock/tarvix-scan-package-tests.lock"


class MachineLock:
    """Held from `with` to its end; waits up to `seconds` for it."""

    def __init__(self, seconds=600):
        self.seconds = seconds
        self.file = None

    def __enter__(self):
        self.file = open(LOCK_FILE, "w")
        deadline = time.monotonic() + self.seconds
        while True:
            try:
                fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return self
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise TimeoutError(f"{LOCK_FILE} still held after {self.seconds} s")
                time.sleep(0.5)

    def __exit__(self, *exc):
        self.file.close()


def dpkg(args, seconds=300):
    """dpkg ARGS, tried again while dpkg's lock is held by another program.
    Its triggers' temporary files (man-db's) go to a folder removed after."""
    deadline = time.monotonic() + seconds
    with tempfile.TemporaryDirectory(prefix="tarvix-dpkg.") as scratch:
        while True:
            result = subprocess.run(["dpkg"] + args, capture_output=True, text=True,
                                    env=dict(os.environ, TMPDIR=scratch))
            if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > deadline:
                return result
            time.sleep(1)


def purge(package):
    """dpkg --purge PACKAGE; its result, and what dpkg-query still says of
    the package afterwards ("" when it knows nothing of it)."""
    purged = dpkg(["--purge", package])
    known = subprocess.run(["dpkg-query", "-W", package], capture_output=True, text=True)
    return purged, known.stdout.strip() if known.returncode == 0 else ""
