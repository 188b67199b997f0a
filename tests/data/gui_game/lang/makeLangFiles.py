#!/usr/bin/env python3
"""Writes the language-file fixtures: records of a little-endian U32 length and that many bytes.

Made with: python3 tests/data/gui_game/lang/makeLangFiles.py tests/data/gui_game/lang
"""
import os
import struct
import sys


def record(data, length=None):
    return struct.pack("<I", len(data) if length is None else length) + data


def main(out):
    files = {
        "empty.lng": b"",
        "len0.lng": record(b""),
        "len512.lng": record(b"a" * 512) + record(b"next"),
        "len513.lng": record(b"first") + record(b"b" * 513, 513) + record(b"never"),
        "zero.lng": record(b"a\x00b"),
        "three.lng": record(b"zero") + record(b"one") + record(b"two"),
        # A length word cut after two of its four bytes.
        "cutLength.lng": record(b"one") + struct.pack("<I", 5)[:2],
        # A length of 10 followed by only three bytes.
        "cutText.lng": record(b"one") + struct.pack("<I", 10) + b"abc",
        # A length far beyond the file: checked before anything is allocated or read.
        "hugeLength.lng": record(b"one") + struct.pack("<I", 0xFFFFFFF0) + b"abc",
        "english.lng": b"".join(record(t) for t in
                                [b"Play", b"Options", b"Quit", b"Yes", b"No", b"Only in English"]),
        "spanish.lng": b"".join(record(t) for t in [b"Jugar", b"Opciones", b"Salir", b""]),
        "french.lng": b"".join(record(t) for t in [b"Jouer"]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    # The disc that tries the tables through the program carries three of them.
    disc = os.path.join(out, "..", "discs", "langTable", "common", "lang")
    os.makedirs(disc, exist_ok=True)
    for name in ("english.lng", "spanish.lng", "french.lng"):
        with open(os.path.join(disc, name), "wb") as f:
            f.write(files[name])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
