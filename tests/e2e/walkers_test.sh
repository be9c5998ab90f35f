#!/usr/bin/env bash
# The walkers on real trees: the report is the oracle's, byte for byte, with
# one walker, with the machine's, with eight (so that steals happen on any
# machine), with eight and a budget of two chunks of rows, under few
# descriptors, where openat2 is refused, and when a directory is swapped for a
# link while the walk is stalled deep down elsewhere.
# Usage: walkers_test.sh DIRSTAT ONE_WALKER EIGHT_WALKERS EIGHT_WALKERS_SMALL_BUDGET REFUSE_OPENAT2
set -u
DIRSTAT=$(realpath "$1")
ONE=$(realpath "$2")
EIGHT=$(realpath "$3")
SMALL=$(realpath "$4")
REFUSE=$(realpath "$5")
HERE=$(dirname "$(realpath "$0")")
ORACLE="$HERE/report_oracle.py"
WORK=$(mktemp -d /tmp/dirstat-walkers-XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/check.sh"
PROGRAMS=("$DIRSTAT" "$ONE" "$EIGHT" "$SMALL")

# Whether the report of COMMAND... on DIRECTORY is the oracle's: "same STATUS STDERR-LINES", or what differs.
matches_oracle() { # directory command...
    local directory=$1
    shift
    "$@" "$directory" >"$WORK/actual" 2>"$WORK/actual.err"
    local status=$?
    python3 - "$WORK/actual" "$WORK/expected" <<'PY'
import sys
actual = open(sys.argv[1], "rb").read()
expected = open(sys.argv[2], "rb").read()
sys.exit(0 if b"\n\n\n" in actual and actual[actual.index(b"\n\n\n"):] == expected else 1)
PY
    echo "$([[ $? == 0 ]] && echo same || echo differs) $status $(wc -l <"$WORK/actual.err")"
}

# --- any number of walkers, any order of steals -----------------------------------------------
python3 "$HERE/make_random_tree.py" "$WORK/R"
python3 "$ORACLE" "$WORK/R" >"$WORK/expected"
for program in "${PROGRAMS[@]}"; do
    for run in 1 2 3; do
        check "random tree, $(basename "$program"), run $run" "same 0 0" "$(matches_oracle "$WORK/R" "$program")"
    done
done
# Listings that wait for the disk start more walkers.
if [[ -w /proc/sys/vm/drop_caches ]]; then
    for program in "$DIRSTAT" "$SMALL"; do
        sync && echo 3 >/proc/sys/vm/drop_caches
        check "cold cache, $(basename "$program")" "same 0 0" "$(matches_oracle "$WORK/R" "$program")"
    done
fi

# --- few descriptors: what the walkers keep open is given back, never a directory left out ------
mkdir "$WORK/C"
python3 - "$WORK/C" <<'PY'
import os, sys
path = sys.argv[1]
for level in range(40):
    for side in ("a", "b"):
        os.mkdir(os.path.join(path, side))
        with open(os.path.join(path, side, "f"), "wb") as file:
            file.truncate(1000 * level)
    path = os.path.join(path, "a")
PY
python3 "$ORACLE" "$WORK/C" >"$WORK/expected"
for program in "${PROGRAMS[@]}"; do
    check "40 levels under ulimit -n 20: $(basename "$program")" "same 0 0" \
        "$(ulimit -n 20 && matches_oracle "$WORK/C" "$program")"
done
python3 "$ORACLE" "$WORK/R" >"$WORK/expected"
# Few descriptors free besides standard input, output and error.
with_free_descriptors() { # count command...
    # Descriptors inherited from the test's callers are closed first.
    bash -c 'for fd in /proc/self/fd/*; do fd=${fd##*/}; ((fd > 2)) && eval "exec $fd>&-"; done
             ulimit -n $((3 + $1)) && shift && exec "$@"' - "$@"
}
# One is enough for a walk one directory at a time.
for program in "${PROGRAMS[@]}"; do
    check "one free descriptor: $(basename "$program")" "same 0 0" \
        "$(matches_oracle "$WORK/R" with_free_descriptors 1 "$program")"
done

# --- openat2 refused (EPERM), as by some container runtimes' seccomp filters --------------------
probe=$("$REFUSE" /usr/bin/python3 -c '
import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
how = (ctypes.c_uint64 * 3)(0, 0, 0)
print("refused" if libc.syscall(437, -100, b"/", how, 24) < 0 and ctypes.get_errno() == 1 else "allowed")')
check "the launcher refuses openat2" "refused" "$probe"
# Stolen subtrees are opened by their paths, one component at a time here.
for program in "$EIGHT" "$ONE"; do
    check "openat2 refused, ulimit -n 20: $(basename "$program")" "same 0 0" \
        "$(ulimit -n 20 && matches_oracle "$WORK/R" "$REFUSE" "$program")"
done
check "openat2 refused" "same 0 0" "$(matches_oracle "$WORK/R" "$REFUSE" "$DIRSTAT")"
# Opening by path then holds a directory while it opens the next component: two are enough.
for program in "$ONE" "$EIGHT"; do
    check "openat2 refused, two free descriptors: $(basename "$program")" "same 0 0" \
        "$(matches_oracle "$WORK/R" with_free_descriptors 2 "$REFUSE" "$program")"
done

# --- a directory swapped for a link while the walk is stalled 41 levels down elsewhere ----------
# The root's row shows 0.00 when the link was refused, 0.10 when another walker listed the
# directory before the swap, and 7.60 if the link had been followed.
stalled() { # name expected-root-values command...
    local name=$1 allowed=$2
    shift 2
    rm -rf "$WORK/S" "$WORK/elsewhere"
    python3 "$HERE/stall_and_swap.py" "$WORK/S" "$WORK/elsewhere" "$@" >"$WORK/stalled"
    local swapped root_value message
    swapped=$(head -n 1 "$WORK/stalled")
    root_value=$(grep -a "│ $WORK/S/\$" "$WORK/stalled" | awk '{print $1}')
    message=$(grep -a -c "^Das Verzeichnis <$swapped> ist ungültig.\$" "$WORK/stalled")
    check "stalled deep, $name" "yes" \
        "$([[ " $allowed " == *" $root_value:$message "* ]] && echo yes || echo "no: root $root_value, message $message")"
}
stalled "one walker" "0.00:1" "$ONE"
stalled "one walker, openat2 refused, ulimit -n 20" "0.00:1" bash -c 'ulimit -n 20 && exec "$@"' - "$REFUSE" "$ONE"
stalled "eight walkers" "0.00:1 0.10:0" "$EIGHT"

# --- directories opened relative to their parents -----------------------------------------------
# A walker keeps its last directories open: only a stolen subtree's first directory, or one whose
# parent was given back, is opened by its path below the start directory (openat2).
if command -v strace >/dev/null; then
    python3 - "$WORK/W" <<'PY'
import os, sys
for index in range(3000):
    below = os.path.join(sys.argv[1], f"t{index % 3}", f"m{index}", "s")
    os.makedirs(below)
    open(os.path.join(below, "f"), "w").close()
PY
    opened_by_path() { # program [pattern]
        strace -f -s 4096 --seccomp-bpf -e trace=openat2 -o "$WORK/opens" "$1" "$WORK/W" >/dev/null 2>&1
        grep -c "openat2(.*${2:-}/\", " "$WORK/opens"
    }
    check "one walker: no subdirectory opened by its path" "0" "$(opened_by_path "$ONE")"
    # How many ranges are stolen depends on timing; a leaf's parent was opened just before by the
    # same walker, so no leaf is ever opened by its path.
    check "eight walkers: no leaf opened by its path" "0" "$(opened_by_path "$EIGHT" /s)"
    check "eight walkers: some subtrees stolen and opened by their paths" "yes" \
        "$( (($(grep -c 'openat2(' "$WORK/opens") > 0)) && echo yes || echo no)"
else
    echo "skipped: directories opened relative to their parents (strace is not installed)"
fi

finish
