#!/usr/bin/env bash
# Names past 255 bytes, as a FUSE file system may list them: each counts as an
# entry of its directory (0 bytes, since it cannot be looked up), a directory so
# named is never entered (its cut name may be another, real directory), and
# nothing is written past the listing's name buffer (the sanitizer build would
# say so on standard error). Skipped when FUSE cannot be mounted here.
# Usage: long_names_test.sh DIRSTAT LONG_NAMES_FS
set -u
DIRSTAT=$(realpath "$1")
FS=$(realpath "$2")
HERE=$(dirname "$(realpath "$0")")
source "$HERE/check.sh"

mount_test_file_system "$FS"

python3 "$HERE/report_oracle.py" "$WORK/m" >"$WORK/expected"
"$DIRSTAT" "$WORK/m" >"$WORK/actual" 2>"$WORK/actual.err"
status=$?
same=$(python3 - "$WORK/actual" "$WORK/expected" <<'PY'
import sys
actual = open(sys.argv[1], "rb").read()
expected = open(sys.argv[2], "rb").read()
print("same" if b"\n\n\n" in actual and actual[actual.index(b"\n\n\n"):] == expected else "differs")
PY
)
check "names of 300 and 1,000 bytes: report, status, standard error" "same 0 " "$same $status $(head -c 2000 "$WORK/actual.err")"
[[ $same == same ]] || diff <(cat -v "$WORK/expected") <(sed '1,/^Version/d' "$WORK/actual" | cat -v) | head -n 20
finish
