#!/usr/bin/env bash
# Builds the release binary, makes the synthetic trees (once; kept in
# DIRSTAT_BENCH_DIR, default /tmp/dirstat-bench) and prints the benchmark table.
set -euo pipefail
cd "$(dirname "$0")/.."
trees=${DIRSTAT_BENCH_DIR:-/tmp/dirstat-bench}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDIRSTAT_TESTS=OFF >/dev/null
cmake --build build-bench -j >/dev/null
cc -O2 -o build-bench/minimal_walk bench/minimal_walk.c
python3 bench/make_trees.py "$trees"
python3 bench/run_bench.py build-bench/dirstat "$trees" "${1:-11}" build-bench/minimal_walk
