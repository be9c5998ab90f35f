#!/usr/bin/env python3
"""Times dirstat against du -b (and find, bfs, ncdu where installed) and the
floors of bench/ on the synthetic trees of make_trees.py and, warm, on /usr,
in alternating order, and prints tables: the median wall time, the medians of
the per-round ratios to du and to the tree's floor in the same round, and the
peak resident memory of each tool; then the time to dirstat's first row. Warm
cache by default; with --cold the caches are dropped before every run (root
only: without root it says so and measures nothing).

The floor a tree is measured against: the parallel C walk (2 threads warm, 16
cold) for trees of many directories, the minimal C walk on one thread for the
deep chain, where a walk cannot be shared, and the examine floor for the flat
directory.

Usage: run_bench.py DIRSTAT TREE_DIR [--rounds N] [--minimal-walk PATH]
                    [--parallel-walk PATH] [--examine-floor PATH]
                    [--baseline [LABEL=]PATH]... [--cold]
  --baseline: an earlier build, shown as "dirstat, LABEL" ("earlier build"
  without a label); give it again for more.

The slow file system's table and the Windows comparison under wine are in
run_slow_bench.py, which uses the helpers here."""

import argparse
import collections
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
# A chain of single directories: no walk can share it, so its floor is the one-thread walk.
SINGLE_THREAD_TREES = ("deep",)
# Trees used where they are, read only and warm only: a tree nobody here made.
SYSTEM_TREES = {"usr": "/usr"}
MINIMAL_FLOOR = "floor: minimal C walk, 1 thread"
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


def many_thread_floor(tree_name, threads):
    """The floor on many threads in the way that fits the tree's shape: one listing sharing its entries, or a
    walk sharing directories."""
    if tree_name in FLAT_TREES:
        return f"floor: list once, examine on {threads} threads"
    return f"floor: parallel C walk, {threads} threads"


def reference_floor(tree_name, threads):
    """The floor the rows of TREE_NAME are measured against."""
    return MINIMAL_FLOOR if tree_name in SINGLE_THREAD_TREES else many_thread_floor(tree_name, threads)


def floors(options, tree_name, threads):
    """The floors for TREE_NAME whose programs were given: one thread, and many threads."""
    found = {}
    if options.minimal_walk:
        found[MINIMAL_FLOOR] = lambda tree: [options.minimal_walk, tree]
    program = options.examine_floor if tree_name in FLAT_TREES else options.parallel_walk
    if program:
        found[many_thread_floor(tree_name, threads)] = lambda tree: [program, tree, str(threads)]
    return found


def baseline(text):
    """LABEL=PATH, or a PATH alone, labelled "earlier build": (label, path)."""
    label, separator, path = text.partition("=")
    if not separator or "/" in label:
        return "earlier build", text
    return label, path


def add_tool_options(parser):
    """The options run_bench.py and run_slow_bench.py share: the floors' programs and earlier builds."""
    parser.add_argument("--minimal-walk", help="bench/minimal_walk.c, built")
    parser.add_argument("--parallel-walk", help="bench/parallel_walk.c, built")
    parser.add_argument("--examine-floor", help="the floor for one big directory (bench/examine_floor.c)")
    parser.add_argument("--baseline", type=baseline, action="append", default=[], metavar="[LABEL=]PATH",
                        help="an earlier dirstat to compare with, shown as 'dirstat, LABEL'; repeatable")


def dirstats(options):
    """This dirstat and the earlier builds, by row name."""
    found = {"dirstat": options.dirstat}
    for label, program in options.baseline:
        name = f"dirstat, {label}"
        if name in found:
            raise SystemExit(f"two baselines labelled '{label}'")
        found[name] = program
    return found


def compared(options, tree_name, threads):
    """dirstat, the earlier builds, du -b and the floors, by row name."""
    found = {name: (lambda tree, program=program: [program, tree]) for name, program in dirstats(options).items()}
    found["du -b"] = lambda tree: ["du", "-b", tree]
    found.update(floors(options, tree_name, threads))
    return found


def tools(options, mode, tree_name):
    found = compared(options, tree_name, PARALLEL_FLOOR_THREADS[mode])
    if tree_name == "mixed10x":  # ten times the files: dirstat against du alone keeps the run short
        return {name: found[name] for name in ("dirstat", "du -b")}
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


Row = collections.namedtuple("Row", "tree tool wall ratio low high floor_ratio peak peak_ratio")


def paired_ratios(times, name, reference):
    return [mine / theirs for mine, theirs in zip(times[name], times[reference])]


def table_rows(tree_name, times, peaks, reference="du -b", floor=None):
    """One row per tool: median wall time, the median and range of its paired ratios to REFERENCE, the median of
    its paired ratios to FLOOR (None where that floor did not run), peak RSS."""
    rows = []
    for name in times:
        ratios = paired_ratios(times, name, reference)
        floor_ratio = statistics.median(paired_ratios(times, name, floor)) if floor in times else None
        rows.append(Row(tree_name, name, statistics.median(times[name]) * 1000, statistics.median(ratios),
                        min(ratios), max(ratios), floor_ratio, max(peaks[name]),
                        max(peaks[name]) / max(peaks[reference])))
    return rows


def print_table(rows, rounds, reference="du"):
    with_floor = any(row.floor_ratio is not None for row in rows)
    print(f"| tree | tool | median wall (ms) | time / {reference} (median of {rounds} paired runs) | range | "
          + ("time / floor | " if with_floor else "") + f"peak RSS (KiB) | RSS / {reference} |")
    print("|---|---|---:|---:|---:|" + ("---:|" if with_floor else "") + "---:|---:|")
    for row in rows:
        floor = (f"{row.floor_ratio:.2f} | " if row.floor_ratio is not None else "- | ") if with_floor else ""
        print(f"| {row.tree} | {row.tool} | {row.wall:.0f} | {row.ratio:.2f} | {row.low:.2f}-{row.high:.2f} | "
              f"{floor}{row.peak} | {row.peak_ratio:.2f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dirstat")
    parser.add_argument("tree_dir")
    parser.add_argument("--rounds", type=int, default=11)
    add_tool_options(parser)
    parser.add_argument("--cold", action="store_true")
    options = parser.parse_args()
    mode = "cold" if options.cold else "warm"
    if options.cold and os.geteuid() != 0:
        print("cold cache: skipped, dropping the caches needs root")
        return
    rounds = options.rounds
    if options.cold:
        plan = [("mixed", rounds), ("chains", rounds), ("flat", rounds)]
    else:
        plan = [("mixed", rounds), ("chains", rounds), ("flat", rounds), ("deep", rounds), ("wide", rounds),
                ("usr", rounds), ("mixed10x", max(3, rounds // 3))]

    rows = []
    peaks_by_tree = {}
    for tree_name, tree_rounds in plan:
        tree = SYSTEM_TREES.get(tree_name) or os.path.join(options.tree_dir, tree_name)
        chosen = tools(options, mode, tree_name)
        times, peaks = measure(chosen, tree, tree_rounds, options.cold)
        peaks_by_tree[tree_name] = peaks
        rows += table_rows(tree_name, times, peaks, floor=reference_floor(tree_name, PARALLEL_FLOOR_THREADS[mode]))

    print(f"{mode} cache" + (", caches dropped before every run" if options.cold else ""))
    print()
    print_table(rows, rounds)
    print()
    if "mixed10x" in peaks_by_tree:
        small = max(peaks_by_tree["mixed"]["dirstat"])
        large = max(peaks_by_tree["mixed10x"]["dirstat"])
        print(f"dirstat peak RSS: mixed {small} KiB, mixed10x (10x the files, same directories) {large} KiB")

    tree = os.path.join(options.tree_dir, "mixed")
    for name, program in dirstats(options).items():
        firsts = [first_row_seconds([program, tree], options.cold) for _ in range(rounds)]
        print(f"{name}: first row after {statistics.median(firsts) * 1000:.1f} ms (median of {rounds}, mixed tree)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
