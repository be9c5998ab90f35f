#!/usr/bin/env bash
# The read-ahead on real trees: the report is the walk's own, byte for byte,
# whatever order the workers finish in, with few descriptors, where openat2 is
# refused, when a directory is swapped for a link while the walk is stalled
# deep down elsewhere, and whether wide directories are read ahead to their ends.
# Usage: readahead_test.sh DIRSTAT REVERSED_ORDER_BUILD SMALL_BUDGETS_BUILD NO_WORKER_BUILD REFUSE_OPENAT2
set -u
DIRSTAT=$(realpath "$1")
REVERSED=$(realpath "$2")
SMALL=$(realpath "$3")
IDLE=$(realpath "$4")
REFUSE=$(realpath "$5")
HERE=$(dirname "$(realpath "$0")")
ORACLE="$HERE/report_oracle.py"
WORK=$(mktemp -d /tmp/dirstat-readahead-XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/check.sh"

# Whether the report of COMMAND... on DIRECTORY is the oracle's, with status 0 and nothing on standard error.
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
    echo "$([[ $? == 0 ]] && echo same || echo differs) $status $(grep -v -c 'taken out of the walk' "$WORK/actual.err")"
}

# --- listings finished in another order than the walk asks for them --------------------------
python3 "$HERE/make_random_tree.py" "$WORK/R"
python3 "$ORACLE" "$WORK/R" >"$WORK/expected"
check "read-ahead" "same 0 0" "$(matches_oracle "$WORK/R" "$DIRSTAT")"
for run in 1 2 3; do
    check "nearly reversed order, run $run" "same 0 0" "$(matches_oracle "$WORK/R" "$REVERSED")"
    taken=$(sed -n 's/^read-ahead requests taken out of the walk.s order: //p' "$WORK/actual.err")
    check "the order was upset, run $run" "yes" "$([[ ${taken:-0} -gt 100 ]] && echo yes || echo "no: ${taken:-none}")"
    check "budgets used up, nearly reversed order, run $run" "same 0 0" "$(matches_oracle "$WORK/R" "$SMALL")"
done
check "no workers" "same 0 0" "$(matches_oracle "$WORK/R" "$IDLE")"
# Listings that wait for the disk call for more workers, up to their limit, several at once.
if [[ -w /proc/sys/vm/drop_caches ]]; then
    sync && echo 3 >/proc/sys/vm/drop_caches
    check "cold cache" "same 0 0" "$(matches_oracle "$WORK/R" "$DIRSTAT")"
fi

# --- few descriptors: what the layer holds is given back, never a directory left out ---------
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
for program in "$DIRSTAT" "$IDLE"; do
    check "40 levels under ulimit -n 20: $(basename "$program")" "same 0 0" \
        "$(ulimit -n 20 && matches_oracle "$WORK/C" "$program")"
done
python3 "$ORACLE" "$WORK/R" >"$WORK/expected"
check "random tree under ulimit -n 20" "same 0 0" "$(ulimit -n 20 && matches_oracle "$WORK/R" "$DIRSTAT")"
# One descriptor free besides standard input, output and error: enough for a walk one directory at a time.
only_one_free() { # program directory
    # Descriptors inherited from the test's callers are closed first.
    bash -c 'for fd in /proc/self/fd/*; do fd=${fd##*/}; ((fd > 2)) && eval "exec $fd>&-"; done
             ulimit -n 4 && exec "$@"' - "$@"
}
for program in "$DIRSTAT" "$SMALL" "$IDLE"; do
    check "one free descriptor: $(basename "$program")" "same 0 0" "$(matches_oracle "$WORK/R" only_one_free "$program")"
done

# --- openat2 refused (EPERM), as by some container runtimes' seccomp filters --------------------
probe=$("$REFUSE" /usr/bin/python3 -c '
import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
how = (ctypes.c_uint64 * 3)(0, 0, 0)
print("refused" if libc.syscall(437, -100, b"/", how, 24) < 0 and ctypes.get_errno() == 1 else "allowed")')
check "the launcher refuses openat2" "refused" "$probe"
# With few descriptors most directories are opened by their paths, one component at a time here.
check "openat2 refused, no workers, ulimit -n 20" "same 0 0" \
    "$(ulimit -n 20 && matches_oracle "$WORK/R" "$REFUSE" "$IDLE")"
check "openat2 refused" "same 0 0" "$(matches_oracle "$WORK/R" "$REFUSE" "$DIRSTAT")"

# --- a directory swapped for a link while the walk is stalled 41 levels down elsewhere ----------
# The root's row shows 0.00 when the link was refused, 0.10 when the directory was listed before
# the swap (the read-ahead may have), and 7.60 if the link had been followed.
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
stalled "no workers" "0.00:1" "$IDLE"
stalled "no workers, openat2 refused, ulimit -n 20" "0.00:1" bash -c 'ulimit -n 20 && exec "$@"' - "$REFUSE" "$IDLE"
stalled "read-ahead" "0.00:1 0.10:0" "$DIRSTAT"

# --- wide directories read ahead to their ends --------------------------------------------------
# Once the workers' opens fill the handle budget the walk's own open goes one past it; a directory
# whose subdirectories are still to be opened keeps its handle all the same, so that none of them is
# left to the walk to open by its path (openat2 below the start directory).
if command -v strace >/dev/null; then
    python3 - "$WORK/W" <<'PY'
import os, sys
for index in range(3000):
    below = os.path.join(sys.argv[1], f"t{index % 3}", f"m{index}", "s")
    os.makedirs(below)
    open(os.path.join(below, "f"), "w").close()
PY
    strace -f --seccomp-bpf -e trace=openat2 -o "$WORK/opens" "$DIRSTAT" "$WORK/W" >/dev/null 2>&1
    check "wide directories read ahead: subdirectories opened by their paths" "0" \
        "$(grep -c 'openat2(' "$WORK/opens")"
else
    echo "skipped: wide directories read ahead (strace is not installed)"
fi

finish
