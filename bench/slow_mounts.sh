#!/usr/bin/env bash
# Runs a command as one client of a slow shared file system: in a mount
# namespace of its own (private propagation), bench/slow_fs serves SOURCE at
# MOUNTPOINT with names cached and attributes not, as a network client does,
# and at most N calls at once, as one client's metadata limit allows. Only the
# command and its children see that mount; it goes when the command ends.
# Several started at once are several clients of one tree at the same path,
# each with its own limit; one for each MPI rank, for example:
#   mpirun -n 4 bench/slow_mounts.sh TREE /mnt/slow -- dirstat-mpi /mnt/slow
# Needs root (a mount namespace and a FUSE mount). SLOW_FS names the slow_fs
# binary (default: build-bench/slow_fs of this checkout).
# Usage: slow_mounts.sh [--max-in-flight N] [--cache-names SECONDS]
#                       [--delay-us N] [--count-calls]
#                       SOURCE MOUNTPOINT -- COMMAND [ARG...]
# --count-calls: the server says at the end how many calls it served.
set -euo pipefail

usage() {
    echo "usage: slow_mounts.sh [--max-in-flight N] [--cache-names SECONDS] [--delay-us N] [--count-calls]" \
        "SOURCE MOUNTPOINT -- COMMAND [ARG...]" >&2
    exit 2
}

if [[ -z ${SLOW_MOUNTS_INSIDE:-} ]]; then
    # A namespace of our own first; this script then runs again inside it.
    SLOW_FS=${SLOW_FS:-$(dirname "$(realpath "$0")")/../build-bench/slow_fs}
    [[ -x $SLOW_FS ]] || { echo "slow_mounts.sh: no slow_fs at $SLOW_FS (build it with bench/run.sh)" >&2; exit 2; }
    export SLOW_FS SLOW_MOUNTS_INSIDE=1
    exec unshare --mount --propagation private -- "$0" "$@"
fi

# Defaults: Lustre's default metadata limit for one client, names kept a minute, 200 us a call.
max_in_flight=8
cache_names=60
delay_us=200
counting=()
while [[ ${1:-} == --* && $1 != -- ]]; do
    if [[ $1 == --count-calls ]]; then
        counting=(--count-calls)
        shift
        continue
    fi
    [[ $# -ge 2 ]] || usage
    case $1 in
    --max-in-flight) max_in_flight=$2 ;;
    --cache-names) cache_names=$2 ;;
    --delay-us) delay_us=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[[ $# -ge 4 && $3 == -- ]] || usage
source_dir=$1
mount_point=$2
shift 3

mkdir -p "$mount_point"
"$SLOW_FS" --foreground "${counting[@]}" --max-in-flight "$max_in_flight" --cache-names "$cache_names" --delay-us "$delay_us" \
    "$source_dir" "$mount_point" &
server=$!
# However the command ends, the mount and its server go with it.
trap 'fusermount3 -u "$mount_point" 2>/dev/null || fusermount3 -u -z "$mount_point" || true; wait "$server" || true' EXIT
for _ in $(seq 200); do
    mountpoint -q "$mount_point" && break
    kill -0 "$server" 2>/dev/null || { echo "slow_mounts.sh: slow_fs ended before mounting" >&2; exit 1; }
    sleep 0.05
done
mountpoint -q "$mount_point" || { echo "slow_mounts.sh: $mount_point not mounted after 10 s" >&2; exit 1; }
status=0
"$@" || status=$?
exit "$status"
