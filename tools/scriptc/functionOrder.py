#!/usr/bin/env python3
"""Writes the order scriptc's linker lays out the functions and data a run starts with.

Starting a script touches about 1,200 functions spread over 400 pages of code, and several
hundred variables spread over some 50 pages of data, and the first touch of each page costs the
process a page fault. Laid out together, the same functions fit in about 75 pages. This runs a
scriptc built with one section per function and per variable (any build with the gold linker)
under callgrind on an empty script and on the console benchmark programs, and writes the
sections of every function they ran, in the order callgrind lists them; then it traces the
empty script's memory accesses and writes the sections of every variable it touched.

    tools/scriptc/functionOrder.py build-bench/bin/scriptc > tools/scriptc/functionOrder.txt

A function missing from the list (new, renamed) is simply laid out after the listed ones.
"""
import bisect
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def functions_run(scriptc, script, workdir):
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                    "--callgrind-out-file=" + out, scriptc, "--run", script],
                   cwd=os.path.dirname(script), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names = []
    with open(out) as f:
        for line in f:
            if line.startswith("fn="):
                names.append(line[3:].strip())
    return names


def variables_touched(scriptc, workdir):
    """The variables an empty script's run reads or writes, in address order."""
    script = os.path.join(workdir, "empty.cs")
    trace = os.path.join(workdir, "lackey.out")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + trace, scriptc, "--run", script],
                   cwd=workdir, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    symbols = []
    nm = subprocess.run(["nm", "-S", "--defined-only", scriptc], check=True, capture_output=True, text=True)
    for line in nm.stdout.splitlines():
        fields = line.split(None, 3)
        if len(fields) == 4 and fields[2] in "bBdDrRvV":
            symbols.append((int(fields[0], 16), max(int(fields[1], 16), 1), fields[2], fields[3]))
    symbols.sort()
    starts = [s[0] for s in symbols]
    touched = {}
    with open(trace) as f:
        for line in f:
            if line[:2] not in (" L", " S", " M"):
                continue
            address = int(line[3:].split(",")[0], 16)
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < symbols[i][0] + symbols[i][1]:
                touched[symbols[i][3]] = symbols[i][2]
    return touched


# The sections a variable of each nm type can come from with one section per variable.
DATA_PREFIXES = {
    "b": (".bss.",), "B": (".bss.",),
    "d": (".data.", ".data.rel.local.", ".data.rel."), "D": (".data.", ".data.rel.local.", ".data.rel."),
    "r": (".rodata.", ".data.rel.ro.local.", ".data.rel.ro."), "R": (".rodata.", ".data.rel.ro.local.", ".data.rel.ro."),
    "v": (".bss.", ".data.", ".data.rel.ro.", ".rodata."), "V": (".bss.", ".data.", ".data.rel.ro.", ".rodata."),
}


def sections_of(name):
    if name.endswith(".cold"):
        return [".text.unlikely." + name[:-len(".cold")]]
    if name.startswith("_GLOBAL__sub_I_"):
        return [".text.startup." + name]
    names = [name]
    # A complete-object constructor or destructor is often an alias of the base-object one,
    # whose section carries the base-object name.
    for complete, base in (("C1E", "C2E"), ("D1E", "D2E")):
        if complete in name:
            names.append(name.replace(complete, base, 1))
    return [prefix + n for n in names for prefix in (".text.", ".text.hot.")]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: functionOrder.py SCRIPTC")
    scriptc = os.path.abspath(sys.argv[1])
    bench = os.path.join(ROOT, "bench", "console")
    with tempfile.TemporaryDirectory() as workdir:
        empty = os.path.join(workdir, "empty.cs")
        with open(empty, "w") as f:
            f.write("\n")
        scripts = [empty] + [os.path.join(bench, name + ".cs") for name in ("arith", "fib", "native", "object")]
        seen = set()
        for script in scripts:
            for name in functions_run(scriptc, script, workdir):
                if name.startswith("0x") or name in seen:
                    continue
                seen.add(name)
                for section in sections_of(name):
                    print(section)
        for name, kind in variables_touched(scriptc, workdir).items():
            for prefix in DATA_PREFIXES[kind]:
                print(prefix + name)


if __name__ == "__main__":
    main()
