#!/usr/bin/python3
"""Strap reminder pictures for the test discs: small uncompressed 24-bit BMP files (the screen
scales them). Run from the repository root:
    python3 tools/strap/make_strap_bmp.py tests/data/app/strapDisc/strap/eu
"""
import struct
import sys
from pathlib import Path


def bmp(width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in range(height):  # bottom-up
        row = b"".join(bytes(reversed(pixel(x, height - 1 - y))) for x in range(width))
        rows += row + b"\0" * (stride - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def strap(x, y):
    # A dark blue field, a light band across the middle and a red corner at the top left.
    if x < 8 and y < 8:
        return (224, 32, 32)
    if 20 <= y < 28:
        return (240, 232, 200)
    return (16, 40, 96 + x)


out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
(out / "strapA_640x480_English.bmp").write_bytes(bmp(64, 48, strap))
# German: the same picture cut short, so the reminder falls back to its text.
(out / "strapA_640x480_German.bmp").write_bytes(bmp(64, 48, strap)[:4000])
