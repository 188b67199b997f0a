#!/usr/bin/env python3
"""Draws the textures of the marks laid on the 3-D board's squares, as RGBA PNGs with alpha:

  marktex.py OUTDIR [SIZE]

mark-select.png (the picked piece's frame), mark-target.png (a dot on a square it may go to),
mark-capture.png (a ring round a piece it may take), mark-lastmove.png (a tint on the last move's
squares), mark-check.png (a red glow under a king in check), mark-cursor.png (the square cursor's
corner brackets). Colours and forms follow the 2-D board's marks (art/board). Each texel is the
mean of 4 x 4 samples, so the edges are smooth; the pictures depend only on this code.
"""
import math
import os
import struct
import sys
import zlib

SUB = 4


def disc(u, v, r):
    return 1.0 if (u - 0.5) ** 2 + (v - 0.5) ** 2 <= r * r else 0.0


def select(u, v):
    w = 0.08
    return (0.98, 0.80, 0.20, 1.0 if u < w or v < w or u >= 1 - w or v >= 1 - w else 0.0)


def target(u, v):
    return (0.10, 0.10, 0.10, 0.55 * disc(u, v, 0.17))


def capture(u, v):
    return (0.10, 0.10, 0.10, 0.55 * (disc(u, v, 0.5) - disc(u, v, 0.41)))


def lastmove(u, v):
    return (1.0, 0.90, 0.30, 0.45)


def check(u, v):
    r = math.hypot(u - 0.5, v - 0.5) / 0.5
    return (0.92, 0.10, 0.08, 0.0 if r >= 1 else 0.85 * (1 - r * r))


def cursor(u, v):
    arm, w = 0.3, 0.09
    near_u, near_v = u < arm or u >= 1 - arm, v < arm or v >= 1 - arm
    edge_u, edge_v = u < w or u >= 1 - w, v < w or v >= 1 - w
    return (0.25, 0.70, 1.0, 1.0 if (edge_u and near_v) or (edge_v and near_u) else 0.0)


MARKS = {"select": select, "target": target, "capture": capture, "lastmove": lastmove, "check": check,
         "cursor": cursor}


def texel(shade, x, y, size):
    r = g = b = a = 0.0
    for j in range(SUB):
        for i in range(SUB):
            cr, cg, cb, ca = shade((x + (i + 0.5) / SUB) / size, (y + (j + 0.5) / SUB) / size)
            r, g, b, a = r + cr * ca, g + cg * ca, b + cb * ca, a + ca
    n = SUB * SUB
    if a == 0:
        return bytes(4)
    # Colour not weighted by coverage where the mark is partly covered: the edge keeps its hue.
    return bytes([round(255 * r / a), round(255 * g / a), round(255 * b / a), round(255 * a / n)])


def png(path, size, shade):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows += texel(shade, x, y, size)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: marktex.py OUTDIR [SIZE]")
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) == 3 else 64
    os.makedirs(out, exist_ok=True)
    for name, shade in MARKS.items():
        png(os.path.join(out, "mark-" + name + ".png"), size, shade)
