#!/usr/bin/env bash
# A listing that fails part-way (EIO after 100 entries, from a FUSE file system
# of the test's own) is a directory that cannot be searched: the report's
# message in place of its row, nothing of it added to its parent, the
# subdirectory it listed before the error not walked, status 0, nothing on
# standard error. Skipped when FUSE cannot be mounted here.
# Usage: failing_listing_test.sh FAILING_LISTING_FS PROGRAM...
set -u
FS=$(realpath "$1")
shift
HERE=$(dirname "$(realpath "$0")")
source "$HERE/check.sh"

mount_test_file_system "$FS"
check "the file system fails the listing part-way" "failed" \
    "$(ls "$WORK/m/kaputt" >/dev/null 2>&1 && echo "read to its end" || echo failed)"

M="$WORK/m"
# gut: 5 entries, 3,000 bytes; the root: 5 entries, 2,048,000 + 3,000 bytes; the total counts both.
expected="      0.00 │       5 │ $M/gut/
Das Verzeichnis <$M/kaputt/> ist ungültig.
      2.00 │       5 │ $M/
───────────┼─────────┼─────────────────────────────────────────────────────────
           │      10 │"
for program in "$@"; do
    "$program" "$M" >"$WORK/actual" 2>"$WORK/actual.err"
    status=$?
    check "listing failing part-way: $(basename "$program")" "$expected
0 " "$(sed '1,/^───/d' "$WORK/actual" | grep -v '^$')
$status $(head -c 500 "$WORK/actual.err")"
done
finish
