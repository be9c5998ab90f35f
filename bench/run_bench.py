#!/usr/bin/env python3
"""Times dirstat against du -b (and find, bfs, ncdu where installed) on the
synthetic trees of make_trees.py, warm cache, in alternating order, and prints
one table: the median wall time, the median of the per-round ratios to du,
and the peak resident memory of each tool.

Usage: run_bench.py DIRSTAT TREE_DIR [ROUNDS [MINIMAL_WALK]]"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def run(argv):
    """Runs argv with its output thrown away; gives (seconds, peak KiB). GNU time
    reports the peak: a process started straight from this interpreter would
    inherit the interpreter's own peak across exec."""
    with open(os.devnull, "wb") as sink, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        status = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak.name] + argv, stdout=sink, stderr=sink).returncode
        seconds = time.perf_counter() - start
        if status != 0:
            raise SystemExit(f"{argv[0]} failed with status {status}")
        return seconds, int(peak.read().split()[-1])


def tools(dirstat, minimal_walk):
    found = {"dirstat": lambda tree: [dirstat, tree], "du -b": lambda tree: ["du", "-b", tree]}
    if minimal_walk:
        found["floor: minimal C walk"] = lambda tree: [minimal_walk, tree]
    if shutil.which("bfs"):
        found["bfs -printf %s"] = lambda tree: ["bfs", tree, "-printf", "%s\\n"]
    found["find -printf %s"] = lambda tree: ["find", tree, "-printf", "%s\\n"]
    if shutil.which("ncdu"):
        found["ncdu -o"] = lambda tree: ["ncdu", "-x", "-o", os.devnull, tree]
    return found


def measure(commands, tree, rounds):
    names = list(commands)
    times = {name: [] for name in names}
    peaks = {name: [] for name in names}
    for name in names:  # warm the cache and the binaries
        run(commands[name](tree))
    for round_index in range(rounds):
        order = names[round_index % len(names):] + names[:round_index % len(names)]
        for name in order:
            seconds, peak = run(commands[name](tree))
            times[name].append(seconds)
            peaks[name].append(peak)
    return times, peaks


def main():
    dirstat, tree_dir = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    commands = tools(dirstat, sys.argv[4] if len(sys.argv) > 4 else None)
    rows = []
    peaks_by_tree = {}
    plan = [("mixed", rounds), ("flat", rounds), ("deep", rounds), ("mixed10x", max(3, rounds // 3))]
    for tree_name, tree_rounds in plan:
        tree = os.path.join(tree_dir, tree_name)
        chosen = commands if tree_name != "mixed10x" else {k: commands[k] for k in ("dirstat", "du -b")}
        times, peaks = measure(chosen, tree, tree_rounds)
        peaks_by_tree[tree_name] = peaks
        for name in chosen:
            ratios = [mine / theirs for mine, theirs in zip(times[name], times["du -b"])]
            rows.append((tree_name, name, statistics.median(times[name]) * 1000, statistics.median(ratios),
                         max(peaks[name]), max(peaks[name]) / max(peaks["du -b"])))

    print(f"| tree | tool | median wall (ms) | time / du (median of {rounds} paired runs) | peak RSS (KiB) | RSS / du |")
    print("|---|---|---:|---:|---:|---:|")
    for tree_name, name, wall, ratio, peak, peak_ratio in rows:
        print(f"| {tree_name} | {name} | {wall:.0f} | {ratio:.2f} | {peak} | {peak_ratio:.2f} |")
    small = max(peaks_by_tree["mixed"]["dirstat"])
    large = max(peaks_by_tree["mixed10x"]["dirstat"])
    print(f"\ndirstat peak RSS: mixed {small} KiB, mixed10x (10x the files, same directories) {large} KiB")


if __name__ == "__main__":
    main()
