#!/usr/bin/env bash
# dirstat-mpi under mpirun on one machine: the report is dirstat's, byte for
# byte, with 1, 2 and 4 ranks; rows and bytes of subtrees that other ranks
# walked; a rank that finds another directory at a path rank 0 names; a
# changing tree; a rank killed in the middle of the walk; a reader that goes
# away after one line; a report rank 0 cannot write; a rank that cannot open the
# start directory; messages rank 0 must refuse; and rank 0's memory, flat in the
# number of directories.
# Usage: mpi_test.sh DIRSTAT DIRSTAT_MPI SMALL_BUDGET_BUILD ROGUE_RANK [--sanitizer-build]
#   SMALL_BUDGET_BUILD: dirstat-mpi with a row budget of two chunks, which the
#   rows of any stolen subtree pass, so that thieves on every rank wait for it
#   ROGUE_RANK: a rank 1 that answers rank 0 with messages it must refuse
set -u
DIRSTAT=$(realpath "$1")
DIRSTAT_MPI=$(realpath "$2")
SMALL=$(realpath "$3")
ROGUE=$(realpath "$4")
SANITIZER_BUILD=${5:-}
HERE=$(dirname "$(realpath "$0")")
if ! command -v mpirun >/dev/null; then
    echo "SKIP: mpirun is missing (Debian: openmpi-bin)"
    exit 77
fi
[[ ${ASAN_OPTIONS:-} == *detect_leaks=0* ]] && echo "NOTE: no leak detection: Open MPI's own allocations show as leaks at MPI_Finalize"
WORK=$(mktemp -d /tmp/dirstat-mpi-XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/check.sh"
# Open MPI's libraries are built without ThreadSanitizer: with several threads calling them at once, it
# takes their own synchronisation, which it cannot see, for races. Reports with a frame of theirs are left out.
printf 'race:%s\n' libmpi.so libopen-pal.so mca_pml_ob1.so mca_btl_vader.so >"$WORK/tsan.supp"
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$WORK/tsan.supp"

MPIRUN=(mpirun --oversubscribe)
[[ $(id -u) == 0 ]] && MPIRUN+=(--allow-run-as-root)
# No test may hang: a job that has not ended by then is a failure of its own.
LIMIT=120

# stdout, status and stderr of dirstat-mpi (or PROGRAM) with N ranks, then of dirstat, as "same" or what differs.
compare_with_dirstat() { # ranks [runner...] -- arguments...
    local ranks=$1 runner=() program=${PROGRAM:-$DIRSTAT_MPI}
    shift
    while [[ $1 != -- ]]; do runner+=("$1"); shift; done
    shift
    timeout "$LIMIT" "${runner[@]}" "${MPIRUN[@]}" -n "$ranks" "$program" "$@" >"$WORK/mpi.out" 2>"$WORK/mpi.err"
    local mpi_status=$?
    "${runner[@]}" "$DIRSTAT" "$@" >"$WORK/plain.out" 2>"$WORK/plain.err"
    local plain_status=$?
    local differences=""
    cmp -s "$WORK/mpi.out" "$WORK/plain.out" || differences="$differences report($(wc -c <"$WORK/mpi.out") bytes)"
    [[ $mpi_status == "$plain_status" ]] || differences="$differences status($mpi_status)"
    cmp -s "$WORK/mpi.err" "$WORK/plain.err" || differences="$differences stderr($(head -c 200 "$WORK/mpi.err"))"
    echo "${differences:-same}"
}

# --- the same report as dirstat ----------------------------------------------------------
python3 "$HERE/make_random_tree.py" "$WORK/R"
mkdir "$WORK/H"
python3 "$HERE/make_hostile_tree.py" "$WORK/H"
for ranks in 1 2 4; do
    check "random tree, $ranks ranks" same "$(compare_with_dirstat "$ranks" -- "$WORK/R")"
    check "hostile tree, $ranks ranks" same "$(compare_with_dirstat "$ranks" -- "$WORK/H")"
done
# A row budget of two chunks: thieves on rank 0, and walkers on the other ranks, wait for the head.
for ranks in 2 4; do
    check "random tree, small budget, $ranks ranks" same "$(PROGRAM=$SMALL compare_with_dirstat "$ranks" -- "$WORK/R")"
    check "hostile tree, small budget, $ranks ranks" same "$(PROGRAM=$SMALL compare_with_dirstat "$ranks" -- "$WORK/H")"
done
check "current directory, 3 ranks" same "$(cd "$WORK/R" && compare_with_dirstat 3 --)"
check "start directory missing everywhere" same "$(compare_with_dirstat 2 -- "$WORK/none")"
if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    # Refused directories, as the other ranks find them: in the middle, below the start, listed but not searchable.
    mkdir -p "$WORK/A/mid/low/m000" "$WORK/A/r444/s" "$WORK/A/x111"
    truncate -s 2048000 "$WORK/A/mid/low/m000/f" "$WORK/A/r444/f" "$WORK/A/x111/f"
    truncate -s 1024000 "$WORK/A/mid/low/g" "$WORK/A/mid/h"
    chmod 000 "$WORK/A/mid/low/m000"
    chmod 444 "$WORK/A/r444"
    chmod 111 "$WORK/A/x111"
    for ranks in 2 4; do
        check "refused access as nobody, $ranks ranks" same \
            "$(compare_with_dirstat "$ranks" setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$WORK/A")"
    done
    check "refused access: directories refused" 3 "$(grep -c "ungültig" "$WORK/plain.out")"
    chmod 755 "$WORK/A/mid/low/m000" "$WORK/A/r444" "$WORK/A/x111"
else
    echo "SKIP: access tests need setpriv and the user nobody"
fi

# --- ranks in mount namespaces of their own -----------------------------------------------------
# own_mounts SETUP PROGRAM ARGUMENT...: runs PROGRAM as a rank in a mount namespace of its own, after
# the mounts of the script SETUP, so that it sees the same path differently from rank 0.
cat >"$WORK/own_mounts" <<'EOF'
#!/bin/sh
setup=$1
shift
exec unshare -m --propagation private sh -c '. "$0" && exec "$@"' "$setup" "$@"
EOF
chmod 755 "$WORK/own_mounts"
if unshare -m --propagation private mount -t tmpfs none "$WORK" 2>/dev/null; then
    # Subtrees walked by other ranks. The same directories everywhere, but each file of 1 MB (1,024,000
    # bytes) for rank 0 and of 2 MB for the others, which see a file of 2 MB bound over each. So the
    # report shows which rank walked each subtree, and whether the bytes of those walked elsewhere
    # reach their parents.
    python3 - "$WORK/split" <<'PY'
import os, sys
for top in range(30):
    for sub in range(4):
        os.makedirs(os.path.join(sys.argv[1], "t%02d" % top, "s%d" % sub))
        open(os.path.join(sys.argv[1], "t%02d" % top, "s%d" % sub, "f"), "w").truncate(1024000)
PY
    truncate -s 2048000 "$WORK/two_mb"
    printf 'for f in "%s"/split/t*/s*/f; do mount --bind "%s/two_mb" "$f" || exit; done\n' "$WORK" "$WORK" \
        >"$WORK/two_mb.setup"
    (cd "$WORK" && "$DIRSTAT" split) >"$WORK/split.plain"
    timeout "$LIMIT" "${MPIRUN[@]}" -n 1 -wdir "$WORK" "$DIRSTAT_MPI" split : \
        -n 3 -wdir "$WORK" "$WORK/own_mounts" "$WORK/two_mb.setup" "$DIRSTAT_MPI" split >"$WORK/split.out" 2>"$WORK/split.err"
    check "split trees: status and standard error" "0 " "$? $(head -c 300 "$WORK/split.err")"
    # Rows as MB and path; the entries, and so the total line, are the same on both trees.
    rows() { grep -a '│ split/' "$1" | awk -F'│' '{ gsub(/ /, "", $1); gsub(/ /, "", $3); print $1, $3 }'; }
    check "split trees: the same directories in the same order" "$(rows "$WORK/split.plain" | cut -d' ' -f2)" \
        "$(rows "$WORK/split.out" | cut -d' ' -f2)"
    check "split trees: the same total line" "$(tail -n 1 "$WORK/split.plain")" "$(tail -n 1 "$WORK/split.out")"
    check "split trees: top directories walked by other ranks" yes \
        "$(rows "$WORK/split.out" | grep -q '^8.00 split/t[0-9]*/$' && echo yes || echo no)"
    check "split trees: top directories walked by rank 0" yes \
        "$(rows "$WORK/split.out" | grep -q '^4.00 split/t[0-9]*/$' && echo yes || echo no)"
    # Every directory holds what its subdirectories hold (each printed after them), wherever each was walked.
    check "split trees: every directory's bytes are those of its subdirectories" "" "$(rows "$WORK/split.out" | awk '
        { depth = gsub(/\//, "/", $2); mb = int($1 * 100 + 0.5)
          if (depth < 3 && mb != below[depth + 1]) print "wrong:", $0, "holds", below[depth + 1] / 100, "below"
          below[depth] += mb; below[depth + 1] = 0 }')"

    # A rank that finds another directory at a path rank 0 names, an empty file system mounted there:
    # over the start directory, or over subdirectories (over each top one, so that whichever subtree
    # the rank is given is one of them or lies below one). The job ends with a message, not a report.
    python3 - "$WORK/M" <<'PY'
import os, sys
for top in range(20):
    for sub in range(50):
        os.makedirs(os.path.join(sys.argv[1], "t%02d" % top, "s%02d" % sub))
        open(os.path.join(sys.argv[1], "t%02d" % top, "s%02d" % sub, "f"), "w").truncate(1000)
PY
    printf 'mount -t tmpfs none "%s/M"\n' "$WORK" >"$WORK/start.setup"
    printf 'for d in "%s"/M/t*/; do mount -t tmpfs none "$d" || exit; done\n' "$WORK" >"$WORK/tops.setup"
    for over in start tops; do
        # Rank 1 the only other rank: its thief takes a subtree as soon as rank 0 has listed the start directory.
        timeout "$LIMIT" "${MPIRUN[@]}" -n 1 "$DIRSTAT_MPI" "$WORK/M" : -n 1 "$WORK/own_mounts" "$WORK/$over.setup" \
            "$DIRSTAT_MPI" "$WORK/M" >"$WORK/other.out" 2>"$WORK/other.err"
        status=$?
        check "another directory at the path ($over): error status" yes \
            "$([[ $status != 0 && $status != 124 ]] && echo yes || echo "no: $status, $(wc -l <"$WORK/other.out") lines")"
        said="rank 1 on $(hostname): the start directory \"$WORK/M/\" is another directory here than on rank 0"
        [[ $over == tops ]] && said="rank 0: rank 1 on $(hostname) finds another directory at \"$WORK/M/t[0-9]*/"
        check "another directory at the path ($over): said so" yes \
            "$(grep -q "^dirstat-mpi: $said" "$WORK/other.err" && echo yes || echo "no: $(head -c 300 "$WORK/other.err")")"
        check "another directory at the path ($over): no total line" "" "$(grep -a '^ *│' "$WORK/other.out")"
    done
else
    echo "SKIP: ranks in mount namespaces of their own need unshare and mount (as root)"
fi

# --- a tree that changes under the walk ------------------------------------------------------
make_churn_tree "$WORK/churn"
for run in 1 2; do
    check "changing tree, 4 ranks, run $run" "" \
        "$(churn_run_problems "$WORK/churn" "$run" "$LIMIT" "${MPIRUN[@]}" -n 4 "$DIRSTAT_MPI")"
done

# A tree of 5,000 directories, 100 below each of 50, whose walk takes many answers from other ranks.
python3 - "$WORK/W" <<'PY'
import os, sys
for top in range(50):
    for sub in range(100):
        os.makedirs(os.path.join(sys.argv[1], "t%02d" % top, "s%03d" % sub))
        open(os.path.join(sys.argv[1], "t%02d" % top, "s%03d" % sub, "f"), "w").write("x" * sub)
PY
"$DIRSTAT" "$WORK/W" >"$WORK/W.full"

# --- a rank killed in the middle of the walk ----------------------------------------------------
timeout -s KILL "$LIMIT" "${MPIRUN[@]}" -n 2 "$DIRSTAT_MPI" "$WORK/W" >"$WORK/killed.out" 2>"$WORK/killed.err" &
job=$!
# Rank 1 is killed once it has opened the start directory (its current directory from then on): rank 0
# walks by then, and its first subtree reaches rank 1 at once, long before rank 0 could walk all of W.
# (Counting printed rows tells nothing here: they reach mpirun's output in bursts.)
victim=""
for _ in $(seq 3000); do
    # The ranks are children of mpirun, the child of timeout.
    for child in $(pgrep -P "$(pgrep -P "$job")"); do
        tr '\0' '\n' <"/proc/$child/environ" 2>/dev/null | grep -qx OMPI_COMM_WORLD_RANK=1 && victim=$child
    done
    [[ -n $victim && $(readlink "/proc/$victim/cwd") == "$WORK/W" ]] && break
    kill -0 "$job" 2>/dev/null || break
    sleep 0.01
done
[[ -n $victim ]] && kill -9 "$victim"
wait "$job"
status=$?
check "a rank to kill found mid-walk" yes "$([[ -n $victim ]] && echo yes || echo "no: $(wc -l <"$WORK/killed.out") lines")"
check "killed rank: status not 0" yes "$([[ $status != 0 ]] && echo yes || echo "no: $status")"
check "killed rank: said so" yes "$(grep -q 'rank 1' "$WORK/killed.err" && echo yes || echo "no: $(head -c 300 "$WORK/killed.err")")"
printed=$(wc -c <"$WORK/killed.out")
# Rank 0 lists too: when the lost rank had nothing more to list, the walk may end before the job does,
# and the whole report is there, with the status and the message all the same.
check "killed rank: what was printed is a prefix of the report" yes \
    "$([[ $printed -le $(wc -c <"$WORK/W.full") ]] && cmp -s -n "$printed" "$WORK/killed.out" "$WORK/W.full" && echo yes ||
        echo "no: $printed bytes")"

# --- a reader that goes away after the first line -------------------------------------------------
first=$(timeout "$LIMIT" "${MPIRUN[@]}" -n 4 "$DIRSTAT_MPI" "$WORK/W" 2>"$WORK/head.err" | head -n 1)
statuses=("${PIPESTATUS[@]}")
check "head -1: the first line" "$(head -n 1 "$WORK/W.full")" "$first"
check "head -1: the job ended by itself" yes "$([[ ${statuses[0]} != 124 && ${statuses[0]} != 137 ]] && echo yes || echo "no")"

# --- rank 0 cannot write the report -------------------------------------------------------------
# Its standard output on a full device. With mpirun told not to end a job for a rank's exit status,
# only rank 0 itself can end the job; the other ranks would otherwise wait for orders to the limit.
timeout "$LIMIT" "${MPIRUN[@]}" --mca orte_abort_on_non_zero_status 0 -n 1 sh -c 'exec "$0" "$1" >/dev/full' \
    "$DIRSTAT_MPI" "$WORK/W" : -n 3 "$DIRSTAT_MPI" "$WORK/W" 2>"$WORK/full.err"
status=$?
check "report not written: the job ended with an error" yes "$([[ $status != 0 && $status != 124 ]] && echo yes || echo "no: $status")"
check "report not written: rank 0 said so" yes \
    "$(grep -q '^dirstat-mpi: rank 0: write error: No space left on device$' "$WORK/full.err" && echo yes ||
        echo "no: $(head -c 300 "$WORK/full.err")")"

# --- a rank whose machine has no start directory ----------------------------------------------
mkdir -p "$WORK/here/start" "$WORK/there"
timeout "$LIMIT" "${MPIRUN[@]}" -n 1 -wdir "$WORK/here" "$DIRSTAT_MPI" start : -n 1 -wdir "$WORK/there" "$DIRSTAT_MPI" start \
    >"$WORK/missing.out" 2>"$WORK/missing.err"
status=$?
check "start directory missing on rank 1: error status" yes "$([[ $status != 0 && $status != 124 ]] && echo yes || echo "no: $status")"
check "start directory missing on rank 1: said so" yes \
    "$(grep -q 'rank 1 on .*cannot open the start directory "start/"' "$WORK/missing.err" && echo yes || echo "no: $(head -c 300 "$WORK/missing.err")")"

# --- messages rank 0 must refuse --------------------------------------------------------------------
for kind in long short header tag host; do
    timeout "$LIMIT" "${MPIRUN[@]}" -n 1 "$DIRSTAT_MPI" "$WORK/W" : -n 1 "$ROGUE" "$kind" >"$WORK/rogue.out" 2>"$WORK/rogue.err"
    status=$?
    check "rank 1 sends a $kind message: the job ends with an error" yes \
        "$([[ $status != 0 && $status != 124 ]] && echo yes || echo "no: $status")"
    check "rank 1 sends a $kind message: rank 0 says so" yes \
        "$(grep -q '^dirstat-mpi: rank 0: rank 1 sent ' "$WORK/rogue.err" && echo yes || echo "no: $(head -c 300 "$WORK/rogue.err")")"
done

# --- rank 0's memory does not grow with the directories of the tree ---------------------------------
if [[ $SANITIZER_BUILD == --sanitizer-build ]]; then
    echo "SKIP: rank 0's memory in a sanitizer build, whose runtime keeps freed memory aside"
elif [[ -x /usr/bin/time ]]; then
    # 100 directories wide at most in both trees, so that only their number differs. The build with the
    # small row budget: the program's own (2 MiB) fills up by about 30,000 rows, and would hide growth elsewhere.
    python3 - "$WORK/D10" 1 "$WORK/D30" 3 <<'PY'
import os, sys
for root, middle in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):
    for top in range(100):
        for between in range(middle):
            for low in range(100):
                os.makedirs(os.path.join(root, "d%02d" % top, "m%d" % between, "e%02d" % low))
PY
    peak() { # tree: rank 0's peak resident KiB, three other ranks walking
        "${MPIRUN[@]}" -n 1 /usr/bin/time -f %M -o "$WORK/peak" "$SMALL" "$1" : -n 3 "$SMALL" "$1" >/dev/null
        cat "$WORK/peak"
    }
    small=$(peak "$WORK/D10")
    large=$(peak "$WORK/D30")
    echo "rank 0's peak resident KiB: 10,000 directories $small, 30,000 directories $large"
    check "rank 0's memory flat in the number of directories" yes \
        "$([[ $large -le $((small + 1024)) ]] && echo yes || echo "no: $small -> $large")"
else
    echo "SKIP: rank 0's memory needs /usr/bin/time (Debian: time)"
fi

finish
