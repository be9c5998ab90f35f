#!/usr/bin/env bash
# dirstat.exe under wine on a tree whose folders are exchanged on the Linux
# side, every millisecond, with links to a folder outside the tree: however the
# exchanges fall between listing a folder and opening its subfolders (by their
# parent's path, or by their path below the start when a walker steals them),
# no walk may list the folder the links lead to. Both the program and the test
# build with eight walkers, which steals subtrees, run many times.
# Usage: link_swap_test.sh DIRSTAT.EXE EIGHT_WALKERS.EXE [RUNS]
# Runs in the wine prefix $WINEPREFIX, which ctest makes for its run.
set -u
: "${WINEPREFIX:?the wine prefix to run in}"
EXE=$(realpath "$1")
EIGHT_WALKERS=$(realpath "$2")
RUNS=${3:-20}
HERE=$(dirname "$(realpath "$0")")
source "$HERE/../e2e/check.sh"

export WINEDEBUG=-all LC_ALL=C.UTF-8
WORK=$(mktemp -d /tmp/dirstat-wine-swap-XXXXXX)
SWAPPER=""
cleanup() {
    if [[ -n $SWAPPER ]]; then kill "$SWAPPER" 2>/dev/null; wait "$SWAPPER" 2>/dev/null; fi
    rm -f "$WINEPREFIX/dosdevices/s:"
    rm -rf "$WORK"
}
trap cleanup EXIT

# Drive S: holds the tree; the folders exchanged sit at every depth from 1 to 3,
# each with a file and a subfolder of its own. The links lead to DRAUSSEN.
tree="$WORK/S"
swapped=()
for top in 0 1 2 3 4 5; do
    mkdir -p "$tree/k$top/m/n"
    truncate -s 1000 "$tree/k$top/f"
    for folder in "$tree/t$top" "$tree/k$top/t$top" "$tree/k$top/m/t$top"; do
        mkdir -p "$folder/innen"
        truncate -s 2000 "$folder/f" "$folder/innen/g"
        swapped+=("$folder")
    done
done
mkdir -p "$WORK/DRAUSSEN/UNTER" "$WORK/parking"
truncate -s 7777777 "$WORK/DRAUSSEN/UNTER/geheim"
ln -s "$tree" "$WINEPREFIX/dosdevices/s:"

python3 "$HERE/swap_links.py" "$WORK/DRAUSSEN" "$WORK/parking" "${swapped[@]}" >"$WORK/swaps" &
SWAPPER=$!
for _ in $(seq 100); do
    [[ -s $WORK/swaps ]] && break
    sleep 0.1
done

# walks PROGRAM: runs it RUNS times on S:\; prints "THROUGH ENDED SEEN": how many
# runs listed the links' folder, how many reports came to their total line, and
# how many runs met an exchanged folder as a link or as a folder it refused.
walks() {
    local program=$1 through=0 ended=0 seen=0 run
    for run in $(seq "$RUNS"); do
        (cd "$WORK" && wine "$program" 'S:\') >"$WORK/report" 2>/dev/null
        grep -aq 'UNTER' "$WORK/report" && through=$((through + 1))
        # The total line is the only one with the box character left of a count and none before it.
        grep -aq $'^ \{11\}\xb3' "$WORK/report" && ended=$((ended + 1))
        local rows
        rows=$(tr -d '\r' <"$WORK/report" | grep -ac '\\t[0-5]\\$')
        ((rows < ${#swapped[@]})) && seen=$((seen + 1))
    done
    echo "$through $ended $seen"
}

for program in "$EXE" "$EIGHT_WALKERS"; do
    name=$(basename "$program")
    read -r through ended seen <<<"$(walks "$program")"
    check "$name: no run walked through a link swapped in" "0 of $RUNS" "$through of $RUNS"
    check "$name: every report came to its total" "$RUNS" "$ended"
    check "$name: the exchanges reached the walks" "yes" "$( ((seen > 0)) && echo yes || echo "no: $seen")"
done

kill "$SWAPPER"
wait "$SWAPPER"
SWAPPER=""
check "the folders were exchanged throughout" "yes" "$( (($(tail -n 1 "$WORK/swaps") > 100)) && echo yes)"

finish
