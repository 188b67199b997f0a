#!/usr/bin/env python3
"""terrain-gen: writes terrain files (.ter, versions 0 to 3) from a seed and a few parameters.

Written from the file layout alone; it shares no code with the engine's reader.

  terrain-gen.py -o OUT.ter [options]

  --version V         0, 1, 2 or 3 (default 3)
  --seed N            seed of every random choice (default 1)
  --flat H            every sample at raw height H (default 0); the shapes below add to it
  --hills N           N smooth hills of random place, radius and height, repeating across the edges
  --rough A           uniform noise of up to A raw units on every sample
  --column X,Y,H      sample (X, Y) raised to raw height H
  --materials A,B,..  material names (at most 8); empty names (",,") stay in place as empty slots
  --pattern P         base material of each square: single, stripes, checker, height (default single)
  --bases B,B,..      the base material numbers the pattern cycles through (default 0, 1, ...)
  --blend             alpha maps fade linearly over two samples at pattern edges instead of 0/255
  --zero-map K        the alpha map of name slot K is written all zero
  --flag-bits         bit 7 set on a random half of the square bytes
  --texture-script T  version 3: the texture script text
  --heightfield-script T
  --holes N           print N random runs of empty squares (the block's "emptySquares" field)
  --truncate N        write only the first N bytes (damaged files for tests and fuzzing)
  --script-length L   version 3: claim a texture script of L bytes (damaged files)
"""
import argparse
import math
import random
import struct
import sys

SIDE = 256
COUNT = SIDE * SIDE


def heights(args, rng):
    h = [float(args.flat)] * COUNT
    for _ in range(args.hills):
        cx, cy = rng.uniform(0, SIDE), rng.uniform(0, SIDE)
        radius = rng.uniform(8, 48)
        top = rng.uniform(500, 12000)
        reach = int(radius * 2) + 1
        for dy in range(-reach, reach + 1):
            for dx in range(-reach, reach + 1):
                x, y = int(cx) + dx, int(cy) + dy
                d2 = ((x - cx) ** 2 + (y - cy) ** 2) / (radius * radius)
                if d2 < 4.0:
                    h[(x % SIDE) + SIDE * (y % SIDE)] += top * math.exp(-2.0 * d2)
    if args.rough:
        for i in range(COUNT):
            h[i] += rng.uniform(0, args.rough)
    out = [max(0, min(65535, int(v))) for v in h]
    if args.column:
        x, y, top = (int(v) for v in args.column.split(","))
        out[(x % SIDE) + SIDE * (y % SIDE)] = top
    return out


def base_materials(args, count, hs):
    if count <= 1 or args.pattern == "single":
        return [0] * COUNT
    mats = [0] * COUNT
    for y in range(SIDE):
        for x in range(SIDE):
            if args.pattern == "stripes":
                m = (x // 32) % count
            elif args.pattern == "checker":
                m = ((x // 16) + (y // 16)) % count
            else:  # height
                m = min(count - 1, hs[x + SIDE * y] * count // 65536)
            mats[x + SIDE * y] = m
    return mats


def alpha_maps(args, names, mats):
    """One map per name slot: 255 on the squares of that base material (a sample takes the
    material of the square it is the first corner of), softened with --blend."""
    maps = []
    for k, name in enumerate(names):
        if not name:
            maps.append(None)
            continue
        if args.zero_map is not None and args.zero_map == k:
            maps.append(bytes(COUNT))
            continue
        m = bytearray(COUNT)
        for i in range(COUNT):
            if mats[i] == k:
                m[i] = 255
        if args.blend:
            soft = bytearray(COUNT)
            for y in range(SIDE):
                for x in range(SIDE):
                    total = 0
                    for dy in (-1, 0, 1):
                        for dx in (-1, 0, 1):
                            total += m[((x + dx) % SIDE) + SIDE * ((y + dy) % SIDE)]
                    soft[x + SIDE * y] = total // 9
            m = soft
        maps.append(bytes(m))
    return maps


def holes(args, rng):
    runs = []
    for _ in range(args.holes):
        start = rng.randrange(COUNT)
        count = rng.randint(1, 12)
        count = min(count, COUNT - start)
        runs.append((count << 16) | start)
    return runs


def main():
    p = argparse.ArgumentParser(description="Writes a terrain file.")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--version", type=int, default=3, choices=(0, 1, 2, 3))
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--flat", type=int, default=0)
    p.add_argument("--hills", type=int, default=0)
    p.add_argument("--rough", type=int, default=0)
    p.add_argument("--column")
    p.add_argument("--materials", default="")
    p.add_argument("--pattern", default="single", choices=("single", "stripes", "checker", "height"))
    p.add_argument("--bases")
    p.add_argument("--blend", action="store_true")
    p.add_argument("--zero-map", type=int)
    p.add_argument("--flag-bits", action="store_true")
    p.add_argument("--texture-script", default="")
    p.add_argument("--heightfield-script", default="")
    p.add_argument("--holes", type=int, default=0)
    p.add_argument("--truncate", type=int)
    p.add_argument("--script-length", type=int)
    args = p.parse_args()

    rng = random.Random(args.seed)
    names = args.materials.split(",") if args.materials else []
    if len(names) > 8:
        sys.exit("terrain-gen: at most 8 material names")
    names += [""] * (8 - len(names))
    hs = heights(args, rng)
    used = sum(1 for n in names if n) or 1
    bases = [int(b) for b in args.bases.split(",")] if args.bases else None
    mats = base_materials(args, len(bases) if bases else used, hs)
    if bases:
        mats = [bases[m] for m in mats]

    out = bytearray()
    out += struct.pack("<B", args.version)
    out += struct.pack("<%dH" % COUNT, *hs)
    flag_rng = random.Random(args.seed * 7919 + 1)
    for i in range(COUNT):
        flag = 0x80 if args.flag_bits and flag_rng.random() < 0.5 else 0
        out.append((mats[i] & 7) | flag)
    for name in names:
        data = name.encode("ascii")
        out += struct.pack("<B", len(data)) + data
    if args.version != 1:
        # Maps follow in the order of the non-empty names.
        packed = [n for n in names if n]
        maps = alpha_maps(args, packed, mats)
        for m in maps:
            out += m
    if args.version == 3:
        tex = args.texture_script.encode("ascii")
        hf = args.heightfield_script.encode("ascii")
        length = len(tex) if args.script_length is None else args.script_length
        out += struct.pack("<I", length) + tex
        out += struct.pack("<I", len(hf)) + hf
    if args.truncate is not None:
        out = out[: args.truncate]
    with open(args.output, "wb") as f:
        f.write(out)
    if args.holes:
        print(" ".join(str(r) for r in holes(args, rng)))


if __name__ == "__main__":
    main()
