#!/usr/bin/env python3
"""Writes, from the table header on, the report that dirstat must give for a
directory, worked out independently of the program: os.scandir for listings,
decimal arithmetic for the MB values, and the folding steps followed one by one
on a character list."""

import os
import re
import sys
from decimal import Decimal, Context, ROUND_HALF_UP

SEP = b"/"
MAX_DIRECTORY_PATH = 4092
SEPARATOR = "───────────┼─────────┼─────────────────────────────────────────────────────────".encode()
V = "│".encode()


def megabytes(total):
    exact = Decimal(float(total) / 1024000.0)
    sixteen = Context(prec=16, rounding=ROUND_HALF_UP).plus(exact)
    return str(sixteen.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)).encode()


def characters(path):
    """Splits UTF-8 bytes into characters: a lead byte with its continuation bytes."""
    chars = []
    for byte in path:
        if byte & 0xC0 == 0x80 and chars:
            chars[-1] += bytes([byte])
        else:
            chars.append(bytes([byte]))
    return chars


def shorten(path, limit=55):
    # Continuation bytes at the very start belong to no character and stay in front.
    stray = 0
    while stray < len(path) and path[stray] & 0xC0 == 0x80:
        stray += 1
    # One str code unit per character, so that positions count characters. A character
    # whose first byte is "/" is a separator, stray continuation bytes after it included.
    groups = characters(path[stray:])
    units = {}
    for group in groups:
        units.setdefault(group, chr(group[0]) if len(group) == 1 else chr(0x10000 + len(units)))
    back = {unit: group for group, unit in units.items()}
    separator_units = [unit for group, unit in units.items() if group[:1] == SEP]
    if limit < 4 or not separator_units:
        return path
    separator = re.compile("[" + "".join(re.escape(unit) for unit in separator_units) + "]")
    text = "".join(units[group] for group in groups)
    found = separator.search(text)
    if not found:
        return path
    first = found.start()
    skip = 0
    while len(text) > limit:
        found = separator.search(text, first + skip + 1)
        if not found:
            break
        n = found.start()
        if n - first > 4:
            # The stray bytes after the first separator belong to what is folded.
            text = text[:first] + "/.." + text[n:]
            skip = 0
        else:
            skip = n - first
    return path[:stray] + b"".join(back[unit] if unit in back else unit.encode("latin-1") for unit in text)


def masked(path):
    """Control characters as one "?" each: C0 and DEL bytes, and C1 (U+0080 to U+009F, two bytes in UTF-8)."""
    path = re.sub(rb"\xc2[\x80-\x9f]", b"?", path)
    return bytes(ord("?") if b < 0x20 or b == 0x7F else b for b in path)


class Report:
    def __init__(self):
        self.out = bytearray()
        self.total_entries = 0

    def invalid(self, path):
        self.out += b"\n\n\nDas Verzeichnis <" + masked(path) + "> ist ungültig.".encode()

    def walk(self, path):
        try:
            entries = list(os.scandir(path))
        except OSError:
            self.invalid(path)
            return 0
        total = 0
        subdirectories = []
        for entry in entries:
            is_directory = entry.is_dir(follow_symlinks=False)
            if is_directory:
                if not entry.name.startswith(b"."):
                    subdirectories.append(entry.name)
            else:
                try:
                    total += os.lstat(entry.path).st_size
                except OSError:
                    pass
        for name in subdirectories:
            child = path + name + SEP
            if len(child) > MAX_DIRECTORY_PATH:
                self.invalid(child)
            else:
                total += self.walk(child)
        count = len(entries) + 2  # "." and ".." are listed in every directory
        self.total_entries += count
        self.out += b"\n" + megabytes(total).rjust(10) + b" " + V + b"%8d " % count + V + b" " + shorten(masked(path))
        return total


def main():
    sys.setrecursionlimit(20000)
    start = os.fsencode(sys.argv[1])
    if not start.endswith(SEP):
        start += SEP
    report = Report()
    report.out += b"\n\n\n     MB's  " + V + b" Dateien " + V + b" Verzeichnis\n" + SEPARATOR
    report.walk(start)
    report.out += b"\n" + SEPARATOR + b"\n           " + V + b"%8d " % report.total_entries + V + b"\n"
    sys.stdout.buffer.write(bytes(report.out))


if __name__ == "__main__":
    main()
