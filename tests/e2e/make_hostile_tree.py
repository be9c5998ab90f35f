#!/usr/bin/env python3
"""Builds a tree of awkward names under DIR: a directory for every byte value a
name may hold, names of 255 bytes, invalid UTF-8, format directives, backslashes,
multi-byte characters, a path that must be shortened, and a chain of one-letter
directories that crosses the 4092-byte path limit (made relative to open
directory descriptors, since full paths cannot reach that deep)."""

import os
import sys


def make_file(directory_fd, name, size):
    fd = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=directory_fd)
    os.ftruncate(fd, size)
    os.close(fd)


def byte_names(root):
    os.mkdir(root + b"/bytes")
    fd = os.open(root + b"/bytes", os.O_RDONLY)
    for value in range(1, 256):
        if value == ord("/"):
            continue
        name = b"n" + bytes([value])
        os.mkdir(name, dir_fd=fd)
        make_file(fd, b"f" + bytes([value]), value)
    os.close(fd)


def odd_names(root):
    base = root + b"/odd"
    os.mkdir(base)
    names = [
        b"x" * 255,
        b"\xc3\xa4" * 127,                 # 254 bytes, 127 characters
        b"\xff\xfe-invalid-\xc3",          # not UTF-8
        b"%s%n%x%%",
        b"back\\slash\\",
        b"line\nbreak",
        b"\x1b[31mred",
        b"\xc2\x9b" b"31mC1 red \xc2\x85",     # C1 controls: CSI and NEL
        b"\xe2\x82\xac" * 30,              # a long name of three-byte characters
        b" leading and trailing ",
        b".hidden",
        b"\xa7\xa7 Latin-1",              # starts with bytes that continue a UTF-8 character
    ]
    for index, name in enumerate(names):
        os.mkdir(base + b"/" + name)
        make_file(os.open(base + b"/" + name, os.O_RDONLY), b"data", 1000 * (index + 1))
    # Deep enough that every row must be shortened.
    path = base
    for component in [b"\xc3\xa4\xc3\xb6\xc3\xbc", b"ab", b"\xa7de", b"Verzeichnis", b"\xe2\x82\xac"] * 6:
        path += b"/" + component
        os.mkdir(path)
    make_file(os.open(path, os.O_RDONLY), b"end", 123456)


def deep_chain(root):
    """One-letter directories, each path 2 bytes longer than its parent's; the
    first is one letter longer when that makes a path exactly 4092 bytes long
    (the longest walked), whatever the length of root."""
    os.mkdir(root + b"/deep")
    fd = os.open(root + b"/deep", os.O_RDONLY)
    length = len(root + b"/deep/")
    name = b"dd" if (4092 - length) % 2 else b"d"
    while length <= 4092 + 4:
        make_file(fd, b"f", 100)
        os.mkdir(name, dir_fd=fd)
        next_fd = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = next_fd
        length += len(name) + 1
        name = b"d"
    os.close(fd)


def main():
    root = os.fsencode(sys.argv[1])
    byte_names(root)
    odd_names(root)
    deep_chain(root)


if __name__ == "__main__":
    main()
