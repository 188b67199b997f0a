"""Checks the screenshots a disc wrote against the program's own last-frame PNG.

Usage: checkShots.py WRITE_DIR LAST_FRAME_PNG
"""
import sys

from PIL import Image, ImageChops, ImageStat


def main():
    out, last = sys.argv[1], sys.argv[2]
    frame = Image.open(last).convert("RGB")
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    shot = Image.open(f"{out}/shot.png")
    check(shot.format == "PNG", "shot.png is a PNG")
    check(shot.size == (640, 480), "shot.png is 640x480")
    check(ImageChops.difference(shot.convert("RGB"), frame).getbbox() is None, "shot.png equals the last frame")
    check(frame.getpixel((150, 100)) != frame.getpixel((10, 10)), "the frame shows the panel")

    for name in ("lower.png", "lower.jpg"):
        img = Image.open(f"{out}/{name}")
        check(img.format == "PNG", f"{name} is a PNG (only \"JPEG\" names JPEG)")
        check(ImageChops.difference(img.convert("RGB"), frame).getbbox() is None, f"{name} equals the last frame")

    jpeg = Image.open(f"{out}/shot.jpg")
    check(jpeg.format == "JPEG", "shot.jpg is a JPEG")
    jpeg.load()
    check(jpeg.size == (640, 480), "shot.jpg is 640x480")
    mean = sum(ImageStat.Stat(ImageChops.difference(jpeg.convert("RGB"), frame)).mean) / 3
    check(mean < 4, f"shot.jpg is close to the last frame (mean difference {mean:.2f})")

    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
