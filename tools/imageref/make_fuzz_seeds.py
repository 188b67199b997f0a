#!/usr/bin/python3
"""Seed files for the fuzz targets of the engine's own formats (.dbm, .bm8, .tex, material
lists), written field by field from the layouts in src/gfx/gBitmap.h and src/gfx/materialList.h:
    /usr/bin/python3 tools/imageref/make_fuzz_seeds.py fuzz/seeds
"""
import struct
import sys
from pathlib import Path

root = Path(sys.argv[1])


def levels(w, h, bpp):
    offsets, size = [0], w * h * bpp
    while w > 1 or h > 1:
        w, h = max(1, w // 2), max(1, h // 2)
        offsets.append(size)
        size += w * h * bpp
    return offsets, size


def palette():
    return struct.pack("<II", 1, 1) + bytes((i * 7) % 256 for i in range(1024))


def dbm(fmt, w, h, bpp, pal):
    offsets, size = levels(w, h, bpp)
    body = struct.pack("<III", 3, fmt, size) + bytes(i % 251 for i in range(size))
    body += struct.pack("<III", w, h, len(offsets)) + struct.pack("<12I", *(offsets + [0xFFFFFFFF] * (12 - len(offsets))))
    return body + (palette() if pal else b"")


def bm8(w, h):
    offsets, size = levels(w, h, 1)
    return (struct.pack("<5I", size, w, h, 1, len(offsets)) + struct.pack("<%dI" % len(offsets), *offsets)
            + palette() + bytes(i % 13 for i in range(size)))


def tex():
    header = struct.pack(">IIII", 0x27BEAD83, 64, 0, 0) + struct.pack(">8H", 14, 1, 0xFFFF, 8, 8, 0, 1, 0)
    return header + bytes(64) + bytes(range(96))


seeds = {
    "gfx_dbm_fuzz": {"rgba.dbm": dbm(3, 8, 4, 4, False), "pal.dbm": dbm(0, 4, 4, 1, True)},
    "gfx_bm8_fuzz": {"small.bm8": bm8(8, 4)},
    "gfx_tex_fuzz": {"cmpr.tex": tex()},
    "gfx_material_list_fuzz": {
        "binary.lst": b"\x01" + struct.pack("<I", 2) + b"\x0ctextures/oak" + b"\x05stone",
        "text.dml": b"oak\r\nshapes\\stone\r\n\r\n",
    },
}
for target, files in seeds.items():
    (root / target).mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (root / target / name).write_bytes(data)
