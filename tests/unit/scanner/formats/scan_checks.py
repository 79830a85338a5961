"""What the scanner's Python tests of messages and archives share: a tally
of checks that ends the script with the plain closing line, and files and
zip archives made for a case."""
import io
import os
import sys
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
