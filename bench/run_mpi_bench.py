#!/usr/bin/env python3
"""Times dirstat-mpi with 1, 2 and 4 ranks on one machine standing for several
clients of one shared file system: every rank runs in a mount namespace of its
own with its own mount of bench/slow_fs (bench/slow_mounts.sh) over the same
tree at the same path, each mount limited to a few calls in flight, names
cached and attributes not, as a network client's are. The rank counts run in
alternating order; every job's report must be the same. Prints the median
wall time of each and its ratio to 1 rank's, what a job with nothing to walk
costs (mpirun, MPI and the mounts), and how busy the machine's processors were:
every client and every mount's server share them here.

Needs root (mount namespaces, FUSE), mpirun and a built slow_fs (bench/run.sh
builds it into build-bench/).

Usage: run_mpi_bench.py DIRSTAT_MPI [--tree DIR] [--slow-fs PATH] [--rounds N]
           [--ranks 1,2,4] [--max-in-flight N] [--delay-us N]"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
MOUNT_POINT = "/tmp/dirstat-mpi-bench-mount"


def job(options, ranks, tree):
    """The command line of a job of ranks ranks over tree, each rank with its own slow mount of it."""
    mpirun = ["mpirun", "--oversubscribe", "-n", str(ranks)]
    if os.geteuid() == 0:
        mpirun.insert(1, "--allow-run-as-root")
    mount = [os.path.join(HERE, "slow_mounts.sh"), "--max-in-flight", str(options.max_in_flight),
             "--cache-names", "60", "--delay-us", str(options.delay_us), tree, MOUNT_POINT, "--"]
    return mpirun + mount + [options.dirstat_mpi, MOUNT_POINT]


def processor_ticks():
    """Ticks of all processors so far: busy, and in all (from /proc/stat)."""
    with open("/proc/stat") as stat:
        ticks = [int(field) for field in stat.readline().split()[1:]]
    idle = ticks[3] + ticks[4]  # idle and waiting for I/O
    return sum(ticks) - idle, sum(ticks)


def timed(command, environment):
    """Wall seconds, standard output and the share of the machine's processors
    that were busy meanwhile, of command, which must succeed. On one machine
    standing for many, a share near 1 means the processors, not the clients'
    limits, set the time."""
    busy_before, all_before = processor_ticks()
    started = time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
    elapsed = time.monotonic() - started
    busy_after, all_after = processor_ticks()
    busy = (busy_after - busy_before) / max(1, all_after - all_before)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)}: status {result.returncode}\n{result.stderr.decode(errors='replace')}")
    return elapsed, result.stdout, busy


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dirstat_mpi")
    parser.add_argument("--tree", default="/tmp/dirstat-bench/slow", help="bench/make_trees.py's slow tree")
    parser.add_argument("--slow-fs", default=os.path.join(HERE, "..", "build-bench", "slow_fs"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--ranks", default="1,2,4")
    parser.add_argument("--max-in-flight", type=int, default=4)
    parser.add_argument("--delay-us", type=int, default=200)
    options = parser.parse_args()
    options.dirstat_mpi = os.path.realpath(options.dirstat_mpi)
    for needed, why in ((shutil.which("mpirun"), "mpirun is missing"),
                        (os.access(options.slow_fs, os.X_OK), f"no slow_fs at {options.slow_fs}"),
                        (os.access("/dev/fuse", os.R_OK | os.W_OK), "/dev/fuse is not usable"),
                        (os.geteuid() == 0, "mount namespaces need root"),
                        (os.path.isdir(options.tree), f"no tree at {options.tree} (bench/make_trees.py)")):
        if not needed:
            print(f"MPI benchmark: skipped, {why}")
            return
    environment = dict(os.environ, SLOW_FS=os.path.realpath(options.slow_fs))
    rank_counts = [int(count) for count in options.ranks.split(",")]
    times = {count: [] for count in rank_counts}
    busy = {count: [] for count in rank_counts}
    reports = set()
    for round_number in range(options.rounds):
        order = rank_counts if round_number % 2 == 0 else list(reversed(rank_counts))
        for count in order:
            elapsed, report, busy_share = timed(job(options, count, options.tree), environment)
            times[count].append(elapsed)
            busy[count].append(busy_share)
            reports.add(report)
        print(f"round {round_number + 1}: " + ", ".join(f"{count} ranks {times[count][-1]:.2f} s" for count in order),
              file=sys.stderr)
    with tempfile.TemporaryDirectory() as empty:
        startup = {count: timed(job(options, count, empty), environment)[0] for count in rank_counts}
    print(f"dirstat-mpi over {options.tree} ({sum(1 for _ in os.walk(options.tree))} directories), each rank its own "
          f"mount of bench/slow_fs: {options.delay_us} us a call, at most {options.max_in_flight} calls in flight, "
          f"names cached, attributes not; {options.rounds} rounds")
    print(f"reports of every job identical: {'yes' if len(reports) == 1 else 'NO'}")
    print()
    print(f"| ranks | median wall (s) | range (s) | ratio to 1 rank | job over an empty tree (s) | "
          f"processors busy ({os.cpu_count()}) |")
    print("|---:|---:|---:|---:|---:|---:|")
    reference = statistics.median(times[rank_counts[0]])
    for count in rank_counts:
        median = statistics.median(times[count])
        print(f"| {count} | {median:.2f} | {min(times[count]):.2f}-{max(times[count]):.2f} | "
              f"{median / reference:.2f} | {startup[count]:.2f} | {statistics.median(busy[count]):.0%} |")


if __name__ == "__main__":
    main()
