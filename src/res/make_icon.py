#!/usr/bin/env python3
"""Draws the program's icon, TarvixRemoval.ico: a shield with a red cross bar,
as two 256-colour images of 32x32 and 16x16 pixels. Run it again after a
change and commit the .ico it writes beside itself."""
import os
import struct

PALETTE = [(0, 0, 0), (255, 255, 255), (30, 90, 170), (200, 30, 30), (20, 50, 110)]
CLEAR, WHITE, BLUE, RED, EDGE = range(5)


def pixel(x, y, size):
    """The palette index at (x, y), y from the top, in a square of `size`."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    half = 0.42 if v < 0.55 else 0.42 * (1 - (v - 0.55) / 0.45)
    inside = 0.06 <= v <= 0.97 and abs(u - 0.5) <= half
    if not inside:
        return CLEAR
    if abs(u - 0.5) > half - 1.2 / size or v < 0.06 + 1.2 / size:
        return EDGE
    if abs((u - 0.5) - (v - 0.5)) < 0.09 or abs((u - 0.5) + (v - 0.5)) < 0.09:
        return RED
    return BLUE if v < 0.5 or u < 0.5 else WHITE


def image(size):
    """One icon image: BITMAPINFOHEADER, 256-entry palette, XOR and AND masks."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    palette += b"\0" * (4 * (256 - len(PALETTE)))
    rows = [[pixel(x, y, size) for x in range(size)] for y in reversed(range(size))]
    xor = b"".join(bytes(row) for row in rows)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in rows:
        bits = bytearray(mask_stride)
        for x, value in enumerate(row):
            if value == CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + palette + xor + mask


def main():
    images = [(32, image(32)), (16, image(16))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "TarvixRemoval.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
