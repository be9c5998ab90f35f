#!/usr/bin/env bash
# One allocation failing (a preloaded shim fails the Nth malloc, calloc or
# realloc once), at every point of a walk of a small tree: each run gives the
# exact report, or the out-of-memory message with status 1 after a beginning
# of the exact report; never a wrong row, never a directory reported as
# unsearchable for it.
# Usage: allocation_failures_test.sh SHIM REFUSE_OPENAT2 PROGRAM...
set -u
SHIM=$(realpath "$1")
REFUSE=$(realpath "$2")
shift 2
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d /tmp/dirstat-allocation-XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/check.sh"

# Nested directories, each walked by its own listing, and one listing of several batches.
python3 - "$WORK/T" <<'PY'
import os, sys
root = sys.argv[1]
for outer in range(4):
    for inner in range(3):
        below = os.path.join(root, f"d{outer}", f"e{inner}", "f")
        os.makedirs(below)
        for index in range(5):
            with open(os.path.join(below, f"x{index}"), "wb") as file:
                file.truncate(outer * 1000 + index)
os.makedirs(os.path.join(root, "big"))
for index in range(3000):
    open(os.path.join(root, "big", f"entry-with-a-longer-name-{index:05d}"), "w").close()
PY
MESSAGE="dirstat: out of memory; the report is incomplete"

# "exact", "out of memory", or what went wrong, for the run failing allocation N.
outcome() { # n command...
    local n=$1
    shift
    FAIL_ALLOCATION_AT=$n timeout 60 env LD_PRELOAD="$SHIM" "$@" "$WORK/T" >"$WORK/out" 2>"$WORK/err"
    local status=$?
    if [[ $status == 0 ]] && cmp -s "$WORK/out" "$WORK/full" && [[ ! -s "$WORK/err" ]]; then
        echo "exact"
    elif [[ $status == 1 && "$(cat "$WORK/err")" == "$MESSAGE" ]] &&
        head -c "$(stat -c %s "$WORK/out")" "$WORK/full" | cmp -s - "$WORK/out"; then
        echo "out of memory"
    else
        echo "allocation $n: status $status, $(grep -c 'ungültig' "$WORK/out") unsearchable, $(head -c 200 "$WORK/err")"
    fi
}

for launcher in "" "$REFUSE"; do
    for program in "$@"; do
        name="$(basename "$program")${launcher:+, openat2 refused}"
        $launcher "$program" "$WORK/T" >"$WORK/full"
        FAIL_ALLOCATION_COUNT="$WORK/count" env LD_PRELOAD="$SHIM" $launcher "$program" "$WORK/T" >/dev/null
        # Walkers allocate in another order each run: a few more points than one run counted.
        last=$(($(cat "$WORK/count") + 10))
        wrong="" ended=0
        for ((n = 1; n <= last; n++)); do
            result=$(outcome "$n" $launcher "$program")
            case $result in
            exact) ;;
            "out of memory") ended=$((ended + 1)) ;;
            *) wrong+="$result; " ;;
            esac
        done
        check "every allocation failing once, $name" "" "$wrong"
        check "some failed allocations ended the run, $name" "yes" "$( ((ended > 0)) && echo yes || echo no)"
    done
done
finish
