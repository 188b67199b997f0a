#!/usr/bin/env python3
"""Makes the convex-brush reference table of the collision tests: random convex plane sets
(planes tangent to the unit sphere, so every plane bounds the solid) and their corner points
from qhull's half-space intersection.

    python3 tools/collision/brushReference.py > tests/collision/brushReference.inc
"""
import math
import random
import subprocess

random.seed(20261213)
SETS = 40


def random_direction():
    while True:
        v = [random.uniform(-1, 1) for _ in range(3)]
        n = math.sqrt(sum(c * c for c in v))
        if 0.1 < n <= 1:
            return [c / n for c in v]


def corners(planes):
    lines = ["3 1", "0 0 0", "4", str(len(planes))]
    lines += ["%.9g %.9g %.9g %.9g" % tuple(p) for p in planes]
    out = subprocess.run(["qhalf", "Fp"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout.split("\n")
    count = int(out[1])
    return [[float(x) for x in out[2 + i].split()] for i in range(count)]


def well_shaped(planes, points):
    for i in range(len(planes)):
        for j in range(i + 1, len(planes)):
            dot = sum(a * b for a, b in zip(planes[i][:3], planes[j][:3]))
            if dot > math.cos(math.radians(20)):
                return False
    for i in range(len(points)):
        for j in range(i + 1, len(points)):
            if math.dist(points[i], points[j]) < 0.1:
                return False
    return True


print("// Made by tools/collision/brushReference.py (qhull qhalf Fp).")
print("struct BrushReference { int planeCount; float planes[16][4]; int pointCount; float points[64][3]; };")
print("static const BrushReference kBrushReference[] = {")
made = 0
while made < SETS:
    # Six slightly perturbed axis directions keep the solid bounded; up to six more cut corners.
    radius = random.uniform(0.5, 4)
    centre = [random.uniform(-10, 10) for _ in range(3)]
    planes = []
    for axis in range(6):
        v = [random.uniform(-0.2, 0.2) for _ in range(3)]
        v[axis // 2] = 1.0 if axis % 2 else -1.0
        n = math.sqrt(sum(c * c for c in v))
        planes.append([c / n for c in v] + [-radius])
    for _ in range(random.randint(0, 6)):
        planes.append(random_direction() + [-radius])
    count = len(planes)
    try:
        pts = corners(planes)
    except subprocess.CalledProcessError:
        continue
    on_every_plane = all(sum(1 for q in pts if abs(sum(a * b for a, b in zip(p[:3], q)) + p[3]) < 1e-6) >= 3
                         for p in planes)
    if not on_every_plane or not well_shaped(planes, pts) or len(pts) > 64:
        continue
    # Move the solid away from the origin: d' = d - n . centre, points + centre.
    moved = [p[:3] + [p[3] - sum(a * b for a, b in zip(p[:3], centre))] for p in planes]
    pts = [[a + b for a, b in zip(p, centre)] for p in pts]
    print("    {%d, {%s}, %d, {%s}}," % (
        count, ", ".join("{%.9g, %.9g, %.9g, %.9g}" % tuple(p) for p in moved),
        len(pts), ", ".join("{%.9g, %.9g, %.9g}" % tuple(p) for p in pts)))
    made += 1
print("};")
