#!/usr/bin/env python3
"""Times dirstat against du -b (and find, bfs, ncdu where installed) and the
floors of bench/ on the synthetic trees of make_trees.py, in alternating order,
and prints tables: the median wall time, the median of the per-round ratios to
du, and the peak resident memory of each tool; then the time to dirstat's
first row. Warm cache by default; with --cold the caches are dropped before
every run (root only: without root it says so and measures nothing).

Usage: run_bench.py DIRSTAT TREE_DIR [--rounds N] [--minimal-walk PATH]
                    [--parallel-walk PATH] [--examine-floor PATH]
                    [--baseline PATH] [--cold]

The slow file system's table and the Windows comparison under wine are in
run_slow_bench.py, which uses the helpers here."""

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
# Trees of one directory: there the floor is one listing examined by many threads.
FLAT_TREES = ("flat", "flat20k")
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


def floors(options, tree_name, threads):
    """The floors for TREE_NAME whose programs were given: one thread, and many threads in the way that fits
    the tree's shape (a walk sharing directories, or one listing sharing its entries)."""
    found = {}
    if options.minimal_walk:
        found["floor: minimal C walk, 1 thread"] = lambda tree: [options.minimal_walk, tree]
    if tree_name in FLAT_TREES and options.examine_floor:
        found[f"floor: list once, examine on {threads} threads"] = \
            lambda tree: [options.examine_floor, tree, str(threads)]
    elif tree_name not in FLAT_TREES and options.parallel_walk:
        found[f"floor: parallel C walk, {threads} threads"] = lambda tree: [options.parallel_walk, tree, str(threads)]
    return found


def tools(options, mode, tree_name):
    found = {"dirstat": lambda tree: [options.dirstat, tree]}
    if options.baseline:
        found["dirstat, earlier build"] = lambda tree: [options.baseline, tree]
    found["du -b"] = lambda tree: ["du", "-b", tree]
    if tree_name == "mixed10x":
        return {name: found[name] for name in ("dirstat", "du -b")}
    found.update(floors(options, tree_name, PARALLEL_FLOOR_THREADS[mode]))
    if mode == "warm":
        if shutil.which("bfs"):
            found["bfs -printf %s"] = lambda tree: ["bfs", tree, "-printf", "%s\\n"]
        found["find -printf %s"] = lambda tree: ["find", tree, "-printf", "%s\\n"]
        if shutil.which("ncdu"):
            found["ncdu -o"] = lambda tree: ["ncdu", "-x", "-o", os.devnull, tree]
    return found


def measure(commands, tree, rounds, cold, warm_up=True):
    names = list(commands)
    times = {name: [] for name in names}
    peaks = {name: [] for name in names}
    if warm_up and not cold:
        for name in names:  # warm the cache and the binaries
            run(commands[name](tree), False)
    for round_index in range(rounds):
        order = names[round_index % len(names):] + names[:round_index % len(names)]
        for name in order:
            seconds, peak = run(commands[name](tree), cold)
            times[name].append(seconds)
            peaks[name].append(peak)
    return times, peaks


def table_rows(tree_name, times, peaks, reference="du -b"):
    """One row per tool: median wall time, the median and range of its paired ratios to REFERENCE, peak RSS."""
    rows = []
    for name in times:
        ratios = [mine / theirs for mine, theirs in zip(times[name], times[reference])]
        rows.append((tree_name, name, statistics.median(times[name]) * 1000, statistics.median(ratios),
                     min(ratios), max(ratios), max(peaks[name]), max(peaks[name]) / max(peaks[reference])))
    return rows


def print_table(rows, rounds, reference="du"):
    print(f"| tree | tool | median wall (ms) | time / {reference} (median of {rounds} paired runs) | range | "
          f"peak RSS (KiB) | RSS / {reference} |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for tree_name, name, wall, ratio, low, high, peak, peak_ratio in rows:
        print(f"| {tree_name} | {name} | {wall:.0f} | {ratio:.2f} | {low:.2f}-{high:.2f} | {peak} | {peak_ratio:.2f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dirstat")
    parser.add_argument("tree_dir")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--minimal-walk")
    parser.add_argument("--parallel-walk")
    parser.add_argument("--examine-floor", help="the floor for one big directory (bench/examine_floor.c)")
    parser.add_argument("--baseline", help="an earlier dirstat to compare with")
    parser.add_argument("--cold", action="store_true")
    options = parser.parse_args()
    mode = "cold" if options.cold else "warm"
    if options.cold and os.geteuid() != 0:
        print("cold cache: skipped, dropping the caches needs root")
        return
    rounds = options.rounds
    if options.cold:
        plan = [("mixed", rounds), ("flat", rounds)]
    else:
        plan = [("mixed", rounds), ("flat", rounds), ("deep", rounds), ("wide", rounds),
                ("mixed10x", max(3, rounds // 3))]

    rows = []
    peaks_by_tree = {}
    for tree_name, tree_rounds in plan:
        tree = os.path.join(options.tree_dir, tree_name)
        chosen = tools(options, mode, tree_name)
        times, peaks = measure(chosen, tree, tree_rounds, options.cold)
        peaks_by_tree[tree_name] = peaks
        rows += table_rows(tree_name, times, peaks)

    print(f"{mode} cache" + (", caches dropped before every run" if options.cold else ""))
    print()
    print_table(rows, rounds)
    if "mixed10x" in peaks_by_tree:
        small = max(peaks_by_tree["mixed"]["dirstat"])
        large = max(peaks_by_tree["mixed10x"]["dirstat"])
        print(f"\ndirstat peak RSS: mixed {small} KiB, mixed10x (10x the files, same directories) {large} KiB")

    tree = os.path.join(options.tree_dir, "mixed")
    programs = {"dirstat": options.dirstat}
    if options.baseline:
        programs["dirstat, earlier build"] = options.baseline
    for name, program in programs.items():
        firsts = [first_row_seconds([program, tree], options.cold) for _ in range(rounds)]
        print(f"{name}: first row after {statistics.median(firsts) * 1000:.1f} ms (median of {rounds}, mixed tree)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
