#!/usr/bin/env python3
"""Reads a mission lighting cache and tells how many lexels of each stored building light map
differ from the generated building's own map (r = 8x, g = 8y, b = 40 for map 0): lighting that
reached the building. Then reads the terrain's light map: the open flat ground must be sunlit,
and the pillar standing on it must throw its shadow away from the sun. Exits non-zero when a
map is missing, none of the building's lexels changed, or the terrain is not as described."""
import struct
import sys
import zlib


def read_png(data, at):
    """Decodes an 8-bit RGB PNG starting at `at`; returns (width, height, rows, end)."""
    assert data[at:at + 8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at += 8
    idat = b""
    width = height = 0
    while True:
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows, at


# The pillar's foot in light-map lexels: the block starts at (-1024, -1024), a lexel is 4 units
# and the pillar stands at (-500, 500). The sun comes from azimuth 30, so the shadow runs
# towards -x and -y.
PILLAR = ((-500 + 1024) // 4, (500 + 1024) // 4)


def check_terrain(rows):
    """Lexels hold 5-bit channels; red is the third byte. Ambient alone is 6."""
    def red(x, y):
        return rows[y][3 * x + 2]
    px, py = PILLAR
    open_ground = [red(px + dx, py + dy) for dx in range(10, 40) for dy in range(10, 40)]
    shade = [(dx, dy) for dx in range(-20, 1) for dy in range(-20, 1) if red(px + dx, py + dy) < 12]
    sunny_side = [(dx, dy) for dx in range(2, 22) for dy in range(2, 22) if red(px + dx, py + dy) < 12]
    print("terrain: open ground %d..%d, %d lexels in the pillar's shadow, %d dark on its sunny side"
          % (min(open_ground), max(open_ground), len(shade), len(sunny_side)))
    return min(open_ground) >= 16 and len(shade) >= 20 and not sunny_side


def main(path):
    data = open(path, "rb").read()
    version, count = struct.unpack("<II", data[:8])
    at, maps, terrain = 8, [], None
    for _ in range(count):
        kind, = struct.unpack("<I", data[at:at + 4])
        at += 8  # type and CRC
        if kind == 2:
            width, height, terrain, at = read_png(data, at)
        elif kind == 1:
            size, = struct.unpack("<I", data[at:at + 4])
            section = at + 4
            levels, = struct.unpack("<I", data[section:section + 4])
            p = section + 4 + 4 * levels
            stored, = struct.unpack("<I", data[p:p + 4])
            indices = struct.unpack("<%dI" % stored, data[p + 4:p + 4 + 4 * stored])
            p += 4 + 4 * stored + 4
            for index in indices:
                w, h, rows, p = read_png(data, p)
                maps.append((index, w, h, rows))
            at = section + size
            vsize, = struct.unpack("<I", data[at:at + 4])
            at += 4 + vsize
    if not maps:
        print("no building light map stored")
        return 1
    for index, w, h, rows in maps:
        changed = sum(1 for y in range(h) for x in range(w)
                      if rows[y][3 * x:3 * x + 3] != bytes(((x * 8) & 255, (y * 8) & 255, 40)))
        print("building light map %d: %dx%d, %d lexels lit" % (index, w, h, changed))
        if index == 0 and changed == 0:
            return 1
    if terrain is None or not check_terrain(terrain):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
