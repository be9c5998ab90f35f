#!/usr/bin/env python3
"""Builds ROOT with two subdirectories, walks it with COMMAND while the walk
stalls more than 32 levels down in the first of them (its standard output is a
pipe of one page that is not read for a while), swaps the second, not walked
yet, for a link to ELSEWHERE meanwhile, then reads the whole report.
Prints the swapped directory's path on the first line, then the report.
Usage: stall_and_swap.py ROOT ELSEWHERE COMMAND..."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import termios
import time

F_SETPIPE_SZ = 1031
PIPE_SIZE = 4096


def make_file(path, size):
    with open(path, "wb") as file:
        file.truncate(size)


def queued(descriptor):
    return struct.unpack("i", fcntl.ioctl(descriptor, termios.FIONREAD, b"\0\0\0\0"))[0]


def main():
    root, elsewhere, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.mkdir(root)
    os.mkdir(os.path.join(root, "p"))
    os.mkdir(os.path.join(root, "q"))
    first, second = os.listdir(root)  # in the order the walk takes them
    deep = os.path.join(root, first)
    for level in range(40):
        deep = os.path.join(deep, "l%02d" % level)
        os.mkdir(deep)
    for index in range(300):
        os.mkdir(os.path.join(deep, "w%03d" % index))
    make_file(os.path.join(root, second, "own"), 102400)
    os.mkdir(elsewhere)
    make_file(os.path.join(elsewhere, "secret"), 7777777)

    reader, writer = os.pipe()
    fcntl.fcntl(writer, F_SETPIPE_SZ, PIPE_SIZE)
    process = subprocess.Popen(command + [root], stdout=writer)
    os.close(writer)
    # Wait until the page is full and stays so: the walk is stuck writing a row 41 levels down.
    deadline = time.monotonic() + 60
    last, steady_since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = queued(reader)
        if now != last:
            last, steady_since = now, time.monotonic()
        elif now > PIPE_SIZE - 300 and time.monotonic() - steady_since > 0.3:
            break
        time.sleep(0.01)
    swapped = os.path.join(root, second)
    shutil.rmtree(swapped)
    os.symlink(elsewhere, swapped)

    report = b""
    while True:
        piece = os.read(reader, 65536)
        if not piece:
            break
        report += piece
    process.wait()
    sys.stdout.buffer.write(swapped.encode() + b"/\n" + report)


if __name__ == "__main__":
    main()
