#!/usr/bin/env python3
"""Sweeps a disc's loads: runs the program once for each K with the K-th allocation made inside a
load scope failing (--fail-load-alloc K), and checks each run.

A run must end normally (the expected exit status; no "alloc failed", no halt, no signal; under
valgrind no error), and either name what it refused ("<file or object>: not enough memory for ...")
or survive. The heaps are checked at the end of the last main-loop pass (src/main/loadFaults.h):
- a run that survived ends its last pass with the clean run's figures;
- runs that refused the same load end their last pass with the same figures, whichever of the
  load's allocations failed (one load: the same name in the load the program numbers the same).
  In a full sweep the runs refusing one load are neighbours in K; a sample runs each K's neighbour
  K+1 (or K-1) as its partner.
MEM1 and MEM2 must match to the byte. The unit heaps' free blocks vary by a few blocks between two
clean runs, and the host allocator's live bytes (system-allocator builds) by some tens of bytes
(threads of the graphics and sound layers take small blocks as they go), so they must agree within
--unit-slack blocks and --host-slack bytes.

usage: loadSweep.py --brask BIN --disc DIR [--frames N] [--sample N] [--jobs N] [--flash-from DIR]
                    [--valgrind] [--date YYYY-MM-DD] [--first K] [--last K]
Prints the figures and every fault; exits 1 when a run failed a check.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPORT = re.compile(
    r"^brask: load report: scoped allocations (\d+); failed in load (\d+); last pass (none|MEM1 free (\d+), MEM2 free (\d+), "
    r"unit blocks free (\d+) (\d+) (\d+) (\d+), host live (\d+)); exit MEM1 free (\d+), MEM2 free (\d+), "
    r"unit blocks free (\d+) (\d+) (\d+) (\d+), host live (\d+)$",
    re.M)
REFUSAL = re.compile(r"^(.+?): not enough memory for (.*)$", re.M)
HALTS = ("alloc failed", "*** Halt", "Assertion failed", "Fatal:", "AddressSanitizer", "Segmentation fault")


class Run:
    def __init__(self, k):
        self.k = k
        self.status = None
        self.output = ""
        self.count = None
        self.last = None  # (mem1, mem2, units, hostLive)
        self.exit = None
        self.refused = None  # the first refusal line
        self.name = None  # what it names, and the load it fell in
        self.load = None
        self.faults = []

    def describe(self):
        return "K=%s" % (self.k if self.k else "clean")


def run_into(run, command, timeout, cwd):
    """Runs brask, keeping its exit status ("timeout" when it ran out of time) and its output."""
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, cwd=cwd)
        run.status = done.returncode
        run.output = done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        run.status = "timeout"
        run.output = (e.stdout or b"").decode("utf-8", "replace")


def figures(groups, at):
    units = tuple(int(groups[at + 2 + i]) for i in range(4))
    return (int(groups[at]), int(groups[at + 1]), units, int(groups[at + 6]))


def run_once(args, k):
    run = Run(k)
    work = tempfile.mkdtemp(prefix="load-sweep-")
    try:
        flash = os.path.join(work, "flash")
        if args.flash_from:
            shutil.copytree(args.flash_from, flash)
        command = [args.brask, "--disc", args.disc, "--log", "--flash", flash, "--frames", str(args.frames),
                   "--date", args.date, "--load-report"]
        if k:
            command += ["--fail-load-alloc", str(k)]
        if args.valgrind:
            # The program's own operator new counts scoped allocations: valgrind must not replace it.
            command = ["valgrind", "--quiet", "--error-exitcode=99", "--soname-synonyms=somalloc=nouserintercepts"] + command
        run_into(run, command, args.timeout, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # A run whose failure fell on the disc's start script itself refuses that script by name and
    # ends as a disc without one does: there is no game to go on with.
    entry = re.search(r"(^|[ /])main\.cs: not enough memory for ", run.output, re.M)
    if entry and run.status == 3:
        pass
    elif run.status != args.expect_status:
        run.faults.append("exit status %s (expected %s)" % (run.status, args.expect_status))
    for halt in HALTS:
        if halt in run.output:
            line = next(l for l in run.output.splitlines() if halt in l)
            run.faults.append("halt: %s" % line.strip())
    report = REPORT.search(run.output)
    if not report:
        run.faults.append("no load report")
        return run
    g = report.groups()
    run.count = int(g[0])
    run.load = int(g[1])
    run.last = figures(g, 3) if g[2] != "none" else None
    run.exit = figures(g, 10)
    refusal = REFUSAL.search(run.output)
    if refusal:
        run.refused = refusal.group(0)
        # The same load: the same name in the load the program numbers the same (a run is the
        # clean run up to its failure), so that two packets or two objects of one name, or one
        # file loaded by the server and again by a client, are not taken for one load.
        run.name = (refusal.group(1), run.load)
    if k and run.count < k:
        run.faults.append("made %d scoped allocations: the failure was never reached" % run.count)
    if run.last is None and not entry:
        run.faults.append("no main-loop pass ran")
    return run


args_host_slack = 0


def compare(a, b, slack):
    """What differs between two runs' last-pass figures, or None."""
    if a.last is None or b.last is None:
        return None
    (m1a, m2a, ua, ha), (m1b, m2b, ub, hb) = a.last, b.last
    diffs = []
    if m1a != m1b:
        diffs.append("MEM1 free %d vs %d" % (m1a, m1b))
    if m2a != m2b:
        diffs.append("MEM2 free %d vs %d" % (m2a, m2b))
    if abs(ha - hb) > args_host_slack:
        diffs.append("host live %d vs %d" % (ha, hb))
    if any(abs(x - y) > slack for x, y in zip(ua, ub)):
        diffs.append("unit blocks free %s vs %s" % (ua, ub))
    return ", ".join(diffs) if diffs else None


def spread(first, last, n):
    if n <= 1 or last <= first:
        return [first]
    return sorted({first + round(i * (last - first) / (n - 1)) for i in range(n)})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--brask", required=True)
    parser.add_argument("--disc", required=True)
    parser.add_argument("--frames", type=int, default=1)
    parser.add_argument("--date", default="2026-12-15")
    parser.add_argument("--flash-from", help="a flash directory copied for each run (default: a new one)")
    parser.add_argument("--sample", type=int, default=0, help="sweep this many K spread over the range (0: all)")
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--last", type=int, default=0, help="default: the clean run's count")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--valgrind", action="store_true")
    parser.add_argument("--timeout", type=float, default=0)
    parser.add_argument("--expect-status", type=int, default=0)
    parser.add_argument("--unit-slack", type=int, default=8)
    parser.add_argument("--host-slack", type=int, default=256)
    args = parser.parse_args()
    global args_host_slack
    args_host_slack = args.host_slack
    args.disc = os.path.abspath(args.disc)
    args.brask = os.path.abspath(args.brask)
    if args.flash_from:
        args.flash_from = os.path.abspath(args.flash_from)
    if not args.timeout:
        args.timeout = 3600 if args.valgrind else 120

    faults = []
    clean = [run_once(args, 0) for _ in range(2)]
    for c in clean:
        faults += ["clean run: %s" % f for f in c.faults]
        if c.refused:
            faults.append("clean run refused: %s" % c.refused)
    if faults:
        print("\n".join(faults))
        print(clean[0].output[-3000:])
        return 1
    if clean[0].count != clean[1].count:
        faults.append("two clean runs made %d and %d scoped allocations" % (clean[0].count, clean[1].count))
    if compare(clean[0], clean[1], args.unit_slack):
        faults.append("two clean runs differ: %s" % compare(clean[0], clean[1], args.unit_slack))
    total = clean[0].count
    last = min(args.last, total) if args.last else total

    ks = spread(args.first, last, args.sample) if args.sample else list(range(args.first, last + 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        def sweep(wanted):
            wanted = sorted(set(wanted) - set(runs))
            runs.update(zip(wanted, pool.map(lambda k: run_once(args, k), wanted)))

        runs = {}
        sweep(ks)
        if args.sample:
            # Partners for the sample: K+1, else K-1 where K+1 refused something else.
            sweep(k + 1 for k in ks if runs[k].refused and k + 1 <= total)
            sweep(k - 1 for k in ks if runs[k].refused and k > 1 and
                  (runs.get(k + 1) is None or runs[k + 1].name != runs[k].name))

    refused = survived = 0
    names = {}
    unpaired = []
    for k in ks:
        run = runs[k]
        if run.refused:
            refused += 1
            names[run.name[0]] = names.get(run.name[0], 0) + 1
        else:
            survived += 1
        for f in run.faults:
            faults.append("%s: %s" % (run.describe(), f))
        if run.faults:
            continue
        if not run.refused:
            diff = compare(run, clean[0], args.unit_slack)
            if diff:
                faults.append("%s survived but its last pass differs from the clean run's: %s" % (run.describe(), diff))
            continue
        # The partner: a neighbour in K that refused the same load.
        partner = None
        for other in (k + 1, k - 1):
            o = runs.get(other)
            if o and not o.faults and o.name == run.name:
                partner = o
                break
        if partner is None:
            unpaired.append(k)
            continue
        diff = compare(run, partner, args.unit_slack)
        if diff:
            faults.append("%s and %s both refused %s but end their last pass differently: %s (%s)" %
                          (run.describe(), partner.describe(), run.name[0], diff, run.refused))

    print("disc %s: %d scoped allocations in a clean run (two runs: %d, %d)" %
          (args.disc, total, clean[0].count, clean[1].count))
    print("swept %d values of K from %d to %d: %d refused, %d survived; %d refusals without a partner run%s" %
          (len(ks), ks[0] if ks else 0, ks[-1] if ks else 0, refused, survived, len(unpaired),
           (" (K " + " ".join(map(str, unpaired[:20])) + ")") if unpaired else ""))
    for name, n in sorted(names.items(), key=lambda x: -x[1]):
        print("  refused %5d  %s" % (n, name))
    if faults:
        print("%d faults:" % len(faults))
        for f in faults:
            print("  " + f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
