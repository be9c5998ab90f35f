#!/usr/bin/env python3
"""Makes a random tree under DIR for comparing walks: 3,000 directories up to
25 levels deep, files of all sizes, hidden directories, links, one directory of
1,500 subdirectories and one of 30,000 files. Usage: make_random_tree.py DIR"""

import os
import random
import sys


def make_file(directory, name, size):
    with open(os.path.join(directory, name), "wb") as file:
        file.truncate(size)


def main():
    root = sys.argv[1]
    rng = random.Random(20261216)
    os.mkdir(root)
    directories = [root]
    for index in range(3000):
        parent = rng.choice(directories[-50:] if rng.random() < 0.8 else directories)
        if parent.count("/") - root.count("/") >= 25:
            continue
        path = os.path.join(parent, rng.choice(("d", "x", ".h")) + str(index))
        os.mkdir(path)
        directories.append(path)
        for file in range(rng.randrange(6)):
            make_file(path, "f%d" % file, rng.choice((0, 1, 4096, 1 << 20, 5 << 30)))
        if rng.random() < 0.05:
            os.symlink("..", os.path.join(path, "up"))
    wide = os.path.join(root, "wide")
    os.mkdir(wide)
    for index in range(1500):
        os.mkdir(os.path.join(wide, "s%04d" % index))
        if index % 100 == 0:
            make_file(os.path.join(wide, "s%04d" % index), "f", 1000 + index)
    flat = os.path.join(root, "flat")
    os.mkdir(flat)
    for index in range(30000):
        make_file(flat, "file%05d" % index, index)


if __name__ == "__main__":
    main()
