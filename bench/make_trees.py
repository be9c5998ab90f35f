#!/usr/bin/env python3
"""Makes the deterministic benchmark trees under DIR (sparse files, so they take
no disk space): mixed, flat, deep, mixed10x (the mixed shape with ten times
the files in every directory), chains (the mixed shape with a third of its
directories in long chains of single subdirectories), wide (many directories
of one subdirectory each), and the small trees meant to be served through
bench/slow_fs: slow and slow1k (the mixed shape, smaller) and flat20k. Only
when named: slow_first and slow_first_flat, 400,000 empty directories behind
one meant for a mount of the slow file system (bench/slow_first_memory.sh). A
tree that is complete already is kept. Usage: make_trees.py DIR [TREE...]"""

import os
import random
import sys

# Paths in the chains tree end at about this length: long, but with room below the path limit.
CHAIN_PATH_LIMIT = 3000
# Directories after the slow one in the slow_first trees.
SLOW_FIRST_DIRECTORIES = 400000


def make_file(directory_fd, name, size):
    fd = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=directory_fd)
    if size:
        os.ftruncate(fd, size)
    os.close(fd)


def mixed_directories(root, count, rng, chained=False):
    """COUNT directories (the root among them) of mixed depth, 1 to 12 levels. CHAINED: a third of them instead
    in chains of single subdirectories, each hung below the directory made just before it, down to paths of
    about CHAIN_PATH_LIMIT bytes."""
    directories = [root]
    chains = []
    while len(directories) + len(chains) < count:
        parent = rng.choice(directories[-200:] if rng.random() < 0.7 else directories)
        if parent.count(b"/") - root.count(b"/") >= 12:
            continue
        child = parent + b"/d%05d" % len(directories)
        os.mkdir(child)
        directories.append(child)
        # A chain starts now and then while chains hold less than their third, so they spread over the tree.
        if chained and 2 * len(chains) < len(directories) and rng.random() < 0.01:
            longest = min((CHAIN_PATH_LIMIT - len(child)) // 7, count - len(directories) - len(chains))
            chains += make_chain(child, rng.randint(min(20, longest), longest))
    return directories + chains


def make_chain(top, length):
    """LENGTH directories, each the only subdirectory of the one before, below TOP."""
    chain = []
    path = top
    for level in range(length):
        path += b"/c%05d" % level
        os.mkdir(path)
        chain.append(path)
    return chain


def fill_directories(directories, counts, rng):
    for path, count in zip(directories, counts):
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        for index in range(count):
            make_file(fd, b"f%06d.dat" % index, rng.choice((0, 100, 4096, 65536, 1 << 20, 1 << 33)))
        os.close(fd)


def mixed(root, files_per_directory_scale, chained=False):
    """20,000 directories of mixed depth (1 to 12 levels) holding about 200,000 files in all."""
    rng = random.Random(20261218 if chained else 20261216)
    directories = mixed_directories(root, 20000, rng, chained)
    counts = (rng.randint(0, 19) * files_per_directory_scale for _ in directories)
    fill_directories(directories, counts, rng)


def mixed_exact(root, directory_count, file_count):
    """The mixed shape with exactly these numbers of directories and files, each file in a random directory."""
    rng = random.Random(20261217)
    directories = mixed_directories(root, directory_count, rng)
    counts = [0] * len(directories)
    for _ in range(file_count):
        counts[rng.randrange(len(directories))] += 1
    fill_directories(directories, counts, rng)


def flat(root, file_count):
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for index in range(file_count):
        make_file(fd, b"file%06d" % index, index * 7)
    os.close(fd)


def wide(root):
    """3 directories of 3,000 directories each, every one holding one subdirectory of 5 files: 63,003 entries."""
    for top in range(3):
        for middle in range(3000):
            below = root + b"/t%d/m%04d/s" % (top, middle)
            os.makedirs(below)
            fd = os.open(below, os.O_RDONLY | os.O_DIRECTORY)
            for index in range(5):
                make_file(fd, b"f%d" % index, (middle * 5 + index) * 100)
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


def slow_first(root, siblings):
    """SIBLINGS directories and one more, the one listed first, for bench/slow_first_memory.sh to mount the slow
    file system on; SLOW_FIRST_DIRECTORIES directories in all besides that one, the rest empty and spread evenly
    below the siblings."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for index in range(siblings + 1):
        os.mkdir(b"s%06d" % index, dir_fd=fd)
    os.close(fd)
    with os.scandir(root) as listing:
        first = next(listing).name
    below = (SLOW_FIRST_DIRECTORIES - siblings) // siblings
    for name in os.listdir(root):
        if name != first:
            fd = os.open(root + b"/" + name, os.O_RDONLY | os.O_DIRECTORY)
            for index in range(below):
                os.mkdir(b"%03d" % index, dir_fd=fd)
            os.close(fd)


TREES = {
    "mixed": lambda root: mixed(root, 1),
    "flat": lambda root: flat(root, 200000),
    "deep": deep,
    "mixed10x": lambda root: mixed(root, 10),
    "chains": lambda root: mixed(root, 1, chained=True),
    "wide": wide,
    "slow": lambda root: mixed_exact(root, 2000, 20000),
    "slow1k": lambda root: mixed_exact(root, 1000, 10000),
    "flat20k": lambda root: flat(root, 20000),
    "slow_first": lambda root: slow_first(root, 1000),
    "slow_first_flat": lambda root: slow_first(root, SLOW_FIRST_DIRECTORIES),
}
# Made only when named: 400,000 directories each, for one scenario of their own.
ON_REQUEST = ("slow_first", "slow_first_flat")


def main():
    base = os.fsencode(sys.argv[1])
    names = sys.argv[2:] or [name for name in TREES if name not in ON_REQUEST]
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
