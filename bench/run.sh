#!/usr/bin/env bash
# Builds the release binary, the floors and the slow file system, makes the
# synthetic trees (once; kept in DIRSTAT_BENCH_DIR, default /tmp/dirstat-bench)
# and prints the benchmark tables: warm cache, cold (needs root), and through
# the slow file system (needs /dev/fuse and libfuse3).
# Usage: run.sh [--baseline [LABEL=]PATH]... [ROUNDS [BASELINE_DIRSTAT [SLOW_ROUNDS]]]
#   --baseline: an earlier build, shown as "dirstat, LABEL"; repeatable
#     (bench/build_baselines.sh builds some and prints them this way)
#   BASELINE_DIRSTAT: one more earlier build, "" for none
#   SLOW_ROUNDS: rounds on the slow file system (default 3; 0 leaves it out)
# DIRSTAT=PATH times that binary instead of building this checkout's (one
# built elsewhere, or while this checkout does not build).
set -euo pipefail
baseline=()
positional=()
while (($# > 0)); do
    if [[ $1 == --baseline ]]; then
        (($# >= 2)) || { echo "run.sh: --baseline needs [LABEL=]PATH" >&2; exit 2; }
        # The path absolute, as the scripts run from the checkout's top.
        label=
        [[ $2 == *=* && ${2%%=*} != */* ]] && label=${2%%=*}=
        baseline+=(--baseline "$label$(realpath "${2#"$label"}")")
        shift 2
    else
        positional+=("$1")
        shift
    fi
done
set -- "${positional[@]}"
[[ -n ${2:-} ]] && baseline+=(--baseline "$(realpath "$2")")
dirstat=${DIRSTAT:+$(realpath "$DIRSTAT")}
cd "$(dirname "$0")/.."
trees=${DIRSTAT_BENCH_DIR:-/tmp/dirstat-bench}
rounds=${1:-11}
slow_rounds=${3:-3}
if [[ -z $dirstat ]]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDIRSTAT_TESTS=OFF >/dev/null
    cmake --build build-bench -j >/dev/null
    dirstat=build-bench/dirstat
fi
mkdir -p build-bench
cc -O2 -o build-bench/minimal_walk bench/minimal_walk.c
cc -O2 -pthread -o build-bench/parallel_walk bench/parallel_walk.c
cc -O2 -pthread -o build-bench/examine_floor bench/examine_floor.c
slow_fs=()
if pkg-config --exists fuse3 2>/dev/null; then
    cc -O2 -pthread -o build-bench/slow_fs bench/slow_fs.c $(pkg-config --cflags --libs fuse3)
    slow_fs=(--slow-fs build-bench/slow_fs)
fi
python3 bench/make_trees.py "$trees"
floors=(--minimal-walk build-bench/minimal_walk --parallel-walk build-bench/parallel_walk
    --examine-floor build-bench/examine_floor)
python3 bench/run_bench.py "$dirstat" "$trees" --rounds "$rounds" "${floors[@]}" "${baseline[@]}"
echo
python3 bench/run_bench.py "$dirstat" "$trees" --rounds $(((rounds + 1) / 2)) --cold "${floors[@]}" "${baseline[@]}"
((slow_rounds > 0)) || exit 0
echo
if ((${#slow_fs[@]} == 0)); then
    echo "slow file system: skipped, libfuse3 (pkg-config fuse3) is not installed"
    exit 0
fi
python3 bench/run_slow_bench.py "$dirstat" "$trees" "${slow_fs[@]}" --rounds "$slow_rounds" "${floors[@]}" "${baseline[@]}"
