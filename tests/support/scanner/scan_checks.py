"""What the scanner's Python tests share: a tally of checks that ends the
script with the plain closing line, a wait with a deadline, the worm's two
files, and files and zip archives made for a case. The tests find it on PYTHONPATH, which
add_scanner_script_test sets."""
import io
import os
import subprocess
import sys
import time
import zipfile

passed = failed = 0


def check(what, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print("FAILED:", what, detail)


def finish():
    """Prints "N passed, N failed" and ends with status 1 on any failure."""
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


def wait_until(condition, seconds=30):
    """Whether the condition came true within the deadline, polled, never slept on blindly."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as out:
        out.write(bytes(data))


def zipped(entries, method):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


def worm_files(maker):
    """The worm's program (38,912 bytes) and script (5,483 bytes), made by the
    project's generator MAKER in the folder gen/ of the current folder."""
    made = subprocess.run([maker, "gen", "16", "4"], capture_output=True, check=True).stdout.decode().split()
    samples = [open(os.path.join("gen", m), "rb").read() for m in made]
    return next(s for s in samples if len(s) == 38912), next(s for s in samples if len(s) == 5483)
