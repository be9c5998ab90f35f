#!/usr/bin/env python3
"""Exchanges each FOLDER with a link to ELSEWHERE, kept beside it in PARKING,
and back, over and over with a millisecond's pause, until it is sent SIGTERM;
then puts every folder back and prints how many exchanges it made.
Usage: swap_links.py ELSEWHERE PARKING FOLDER..."""

import ctypes
import os
import signal
import sys
import time

AT_FDCWD = -100
RENAME_EXCHANGE = 2

libc = ctypes.CDLL(None, use_errno=True)


def exchange(first, second):
    if libc.renameat2(AT_FDCWD, first.encode(), AT_FDCWD, second.encode(), RENAME_EXCHANGE) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error), first)


def main():
    elsewhere, parking, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    links = []
    for index, folder in enumerate(folders):
        link = os.path.join(parking, "link%d" % index)
        os.symlink(elsewhere, link)
        links.append(link)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    print("ready", flush=True)
    exchanges = 0
    while not stopping:
        for folder, link in zip(folders, links):
            exchange(folder, link)
        exchanges += 1
        time.sleep(0.001)
    if exchanges % 2 == 1:
        for folder, link in zip(folders, links):
            exchange(folder, link)
    print(exchanges, flush=True)


if __name__ == "__main__":
    main()
