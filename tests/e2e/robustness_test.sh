#!/usr/bin/env bash
# The built program against wide directories, a tree that changes under the
# walk, and valgrind's memcheck (not for a sanitizer build, which valgrind cannot run).
# Usage: robustness_test.sh DIRSTAT CHURN_RUNS [--no-valgrind]
set -u
DIRSTAT=$(realpath "$1")
CHURN_RUNS=${2:-40}
VALGRIND=yes
[[ ${3:-} == --no-valgrind ]] && VALGRIND=no
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'kill $(jobs -p) 2>/dev/null; chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
source "$HERE/check.sh"

# --- width -------------------------------------------------------------------------
python3 - "$WORK" <<'PY'
import os, sys
work = sys.argv[1]
for name, files in (("files10k", 10000), ("files100k", 100000)):
    os.mkdir(os.path.join(work, name))
    fd = os.open(os.path.join(work, name), os.O_RDONLY)
    for index in range(files):
        file = os.open("f%06d" % index, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
        os.ftruncate(file, 1000)
        os.close(file)
    os.close(fd)
os.mkdir(os.path.join(work, "dirs10k"))
for index in range(10000):
    os.mkdir(os.path.join(work, "dirs10k", "d%05d" % index))
PY
rows() { "$DIRSTAT" "$1" | sed -n '9,$p'; }
# 100,000 files of 1,000 bytes: 97.66 MB, 100,002 entries.
check "100,000 files" "     97.66 │  100002 │ $WORK/files100k/" "$(rows "$WORK/files100k" | head -n 1)"
check "100,000 files: total" "           │  100002 │" "$(rows "$WORK/files100k" | tail -n 1)"
out=$(rows "$WORK/dirs10k")
check "10,000 subdirectories: rows" "10000" "$(printf '%s\n' "$out" | grep -c '      0.00 │       2 │ ')"
check "10,000 subdirectories: parent" "      0.00 │   10002 │ $WORK/dirs10k/" "$(printf '%s\n' "$out" | tail -n 3 | head -n 1)"
check "10,000 subdirectories: total" "           │   30002 │" "$(printf '%s\n' "$out" | tail -n 1)"

if [[ -x /usr/bin/time ]]; then
    peak() { /usr/bin/time -f %M -o "$WORK/peak" "$DIRSTAT" "$1" >/dev/null; cat "$WORK/peak"; }
    small=$(peak "$WORK/files10k")
    large=$(peak "$WORK/files100k")
    wide=$(peak "$WORK/dirs10k")
    echo "peak resident KiB: 10,000 files $small, 100,000 files $large, 10,000 subdirectories $wide"
    # Memory must not grow with the number of files: slack for the allocator's pages and for the searches'
    # two batches of 32 KiB, whose pages a longer listing touches more of (more so under a sanitizer).
    check "memory flat in the number of files" "yes" "$([[ $large -le $((small + 1024)) ]] && echo yes || echo "no: $small -> $large")"
fi

# --- a tree that changes under the walk ----------------------------------------------
make_churn_tree "$WORK/churn"
bad_runs=0
for run in $(seq 1 "$CHURN_RUNS"); do
    problem=$(churn_run_problems "$WORK/churn" "$run" 60 "$DIRSTAT")
    if [[ -n $problem ]]; then
        bad_runs=$((bad_runs + 1))
        echo "churn run $run: $problem"
    fi
done
check "$CHURN_RUNS walks of a changing tree" "0 bad runs" "$bad_runs bad runs"

# --- valgrind memcheck ------------------------------------------------------------------
if [[ $VALGRIND == no ]]; then
    echo "SKIP: memcheck in a sanitizer build"
elif command -v valgrind >/dev/null; then
    memcheck() { # name [setpriv options...] program arguments...: valgrind runs as the user setpriv names
        local name=$1
        shift
        local as_user=()
        while [[ $1 == setpriv || $1 == --* ]]; do as_user+=("$1"); shift; done
        "${as_user[@]}" valgrind --quiet --error-exitcode=99 --leak-check=full \
            --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
            "$@" >/dev/null 2>"$WORK/valgrind.txt"
        local status=$?
        check "memcheck: $name" "0" "$status"
        # Older valgrind warns about system calls it does not know; only a failure needs its report.
        [[ $status == 0 ]] || grep -v -e 'unhandled amd64-linux syscall' -e 'README_MISSING' -e 'own handler' \
            -e 'consider this a bug' -e 'bug_reports' "$WORK/valgrind.txt" | head -n 40
    }
    mkdir "$WORK/deep"
    python3 "$HERE/make_hostile_tree.py" "$WORK/deep"
    memcheck "awkward names and a chain past the path limit" "$DIRSTAT" "$WORK/deep"
    python3 "$HERE/churn.py" "$WORK/churn" 5 99 &
    memcheck "a changing tree" "$DIRSTAT" "$WORK/churn"
    wait
    if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
        mkdir -p "$WORK/access/m000/x" "$WORK/access/r444/s" "$WORK/access/x111"
        chmod 000 "$WORK/access/m000"
        chmod 444 "$WORK/access/r444"
        chmod 111 "$WORK/access/x111"
        cp "$DIRSTAT" "$WORK/dirstat-copy"
        chmod 755 "$WORK/dirstat-copy"
        memcheck "refused access" setpriv --reuid=nobody --regid=nogroup --clear-groups "$WORK/dirstat-copy" "$WORK/access"
    fi
else
    echo "SKIP: valgrind is not installed"
fi

finish
