#!/usr/bin/env bash
# The built program on real temporary trees: start paths, odd arguments, links,
# large files, names, refused access, output faults, and whole reports compared
# with an independent oracle. Usage: cli_test.sh DIRSTAT
set -u
DIRSTAT=$(realpath "$1")
HERE=$(dirname "$(realpath "$0")")
ORACLE="$HERE/report_oracle.py"

source "$HERE/check.sh"
WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT

# The report from the table header on (the banner's four lines and two empty lines dropped).
table() { "$DIRSTAT" "$@" | sed -n '7,$p'; }

HEAD='     MB'"'"'s  │ Dateien │ Verzeichnis
───────────┼─────────┼─────────────────────────────────────────────────────────'
FOOT='───────────┼─────────┼─────────────────────────────────────────────────────────'

# --- the banner and the line structure ---------------------------------------
mkdir -p "$WORK/T/a"
truncate -s 204800 "$WORK/T/a/f1"
truncate -s 1024000 "$WORK/T/f2"
out=$("$DIRSTAT" "$WORK/T"; echo "status $?")
check "banner" "$(printf '\nCopyright (C) 2026 Die dirstat-Entwickler\nKALVORIN - Verzeichnis Statistik\nVersion 1.3\n\n')" \
    "$(printf '%s\n' "$out" | sed -n '1,6p')"
check "exit status" "status 0" "$(printf '%s\n' "$out" | tail -n 1)"

# --- start paths ---------------------------------------------------------------
rows_for() { # prefix shown for T
    printf '%s\n      0.20 │       3 │ %sa/\n      1.20 │       4 │ %s\n%s\n           │       7 │' \
        "$HEAD" "$1" "$1" "$FOOT"
}
check "absolute" "$(rows_for "$WORK/T/")" "$(table "$WORK/T")"
check "trailing separator" "$(rows_for "$WORK/T/")" "$(table "$WORK/T/")"
check "relative" "$(rows_for "T/")" "$(cd "$WORK" && table T)"
check "dot relative" "$(rows_for "./T/")" "$(cd "$WORK" && table ./T)"
check "default" "$(rows_for "$WORK/T/")" "$(cd "$WORK/T" && table)"
check "two arguments" "$(rows_for "$WORK/T/")" "$(cd "$WORK/T" && table /usr "$WORK")"

# --- arguments that name no directory --------------------------------------------
invalid() { # argument shown
    printf '%s\n\n\nDas Verzeichnis <%s> ist ungültig.\n%s\n           │       0 │' "$HEAD" "$1" "$FOOT"
}
check "missing path" "$(invalid "$WORK/fehlt/")" "$(table "$WORK/fehlt")"
check "file as argument" "$(invalid "$WORK/T/f2/")" "$(table "$WORK/T/f2")"
check "empty argument" "$(invalid "")" "$(table "")"
# A removed current directory has no name: the walk starts at "./", which lists nothing.
check "removed current directory" "$(invalid "./")" \
    "$(mkdir "$WORK/gone" && cd "$WORK/gone" && rmdir "$WORK/gone" && table)"
"$DIRSTAT" "$WORK/fehlt" >/dev/null 2>"$WORK/err"
check "missing path exits 0 quietly" "0:" "$?:$(cat "$WORK/err")"

# --- symbolic links are entries, never followed ---------------------------------
mkdir -p "$WORK/L/d"
truncate -s 15351 "$WORK/L/d/file"
ln -s d "$WORK/L/ld"          # 1 byte
ln -s loop "$WORK/L/loop"     # 4 bytes, points at itself
ln -s /usr "$WORK/L/usr"      # 4 bytes
check "links" "$(printf '%s\n      0.01 │       3 │ %s/L/d/\n      0.02 │       6 │ %s/L/\n%s\n           │       9 │' \
    "$HEAD" "$WORK" "$WORK" "$FOOT")" "$(table "$WORK/L")"

# --- sizes past 32 bits -------------------------------------------------------------
mkdir "$WORK/S"
truncate -s 5G "$WORK/S/sparse"
check "sparse 5 GiB" "   5242.88 │       3 │ $WORK/S/" "$(table "$WORK/S" | sed -n 3p)"

# --- a name with a line break ------------------------------------------------------
mkdir -p "$WORK/N/x
y"
check "newline in name" "$(printf '%s\n      0.00 │       2 │ %s/N/x?y/\n      0.00 │       3 │ %s/N/\n%s\n           │       5 │' \
    "$HEAD" "$WORK" "$WORK" "$FOOT")" "$(table "$WORK/N")"
# U+009B, a one-character escape sequence for many terminals.
mkdir -p "$WORK/C/csi"$'\xc2\x9b'"2J"
check "C1 control in name" "      0.00 │       2 │ $WORK/C/csi?2J/" "$(table "$WORK/C" | sed -n 3p)"

# --- refused access, as an unprivileged user -----------------------------------------
if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    cp "$DIRSTAT" "$WORK/dirstat-copy"
    chmod 755 "$WORK/dirstat-copy"
    mkdir -p "$WORK/A1/m000" "$WORK/A2/r444/s" "$WORK/A3/x111" "$WORK/A4/mid/low/m000"
    truncate -s 2048000 "$WORK/A1/m000/f" "$WORK/A2/r444/f" "$WORK/A3/x111/f" "$WORK/A4/mid/low/m000/f"
    truncate -s 1024000 "$WORK/A4/mid/low/g" "$WORK/A4/mid/h"
    chmod 000 "$WORK/A1/m000" "$WORK/A4/mid/low/m000"
    chmod 444 "$WORK/A2/r444"
    chmod 111 "$WORK/A3/x111"
    nobody_table() { as_nobody "$WORK/dirstat-copy" "$@" | sed -n '7,$p'; }
    check "mode 000" "$(printf '%s\n\n\nDas Verzeichnis <%s> ist ungültig.\n      0.00 │       3 │ %s\n%s\n           │       3 │' \
        "$HEAD" "$WORK/A1/m000/" "$WORK/A1/" "$FOOT")" "$(nobody_table "$WORK/A1")"
    # Listed but not searchable: its entries count with size 0, its subdirectory cannot be searched.
    check "mode 444" "$(printf '%s\n\n\nDas Verzeichnis <%s> ist ungültig.\n      0.00 │       4 │ %s\n      0.00 │       3 │ %s\n%s\n           │       7 │' \
        "$HEAD" "$WORK/A2/r444/s/" "$WORK/A2/r444/" "$WORK/A2/" "$FOOT")" "$(nobody_table "$WORK/A2")"
    check "mode 111" "$(printf '%s\n\n\nDas Verzeichnis <%s> ist ungültig.\n      0.00 │       3 │ %s\n%s\n           │       3 │' \
        "$HEAD" "$WORK/A3/x111/" "$WORK/A3/" "$FOOT")" "$(nobody_table "$WORK/A3")"
    check "refused in the middle" "$(printf '%s\n\n\nDas Verzeichnis <%s> ist ungültig.\n      1.00 │       4 │ %s\n      2.00 │       4 │ %s\n      2.00 │       3 │ %s\n%s\n           │      11 │' \
        "$HEAD" "$WORK/A4/mid/low/m000/" "$WORK/A4/mid/low/" "$WORK/A4/mid/" "$WORK/A4/" "$FOOT")" "$(nobody_table "$WORK/A4")"
    check "refused start directory" "$(invalid "$WORK/A1/m000/")" "$(nobody_table "$WORK/A1/m000")"
    # The current directory below a parent closed to the user: reached through the process's hold on it.
    mkdir -p "$WORK/A5/inner/sub"
    truncate -s 1024000 "$WORK/A5/inner/sub/f"
    chmod 700 "$WORK/A5"
    check "current directory behind a closed parent" "$(printf '%s\n      1.00 │       3 │ %s\n      1.00 │       3 │ %s\n%s\n           │       6 │' \
        "$HEAD" "$WORK/A5/inner/sub/" "$WORK/A5/inner/" "$FOOT")" "$(cd "$WORK/A5/inner" && nobody_table)"
    chmod 755 "$WORK/A5"
    chmod 755 "$WORK/A1/m000" "$WORK/A2/r444" "$WORK/A3/x111" "$WORK/A4/mid/low/m000"
else
    echo "SKIP: access tests need setpriv and the user nobody"
fi

# --- output that cannot be written ------------------------------------------------------
"$DIRSTAT" "$WORK/T" >/dev/full 2>"$WORK/err"
status=$?
check "disk full: status" "1" "$status"
check "disk full: one line" "dirstat: write error: No space left on device" "$(cat "$WORK/err")"
"$DIRSTAT" "$WORK/T" >&- 2>"$WORK/err"
status=$?
check "closed output: status" "1" "$status"
check "closed output: one line" "dirstat: write error: Bad file descriptor" "$(cat "$WORK/err")"
for sigpipe in default ignored; do
    if [[ $sigpipe == ignored ]]; then trap '' PIPE; fi
    ( "$DIRSTAT" /usr 2>"$WORK/err" | head -n 3 >/dev/null )
    check "closed pipe ($sigpipe SIGPIPE): quiet" "" "$(cat "$WORK/err")"
    trap - PIPE
done

# --- whole reports against the oracle -------------------------------------------------------
compare_with_oracle() { # name directory
    # The deepest walk the path limit allows needs no more than a small stack of the process's own.
    (ulimit -s 256 && exec "$DIRSTAT" "$2") >"$WORK/actual" 2>"$WORK/actual.err"
    local status=$?
    python3 "$ORACLE" "$2" >"$WORK/expected"
    python3 - "$WORK/actual" "$WORK/expected" <<'PY'
import sys
actual = open(sys.argv[1], "rb").read()
expected = open(sys.argv[2], "rb").read()
sys.exit(0 if actual[actual.index(b"\n\n\n"):] == expected else 1)
PY
    check "oracle: $1" "same 0" "$([[ $? == 0 ]] && echo same || echo differs) $status"
}
mkdir "$WORK/H"
python3 "$HERE/make_hostile_tree.py" "$WORK/H"
compare_with_oracle "awkward names and a chain past the path limit" "$WORK/H"
compare_with_oracle "/usr/include" /usr/include
compare_with_oracle "/usr/share/doc" /usr/share/doc

finish
