#!/usr/bin/env bash
# Builds earlier commits of this repository to compare with: each in a
# detached git worktree of its own, /tmp/dirstat-base-<commit>, Release,
# without the tests. A binary already built is kept. Prints one LABEL=PATH
# line for each, as run.sh and run_bench.py take them (--baseline LABEL=PATH).
# Usage: build_baselines.sh [LABEL=COMMIT...]
#   default: "before the engine=1fc7289" "read-ahead engine=37a052c"
set -euo pipefail
cd "$(dirname "$0")/.."
(($# > 0)) || set -- "before the engine=1fc7289" "read-ahead engine=37a052c"
# A worktree whose directory is gone (a cleaned /tmp) would block adding it again.
git worktree prune
for pair in "$@"; do
    [[ $pair == *=* ]] || { echo "build_baselines.sh: expected LABEL=COMMIT, got '$pair'" >&2; exit 2; }
    label=${pair%%=*}
    commit=$(git rev-parse --short "${pair#*=}^{commit}")
    tree=/tmp/dirstat-base-$commit
    if [[ ! -x $tree/build/dirstat ]]; then
        [[ -d $tree ]] || git worktree add --detach "$tree" "$commit" >&2
        echo "building $label ($commit) in $tree" >&2
        cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DDIRSTAT_TESTS=OFF >/dev/null
        cmake --build "$tree/build" -j >/dev/null
    fi
    echo "$label=$tree/build/dirstat"
done
