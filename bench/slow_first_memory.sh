#!/usr/bin/env bash
# Peak memory while the walk waits in a slow first directory: the first
# subdirectory in listing order is bench/slow_fs serving the slow1k tree
# (200 us a call, nothing cached) and 400,000 empty directories follow it, so
# that everything behind it can be read ahead meanwhile. Runs DIRSTAT, and
# REFERENCE when given, once each and prints their wall time and peak RSS (GNU
# time), and checks each report: its first row lies in the slow mount (the walk
# entered it first), its last line counts the entries find counts ("." and ".."
# of every directory included), and it is byte for byte REFERENCE's.
# The trees are made once in DIRSTAT_BENCH_DIR (default /tmp/dirstat-bench).
# Needs root, /dev/fuse, fuse3 and libfuse3-dev.
# Usage: slow_first_memory.sh [--flat] DIRSTAT [REFERENCE]
#   --flat: the 400,000 directories all siblings of the slow one (default:
#           1,000 siblings with 399 directories below each)
set -euo pipefail
tree_name=slow_first
if [[ ${1:-} == --flat ]]; then
    tree_name=slow_first_flat
    shift
fi
(($# >= 1 && $# <= 2)) || { sed -n 's/^# Usage: /usage: /p' "$0" >&2; exit 2; }
programs=("$(realpath "$1")")
(($# == 2)) && programs+=("$(realpath "$2")")
cd "$(dirname "$0")/.."
trees=${DIRSTAT_BENCH_DIR:-/tmp/dirstat-bench}
export SLOW_FS=$PWD/build-bench/slow_fs
if [[ ! -x $SLOW_FS ]]; then
    mkdir -p build-bench
    cc -O2 -pthread -o "$SLOW_FS" bench/slow_fs.c $(pkg-config --cflags --libs fuse3)
fi
python3 bench/make_trees.py "$trees" slow1k "$tree_name"
top=$trees/$tree_name
source_tree=$trees/slow1k
# The walk enters subdirectories in listing order (hash order on ext4): the slow one goes over the first listed.
first=$(python3 -c 'import os, sys; print(next(os.scandir(sys.argv[1])).name)' "$top")

# Entries as the report counts them: every entry of every directory, "." and ".." included. The mount point is
# empty underneath, so the served tree's entries add to the rest.
count_entries() {
    find "$1" -mindepth 1 -printf '%y\n' | awk '{ n++ } $1 == "d" { n += 2 } END { print n + 0 }'
}
expected=$(($(count_entries "$top") + 2 + $(count_entries "$source_tree")))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "$tree_name: the slow first directory $top/$first serves $source_tree (200 us a call); $expected entries in all"
echo
echo "| program | wall (s) | peak RSS (KiB) | first row in the slow mount | entries as find counts | report as the first's |"
echo "|---|---:|---:|---|---|---|"
for index in "${!programs[@]}"; do
    program=${programs[index]}
    report=$work/report$index
    bench/slow_mounts.sh --max-in-flight 0 --cache-names 0 --delay-us 200 "$source_tree" "$top/$first" -- \
        /usr/bin/time -f '%e %M' -o "$work/time" "$program" "$top" >"$report"
    read -r wall peak <"$work/time"
    # Rows come in post-order, so the first row naming one of the top's subdirectories is in the one entered
    # first (rows too long for the column lose their leading components, the top's name first).
    in_mount=no
    [[ $(grep -m 1 -o "/$tree_name/s[0-9]*/" "$report") == "/$tree_name/$first/" ]] && in_mount=yes
    total=$(tail -n 1 "$report" | tr -dc 0-9)
    counted="no ($total)"
    [[ $total == "$expected" ]] && counted=yes
    same=-
    ((index == 0)) || { cmp -s "$work/report0" "$report" && same=yes || same=NO; }
    echo "| $program | $wall | $peak | $in_mount | $counted | $same |"
done
