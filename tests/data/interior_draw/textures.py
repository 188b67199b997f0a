# Makes the building's textures for the placed-building discs: /usr/bin/python3 textures.py (in this
# folder; plain Python, writes PNGs with zlib).
import struct
import zlib


def png(path, w, h, texel):
    raw = b''.join(b'\0' + b''.join(bytes(texel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def stone(x, y):
    joint = x % 16 == 0 or y % 8 == 0
    v = 60 if joint else 150 + (x * 7 + y * 3) % 30
    return (v, v, v)


def brick(x, y):
    shift = 8 if (y // 8) % 2 else 0
    joint = (x + shift) % 16 == 0 or y % 8 == 0
    return (200, 200, 190) if joint else (170, 70, 50)


def plain(x, y):
    return (180, 170, 150)


png('disc/interiors/stone.png', 32, 32, stone)
png('disc/interiors/brick.png', 32, 32, brick)
png('disc/interiors/plain.png', 16, 16, plain)
