# Makes the projectile disc's two textures: /usr/bin/python3 textures.py (in this folder).
# fx/puff.png: a soft white disc whose alpha falls to 0 at its rim (trail and burst particles).
# common/lighting/lightFalloffMono.png: a dynamic light's falloff, white at the centre, black at the rim.
import math
import os
import struct
import zlib


def png(path, size, channels, pixel):
    rows = b''
    for y in range(size):
        rows += b'\0'
        for x in range(size):
            dx = (x + 0.5) / size * 2 - 1
            dy = (y + 0.5) / size * 2 - 1
            rows += bytes(pixel(max(0.0, 1.0 - math.sqrt(dx * dx + dy * dy))))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    colour = {1: 0, 4: 6}[channels]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, colour, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(rows, 9)))
        f.write(chunk(b'IEND', b''))


png('fx/puff.png', 32, 4, lambda a: (255, 255, 255, round(a * 255)))
png('common/lighting/lightFalloffMono.png', 32, 1, lambda a: (round(a * 255),))
