#!/usr/bin/python3
"""hullref: reference answers for the trigger volume's inside test, from scipy's convex hull.

  /usr/bin/python3 tools/hullref/hullref.py [--seed N] [--boxes B] [--points P] > tests/data/game/triggerHull.txt

Each box is a corner and three edge vectors in the twelve-number text a trigger's "polyhedron"
field takes, with the vectors left-handed (as mission files give them, so the planes face out).
Each point is tested with scipy.spatial.Delaunay over the eight corners (inside when it falls in
a simplex); points closer than 0.02 to the surface (by ConvexHull's plane equations) are left
out, so that the answer does not hang on rounding.

Output lines:  box ox oy oz ax ay az bx by bz cx cy cz   then   p x y z inside(0|1)
"""
import argparse

import numpy as np
from scipy.spatial import ConvexHull, Delaunay


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=52)
    ap.add_argument("--boxes", type=int, default=24)
    ap.add_argument("--points", type=int, default=60)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    print(f"# hullref.py --seed {args.seed} --boxes {args.boxes} --points {args.points}")
    for _ in range(args.boxes):
        while True:
            o = rng.uniform(-5, 5, 3)
            a, b, c = (rng.uniform(-3, 3, 3) for _ in range(3))
            det = np.linalg.det(np.array([a, b, c]))
            if abs(det) > 0.5 and min(np.linalg.norm(v) for v in (a, b, c)) > 0.5:
                break
        if det > 0:
            b, c = c, b
        corners = np.array([o, o + a, o + b, o + c, o + a + b, o + a + c, o + b + c, o + a + b + c])
        tri = Delaunay(corners)
        hull = ConvexHull(corners)
        lo, hi = corners.min(axis=0), corners.max(axis=0)
        pad = (hi - lo) * 0.2
        nums = " ".join(f"{v:.6g}" for v in np.concatenate([o, a, b, c]))
        print(f"box {nums}")
        written = 0
        while written < args.points:
            # Half in the box's own coordinates (about half of those inside), half in its bounds.
            if written % 2:
                p = rng.uniform(lo - pad, hi + pad)
            else:
                u, v, w = rng.uniform(-0.3, 1.3, 3)
                p = o + u * a + v * b + w * c
            p = np.array([float(f"{v:.6g}") for v in p])
            dist = np.max(hull.equations[:, :3] @ p + hull.equations[:, 3])
            if abs(dist) < 0.02:
                continue
            inside = int(tri.find_simplex(p) >= 0)
            print(f"p {p[0]:.6g} {p[1]:.6g} {p[2]:.6g} {inside}")
            written += 1


if __name__ == "__main__":
    main()
