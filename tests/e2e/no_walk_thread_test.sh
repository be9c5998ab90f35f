#!/usr/bin/env bash
# The walk when no thread can be started for it: on a chain of directories down
# to the path limit, under a stack limit of 256 KiB, the report is the same as
# with a thread (the walk gets a stack of the same size another way); when not
# even that much memory can be had, it stops with the out-of-memory message
# before walking, rather than crash on a stack too small.
# Usage: no_walk_thread_test.sh DIRSTAT [--sanitizer-build]
#   --sanitizer-build: leaves out ulimit -v, which sanitizers cannot run under, and
#   the leak check at exit, which needs a thread; ignores AddressSanitizer's notice
#   that it follows swapcontext only in part.
set -u
DIRSTAT=$(realpath "$1")
HERE=$(dirname "$(realpath "$0")")
source "$HERE/check.sh"
WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT

python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import make_hostile_tree; make_hostile_tree.deep_chain(sys.argv[2].encode())' \
    "$HERE" "$WORK"
cp "$DIRSTAT" "$WORK/dirstat"
chmod 755 "$WORK/dirstat"
(ulimit -s 256 && exec "$WORK/dirstat" "$WORK/deep") >"$WORK/with_thread" 2>"$WORK/with_thread.err"
check "with a thread: status and standard error" "0:" "$?:$(cat "$WORK/with_thread.err")"

SANITIZER_BUILD=$([[ ${2:-} == --sanitizer-build ]] && echo yes)
if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    # One process for the user: no thread can be started, no walker's.
    ASAN_OPTIONS=${SANITIZER_BUILD:+detect_leaks=0} setpriv --reuid=nobody --regid=nogroup --clear-groups \
        bash -c 'ulimit -u 1 && ulimit -s 256 && exec "$@"' - "$WORK/dirstat" "$WORK/deep" \
        >"$WORK/no_thread" 2>"$WORK/no_thread.err"
    check "no thread (ulimit -u 1): status and standard error" "0:" \
        "$?:$(grep -v "ASan doesn't fully support makecontext/swapcontext" "$WORK/no_thread.err" | head -c 2000)"
    check "no thread (ulimit -u 1): the same report" "same" \
        "$(cmp -s "$WORK/with_thread" "$WORK/no_thread" && echo same || echo differs)"
else
    echo "SKIP: no thread for the walk needs setpriv and the user nobody"
fi

if [[ -z $SANITIZER_BUILD ]]; then
    # Room for the program (its pools of batches included), not for a stack that holds the deepest walk (9 MiB).
    (ulimit -s 256 && ulimit -v 8000 && exec "$WORK/dirstat" "$WORK/deep") >"$WORK/no_memory" 2>"$WORK/no_memory.err"
    check "no memory for the walk's stack (ulimit -v 8000): status and message" \
        "1:dirstat: out of memory; the report is incomplete" "$?:$(cat "$WORK/no_memory.err")"
    check "no memory for the walk's stack: the table header, then nothing" "$(head -n 8 "$WORK/with_thread")" \
        "$(cat "$WORK/no_memory")"
fi
finish
