"""Windows NT registry hives for the scanner's tests. hivex cannot make a new
hive, so an empty one is built here from the format's parts: a 4 KiB base
block and one 4 KiB bin holding the root key, its security cell and a free
cell. Keys and values are then added with hivex, and a hive is read back
with reglookup, a reader independent of hivex; a value's line in the log is
written as the scanner writes it."""
import struct
import subprocess
import sys

# Debian's python3-hivex lives with the system's Python.
sys.path.append("/usr/lib/python3/dist-packages")
import hivex  # noqa: E402

BLOCK = 4096
ROOT_AT = 0x20  # cell offsets count from the first bin
REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD = 1, 2, 3, 4


def checksum(base):
    """The XOR of the base block's first 127 double words, never 0 or ~0."""
    total = 0
    for (word,) in struct.iter_unpack("<I", base[:508]):
        total ^= word
    return {0: 1, 0xFFFFFFFF: 0xFFFFFFFE}.get(total, total)


def base_block(sequence1, sequence2, bins_size):
    base = bytearray(BLOCK)
    struct.pack_into("<4sIIQIIIIIII", base, 0, b"regf", sequence1, sequence2, 0, 1, 5, 0, 1, ROOT_AT, bins_size, 1)
    name = "\\SystemRoot\\System32\\Config\\SOFTWARE".encode("utf-16-le")
    base[0x30:0x30 + len(name)] = name
    struct.pack_into("<I", base, 0x1FC, checksum(base))
    return base


def sid(authority, *subauthorities):
    return struct.pack("<BB", 1, len(subauthorities)) + authority.to_bytes(6, "big") + \
        struct.pack("<%dI" % len(subauthorities), *subauthorities)


def cell(data):
    """An allocated cell: a negative size, rounded up to 8 bytes."""
    size = (4 + len(data) + 7) // 8 * 8
    return struct.pack("<i", -size) + data + bytes(size - 4 - len(data))


def empty_hive(sequence1=1, sequence2=1):
    """The bytes of an empty hive whose root key is ROOT; a hive that Windows
    did not close cleanly has two different sequence numbers."""
    none = 0xFFFFFFFF
    name = b"ROOT"
    root_size = (4 + 76 + len(name) + 7) // 8 * 8
    security_at = ROOT_AT + root_size
    # KEY_HIVE_ENTRY | KEY_NO_DELETE | KEY_COMP_NAME
    root = struct.pack("<2sHQ15IHH", b"nk", 0x2C, 0, 0, none, 0, 0, none, none, 0, none, security_at,
                       none, 0, 0, 0, 0, 0, len(name), 0) + name
    # Self-relative, owned by the Administrators, group SYSTEM, no DACL.
    owner, group = sid(5, 32, 544), sid(5, 18)
    descriptor = struct.pack("<BBHIIII", 1, 0, 0x8000, 20, 20 + len(owner), 0, 0) + owner + group
    security = struct.pack("<2sHIIII", b"sk", 0, security_at, security_at, 1, len(descriptor)) + descriptor
    cells = cell(root) + cell(security)
    free = BLOCK - 32 - len(cells)
    hbin = struct.pack("<4sIIQQI", b"hbin", 0, BLOCK, 0, 0, 0) + cells + struct.pack("<i", free)
    hbin += bytes(BLOCK - len(hbin))
    return bytes(base_block(sequence1, sequence2, BLOCK)) + hbin


def make_hive(path, keys, sequence1=1, sequence2=1):
    """A hive at PATH with KEYS: {"A\\B": [(name, type, bytes), ...]}, each
    key made with its parents, the values set in that order."""
    with open(path, "wb") as out:
        out.write(empty_hive())
    h = hivex.Hivex(path, write=True)
    for key, values in keys.items():
        node = h.root()
        for part in key.split("\\"):
            node = h.node_get_child(node, part) or h.node_add_child(node, part)
        h.node_set_values(node, [{"key": name, "t": kind, "value": data} for name, kind, data in values])
    h.commit(path)
    if (sequence1, sequence2) != (1, 1):
        with open(path, "r+b") as f:
            base = bytearray(f.read(BLOCK))
            struct.pack_into("<II", base, 4, sequence1, sequence2)
            struct.pack_into("<I", base, 0x1FC, checksum(base))
            f.seek(0)
            f.write(base)


def sz(text):
    """A REG_SZ value's data: UTF-16LE with its terminating NUL."""
    return (text + "\0").encode("utf-16-le")


def sequence_numbers(path):
    with open(path, "rb") as f:
        return struct.unpack("<II", f.read(BLOCK)[4:12])


def read_with_reglookup(path):
    """Every key and value of the hive as reglookup reads it, as a sorted list
    of (path, type, value) without the keys' times."""
    done = subprocess.run(["reglookup", "-H", path], capture_output=True, check=True)
    rows = []
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split(",")
        if len(fields) >= 3:
            rows.append((fields[0], fields[1], fields[2]))
    return sorted(rows)


def as_reglookup_shows(name):
    """A value name stored as Latin-1 (hivex stores it so where it can), as
    reglookup writes it: ASCII as it is, every other byte %XX."""
    return "".join(c if ord(c) < 0x80 else "%%%02X" % ord(c) for c in name)


def without(rows, removed):
    """reglookup's rows less the values named by (key, value name)."""
    gone = {"/" + key.replace("\\", "/") + "/" + as_reglookup_shows(name) for key, name in removed}
    return [row for row in rows if row[0] not in gone]


def line(hive, key, name, word):
    """A value's line in the log: backslashes doubled, as in every name the log writes."""
    shown = "%s (key %s, value %s)" % (hive, key, name)
    return shown.replace("\\", "\\\\") + "    " + word
