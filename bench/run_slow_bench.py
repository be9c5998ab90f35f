#!/usr/bin/env python3
"""Times dirstat on a slow file system: bench/slow_fs serves a tree of
make_trees.py with a fixed delay in every call and nothing cached, and the
tools run in alternating order against its mount point, as in run_bench.py:
dirstat (and earlier builds) against du -b and the floors (one thread; many
threads walking, or one listing examined by many threads on the flat tree,
the floor each tree's time is also given against).
Every run pays the delay on every call, so there is no warm-up run and few
rounds are enough (du -b takes seconds per run).

With --windows NEW.exe --windows-baseline OLD.exe it instead runs two Windows
builds under wine on a drive letter mapped onto the mount of the slow1k tree
and prints the ratio of the first's time to the second's.

Without a usable /dev/fuse or slow_fs it prints one line and measures nothing.

Usage: run_slow_bench.py DIRSTAT TREE_DIR --slow-fs PATH [--rounds N]
           [--delay-us N] [--threads N] [--trees NAME,...] [--minimal-walk PATH]
           [--parallel-walk PATH] [--examine-floor PATH]
           [--baseline [LABEL=]PATH]...
       run_slow_bench.py - TREE_DIR --slow-fs PATH --windows NEW.exe
           --windows-baseline OLD.exe [--rounds N] [--delay-us N]"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

from run_bench import add_tool_options, compared, measure, print_table, reference_floor, run, table_rows

MOUNT_WAIT_SECONDS = 10
WINDOWS_TREE = "slow1k"
WINDOWS_DRIVE = "s:"


def fuse_unusable(slow_fs):
    """Why the slow file system cannot be mounted here, or None when it can."""
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is not usable"
    if not (slow_fs and os.access(slow_fs, os.X_OK)):
        return "slow_fs was not built (libfuse3 missing?)"
    if not shutil.which("fusermount3"):
        return "fusermount3 is missing"
    return None


def unmount(mount_point):
    """Unmounts, waiting out a moment's business of a tool just ended; lazily as a last resort."""
    for _ in range(20):
        if subprocess.run(["fusermount3", "-u", mount_point], stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.25)
    subprocess.run(["fusermount3", "-u", "-z", mount_point])


@contextlib.contextmanager
def slow_mount(slow_fs, source, delay_us):
    """Mounts SOURCE through slow_fs on a fresh directory, yields that directory, and unmounts it however the
    block ends."""
    mount_point = tempfile.mkdtemp(prefix="dirstat-slow-")
    server = subprocess.Popen([slow_fs, "--foreground", "--delay-us", str(delay_us), source, mount_point],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + MOUNT_WAIT_SECONDS
        while not os.path.ismount(mount_point):
            if server.poll() is not None:
                raise SystemExit(f"slow_fs ended with status {server.returncode}: {server.stderr.read().decode()}")
            if time.monotonic() > deadline:
                raise SystemExit(f"slow_fs did not mount {mount_point} within {MOUNT_WAIT_SECONDS} s")
            time.sleep(0.05)
        yield mount_point
    finally:
        if os.path.ismount(mount_point):
            unmount(mount_point)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        os.rmdir(mount_point)


def slow_table(options):
    names = options.trees.split(",")
    print(f"slow file system: bench/slow_fs, {options.delay_us} us in every call, nothing cached")
    print()
    rows = []
    for tree_name in names:
        with slow_mount(options.slow_fs, os.path.join(options.tree_dir, tree_name), options.delay_us) as mounted:
            commands = compared(options, tree_name, options.threads)
            # The first walk over a fresh mount makes the kernel's inodes and is several times slower for every
            # tool (the floors too): one du run pays it, so that no tool's first round does.
            run(["du", "-b", mounted], False)
            times, peaks = measure(commands, mounted, options.rounds, cold=False, warm_up=False)
        rows += table_rows(tree_name, times, peaks, floor=reference_floor(tree_name, options.threads))
        print(f"{tree_name}: done", file=sys.stderr)
    print_table(rows, options.rounds)


@contextlib.contextmanager
def wine_prefix():
    """A fresh wine prefix, set in this process's environment for every wine started meanwhile, with a
    persistent wine server (so each run does not pay its start); all removed after."""
    prefix = tempfile.mkdtemp(prefix="dirstat-wine-")
    settings = {"WINEPREFIX": prefix, "WINEDEBUG": "-all", "LC_ALL": "C.UTF-8", "WINEDLLOVERRIDES": "mscoree,mshtml="}
    saved = {name: os.environ.get(name) for name in settings}
    os.environ.update(settings)
    try:
        subprocess.run(["wineserver", "-p"], check=True)
        subprocess.run(["wineboot", "-i"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield prefix
    finally:
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name)
            else:
                os.environ[name] = value


def windows_table(options):
    if not shutil.which("wine") or not shutil.which("wineboot"):
        print("Windows under wine: skipped, wine is not installed")
        return
    source = os.path.join(options.tree_dir, WINDOWS_TREE)
    builds = {"dirstat.exe": os.path.realpath(options.windows),
              "dirstat.exe, baseline": os.path.realpath(options.windows_baseline)}
    with wine_prefix() as prefix, slow_mount(options.slow_fs, source, options.delay_us) as mounted:
        os.symlink(mounted, os.path.join(prefix, "dosdevices", WINDOWS_DRIVE))
        start = WINDOWS_DRIVE.upper() + "\\"
        # One run of each first: the reports must be the same, and wine's own files get cached.
        reports = [subprocess.run(["wine", program, start], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  check=True).stdout for program in builds.values()]
        commands = {name: (lambda tree, program=program: ["wine", program, tree]) for name, program in builds.items()}
        times, peaks = measure(commands, start, options.rounds, cold=False, warm_up=False)
    print(f"Windows builds under wine, drive {start} mapped onto bench/slow_fs ({options.delay_us} us in every "
          f"call) serving the {WINDOWS_TREE} tree")
    print(f"reports of the two builds identical: {'yes' if reports[0] == reports[1] else 'NO'} "
          f"({len(reports[0].splitlines())} lines)")
    print()
    print_table(table_rows(WINDOWS_TREE, times, peaks, reference="dirstat.exe, baseline"), options.rounds,
                reference="baseline")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dirstat", help="the Linux dirstat ('-' with --windows)")
    parser.add_argument("tree_dir")
    parser.add_argument("--slow-fs", required=True, help="bench/slow_fs, built")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--delay-us", type=int, default=200)
    parser.add_argument("--threads", type=int, default=16, help="threads of the many-thread floors")
    parser.add_argument("--trees", default="slow,flat20k")
    add_tool_options(parser)
    parser.add_argument("--windows", help="a Windows dirstat.exe to run under wine")
    parser.add_argument("--windows-baseline", help="the Windows dirstat.exe to compare it with")
    options = parser.parse_args()
    unusable = fuse_unusable(options.slow_fs)
    if unusable:
        print(f"slow file system: skipped, {unusable}")
        return
    if options.windows or options.windows_baseline:
        if not (options.windows and options.windows_baseline):
            parser.error("--windows and --windows-baseline go together")
        windows_table(options)
    else:
        slow_table(options)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
