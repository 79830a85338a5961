#!/usr/bin/env python3
"""Makes a tree of clean files for long scans: FILES files, 1000 to a folder,
each folder directly under TREE. Small random contents, some with a worm
header, none of a worm's size. Kept between runs: a marker file names the
count it was made for.

    make_tree.py TREE FILES
"""
import os
import random
import shutil
import sys

tree, count = sys.argv[1], int(sys.argv[2])
marker = tree + ".made"
if os.path.exists(marker) and open(marker).read() == str(count):
    sys.exit(0)
shutil.rmtree(tree, ignore_errors=True)
rng = random.Random(1)
for i in range(count):
    folder = os.path.join(tree, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder)
    data = rng.randbytes(i % 300)
    if i % 7 == 0 and len(data) >= 2:
        data = (b"MZ" if i % 2 else b"[S") + data[2:]
    with open(os.path.join(folder, "f%05d%s" % (i, ".exe" if i % 3 == 0 else ".txt")), "wb") as f:
        f.write(data)
with open(marker, "w") as f:
    f.write(str(count))
