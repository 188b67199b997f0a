#!/usr/bin/python3
"""Reference table of the image fixtures as Pillow decodes them: one line per file with the
width, the height, the bitmap format the engine's reader is to produce and the CRC-32 of its
pixels (level 0 rows top to bottom; palettised images expanded to red, green, blue, alpha).
    /usr/bin/python3 tools/imageref/gen_pixel_hashes.py tests/data/gfx/images > tests/data/gfx/images/pixelHashes.txt
"""
import sys
import zlib
from pathlib import Path

from PIL import Image

folder = Path(sys.argv[1])
print("# file width height format crc32 -- made by tools/imageref/gen_pixel_hashes.py")
for path in sorted(folder.iterdir()):
    if path.suffix not in (".png", ".jpg", ".bmp") or path.name == "tall.png":
        continue
    im = Image.open(path)
    im.load()
    mode = im.mode
    if mode == "P":
        fmt, data = "Palettized", im.convert("RGBA").tobytes()
    elif mode in ("L", "1"):
        fmt, data = "Alpha", im.convert("L").tobytes()
    elif mode == "LA":
        fmt, data = "RGBA", im.convert("RGBA").tobytes()
    elif mode == "RGB" and "transparency" in im.info:
        fmt, data = "RGBA", im.convert("RGBA").tobytes()
    elif mode in ("RGB", "RGBA"):
        fmt, data = mode, im.tobytes()
    else:
        raise SystemExit(f"{path.name}: unexpected mode {mode}")
    print(f"{path.name} {im.width} {im.height} {fmt} {zlib.crc32(data):08x}")
