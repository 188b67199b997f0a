#!/usr/bin/env python3
"""Writes the test figure of the player objects as shape descriptions for shape-gen.py.

  make-player.py OUTDIR

Three figures are written: figure.json, which has every sequence the player looks up,
figure-still.json, the same figure whose "run" has no ground motion, and figure-crowd.json, the
figure with 520 extra sequences, more than the player's action table holds. The figure stands on its
origin (1 x 1 x 2.3 like the default player box) with a pelvis and a spine chain of the six named
spine nodes up to the head, an "eye" node in the head, a "cam" node behind it and a "mount0" node
at the right hand.

Sequences and their ground motion per second (the figure faces +y):
  root (none), run (0, 5, 0), back (0, -4, 0), side (-3, 0, 0, to the left), fall, jump,
  standjump, land, look (spine pitch), head (head pitch), headside (head yaw), light_recoil,
  death1, Sitting, ambient, celebrate.
run and back fire foot trigger 1 (left) at 0.25 and trigger 2 (right) at 0.75.
"""
import json
import math
import os
import sys

STATE_ON = 1 << 31
SPINE = ["Bip01 Pelvis", "Bip01 Spine", "Bip01 Spine1", "Bip01 Spine2", "Bip01 Neck", "Bip01 Head"]


def quat_x(a):
    return [math.sin(a / 2), 0.0, 0.0, math.cos(a / 2)]


def quat_z(a):
    return [0.0, 0.0, math.sin(a / 2), math.cos(a / 2)]


def nodes():
    out = [{"name": SPINE[0], "parent": -1, "t": [0.0, 0.0, 1.0]}]
    for i, name in enumerate(SPINE[1:], start=1):
        out.append({"name": name, "parent": i - 1, "t": [0.0, 0.0, 0.2]})
    head = len(SPINE) - 1
    out.append({"name": "eye", "parent": head, "t": [0.0, 0.1, 0.1]})
    out.append({"name": "cam", "parent": 0, "t": [0.0, -2.0, 1.0]})
    out.append({"name": "mount0", "parent": 3, "t": [0.4, 0.3, 0.0]})
    return out


def ground(step, frames=2):
    return [[[step[0] * f / (frames - 1), step[1] * f / (frames - 1), step[2] * f / (frames - 1)], [0, 0, 0, 1]]
            for f in range(frames)]


def seq(name, duration=1.0, cyclic=True, rotation=None, move=None, triggers=None):
    flags = (["cyclic"] if cyclic else []) + (["makepath"] if move is not None else [])
    s = {"name": name, "keyframes": 2, "duration": duration, "flags": flags,
         "rotation": rotation or {"1": [[0, 0, 0, 1], [0, 0, 0, 1]]}}
    if move is not None:
        s["ground"] = ground(move)
    if triggers:
        s["triggers"] = triggers
    return s


def feet():
    return [[0.25, 1 | STATE_ON], [0.5, 1], [0.75, 2 | STATE_ON], [1.0, 2]]


def figure(still_run):
    sequences = [
        seq("root"),
        seq("run", move=None if still_run else [0, 5, 0], triggers=feet()),
        seq("back", move=[0, -4, 0], triggers=feet()),
        seq("side", move=[-3, 0, 0]),
        seq("fall"),
        seq("jump", cyclic=False),
        seq("standjump", cyclic=False),
        seq("land", cyclic=False, rotation={"1": [quat_x(0.3), [0, 0, 0, 1]]}),
        seq("look", cyclic=False, rotation={"2": [quat_x(-0.8), quat_x(0.8)]}),
        seq("head", cyclic=False, rotation={"5": [quat_x(-0.6), quat_x(0.6)]}),
        seq("headside", cyclic=False, rotation={"5": [quat_z(-1.0), quat_z(1.0)]}),
        seq("light_recoil", duration=0.25, cyclic=False),
        seq("death1", cyclic=False, move=[0, -1, 0], rotation={"0": [[0, 0, 0, 1], quat_x(-1.4)]}),
        seq("Sitting"),
        seq("ambient"),
        seq("celebrate", duration=0.5, cyclic=False),
    ]
    return {
        "nodes": nodes(),
        "materials": [{"name": "base.body", "flags": 3}],
        "details": [{"name": "detail64", "size": 64}],
        "objects": [
            {"name": "torso", "node": 0, "meshes": [{"kind": "box", "size": [0.8, 0.5, 1.2], "center": [0, 0, 0.3],
                                                     "material": 0}]},
            {"name": "legs", "node": 0, "meshes": [{"kind": "box", "size": [0.6, 0.4, 1.0], "center": [0, 0, -0.5],
                                                    "material": 0}]},
            {"name": "skull", "node": 5, "meshes": [{"kind": "box", "size": [0.4, 0.4, 0.4], "center": [0, 0, 0.1],
                                                     "material": 0}]},
        ],
        "sequences": sequences,
    }


def crowd():
    """The figure with 520 more sequences than the action table holds beside the table's own."""
    desc = figure(False)
    desc["sequences"] += [seq("extra%03d" % i) for i in range(520)]
    return desc


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, desc in (("figure", figure(False)), ("figure-still", figure(True)), ("figure-crowd", crowd())):
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(desc, f, indent=None if name == "figure-crowd" else 1)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
