#!/usr/bin/env bash
# The progress line: on a terminal (a pseudo-terminal of script's) while the
# report goes to a file, it appears once the walk has run for a second, fits
# the terminal's width and is erased at the end, and the report is the one
# written without a terminal; with no terminal, or with the report on the
# terminal, standard error stays empty. Each getdents64 call is slowed down
# (strace's fault injection) so that a small tree takes a few seconds.
# Usage: progress_test.sh ONE_WALKER
set -u
PROGRAM=$(realpath "$1")
HERE=$(dirname "$(realpath "$0")")
if ! command -v script >/dev/null || ! command -v strace >/dev/null; then
    echo "SKIP: script (util-linux) and strace are needed for a slow walk on a pseudo-terminal"
    exit 77
fi
WORK=$(mktemp -d /tmp/dirstat-progress-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
source "$HERE/check.sh"

python3 - "$WORK/T" <<'PY'
import os, sys
for outer in range(15):
    for inner in range(15):
        below = os.path.join(sys.argv[1], f"ein-recht-langer-name-{outer:02d}", f"und-noch-einer-darunter-{inner:02d}")
        os.makedirs(below)
        with open(os.path.join(below, "f"), "w") as file:
            file.write("x" * 1000)
PY
SLOW="strace -f -o /dev/null -e inject=getdents64:delay_enter=5000"
# The leak check of a sanitizer build cannot run under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$PROGRAM" "$WORK/T" >"$WORK/report" 2>"$WORK/report.err"
check "without a terminal: nothing on standard error" "" "$(cat "$WORK/report.err")"
$SLOW "$PROGRAM" "$WORK/T" >"$WORK/slow" 2>"$WORK/slow.err"
check "without a terminal, slow walk: nothing on standard error" "" "$(cat "$WORK/slow.err")"

# What the terminal showed: the typescript without script's first and last line.
on_terminal() { # command
    script -qec "stty cols 60; $1" "$WORK/typescript" >/dev/null
    sed '1d;$d' "$WORK/typescript"
}
on_terminal "$SLOW '$PROGRAM' '$WORK/T' >'$WORK/report.tty'" >"$WORK/terminal"
check "on a terminal: the report is the one without" "same" \
    "$(cmp -s "$WORK/report" "$WORK/report.tty" && echo same || echo differs)"
python3 - "$WORK/terminal" >"$WORK/lines" <<'PY'
import re, sys
pieces = open(sys.argv[1], "rb").read().decode().rstrip("\n").split("\r")
drawn = [piece for piece in pieces if piece.strip()]
shown = all(re.fullmatch(r"\d+ Verzeichnisse, \d+ Dateien, \d+\.\d\d MB  \S*\s*", piece) for piece in drawn)
print("lines drawn:", "some" if drawn else "none")
print("every line the progress line:", shown)
print("widest:", max((len(piece) for piece in pieces), default=0) < 60)
print("erased at the end:", pieces[-1] == "" and pieces[-2].strip() == "" and len(pieces[-2]) > 0)
PY
check "on a terminal: the progress line" "lines drawn: some
every line the progress line: True
widest: True
erased at the end: True" "$(cat "$WORK/lines")"

# With the report on the terminal there is nothing to add to it.
on_terminal "$SLOW '$PROGRAM' '$WORK/T'" >"$WORK/terminal"
check "the report on the terminal: no progress line" "0" "$(grep -c 'Verzeichnisse, ' "$WORK/terminal")"
finish
