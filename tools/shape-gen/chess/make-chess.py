#!/usr/bin/env python3
"""Writes the chess set's shape descriptions as JSON: the board, the square markers, the six
pieces, each piece in a light and a dark material, and the marks laid on squares.

  make-chess.py OUTDIR

The board and the marker shape carry one node per square, named by file letter, hyphen and rank
digit ("a-1" ... "h-8"), at the square's centre on the playing surface (z = 0): a1 at
(-3.5, -3.5, 0), h8 at (3.5, 3.5, 0), one unit per square, no rotation. A board places its pieces
by these nodes.
"""
import json
import os
import sys

SQUARE = 1.0


def square_nodes(parent):
    nodes = []
    for rank in range(8):
        for file in range(8):
            nodes.append({"name": "abcdefgh"[file] + "-" + str(rank + 1), "parent": parent,
                          "t": [(file - 3.5) * SQUARE, (rank - 3.5) * SQUARE, 0.0]})
    return nodes


def board():
    return {
        "nodes": [{"name": "board", "parent": -1}] + square_nodes(0),
        "materials": [{"name": "dark.png", "flags": 3}, {"name": "light.png", "flags": 3},
                      {"name": "frame.png", "flags": 3}],
        # The sight detail is a slab whose top is the playing surface, so that a ray from the
        # camera finds the square it points at; the collision detail is the same slab, so that
        # the pieces' shadows have the board to fall on.
        "details": [{"name": "detail256", "size": 256}, {"name": "detail64", "size": 64},
                    {"name": "LOS-9", "size": -1}, {"name": "Collision-1", "size": -1}],
        "objects": [
            {"name": "squares", "node": 0, "meshes": [
                {"kind": "grid", "cells": [8, 8], "size": [8 * SQUARE, 8 * SQUARE], "z": 0.0, "materials": [0, 1]},
                {"kind": "share", "slot": 0}, None]},
            {"name": "frame", "node": 0, "meshes": [
                {"kind": "box", "size": [8.8, 8.8, 0.3], "center": [0, 0, -0.16], "material": 2},
                {"kind": "box", "size": [8.8, 8.8, 0.3], "center": [0, 0, -0.16], "material": 2}, None]},
            {"name": "LOSBoard", "node": 0, "meshes": [
                None, None, {"kind": "box", "size": [8.8, 8.8, 0.3], "center": [0, 0, -0.15], "material": 2}]},
            {"name": "ColBoard", "node": 0, "meshes": [
                None, None, None, {"kind": "box", "size": [8.8, 8.8, 0.3], "center": [0, 0, -0.15], "material": 2}]}],
    }


def squares():
    return {"nodes": [{"name": "squares", "parent": -1}] + square_nodes(0), "materials": [],
            "details": [{"name": "detail1", "size": 1}], "objects": []}


PROFILES = {
    "pawn": [[0.32, 0], [0.3, 0.08], [0.16, 0.2], [0.12, 0.45], [0.2, 0.5], [0.14, 0.62], [0.18, 0.72], [0.0, 0.82]],
    "rook": [[0.35, 0], [0.32, 0.1], [0.22, 0.2], [0.2, 0.75], [0.3, 0.8], [0.3, 1.0], [0.0, 1.0]],
    "knight": [[0.35, 0], [0.32, 0.1], [0.22, 0.2], [0.2, 0.5], [0.28, 0.6], [0.0, 0.62]],
    "bishop": [[0.34, 0], [0.31, 0.1], [0.18, 0.2], [0.12, 0.8], [0.2, 0.85], [0.14, 1.05], [0.05, 1.2], [0.0, 1.22]],
    "queen": [[0.36, 0], [0.33, 0.1], [0.2, 0.2], [0.13, 1.0], [0.26, 1.1], [0.2, 1.25], [0.08, 1.35], [0.0, 1.4]],
    "king": [[0.36, 0], [0.33, 0.1], [0.2, 0.2], [0.14, 1.05], [0.26, 1.15], [0.2, 1.3], [0.06, 1.4], [0.06, 1.6],
             [0.0, 1.62]],
}


# The two materials of the pieces: the light side's texture and the dark side's.
MATERIALS = {"": "piece.png", "-black": "piece-black.png"}


def piece(name, material):
    # Closed at the bottom: the piece's silhouette from above (its shadow's mask) is a whole disc.
    meshes = [{"kind": "lathe", "profile": PROFILES[name], "segments": 24, "material": 0, "closed": True},
              {"kind": "lathe", "profile": PROFILES[name], "segments": 8, "material": 0, "closed": True}]
    objects = [{"name": name, "node": 0, "meshes": meshes}]
    if name == "knight":
        objects.append({"name": "head", "node": 0, "meshes": [
            {"kind": "box", "size": [0.2, 0.45, 0.35], "center": [0, 0.08, 0.8], "material": 0},
            {"kind": "box", "size": [0.2, 0.45, 0.35], "center": [0, 0.08, 0.8], "material": 0}]})
    return {"nodes": [{"name": name, "parent": -1}], "materials": [{"name": material, "flags": 3}],
            "details": [{"name": "detail64", "size": 64}, {"name": "detail16", "size": 16}], "objects": objects}


# The marks laid on a square (see marktex.py): a square of the board's size a little above the
# playing surface, so that it shows over the square and under the piece standing there.
MARKS = ("select", "target", "capture", "lastmove", "check", "cursor")


def mark(name):
    quad = {"kind": "grid", "cells": [1, 1], "size": [SQUARE, SQUARE], "z": 0.01, "material": 0}
    return {"nodes": [{"name": "mark", "parent": -1}],
            "materials": [{"name": "mark-" + name + ".png", "flags": 4}],
            "details": [{"name": "detail64", "size": 64}], "objects": [{"name": "mark", "node": 0, "meshes": [quad]}]}


def main(out):
    os.makedirs(out, exist_ok=True)
    shapes = {"board": board(), "squares": squares()}
    for name in MARKS:
        shapes["mark-" + name] = mark(name)
    for name in PROFILES:
        for suffix, material in MATERIALS.items():
            shapes[name + suffix] = piece(name, material)
    for name, desc in shapes.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(desc, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
