#!/usr/bin/env python3
"""Groups the tripwire's records (BRASK_TRIPWIRE=record:DIR) by site.

usage: summary.py DIR [--stacks]

A site is the first frame of a record's stack that lies outside the tripwire, the allocator and
the standard library: the reader that took outside bytes, or made a large block, outside every
load scope, or that passed the bound of the marker that excused it. Each line: kind, source, processes, times, bytes, site; --stacks adds one stack per site.
"""
import collections
import pathlib
import re
import subprocess
import sys

# Frames that only carry the bytes or the block: the site is the first frame past them.
CARRIERS = re.compile(
    r"(loadTripwire\.cpp|kioMemory\.cpp|newDelete\.cpp|/usr/include/|/c\+\+/|\?\?|"
    r"fileStream\.cpp|flashStream\.cpp|stream\.h|stream\.cpp|tVector\.(h|cpp)|stringTable\.cpp|"
    r"dataChunker\.(h|cpp))")
FRAME = re.compile(r"^\s+#(\d+) (.*)$")


def site_of(frames):
    for f in frames:
        first = f.split("\n")[0]
        if not CARRIERS.search(first):
            return re.sub(r" \(discriminator \d+\)", "", first)
    return frames[0] if frames else "?"


RAW = re.compile(r"^@ (\S+) (0x[0-9a-f]+)$")


def name_raw_frames(blocks):
    """Names every '@ object address' frame with one addr2line run per object."""
    wanted = collections.defaultdict(set)
    for lines in blocks:
        for line in lines:
            fm = FRAME.match(line)
            if fm:
                rm = RAW.match(fm.group(2))
                if rm:
                    wanted[rm.group(1)].add(rm.group(2))
    names = {}
    for obj, addrs in wanted.items():
        addrs = sorted(addrs)
        for at in range(0, len(addrs), 500):
            chunk = addrs[at:at + 500]
            try:
                out = subprocess.run(["addr2line", "-f", "-C", "-i", "-p", "-e", obj] + chunk,
                                     capture_output=True, text=True).stdout.splitlines()
            except OSError:
                continue
            i = -1
            for line in out:
                if line.startswith(" (inlined by)") and i >= 0:
                    names[(obj, chunk[i])] += "\n" + line.strip()
                    continue
                i += 1
                if i < len(chunk):
                    names[(obj, chunk[i])] = line
    return names


def short(text):
    return re.sub(r"\S*/(src|tests|tools|bench)/", r"\1/", text)


HEAD = re.compile(r"tripwire: (?P<kind>\w+) (?:of outside bytes outside a load scope: (?P<source>.*?)|"
                  r"of 64 KiB or more outside a load scope|"
                  r"past its marker's bound of (?P<bound>\d+) bytes: (?P<reason>.*?))[:,] "
                  r"(?P<times>\d+) times, (?P<bytes>\d+) bytes")


MAPPED = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) \S+ ([0-9a-f]+) \S+ \S+\s+(/\S.*)$")
HALT_MAP = "tripwire: memory map of the halted run\n"


def relocatable(path, cache={}):
    if path not in cache:
        try:
            with open(path, "rb") as f:
                head = f.read(18)
            cache[path] = len(head) == 18 and head[16] == 3  # ET_DYN
        except OSError:
            cache[path] = True
    return cache[path]


def place_halted(text):
    """A halted run writes bare addresses and its memory map after them: each address becomes
    '@ object address', as the exit record writes it."""
    at = text.find(HALT_MAP)
    if at < 0:
        return text
    maps, base = [], {}
    for line in text[at + len(HALT_MAP):].splitlines():
        m = MAPPED.match(line)
        if m:
            start, end, offset, path = int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16), m.group(4)
            maps.append((start, end, path))
            if offset == 0:
                base.setdefault(path, start)

    def place(m):
        a = int(m.group(2), 16) - 1
        for start, end, path in maps:
            if start <= a < end:
                rel = a - base[path] if relocatable(path) and path in base else a
                return f"{m.group(1)}@ {path} {rel:#x}"
        return m.group(0)

    return re.sub(r"(?m)^(\s+#\d+ )(0x[0-9a-f]+)$", place, text[:at])


def halted(text):
    """The message of a run that halted, or None."""
    m = re.search(r"(?m)^tripwire: the run halted: (.*)$", text)
    return m.group(1) if m else None


def parse_records(text, names=None):
    """The records of one report (a .trip file, or what a failing run prints): each
    (kind, source, times, bytes, frames), the frames flattened so inlined ones come first."""
    records = []
    blocks = [b.splitlines() for b in re.split(r"(?m)^(?=tripwire: )", text) if b.startswith("tripwire: ")]
    for lines in blocks:
        m = HEAD.match(lines[0])
        if not m:
            continue
        frames = []
        for line in lines[1:]:
            fm = FRAME.match(line)
            if fm:
                rm = RAW.match(fm.group(2))
                frames.append((names or {}).get((rm.group(1), rm.group(2)), fm.group(2)) if rm else fm.group(2))
            elif line.strip().startswith("(inlined by)") and frames:
                frames[-1] += "\n" + line.strip()
        # An inlined frame names its innermost function first; the site is where it was inlined.
        flat = []
        for f in frames:
            flat.extend(p.replace("(inlined by) ", "") for p in f.split("\n"))
        # A marker's bound passed is named by the marker's claim.
        source = m.group("source") or ("past %s bytes: %s" % (m.group("bound"), m.group("reason"))
                                       if m.group("reason") else "-")
        records.append((m.group("kind"), source, int(m.group("times")), int(m.group("bytes")), flat))
    return records


def site_key(kind, source, frames):
    return (kind, source, short(site_of(frames)))


def group(directory):
    """The sites of every .trip file in a directory: (kind, source, site) -> processes, times,
    bytes and one stack."""
    sites = collections.OrderedDict()
    files = []
    for path in sorted(pathlib.Path(directory).glob("*.trip")):
        text = place_halted(path.read_text(errors="replace"))
        blocks = [b.splitlines() for b in re.split(r"(?m)^(?=tripwire: )", text) if b.startswith("tripwire: ")]
        files.append((path, text, blocks))
    names = name_raw_frames([lines for _, _, blocks in files for lines in blocks])
    for path, text, _ in files:
        for kind, source, times, size, flat in parse_records(text, names):
            s = sites.setdefault(site_key(kind, source, flat),
                                 {"processes": set(), "times": 0, "bytes": 0, "stack": flat})
            s["processes"].add(path.name.rsplit(".", 2)[0] + ":" + path.name)
            s["times"] += times
            s["bytes"] += size
    return sites


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    stacks = "--stacks" in sys.argv
    sites = group(sys.argv[1])
    # A run that halted was cut short: the doors past its halt were never tried.
    for path in sorted(pathlib.Path(sys.argv[1]).glob("*.trip")):
        message = halted(path.read_text(errors="replace"))
        if message:
            print(f"halted\t{path.name}\t{message}")
    for (kind, source, site), s in sorted(sites.items(), key=lambda kv: (kv[0][0], kv[0][2])):
        print(f"{kind}\t{source}\t{len(s['processes'])}\t{s['times']}\t{s['bytes']}\t{site}")
        if stacks:
            for f in s["stack"][:16]:
                print("        " + short(f))
    print(f"{len(sites)} sites", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
