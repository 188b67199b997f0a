#!/usr/bin/env python3
"""Makes the test sky: six box faces, an environment map, three cloud layers and the material
list naming them, as small PNG files written with the standard library alone.

    python3 tools/sky-gen/make-sky.py tests/data/terrain/sky
"""
import math
import os
import struct
import sys
import zlib

SIZE = 64


def png(path, width, height, rows, alpha):
    """Writes 8-bit RGB or RGBA rows (lists of tuples) as a PNG."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def face(index):
    """A sky gradient, lighter towards the top, with a band of the face's own hue and a grid."""
    hue = [(255, 80, 80), (80, 200, 80), (80, 120, 255), (230, 200, 60), (120, 180, 255), (90, 70, 50)][index]
    rows = []
    for y in range(SIZE):
        row = []
        t = y / (SIZE - 1)
        for x in range(SIZE):
            base = (int(60 + 120 * (1 - t)), int(110 + 100 * (1 - t)), int(200 + 50 * (1 - t)))
            if 24 <= y < 40:
                base = tuple((b + h) // 2 for b, h in zip(base, hue))
            if x % 16 == 0 or y % 16 == 0:
                base = tuple(c // 2 for c in base)
            row.append(base)
        rows.append(row)
    return rows


def cloud(layer):
    """White with a soft alpha from a sum of sines: a different pattern per layer."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            u, v = 2 * math.pi * x / SIZE, 2 * math.pi * y / SIZE
            n = math.sin(u * (layer + 1) + v) + math.sin(v * (2 + layer) - u * 0.5 * layer) + math.cos(u - v * 2)
            a = max(0, min(255, int(128 + 60 * n)))
            shade = 255 - 30 * layer
            row.append((shade, shade, shade, a))
        rows.append(row)
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    names = []
    for i in range(6):
        png(os.path.join(out, "face%d.png" % i), SIZE, SIZE, face(i), False)
        names.append("face%d" % i)
    env = [[(x * 4, y * 4, 128) for x in range(SIZE)] for y in range(SIZE)]
    png(os.path.join(out, "env.png"), SIZE, SIZE, env, False)
    names.append("env")
    for layer in range(3):
        png(os.path.join(out, "cloud%d.png" % layer), SIZE, SIZE, cloud(layer), True)
        names.append("cloud%d" % layer)
    with open(os.path.join(out, "test.dml"), "w") as f:
        f.write("\n".join(names) + "\n\n")


if __name__ == "__main__":
    main()
