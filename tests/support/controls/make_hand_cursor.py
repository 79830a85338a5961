#!/usr/bin/env python3
"""Writes a small hand cursor (32x32, monochrome, hot spot at the finger tip)
to the .cur file named on the command line. The tests build it into a module
of their own that stands in for the help viewer, whose cursor 106 the links use."""
import struct
import sys

# '#' black, '.' white, ' ' transparent; rows from the top.
HAND = [
    "     ##",
    "    #..#",
    "    #..#",
    "    #..#",
    "    #..#",
    "    #..###",
    "    #..#..###",
    "    #..#..#..##",
    " ## #..#..#..#.#",
    "#..##........#..#",
    "#...#...........#",
    " #..............#",
    "  #.............#",
    "  #............#",
    "   #...........#",
    "   #..........#",
    "    #.........#",
    "    ##########",
]
SIZE = 32
HOT_SPOT = (5, 0)


def masks():
    """The XOR (colour) and AND (transparency) masks, bottom row first."""
    xor, and_ = [], []
    for y in reversed(range(SIZE)):
        row = HAND[y] if y < len(HAND) else ""
        xbits = abits = 0
        for x in range(SIZE):
            ch = row[x] if x < len(row) else " "
            xbits = xbits << 1 | (ch == ".")
            abits = abits << 1 | (ch == " ")
        xor.append(struct.pack(">I", xbits))
        and_.append(struct.pack(">I", abits))
    return b"".join(xor), b"".join(and_)


def main():
    xor, and_ = masks()
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(xor) + len(and_), 0, 0, 2, 0)
    palette = struct.pack("<BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0)
    image = header + palette + xor + and_
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT_SPOT[0], HOT_SPOT[1], len(image), 6 + 16)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entry + image)


if __name__ == "__main__":
    main()
