#!/usr/bin/env python3
# Writes treeArt.png, the tree's bitmap array for this disc: thirteen 16 x 20 pieces in one row
# from x = 0 under a magenta separator row, each a grey outline. Run: python3 makeArt.py
import struct, zlib

W, H = 13 * 17, 22
rows = []
for y in range(H):
    row = bytearray([0])
    for x in range(W):
        piece_x = x % 17
        if y == 0 or y == H - 1 or piece_x == 16:
            row += bytes([255, 0, 255, 255])
        elif piece_x == 7 or y == 11:
            row += bytes([90, 90, 90, 255])
        else:
            row += bytes([0, 0, 0, 0])
    rows.append(bytes(row))

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
open("treeArt.png", "wb").write(png)
