#!/usr/bin/env python3
"""Draws the 3-D chess set's textures: marbles of our own, from a seeded value noise with veins.

usage: piecetex.py OUT.png [SIZE [PALETTE]]
PALETTE is one of the names in PALETTES (default "piece", the light pieces' marble). The pieces'
textures are shaded as well (SHADING), so that a piece shows its shape under the scene's even light.
The picture depends only on the code (integer hashing, no library random), so it is the same on
every run. It tiles: the noise wraps at the picture's edges.
"""
import math
import struct
import sys
import zlib


def lattice(x, y, period, seed):
    """A value in [0, 1) for a lattice point, wrapped at the period."""
    x %= period
    y %= period
    h = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 65536.0


def smooth(t):
    return t * t * (3 - 2 * t)


def noise(u, v, period, seed):
    x0, y0 = int(math.floor(u)), int(math.floor(v))
    fx, fy = smooth(u - x0), smooth(v - y0)
    a = lattice(x0, y0, period, seed)
    b = lattice(x0 + 1, y0, period, seed)
    c = lattice(x0, y0 + 1, period, seed)
    d = lattice(x0 + 1, y0 + 1, period, seed)
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy


def turbulence(x, y, size):
    total, amplitude, period = 0.0, 0.5, 4
    for octave in range(5):
        total += amplitude * noise(x * period / size, y * period / size, period, 17 + octave)
        amplitude *= 0.5
        period *= 2
    return total


# Vein colour and ground colour of each marble.
PALETTES = {
    "piece": ((242, 234, 214), (176, 160, 132)),
    "piece-box": ((242, 234, 214), (176, 160, 132)),
    "piece-black": ((92, 84, 80), (30, 27, 28)),
    "piece-black-box": ((92, 84, 80), (30, 27, 28)),
    "light": ((238, 226, 198), (200, 182, 146)),
    "dark": ((132, 96, 68), (84, 56, 38)),
    "frame": ((104, 66, 38), (58, 34, 18)),
}


def rim(x, y, size):
    """A lathe's texture goes once round the piece from its +x side: the columns a quarter turn
    either side of +y and -y face the player behind either side of the board and stay light, the
    ones towards +x and -x, the outline as either player sees it, are darker."""
    return 0.25 + 0.75 * abs(math.sin(2 * math.pi * (x + 0.5) / size))


def bevel(x, y, size):
    """A box's face: darker towards its four edges."""
    edge = min(x + 0.5, size - x - 0.5, y + 0.5, size - y - 0.5) / (size / 2)
    return 0.4 + 0.6 * min(1.0, edge / 0.5)


# The shading of each picture (1: none).
SHADING = {"piece": rim, "piece-box": bevel, "piece-black-box": bevel}


def pixel(x, y, size, palette="piece"):
    # Veins: a sine across the picture, bent by the turbulence; whole periods so that it tiles.
    t = turbulence(x, y, size)
    vein = abs(math.sin(2 * math.pi * (2 * (x + y) / size + 2.2 * t)))
    vein = vein ** 0.35
    light, dark = PALETTES[palette]
    k = 0.15 + 0.85 * vein
    k = min(1.0, max(0.0, k - 0.12 * (t - 0.5)))
    shade = SHADING[palette](x, y, size) if palette in SHADING else 1.0
    return bytes(int(round((dark[i] + (light[i] - dark[i]) * k) * shade)) for i in range(3))


def png(path, size, palette="piece"):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows += pixel(x, y, size, palette)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in PALETTES):
        sys.exit("usage: piecetex.py OUT.png [SIZE [PALETTE]]; palettes: " + " ".join(PALETTES))
    png(sys.argv[1], int(sys.argv[2]) if len(sys.argv) >= 3 else 64, sys.argv[3] if len(sys.argv) == 4 else "piece")
