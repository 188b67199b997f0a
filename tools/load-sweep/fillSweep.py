#!/usr/bin/env python3
"""Sweeps the fill levels a disc's script meets: the disc's main.cs fills the heaps with files held
open (pads/large<N>.bin of 256 KiB, then pads/small<N>.bin of 64 KiB, written here) until they
refuse one, gives back $giveBack bytes (level.cs, written here for each run) from the files it
opened last (MEM2's), or with --first from those it opened first (MEM1's), and then loads and draws what the test wants under that pressure. Level L gives back
L * --step KiB: level 0 is the heaps full to the reserve, the last level far below refusal.

A run must end normally (exit status 0; no "alloc failed", no halt, no signal) and either refuse a
piece of what it loads by name ("<file or object>: not enough memory for ...", the fill's own
refusals of pads aside) or print "drawn". The sweep as a whole must have met both: a refused run
and a run drawn without any refusal, so that it spans the whole way from refused to accepted.

With --bisect the levels are not all run: the lowest level drawn without a refusal is found by
halving, and the levels just around it, where the loads fit and what they make later may not, are
run with the two ends (the gate's share; the full sweep is the slow test's).

usage: fillSweep.py --brask BIN --disc DIR [--frames N] [--step KIB] [--levels N] [--bisect]
                    [--around N] [--jobs N]
Prints each level's outcome and every fault; exits 1 when a run failed a check.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loadSweep import HALTS, run_into  # noqa: E402

REFUSAL = re.compile(r"^(?:FileStream: )?(.+?): not enough memory for (.*)$", re.M)
LARGE, SMALL = 256 << 10, 64 << 10


class Run:
    def __init__(self, level):
        self.level = level
        self.status = None
        self.output = ""
        self.refused = []  # refusals of what the disc loads (the fill's own aside)
        self.drawn = False
        self.faults = []

    def outcome(self):
        if self.faults:
            return "FAULT"
        return ("refused " + self.refused[0]) if self.refused else "drawn"


def lay_out_pads(disc, heaps_bytes):
    """The pads: enough large ones to fill every heap, and small ones for what is left."""
    pads = os.path.join(disc, "pads")
    os.makedirs(pads, exist_ok=True)
    for name, size, count in (("large", LARGE, heaps_bytes // LARGE + 1), ("small", SMALL, 2 * LARGE // SMALL)):
        for i in range(count):
            with open(os.path.join(pads, "%s%d.bin" % (name, i)), "wb") as f:
                f.truncate(size)


def link_tree(src, dest):
    """dest mirrors src with hard links (the disc reader takes regular files, not links to them)."""
    for root, dirs, files in os.walk(src):
        at = os.path.join(dest, os.path.relpath(root, src))
        os.makedirs(at, exist_ok=True)
        for f in files:
            os.link(os.path.join(root, f), os.path.join(at, f))


def run_level(args, base, level):
    run = Run(level)
    work = tempfile.mkdtemp(prefix="fill-sweep-", dir=base)
    try:
        disc = os.path.join(work, "disc")
        link_tree(args.disc_with_pads, disc)
        with open(os.path.join(disc, "level.cs"), "w") as f:
            f.write("$giveBack = %d;\n$giveBackFirst = %d;\n" % (level * args.step * 1024, args.first))
        command = [args.brask, "--disc", disc, "--log", "--flash", os.path.join(work, "flash"), "--frames",
                   str(args.frames), "--date", "2026-12-15"]
        run_into(run, command, args.timeout, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if run.status != 0:
        run.faults.append("exit status %s" % run.status)
    for halt in HALTS:
        if halt in run.output:
            line = next(l for l in run.output.splitlines() if halt in l)
            run.faults.append("halt: %s" % line.strip())
    run.refused = [m.group(0) for m in REFUSAL.finditer(run.output) if not m.group(1).startswith("pads/")]
    run.drawn = re.search(r"^drawn$", run.output, re.M) is not None
    if not re.search(r"^fill: ", run.output, re.M):
        run.faults.append("the fill never ended")
    elif not run.refused and not run.drawn:
        run.faults.append("neither refused by name nor drawn")
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--brask", required=True)
    parser.add_argument("--disc", required=True)
    parser.add_argument("--frames", type=int, default=400)
    parser.add_argument("--step", type=int, default=256, help="KiB given back per level (a multiple of 64)")
    parser.add_argument("--levels", type=int, default=96, help="levels 0 .. N-1")
    parser.add_argument("--bisect", action="store_true")
    parser.add_argument("--around", type=int, default=3, help="with --bisect, levels run each side of the edge")
    parser.add_argument("--first", action="store_true", help="give back the files opened first (MEM1's)")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    if args.step <= 0 or args.step % 64:
        parser.error("--step must be a positive multiple of 64")
    args.brask = os.path.abspath(args.brask)

    base = tempfile.mkdtemp(prefix="fill-sweep-")
    try:
        args.disc_with_pads = os.path.join(base, "disc")
        shutil.copytree(os.path.abspath(args.disc), args.disc_with_pads)
        lay_out_pads(args.disc_with_pads, (24 + 64) << 20)
        runs = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            def sweep(levels):
                wanted = sorted(set(l for l in levels if 0 <= l < args.levels) - set(runs))
                runs.update(zip(wanted, pool.map(lambda l: run_level(args, base, l), wanted)))

            last = args.levels - 1
            if args.bisect:
                sweep([0, last])
                lo, hi = 0, last
                # Lowest level drawn without a refusal, taking refusals to end as levels rise.
                while hi - lo > 1 and not runs[hi].faults and not runs[lo].faults:
                    mid = (lo + hi) // 2
                    sweep([mid])
                    if runs[mid].faults:
                        break
                    if runs[mid].refused:
                        lo = mid
                    else:
                        hi = mid
                sweep(range(hi - args.around, hi + args.around + 1))
            else:
                sweep(range(args.levels))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    faults = []
    for level in sorted(runs):
        run = runs[level]
        print("level %3d (%6d KiB given back): %s" % (level, level * args.step, run.outcome()))
        for f in run.faults:
            faults.append("level %d: %s" % (level, f))
        if run.faults:
            tail = "\n".join(run.output.splitlines()[-25:])
            faults.append("level %d, the run's last lines:\n%s" % (level, tail))
    if not any(r.refused for r in runs.values()):
        faults.append("no level refused anything: the sweep does not reach the heaps' limit")
    if not any(not r.refused and r.drawn for r in runs.values()):
        faults.append("no level was drawn without a refusal: the sweep does not reach below the limit")
    if faults:
        print("%d faults:" % len(faults))
        for f in faults:
            print("  " + f)
        return 1
    print("%d levels, none halted" % len(runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
