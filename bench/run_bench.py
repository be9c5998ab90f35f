#!/usr/bin/env python3
"""Times dirstat against du -b (and find, bfs, ncdu where installed) and the
floors of bench/ on the synthetic trees of make_trees.py, in alternating order,
and prints tables: the median wall time, the median of the per-round ratios to
du, and the peak resident memory of each tool; then the time to dirstat's
first row. Warm cache by default; with --cold the caches are dropped before
every run (root only: without root it says so and measures nothing).

Usage: run_bench.py DIRSTAT TREE_DIR [--rounds N] [--minimal-walk PATH]
                    [--parallel-walk PATH] [--baseline PATH] [--cold]"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"
# Threads of the parallel floor: the cores when the data is cached, many more
# when each thread mostly waits for the disk.
PARALLEL_FLOOR_THREADS = {"warm": 2, "cold": 16}
# Lines before the first row of a report: the banner, two empty lines, the table header.
LINES_BEFORE_FIRST_ROW = 8


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as control:
        control.write("3\n")


def run(argv, cold):
    """Runs argv with its output thrown away; gives (seconds, peak KiB). GNU time
    reports the peak: a process started straight from this interpreter would
    inherit the interpreter's own peak across exec."""
    if cold:
        drop_caches()
    with open(os.devnull, "wb") as sink, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        status = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak.name] + argv, stdout=sink, stderr=sink).returncode
        seconds = time.perf_counter() - start
        if status != 0:
            raise SystemExit(f"{argv[0]} failed with status {status}")
        return seconds, int(peak.read().split()[-1])


def first_row_seconds(argv, cold):
    """Seconds from the start of argv until the first row of its report arrives."""
    if cold:
        drop_caches()
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = 0
    seconds = None
    for _ in process.stdout:
        lines += 1
        if lines == LINES_BEFORE_FIRST_ROW + 1:
            seconds = time.perf_counter() - start
            break
    process.stdout.read()
    process.wait()
    return seconds


def tools(options, mode):
    found = {"dirstat": lambda tree: [options.dirstat, tree]}
    if options.baseline:
        found["dirstat before read-ahead"] = lambda tree: [options.baseline, tree]
    found["du -b"] = lambda tree: ["du", "-b", tree]
    if options.minimal_walk:
        found["floor: minimal C walk, 1 thread"] = lambda tree: [options.minimal_walk, tree]
    if options.parallel_walk:
        threads = PARALLEL_FLOOR_THREADS[mode]
        found[f"floor: parallel C walk, {threads} threads"] = lambda tree: [options.parallel_walk, tree, str(threads)]
    if mode == "warm":
        if shutil.which("bfs"):
            found["bfs -printf %s"] = lambda tree: ["bfs", tree, "-printf", "%s\\n"]
        found["find -printf %s"] = lambda tree: ["find", tree, "-printf", "%s\\n"]
        if shutil.which("ncdu"):
            found["ncdu -o"] = lambda tree: ["ncdu", "-x", "-o", os.devnull, tree]
    return found


def measure(commands, tree, rounds, cold):
    names = list(commands)
    times = {name: [] for name in names}
    peaks = {name: [] for name in names}
    if not cold:
        for name in names:  # warm the cache and the binaries
            run(commands[name](tree), False)
    for round_index in range(rounds):
        order = names[round_index % len(names):] + names[:round_index % len(names)]
        for name in order:
            seconds, peak = run(commands[name](tree), cold)
            times[name].append(seconds)
            peaks[name].append(peak)
    return times, peaks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dirstat")
    parser.add_argument("tree_dir")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--minimal-walk")
    parser.add_argument("--parallel-walk")
    parser.add_argument("--baseline", help="an earlier dirstat to compare with")
    parser.add_argument("--cold", action="store_true")
    options = parser.parse_args()
    mode = "cold" if options.cold else "warm"
    if options.cold and os.geteuid() != 0:
        print("cold cache: skipped, dropping the caches needs root")
        return
    commands = tools(options, mode)
    rounds = options.rounds
    if options.cold:
        plan = [("mixed", rounds)]
    else:
        plan = [("mixed", rounds), ("flat", rounds), ("deep", rounds), ("mixed10x", max(3, rounds // 3))]

    rows = []
    peaks_by_tree = {}
    for tree_name, tree_rounds in plan:
        tree = os.path.join(options.tree_dir, tree_name)
        chosen = commands if tree_name != "mixed10x" else {k: commands[k] for k in ("dirstat", "du -b")}
        times, peaks = measure(chosen, tree, tree_rounds, options.cold)
        peaks_by_tree[tree_name] = peaks
        for name in chosen:
            ratios = [mine / theirs for mine, theirs in zip(times[name], times["du -b"])]
            rows.append((tree_name, name, statistics.median(times[name]) * 1000, statistics.median(ratios),
                         min(ratios), max(ratios), max(peaks[name]), max(peaks[name]) / max(peaks["du -b"])))

    print(f"{mode} cache" + (", caches dropped before every run" if options.cold else ""))
    print()
    print(f"| tree | tool | median wall (ms) | time / du (median of {rounds} paired runs) | range | "
          "peak RSS (KiB) | RSS / du |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for tree_name, name, wall, ratio, low, high, peak, peak_ratio in rows:
        print(f"| {tree_name} | {name} | {wall:.0f} | {ratio:.2f} | {low:.2f}-{high:.2f} | {peak} | {peak_ratio:.2f} |")
    if "mixed10x" in peaks_by_tree:
        small = max(peaks_by_tree["mixed"]["dirstat"])
        large = max(peaks_by_tree["mixed10x"]["dirstat"])
        print(f"\ndirstat peak RSS: mixed {small} KiB, mixed10x (10x the files, same directories) {large} KiB")

    tree = os.path.join(options.tree_dir, "mixed")
    programs = {"dirstat": options.dirstat}
    if options.baseline:
        programs["dirstat before read-ahead"] = options.baseline
    for name, program in programs.items():
        firsts = [first_row_seconds([program, tree], options.cold) for _ in range(rounds)]
        print(f"{name}: first row after {statistics.median(firsts) * 1000:.1f} ms (median of {rounds}, mixed tree)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
