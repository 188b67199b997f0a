#!/usr/bin/python3
"""Image fixtures for the bitmap readers, made with Pillow (and ImageMagick for the PNG forms
Pillow does not write: interlaced and 16-bit). Run from the repository root:
    /usr/bin/python3 tools/imageref/make_image_fixtures.py tests/data/gfx/images
then regenerate the reference table with gen_pixel_hashes.py.
"""
import subprocess
import sys
from pathlib import Path

from PIL import Image

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def rgb(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 37 + y * 11) % 256, (x * 7 + y * 53) % 256, (x * y * 5 + 90) % 256)
                for y in range(h) for x in range(w)])
    return im


def grey(w, h):
    im = Image.new("L", (w, h))
    im.putdata([(x * 29 + y * 17) % 256 for y in range(h) for x in range(w)])
    return im


base = rgb(13, 7)
rgb(3, 2).save(out / "bmp24_3x2.bmp")
base.save(out / "bmp24_13x7.bmp")
base.quantize(16).save(out / "bmp8_13x7.bmp")
grey(13, 7).save(out / "grey.png")
grey(13, 7).point(lambda v: 255 if v > 127 else 0).convert("1").save(out / "grey1.png")
base.save(out / "rgb.png")
rgba = base.copy()
rgba.putalpha(grey(13, 7))
rgba.save(out / "rgba.png")
la = grey(13, 7)
la.putalpha(grey(13, 7).transpose(Image.Transpose.FLIP_LEFT_RIGHT))
la.convert("LA").save(out / "grey_alpha.png")
pal = base.quantize(16)
pal.save(out / "palette.png", transparency=bytes([0, 128] + [255] * 14))
base.save(out / "rgb_trns.png", transparency=base.getpixel((0, 0)))
rgb(40, 40).save(out / "big_rgb.png")
Image.new("L", (1, 2049), 77).save(out / "tall.png")
rgb(64, 48).save(out / "rgb.jpg", quality=90)
grey(64, 48).save(out / "grey.jpg", quality=90)
rgb(64, 48).save(out / "progressive.jpg", quality=75, progressive=True)

# ImageMagick writes the interlaced and the 16-bit forms.
convert = "/usr/bin/convert"
subprocess.run([convert, str(out / "rgba.png"), "-interlace", "PNG", "PNG32:" + str(out / "interlaced.png")], check=True)
subprocess.run([convert, str(out / "rgb.png"), "-depth", "16", "PNG48:" + str(out / "rgb16.png")], check=True)
