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


# Each piece is a lathe of its profile ([radius, height] from the foot up) with boxes added where
# a turned shape cannot say what the piece is: the rook's merlons, the knight's neck, head and
# ears (its muzzle to the left, -x, so that it shows side on from behind either player), the
# king's cross. The game's camera looks down steeply on the near ranks, so the pieces differ in
# height and in the width of their tops: a small round pawn, a broad notched rook, a knight side
# on, a slim pointed bishop, a queen whose crown flares wide, and the tallest, the king, crossed.
PROFILES = {
    "pawn": [[0.27, 0], [0.25, 0.08], [0.14, 0.16], [0.1, 0.36], [0.18, 0.4], [0.1, 0.44], [0.14, 0.5],
             [0.17, 0.58], [0.15, 0.67], [0.09, 0.73], [0.0, 0.75]],
    "rook": [[0.37, 0], [0.35, 0.1], [0.28, 0.18], [0.26, 0.5], [0.35, 0.57], [0.35, 0.72], [0.24, 0.72],
             [0.24, 0.64], [0.0, 0.64]],
    "knight": [[0.3, 0], [0.28, 0.1], [0.2, 0.18], [0.18, 0.3], [0.25, 0.36], [0.25, 0.4], [0.0, 0.42]],
    "bishop": [[0.31, 0], [0.29, 0.1], [0.17, 0.18], [0.1, 0.78], [0.2, 0.83], [0.1, 0.88], [0.15, 0.95],
               [0.17, 1.04], [0.15, 1.13], [0.1, 1.21], [0.05, 1.25], [0.07, 1.29], [0.05, 1.34], [0.0, 1.35]],
    "queen": [[0.34, 0], [0.31, 0.1], [0.2, 0.2], [0.12, 0.82], [0.25, 0.88], [0.13, 0.94], [0.16, 1.0],
              [0.42, 1.22], [0.32, 1.24], [0.1, 1.26], [0.1, 1.3], [0.14, 1.36], [0.1, 1.42], [0.0, 1.44]],
    "king": [[0.37, 0], [0.34, 0.1], [0.21, 0.2], [0.12, 1.06], [0.2, 1.12], [0.12, 1.17], [0.15, 1.36],
             [0.1, 1.43], [0.0, 1.45]],
}

# The boxes of each piece: name, size, centre.
PARTS = {
    "rook": [("merlon-e", [0.16, 0.16, 0.18], [0.27, 0, 0.8]), ("merlon-w", [0.16, 0.16, 0.18], [-0.27, 0, 0.8]),
             ("merlon-n", [0.16, 0.16, 0.18], [0, 0.27, 0.8]), ("merlon-s", [0.16, 0.16, 0.18], [0, -0.27, 0.8])],
    "knight": [("neck", [0.3, 0.24, 0.7], [0.08, 0, 0.75]), ("head", [0.7, 0.24, 0.26], [-0.18, 0, 1.06]),
               ("ears", [0.12, 0.14, 0.18], [0.13, 0, 1.27])],
    "king": [("cross", [0.14, 0.14, 0.8], [0, 0, 1.83]), ("bar", [0.56, 0.14, 0.14], [0, 0, 2.0])],
}


# The two materials of each side: the lathe's texture, shaded darker towards the sides that
# face left and right (the outline as either player sees the piece), and the boxes', darker
# towards the edges of each face (see tools/piecetex).
MATERIALS = {"": ("piece.png", "piece-box.png"), "-black": ("piece-black.png", "piece-black-box.png")}


def piece(name, materials):
    # Closed at the bottom: the piece's silhouette from above (its shadow's mask) is a whole disc.
    meshes = [{"kind": "lathe", "profile": PROFILES[name], "segments": 24, "material": 0, "closed": True},
              {"kind": "lathe", "profile": PROFILES[name], "segments": 8, "material": 0, "closed": True}]
    objects = [{"name": name, "node": 0, "meshes": meshes}]
    for part, size, centre in PARTS.get(name, []):
        # Both details draw the same box: the smaller one shares the larger one's.
        slot = 2 * len(objects)
        objects.append({"name": part, "node": 0, "meshes": [
            {"kind": "box", "size": size, "center": centre, "material": 1}, {"kind": "share", "slot": slot}]})
    return {"nodes": [{"name": name, "parent": -1}],
            "materials": [{"name": materials[0], "flags": 3}, {"name": materials[1], "flags": 3}],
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
        for suffix, materials in MATERIALS.items():
            shapes[name + suffix] = piece(name, materials)
    for name, desc in shapes.items():
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(desc, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
