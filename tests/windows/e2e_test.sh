#!/usr/bin/env bash
# dirstat.exe under wine on real folders, each report compared byte for byte
# with the oracle in its original form: the worked example on C:, a folding
# example, names in and outside code page 850, a dot folder, a link to a
# folder, a 5 GiB sparse file, a folder deeper than 260 characters, a drive
# root, relative, default and missing start paths; then the console form and
# output faults; then a random tree, on which the test builds with one walker
# and with eight (stealing subtrees, opening folders by their paths below the
# start, waiting for their rows' turn) give the same report byte for byte.
# Usage: e2e_test.sh DIRSTAT.EXE ONE_WALKER.EXE EIGHT_WALKERS.EXE
# Runs in $WINEPREFIX when it is set (as ctest does), else in a prefix of its own.
set -u
EXE=$(realpath "$1")
ONE_WALKER=$(realpath "$2")
EIGHT_WALKERS=$(realpath "$3")
HERE=$(dirname "$(realpath "$0")")
ORACLE="$HERE/../e2e/report_oracle.py"
source "$HERE/../e2e/check.sh"

export WINEDEBUG=-all LC_ALL=C.UTF-8
WORK=$(mktemp -d /tmp/dirstat-wine-e2e-XXXXXX)
OWN_PREFIX=""
if [[ -z ${WINEPREFIX:-} ]]; then
    export WINEPREFIX="$WORK/prefix"
    OWN_PREFIX=yes
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
fi
C="$WINEPREFIX/drive_c"
cleanup() {
    rm -rf "$C/ARBEIT" "$C/PROGRAMME" "$C/NAMEN" "$C/TIEF" "$WINEPREFIX/dosdevices/r:" "$WINEPREFIX/dosdevices/t:"
    if [[ -n $OWN_PREFIX ]]; then wineserver -k 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# Drive R: is a folder of its own.
mkdir -p "$WORK/R"
ln -s "$WORK/R" "$WINEPREFIX/dosdevices/r:"

# The worked example.
mkdir -p "$C/ARBEIT/BRIEFE" "$C/ARBEIT/BILDER"
truncate -s 100000 "$C/ARBEIT/BRIEFE/1.TXT" "$C/ARBEIT/BRIEFE/2.TXT"
truncate -s 4800 "$C/ARBEIT/BRIEFE/3.TXT"
truncate -s 2048000 "$C/ARBEIT/BILDER/FOTO.BMP"
truncate -s 1024000 "$C/ARBEIT/A.TXT"
truncate -s 512000 "$C/ARBEIT/B.TXT"
# A folding example as folders.
mkdir -p "$C/PROGRAMME/WERKZEUGE/ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/DATEN"
truncate -s 15360 "$C/PROGRAMME/WERKZEUGE/ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/DATEN/X"
# Names, a dot folder, a link to a folder, a sparse file past 4 GiB.
mkdir -p "$C/NAMEN/Übergröße/Ärger" "$C/NAMEN/€uro 日本 😀" "$C/NAMEN/.cache" "$C/NAMEN/ziel"
truncate -s 46080 "$C/NAMEN/Übergröße/Ärger/ä.txt"
truncate -s 128000 "$C/NAMEN/€uro 日本 😀/f"
truncate -s 999999999 "$C/NAMEN/.cache/groß"
truncate -s 2048000 "$C/NAMEN/ziel/inhalt"
ln -s ziel "$C/NAMEN/verweis"
truncate -s 5G "$C/NAMEN/sparse"
# Deeper than 260 characters.
deep="$C/TIEF"
for level in $(seq 10 39); do deep="$deep/verzeichnis$level"; done
mkdir -p "$deep"
truncate -s 1024 "$deep/unten.txt"
# A drive root.
mkdir -p "$WORK/R/eins/zwei"
truncate -s 3000 "$WORK/R/eins/zwei/a" "$WORK/R/b"

# run NAME UNIX_CWD WINDOWS_CWD [ARGUMENTS...]: dirstat.exe against the oracle.
run() {
    local name=$1 cwd=$2 current=$3
    shift 3
    (cd "$cwd" && wine "$EXE" "$@") >"$WORK/actual" 2>"$WORK/err"
    local status=$?
    local start=()
    if (($# == 1)); then start=("$1"); fi
    python3 "$ORACLE" --original-form --drive "C=$C" --drive "R=$WORK/R" --drive Z=/ --current "$current" "${start[@]}" \
        >"$WORK/expected"
    python3 - "$WORK/actual" "$WORK/expected" <<'PY'
import sys
actual = open(sys.argv[1], "rb").read()
expected = open(sys.argv[2], "rb").read()
sys.exit(0 if actual[actual.find(b"\r\n\r\n\r\n"):] == expected and expected else 1)
PY
    check "$name" "same 0 ''" "$([[ $? == 0 ]] && echo same || echo differs) $status '$(cat "$WORK/err")'"
}

run "worked example" "$WORK" 'Z:\' 'C:\ARBEIT'
# The bytes themselves, not only the oracle's word for them.
check "banner, CR LF" "0d0a436f70797269676874" "$(head -c 11 "$WORK/actual" | od -An -tx1 | tr -d ' \n')"
check "row in code page 850" "      3.70 <B3>       6 <B3> C:\\ARBEIT\\" \
    "$(grep -a 'ARBEIT..$' "$WORK/actual" | tr -d '\r' | sed 's/\xb3/<B3>/g')"
run "folding example" "$WORK" 'Z:\' 'C:\PROGRAMME'
check "folded path" "      0.02 <B3>       3 <B3> C:\\..\\QUELLTEXTE\\PROJEKT\\UNTERVERZEICHNIS\\DATEN\\" \
    "$(grep -a 'DATEN..$' "$WORK/actual" | tr -d '\r' | sed 's/\xb3/<B3>/g')"
run "names, dot folder, link, 5 GiB sparse file" "$WORK" 'Z:\' 'C:\NAMEN\'
run "deeper than 260 characters" "$WORK" 'Z:\' 'C:\TIEF'
run "drive root" "$WORK" 'Z:\' 'R:'
run "relative" "$C/ARBEIT" 'C:\ARBEIT' 'BRIEFE'
run "default" "$C/ARBEIT" 'C:\ARBEIT'
run "two arguments" "$C/ARBEIT" 'C:\ARBEIT' 'C:\NAMEN' 'C:\TIEF'
run "missing" "$WORK" 'Z:\' 'C:\FEHLT'
run "file as start path" "$WORK" 'Z:\' 'C:\ARBEIT\A.TXT'
run "a real tree: /usr/include on Z:" "$WORK" 'Z:\' 'Z:\usr\include'

# In a console window the same characters go out as Unicode: wine's console on
# a terminal shows them in UTF-8.
if command -v script >/dev/null; then
    (cd "$WORK" && script -qec "wine '$EXE' 'C:\\NAMEN'" "$WORK/typescript" >/dev/null 2>&1)
    console=$(tr -d '\r' <"$WORK/typescript")
    check "console: box drawing" "yes" "$([[ $console == *"       3 │ C:\\NAMEN\\Übergröße\\"* ]] && echo yes)"
    # (Wine's terminal shows a character beyond U+FFFF as two U+FFFD: not checked.)
    check "console: outside code page 850" "yes" "$([[ $console == *"C:\\NAMEN\\€uro 日本 "* ]] && echo yes)"
else
    echo "SKIP: the console form needs script(1)"
fi

# Output faults: a reader that stops early ends the program quietly; output
# that cannot be written at all, with one line and status 1.
( cd "$WORK" && wine "$EXE" 'C:\' 2>"$WORK/err" | head -c 100 >/dev/null )
check "closed pipe: quiet" "" "$(cat "$WORK/err")"
(cd "$WORK" && wine "$EXE" 'C:\ARBEIT' >&- 2>"$WORK/err")
status=$?
check "closed output: status and one line" "1 dirstat: write error: Bad file descriptor" \
    "$status $(tr -d '\r' <"$WORK/err")"

# A random tree on drive T: 3,000 folders up to 25 deep, links, a wide and a flat folder.
python3 "$HERE/../e2e/make_random_tree.py" "$WORK/T"
ln -s "$WORK/T" "$WINEPREFIX/dosdevices/t:"
python3 "$ORACLE" --original-form --drive "T=$WORK/T" --current 'T:\' 'T:\' >"$WORK/expected"
# random_tree NAME PROGRAM: PROGRAM's report of T:\ against the oracle, kept in
# $WORK/NAME: "same STATUS LINES", LINES on standard error other than the test
# builds' count of steals, which is kept in $WORK/NAME.steals.
random_tree() {
    local name=$1 program=$2
    (cd "$WORK" && wine "$program" 'T:\') >"$WORK/$name" 2>"$WORK/$name.err"
    local status=$?
    python3 - "$WORK/$name" "$WORK/expected" <<'PY'
import sys
actual = open(sys.argv[1], "rb").read()
expected = open(sys.argv[2], "rb").read()
sys.exit(0 if actual[actual.find(b"\r\n\r\n\r\n"):] == expected and expected else 1)
PY
    local same=$?
    tr -d '\r' <"$WORK/$name.err" | sed -n 's/^steals: //p' >"$WORK/$name.steals"
    echo "$([[ $same == 0 ]] && echo same || echo differs) $status $(tr -d '\r' <"$WORK/$name.err" | grep -v -c '^steals: ')"
}
check "random tree" "same 0 0" "$(random_tree walkers "$EXE")"
check "random tree, one walker" "same 0 0" "$(random_tree one-walker "$ONE_WALKER")"
check "one walker steals nothing" "0" "$(cat "$WORK/one-walker.steals")"
check "random tree: the walkers and one walker, byte for byte" "identical" \
    "$(cmp -s "$WORK/walkers" "$WORK/one-walker" && echo identical || echo different)"
for run in 1 2; do
    check "random tree, eight walkers, rows held back in two chunks, run $run" "same 0 0" \
        "$(random_tree eight-walkers "$EIGHT_WALKERS")"
    steals=$(cat "$WORK/eight-walkers.steals")
    check "eight walkers stole subtrees, run $run" "yes" "$([[ ${steals:-0} -gt 0 ]] && echo yes || echo "no: ${steals:-none}")"
done

finish
