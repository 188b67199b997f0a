#!/usr/bin/env python3
"""Writes the mission lighting cache fixtures of the lighting tests with Python's own zlib:
good files, every kind of refusal, and interior chunks with and without alarm colours.

    python3 tools/ml-fixtures/make-ml.py OUTDIR
"""
import os
import struct
import sys
import zlib

MISSION_CRC = 0x1234ABCD  # the connection's mission CRC the tests set
TERRAIN_CRC = 0xC0FFEE01
INTERIOR_CRC = 0x0BADF00D


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def png(width, height, channels, pixel):
    """A PNG of 8-bit RGB (channels 3) or RGBA (4); pixel(x, y) gives the channel bytes."""
    colour_type = 2 if channels == 3 else 6
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def terrain_pixel(x, y):
    return ((x * 7 + y) % 32, (x + y * 3) % 32, (x ^ y) % 32)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def mission(crc=MISSION_CRC ^ 17):
    return u32(0, crc)


def terrain(image=None):
    if image is None:
        image = png(512, 512, 3, terrain_pixel)
    return u32(2, TERRAIN_CRC) + image


def colours(count, seed):
    return b"".join(bytes(((seed + i * 3) % 256, (seed * 5 + i) % 256, (i * 11) % 256, 255)) for i in range(count))


def interior(alarm, images=None, trailing=b"", counts=(2, 3), stored=None):
    if images is None:
        images = png(4, 4, 3, lambda x, y: (x * 60, y * 60, 100))
    lightmaps = u32(1, 1, 1, 0, 1) + images
    body = u32(1 if alarm else 0, len(counts), *counts)
    for level, count in enumerate(stored or counts):
        body += colours(count, 10 + level)
        if alarm:
            if level == 0:
                body += u32(1)
            else:
                body += u32(0) + colours(count, 200 + level)
    vertex = raw_deflate(body) + trailing
    return u32(1, INTERIOR_CRC, len(lightmaps)) + lightmaps + u32(len(vertex)) + vertex


def main(out):
    os.makedirs(out, exist_ok=True)
    files = {
        "terrain.ml": u32(17, 2) + mission() + terrain(),
        "version16.ml": u32(16, 2) + mission() + terrain(),
        "version18.ml": u32(18, 2) + mission() + terrain(),
        "nochunks.ml": u32(17, 0),
        "interior-first.ml": u32(17, 1) + interior(False),
        "two-missions.ml": u32(17, 2) + mission() + mission(),
        "type3.ml": u32(17, 2) + mission() + u32(3, 0),
        "terrain256.ml": u32(17, 2) + mission() + terrain(png(256, 256, 3, terrain_pixel)),
        "terrain-rgba.ml": u32(17, 2) + mission() + terrain(png(512, 512, 4, lambda x, y: terrain_pixel(x, y) + (255,))),
        "truncated.ml": (u32(17, 2) + mission() + terrain())[:5000],
        "wrong-mission.ml": u32(17, 2) + mission(0) + terrain(),
        "interior-alarm.ml": u32(17, 2) + mission() + interior(True, trailing=b"TRAILING"),
        "interior-plain.ml": u32(17, 2) + mission() + interior(False),
        "interior-bad-images.ml": u32(17, 2) + mission() + interior(True, images=b"NOT A PNG AT ALL"),
        "interior-overflow.ml": u32(17, 2) + mission() + interior(False, counts=(0xFFFFFFFF, 2), stored=(2, 2)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
