#!/usr/bin/env bash
# What the README and the manual page promise a user that the other end-to-end
# tests leave open: their worked example, byte for byte, as the program writes
# it; the report sorted by size; hard links; mounted file systems; rows written
# while the walk goes on; file names of the version that is built.
# Usage: readme_test.sh DIRSTAT README MANUAL_PAGE VERSION
#   MANUAL_PAGE: the configured page of the build (dirstat.1)
set -u
DIRSTAT=$(realpath "$1")
README=$(realpath "$2")
PAGE=$(realpath "$3")
VERSION=$4
HERE=$(dirname "$(realpath "$0")")

source "$HERE/check.sh"
WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'umount "$WORK/M/mnt" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

# --- the worked example ----------------------------------------------------------------
mkdir -p Projekt/bilder Projekt/quelle
truncate -s 2000 Projekt/LIESMICH
truncate -s 3500000 Projekt/bilder/bild.jpg
truncate -s 100000 Projekt/quelle/haupt.c
truncate -s 80000 Projekt/quelle/hilfe.c
"$DIRSTAT" Projekt >actual
check "example: status" 0 "$?"

# The example shows bilder before quelle; a file system that lists them the other way round
# gets their two rows swapped.
in_listing_order() {
    python3 -c '
import os, sys
lines = sys.stdin.read().split("\n")
if [n for n in os.listdir("Projekt") if n in ("bilder", "quelle")] == ["quelle", "bilder"]:
    b = next(i for i, l in enumerate(lines) if l.endswith("Projekt/bilder/"))
    q = next(i for i, l in enumerate(lines) if l.endswith("Projekt/quelle/"))
    lines[b], lines[q] = lines[q], lines[b]
sys.stdout.write("\n".join(lines))'
}

# The README's block that starts with the command, without the command.
sed -n '/^\$ dirstat Projekt$/,/^```$/p' "$README" | sed '1d;$d' >readme_example
check "README example: found" yes "$([[ -s readme_example ]] && echo yes || echo no)"
check "README example: the program's report" "$(in_listing_order <readme_example)" "$(cat actual)"

# The page's example block, its escapes written out as the characters they stand for.
python3 - "$PAGE" >page_example <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
block = text.split("$ dirstat Projekt\n", 1)[1].split("\n.EE\n", 1)[0]
block = re.sub(r"\\\[u([0-9A-F]{4})\]", lambda m: chr(int(m.group(1), 16)), block)
print(block.replace("\\-", "-"))
PY
check "manual page example: the program's report" "$(in_listing_order <page_example)" "$(cat actual)"

# "dirstat ~ | sort -n | tail": the biggest directory sorts last.
check "sorted by size" "      3.60 │       5 │ Projekt/" "$("$DIRSTAT" Projekt | sort -n | tail -n 1)"

# --- counting --------------------------------------------------------------------------
mkdir H
truncate -s 1024000 H/f
ln H/f H/g
check "hard links: once for each name" "      2.00 │       4 │ H/" "$("$DIRSTAT" H | sed -n 9p)"

mkdir -p M/mnt
if mount -t tmpfs -o size=4m tmpfs M/mnt 2>/dev/null; then
    truncate -s 1024000 M/mnt/f
    check "a mounted file system is walked" "      1.00 │       3 │ M/mnt/
      1.00 │       3 │ M/" "$("$DIRSTAT" M | sed -n '9,10p')"
    umount M/mnt
else
    echo "SKIP: a mounted file system (mount refused here)"
fi

# --- rows while the walk goes on ---------------------------------------------------------------
# 300 directories side by side: the first row is out long before the last directory is listed,
# whichever the number of walkers (16 at most list at once).
mkdir S
for d in $(seq 1 300); do mkdir "S/d$d"; done
if command -v strace >/dev/null; then
    # -y names each descriptor's file: the rows that reach the report, whoever writes them.
    strace -f -qq -y -e signal=none -e trace=write,writev,getdents64 -s 100 -o trace "$DIRSTAT" S >streamed
    # A row, as strace shows it: its line break, then the MB column.
    first_row=$(grep -n -F "<$(realpath streamed)>" trace | grep -E 'writev?\(1<.*\\n +[0-9]+\.[0-9]{2} ' |
        head -n 1 | cut -d: -f1)
    last_listing=$(grep -n 'getdents64(' trace | tail -n 1 | cut -d: -f1)
    check "the first row written before the last listing" yes \
        "$([[ -n $first_row && -n $last_listing && $first_row -lt $last_listing ]] && echo yes ||
           echo "no: row at line ${first_row:-none}, last listing at line ${last_listing:-none}")"
else
    echo "SKIP: rows while the walk goes on (strace is missing)"
fi

# --- the version -------------------------------------------------------------------------------
# Every release file the README names is one of the version built.
check "README's file names: version $VERSION" "" \
    "$(grep -o -E 'dirstat[-_][0-9]+\.[0-9]+[^ `]*' "$README" | grep -v -E "^dirstat[-_]$VERSION[-_.]" | sort -u)"

finish
