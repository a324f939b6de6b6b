#!/usr/bin/env python3
# The game folder of the install benchmarks: three large files (a quarter of the size each, one
# compressible), 297 small ones sharing the rest, every other one compressible; and the two client
# programs.
# usage: make_game_folder.py FOLDER SIZE_IN_MIB
import os, random, sys
folder, mib = sys.argv[1], int(sys.argv[2])
total = mib << 20
rng = random.Random(7)
def compressible(n):
    words = [b"britannia", b"moongate", b"reagent", b"vendor", b"dungeon", b"%08d" % rng.randrange(10**8)]
    chunk = b" ".join(rng.choice(words) for _ in range(4096))
    return (chunk * (n // len(chunk) + 1))[:n]
def write(name, n, squeezable):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = n
        while left:
            step = min(left, 4 << 20)
            f.write(compressible(step) if squeezable else os.urandom(step))
            left -= step
large = total // 4
for i in range(3):
    write("art%d.mul" % i, large, i == 0)
small = (total - 3 * large) // 297
for i in range(297):
    write("data/file%03d.mul" % i, small + rng.randrange(-small // 2, small // 2), i % 2 == 0)

import shutil
shutil.copy('/bin/true', os.path.join(folder, 'client.exe'))
shutil.copy('/bin/true', os.path.join(folder, 'client1024.exe'))
