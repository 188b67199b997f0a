#!/usr/bin/env python3
"""Draws the sample disc's pointer: a light arrow with a dark outline, 16 x 24, as an RGBA PNG.

Run from the repository root: python3 tools/cursorart/make-cursor.py disc/art/cursor.png
"""
import struct
import sys
import zlib

W, H = 16, 24
# The arrow's outline as a polygon, tip at (1, 1): the hot spot.
POLY = [(1, 1), (1, 18), (5, 14.5), (8, 21.5), (11, 20.2), (8, 13.2), (13, 13.2)]


def inside(px, py):
    hit = False
    n = len(POLY)
    for i in range(n):
        (x0, y0), (x1, y1) = POLY[i], POLY[(i + 1) % n]
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def coverage(x, y):
    # 4 x 4 samples per pixel for smooth edges.
    n = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
    return n / 16.0


def main(out):
    fill = [[coverage(x, y) for x in range(W)] for y in range(H)]
    rows = []
    for y in range(H):
        row = bytearray([0])
        for x in range(W):
            f = fill[y][x]
            # Pixels mostly inside are the light body; those beside it form a one-pixel dark outline.
            near = max(fill[yy][xx] for yy in range(max(0, y - 1), min(H, y + 2))
                       for xx in range(max(0, x - 1), min(W, x + 2)))
            if f >= 0.5:
                r, g, b, a = 250, 246, 232, 255
            elif near >= 0.5:
                r, g, b, a = 20, 20, 28, 255
            else:
                r, g, b, a = 0, 0, 0, 0
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", raw) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "disc/art/cursor.png")
