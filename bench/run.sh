#!/usr/bin/env bash
# Builds the release binary and the floors, makes the synthetic trees (once;
# kept in DIRSTAT_BENCH_DIR, default /tmp/dirstat-bench) and prints the
# benchmark tables, warm cache and then cold (cold needs root).
# Usage: run.sh [ROUNDS [BASELINE_DIRSTAT]]
set -euo pipefail
cd "$(dirname "$0")/.."
trees=${DIRSTAT_BENCH_DIR:-/tmp/dirstat-bench}
rounds=${1:-11}
baseline=()
[[ -n ${2:-} ]] && baseline=(--baseline "$(realpath "$2")")
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDIRSTAT_TESTS=OFF >/dev/null
cmake --build build-bench -j >/dev/null
cc -O2 -o build-bench/minimal_walk bench/minimal_walk.c
cc -O2 -pthread -o build-bench/parallel_walk bench/parallel_walk.c
python3 bench/make_trees.py "$trees"
floors=(--minimal-walk build-bench/minimal_walk --parallel-walk build-bench/parallel_walk)
python3 bench/run_bench.py build-bench/dirstat "$trees" --rounds "$rounds" "${floors[@]}" "${baseline[@]}"
echo
python3 bench/run_bench.py build-bench/dirstat "$trees" --rounds $(((rounds + 1) / 2)) --cold "${floors[@]}" "${baseline[@]}"
