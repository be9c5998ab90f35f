#!/usr/bin/env python3
"""Makes the deterministic benchmark trees under DIR (sparse files, so they take
no disk space): mixed, flat, deep, and mixed10x (the mixed shape with ten
times the files in every directory). A tree that is complete already is kept."""

import os
import random
import sys


def make_file(directory_fd, name, size):
    fd = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=directory_fd)
    if size:
        os.ftruncate(fd, size)
    os.close(fd)


def mixed(root, files_per_directory_scale):
    """20,000 directories of mixed depth (1 to 12 levels) holding about 200,000 files in all."""
    rng = random.Random(20261216)
    directories = [root]
    while len(directories) < 20000:
        parent = rng.choice(directories[-200:] if rng.random() < 0.7 else directories)
        if parent.count(b"/") - root.count(b"/") >= 12:
            continue
        child = parent + b"/d%05d" % len(directories)
        os.mkdir(child)
        directories.append(child)
    for path in directories:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        count = rng.randint(0, 19) * files_per_directory_scale
        for index in range(count):
            make_file(fd, b"f%06d.dat" % index, rng.choice((0, 100, 4096, 65536, 1 << 20, 1 << 33)))
        os.close(fd)


def flat(root):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for index in range(200000):
        make_file(fd, b"file%06d" % index, index * 7)
    os.close(fd)


def deep(root):
    """A chain of one-letter directories down to the path limit, a file in each."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    length = len(root) + 1
    while length + 2 <= 4092:
        make_file(fd, b"f", 1000)
        os.mkdir(b"d", dir_fd=fd)
        below = os.open(b"d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
        length += 2
    os.close(fd)


TREES = {
    "mixed": lambda root: mixed(root, 1),
    "flat": flat,
    "deep": deep,
    "mixed10x": lambda root: mixed(root, 10),
}


def main():
    base = os.fsencode(sys.argv[1])
    names = sys.argv[2:] or list(TREES)
    os.makedirs(base, exist_ok=True)
    for name in names:
        root = base + b"/" + name.encode()
        done = root + b".complete"
        if os.path.exists(done):
            continue
        if os.path.exists(root):
            os.system(b"rm -rf '" + root + b"'")
        os.mkdir(root)
        print("making", name, file=sys.stderr)
        TREES[name](root)
        open(done, "w").close()


if __name__ == "__main__":
    main()
