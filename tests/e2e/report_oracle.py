#!/usr/bin/env python3
"""Writes, from the table header on, the report that dirstat must give for a
directory, worked out independently of the program: os.scandir for listings,
decimal arithmetic for the MB values, and the folding steps followed one by one
on a character list.

  report_oracle.py DIRECTORY
      the report of the Linux build.
  report_oracle.py --original-form --drive C=FOLDER [--drive ...] --current C:\\DIR [START]
      the report of dirstat.exe under wine, in its original form: START (or,
      without it, the current directory) in Windows form, drive letters mapped
      to folders of this machine as in the wine prefix; code page 850, CR LF."""

import argparse
import os
import re
import sys
from decimal import Decimal, Context, ROUND_HALF_UP

SEP = b"/"
MAX_DIRECTORY_PATH = 4092
NAME_MAX = 255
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
            text = text[:first] + SEP.decode() + ".." + text[n:]
            skip = 0
        else:
            skip = n - first
    return path[:stray] + b"".join(back[unit] if unit in back else unit.encode("latin-1") for unit in text)


def masked(path):
    """Control characters as one "?" each: C0 and DEL bytes, and C1 (U+0080 to U+009F, two bytes in UTF-8)."""
    path = re.sub(rb"\xc2[\x80-\x9f]", b"?", path)
    return bytes(ord("?") if b < 0x20 or b == 0x7F else b for b in path)


def capitals(name):
    """A name in capitals, one character for one, as Windows compares names."""
    text = os.fsdecode(name)
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in text)


class Drives:
    """Windows paths on the folders that wine maps its drive letters to."""

    def __init__(self, mappings, current):
        self.roots = {}
        for mapping in mappings:
            letter, folder = mapping.split("=", 1)
            self.roots[letter.upper().encode()] = os.path.realpath(os.fsencode(folder))
        self.current = os.fsencode(current).rstrip(b"\\") + b"\\"

    def absolute(self, path):
        if re.match(rb"[A-Za-z]:\\", path):
            return path
        return self.current + path

    def native(self, path):
        path = self.absolute(path)
        return os.path.join(self.roots[path[:1].upper()], path[3:].replace(b"\\", b"/"))

    def is_root(self, path):
        return os.path.realpath(self.native(path)) in self.roots.values()


class Report:
    def __init__(self, drives=None):
        self.out = bytearray()
        self.total_entries = 0
        self.drives = drives

    def invalid(self, path):
        self.out += b"\n\n\nDas Verzeichnis <" + masked(path) + "> ist ungültig.".encode()

    def listing(self, path):
        """(name, size, walked) of each entry, as the platform lists it; raises OSError."""
        native = self.drives.native(path) if self.drives else path
        listed = []
        for entry in os.scandir(native):
            if self.drives and entry.is_symlink():
                # Wine shows a link to a folder as a folder with the reparse bit, and
                # a link to a file as that file; a dangling link not at all.
                if os.path.isdir(entry.path):
                    listed.append((entry.name, 0, False))
                elif os.path.exists(entry.path):
                    listed.append((entry.name, os.stat(entry.path).st_size, False))
            elif entry.is_dir(follow_symlinks=False):
                # A name past NAME_MAX bytes (FUSE may list one) is counted, never entered.
                listed.append((entry.name, 0, not entry.name.startswith(b".") and len(entry.name) <= NAME_MAX))
            else:
                try:
                    listed.append((entry.name, os.lstat(entry.path).st_size, False))
                except OSError:
                    listed.append((entry.name, 0, False))
        if self.drives:
            # Wine, like NTFS, lists a folder in the order of its names in capitals, compared as UTF-16.
            listed.sort(key=lambda entry: capitals(entry[0]).encode("utf-16-be", "surrogatepass"))
        # "." and ".." are listed in every directory but a drive root.
        dots = 0 if self.drives and self.drives.is_root(path) else 2
        return listed, dots

    def walk(self, path):
        try:
            entries, dots = self.listing(path)
        except OSError:
            self.invalid(path)
            return 0
        total = sum(size for _, size, _ in entries)
        for name, _, walked in entries:
            if not walked:
                continue
            child = path + name + SEP
            if len(child) > MAX_DIRECTORY_PATH:
                self.invalid(child)
            else:
                total += self.walk(child)
        count = len(entries) + dots
        self.total_entries += count
        self.out += b"\n" + megabytes(total).rjust(10) + b" " + V + b"%8d " % count + V + b" " + shorten(masked(path))
        return total


def main():
    global SEP, MAX_DIRECTORY_PATH
    parser = argparse.ArgumentParser()
    parser.add_argument("--original-form", action="store_true")
    parser.add_argument("--drive", action="append", default=[])
    parser.add_argument("--current")
    parser.add_argument("start", nargs="?")
    arguments = parser.parse_args()
    sys.setrecursionlimit(20000)
    drives = None
    if arguments.original_form:
        SEP = b"\\"
        # Wine stops at Linux's path limit long before Windows' own; not modelled.
        MAX_DIRECTORY_PATH = 1 << 30
        drives = Drives(arguments.drive, arguments.current)
        start = os.fsencode(arguments.start) if arguments.start is not None else drives.current
    else:
        start = os.fsencode(arguments.start)
    if not start.endswith(SEP):
        start += SEP
    report = Report(drives)
    report.out += b"\n\n\n     MB's  " + V + b" Dateien " + V + b" Verzeichnis\n" + SEPARATOR
    report.walk(start)
    report.out += b"\n" + SEPARATOR + b"\n           " + V + b"%8d " % report.total_entries + V + b"\n"
    out = bytes(report.out)
    if arguments.original_form:
        # Code page 850, one "?" for each character it lacks, and CR LF.
        out = out.decode("utf-8", "replace").encode("cp850", "replace").replace(b"\n", b"\r\n")
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
