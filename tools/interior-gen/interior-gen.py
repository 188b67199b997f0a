#!/usr/bin/env python3
"""interior-gen: writes interior files (.dif) from a text description.

Written from the file layouts alone; it shares no code with the engine's reader.

  interior-gen.py DESCRIPTION -o OUT.dif [--version V] [--truncate N]

A description is one statement a line ('#' starts a comment). Rooms are axis-aligned boxes laid
side by side along x; each room is a zone, walls have no thickness, and the wall between two
rooms carries a doorway portal. Surfaces and portals are wound clockwise seen from their front, as
the ray cast's inside test and portal scoping expect, and a surface lying on a splitting plane of
the tree names that plane (with the flip bit when it faces the other way). Every surface faces
into its room, so none is marked visible from the outside zone.

  version V                  record version: 1 or 9 to 14 (default 14; --version overrides)
  preview                    store a preview image in the container (not kept by readers)
  material NAME              append a material (surfaces use the first unless a room says)
  room X0 X1 Y0 Y1 Z0 Z1 [material=K]
                             a room from X0 to X1; every room shares the y and z range of the
                             first, and each room starts where the one before it ends
  door Y0 Y1 Z0 Z1           the doorway in every shared wall (default: the whole wall)
  frontdoor                  the doorway also in the first room's outer end wall, a portal to the
                             outside zone
  outside solid|zone         leaves outside the rooms: solid leaves (default) or the outside zone
  exterior                   the outer faces too (roof, long walls, end walls), facing out, in the
                             outside zone and marked visible from it
  flip                       node planes stored negated with the flip bit set
  detail N                   N detail levels (each with min pixels 64 >> level)
  subobject N                N sub-object interiors (copies of the building, for path followers)
  lightmap W H               size of each light-map image (default 32 32); 4 x 4 texels a surface
  border N                   light-map border size (the extension marker 1)
  alarm                      the record has an alarm state
  light NAME TYPE DURATION STATES
                             an animated light over the first room's floor (TYPE 0..5)
  hulls                      one convex hull per room, with its bins, planes and surfaces
  collision                  solid hulls one unit thick under each floor, over each ceiling and
                             behind each outer wall, each with its poly list and the room's
                             surface it bounds, so that players stand and walk in the rooms
                             (walls between rooms have none)
  vehicle                    a vehicle-collision record for detail level 0
  mesh X Y Z SIZE [translucent]
                             a static mesh (a cube of 12 triangles as strips), version 10 on
  meshtexture                the static meshes carry a material list and a texture image
  trigger NAME X Y Z SIZE    a trigger volume (a cube polyhedron) with one dictionary entry
  follower NAME SUB TRIGGERS WAYPOINTS
                             a path follower of sub-object SUB naming triggers 0..TRIGGERS-1
  forcefield NAME R G B A    a force field box with one trigger name
  node NAME X Y Z            an AI special node
  entity CLASS DATABLOCK X Y Z
                             a game entity with one dictionary entry
  dict NAME VALUE            a dictionary entry added to every trigger, follower and entity
  mirror                     a mirror sub-object on the first room's far wall (detail level 0)
  badkey K                   a sub-object record with key K (damaged files)
  sharedslot                 the first light's first state data names surface 1, cut to one
                             texel, with its map the last byte of the intensity data, while
                             surface 0 (4 x 4 texels) keeps that slot (damaged files)
  edges N                    N edge records (version 12 on)
"""
import argparse
import struct
import sys
import zlib


def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def s32(v):
    return struct.pack("<i", v)


def f32(v):
    return struct.pack("<f", v)


def sstr(text):
    data = text.encode("latin-1")[:255]
    return u8(len(data)) + data


def png(width, height, pixel):
    """An RGB PNG; pixel(x, y) gives (r, g, b)."""
    def chunk(kind, body):
        return u32be(len(body)) + kind + body + u32be(zlib.crc32(kind + body) & 0xFFFFFFFF)

    def u32be(v):
        return struct.pack(">I", v)

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


class Desc:
    def __init__(self):
        self.version = 14
        self.preview = False
        self.materials = []
        self.rooms = []
        self.door = None
        self.outside = "solid"
        self.exterior = False
        self.frontdoor = False
        self.flip = False
        self.detail = 1
        self.subobjects = 0
        self.lightmap = (32, 32)
        self.border = 0
        self.alarm = False
        self.lights = []
        self.hulls = False
        self.collision = False
        self.vehicle = False
        self.meshes = []
        self.meshtexture = False
        self.triggers = []
        self.followers = []
        self.forcefields = []
        self.nodes = []
        self.entities = []
        self.dict = []
        self.mirror = False
        self.badkeys = []
        self.sharedslot = False
        self.edges = 0


def parse(path):
    d = Desc()
    with open(path) as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            key, args = words[0], words[1:]
            try:
                if key == "version":
                    d.version = int(args[0])
                elif key == "preview":
                    d.preview = True
                elif key == "material":
                    d.materials.append(args[0])
                elif key == "room":
                    box = [float(a) for a in args[:6]]
                    mat = 0
                    for a in args[6:]:
                        if a.startswith("material="):
                            mat = int(a.split("=", 1)[1])
                    d.rooms.append((box, mat))
                elif key == "door":
                    d.door = [float(a) for a in args[:4]]
                elif key == "outside":
                    d.outside = args[0]
                elif key == "exterior":
                    d.exterior = True
                elif key == "frontdoor":
                    d.frontdoor = True
                elif key == "flip":
                    d.flip = True
                elif key == "detail":
                    d.detail = int(args[0])
                elif key == "subobject":
                    d.subobjects = int(args[0])
                elif key == "lightmap":
                    d.lightmap = (int(args[0]), int(args[1]))
                elif key == "border":
                    d.border = int(args[0])
                elif key == "alarm":
                    d.alarm = True
                elif key == "light":
                    d.lights.append((args[0], int(args[1]), int(args[2]), int(args[3])))
                elif key == "hulls":
                    d.hulls = True
                elif key == "collision":
                    d.collision = True
                elif key == "vehicle":
                    d.vehicle = True
                elif key == "mesh":
                    d.meshes.append(([float(a) for a in args[:4]], "translucent" in args[4:]))
                elif key == "meshtexture":
                    d.meshtexture = True
                elif key == "trigger":
                    d.triggers.append((args[0], [float(a) for a in args[1:5]]))
                elif key == "follower":
                    d.followers.append((args[0], int(args[1]), int(args[2]), int(args[3])))
                elif key == "forcefield":
                    d.forcefields.append((args[0], [float(a) for a in args[1:5]]))
                elif key == "node":
                    d.nodes.append((args[0], [float(a) for a in args[1:4]]))
                elif key == "entity":
                    d.entities.append((args[0], args[1], [float(a) for a in args[2:5]]))
                elif key == "dict":
                    d.dict.append((args[0], args[1]))
                elif key == "mirror":
                    d.mirror = True
                elif key == "badkey":
                    d.badkeys.append(int(args[0]))
                elif key == "sharedslot":
                    d.sharedslot = True
                elif key == "edges":
                    d.edges = int(args[0])
                else:
                    raise ValueError("unknown statement")
            except (ValueError, IndexError) as e:
                sys.exit("%s:%d: %s: %s" % (path, number, line.strip(), e))
    if not d.rooms:
        d.rooms.append(([0, 8, 0, 8, 0, 4], 0))
    if not d.materials:
        d.materials.append("stone")
    return d


def clockwise(corners, normal):
    """The corners of a convex polygon, in order around, turned to run clockwise seen from the
    side the normal points to: the readers' inside tests and portal scoping take that order."""
    a, b, c = corners[0], corners[1], corners[2]
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    if sum(n[k] * normal[k] for k in range(3)) > 0:
        return [corners[0]] + corners[:0:-1]
    return list(corners)


class Geometry:
    """The rooms as planes, points, windings, surfaces, zones, portals and a BSP."""

    def __init__(self, d):
        self.d = d
        self.planes = []       # (nx, ny, nz, dist)
        self.points = []
        self.windings = []
        self.surfaces = []     # dicts
        self.trifans = []      # (start, count)
        self.portals = []
        self.nodes = []        # (planeRef, front, back) with children encoded
        self.solid_leaves = []  # (first, count)
        self.leaf_refs = []
        self.zone_surfaces = {}  # zone -> [surfaces]
        self.zone_portals = {}
        self.build()

    def plane(self, n, dist, flipped=False):
        """A reference to the plane normal . p + dist = 0, facing along n. A plane is stored once
        whichever way it faces: the opposite facing is the stored plane's index with the flip bit.
        A new plane is stored negated (and referenced flipped) when `flipped` asks for it."""
        key = (n[0], n[1], n[2], dist)
        negated = tuple(-c + 0.0 for c in key)
        if key in self.planes:
            return self.planes.index(key)
        if negated in self.planes:
            return self.planes.index(negated) | 0x8000
        if flipped:
            self.planes.append(negated)
            return (len(self.planes) - 1) | 0x8000
        self.planes.append(key)
        return len(self.planes) - 1

    def bsp_planes(self, xs, y0, y1, z0, z1):
        """The splitting planes of the tree, front sides facing into the rooms."""
        chain = [((0.0, 1.0, 0.0), -y0), ((0.0, -1.0, 0.0), y1), ((0.0, 0.0, 1.0), -z0), ((0.0, 0.0, -1.0), z1)]
        return chain, [((1.0, 0.0, 0.0), -x) for x in xs]

    def point(self, p):
        self.points.append(tuple(p))
        return len(self.points) - 1

    def quad(self, corners, normal):
        """Four corners in order around, wound clockwise seen from the front; stored as a strip
        0, 1, 3, 2."""
        idx = [self.point(c) for c in clockwise(corners, normal)]
        start = len(self.windings)
        self.windings.extend([idx[0], idx[1], idx[3], idx[2]])
        return start

    def add_surface(self, zone, corners, normal, dist, material, flags=0):
        start = self.quad(corners, normal)
        axis = [abs(c) for c in normal].index(1.0)
        # A room's surfaces face into it, so none is seen from the outside zone; outer faces are.
        self.surfaces.append(dict(start=start, count=4, plane=self.plane(normal, dist), material=material,
                                  axis=axis, flags=flags))
        self.zone_surfaces.setdefault(zone, []).append(len(self.surfaces) - 1)

    def build(self):
        d = self.d
        rooms = d.rooms
        y0, y1, z0, z1 = rooms[0][0][2], rooms[0][0][3], rooms[0][0][4], rooms[0][0][5]
        xs = [rooms[0][0][0]] + [r[0][1] for r in rooms]
        door = d.door or [y0, y1, z0, z1]
        # The tree's planes come first, so that the surfaces lying on them share their entries,
        # as the ray cast's leaf test expects (a surface of a solid leaf is found by the plane the
        # ray entered through).
        chain, xsplits = self.bsp_planes(xs, y0, y1, z0, z1)
        for normal, dist in chain + xsplits:
            self.plane(normal, dist, d.flip)
        for i, (box, mat) in enumerate(rooms):
            zone = i + 1
            xa, xb = xs[i], xs[i + 1]
            # floor (normal up), ceiling (down), two side walls (facing in), end walls.
            self.add_surface(zone, [(xa, y0, z0), (xb, y0, z0), (xb, y1, z0), (xa, y1, z0)], (0.0, 0.0, 1.0), -z0, mat)
            self.add_surface(zone, [(xa, y0, z1), (xa, y1, z1), (xb, y1, z1), (xb, y0, z1)], (0.0, 0.0, -1.0), z1, mat)
            self.add_surface(zone, [(xa, y0, z0), (xa, y0, z1), (xb, y0, z1), (xb, y0, z0)], (0.0, 1.0, 0.0), -y0, mat)
            self.add_surface(zone, [(xa, y1, z0), (xb, y1, z0), (xb, y1, z1), (xa, y1, z1)], (0.0, -1.0, 0.0), y1, mat)
            for x, normal, dist, end in ((xa, (1.0, 0.0, 0.0), -xa, i == 0), (xb, (-1.0, 0.0, 0.0), xb, i == len(rooms) - 1)):
                if end and not (d.frontdoor and x == xs[0]):
                    self.add_surface(zone, [(x, y0, z0), (x, y1, z0), (x, y1, z1), (x, y0, z1)], normal, dist, mat)
                    continue
                # The wall around the doorway, as up to four pieces.
                dy0, dy1, dz0, dz1 = door
                pieces = [(y0, dy0, z0, z1), (dy1, y1, z0, z1), (dy0, dy1, z0, dz0), (dy0, dy1, dz1, z1)]
                for a, b, c, e in pieces:
                    if b - a > 0 and e - c > 0:
                        self.add_surface(zone, [(x, a, c), (x, b, c), (x, b, e), (x, a, e)], normal, dist, mat)
        if d.exterior:
            outside_visible = 0x10
            for i, (box, mat) in enumerate(rooms):
                xa, xb = xs[i], xs[i + 1]
                self.add_surface(0, [(xa, y0, z1), (xb, y0, z1), (xb, y1, z1), (xa, y1, z1)], (0.0, 0.0, 1.0), -z1, mat,
                                 outside_visible)
                self.add_surface(0, [(xa, y0, z0), (xb, y0, z0), (xb, y0, z1), (xa, y0, z1)], (0.0, -1.0, 0.0), y0, mat,
                                 outside_visible)
                self.add_surface(0, [(xa, y1, z0), (xa, y1, z1), (xb, y1, z1), (xb, y1, z0)], (0.0, 1.0, 0.0), -y1, mat,
                                 outside_visible)
            for x, normal, dist, mat in ((xs[0], (-1.0, 0.0, 0.0), xs[0], rooms[0][1]),
                                         (xs[-1], (1.0, 0.0, 0.0), -xs[-1], rooms[-1][1])):
                self.add_surface(0, [(x, y0, z0), (x, y0, z1), (x, y1, z1), (x, y1, z0)], normal, dist, mat,
                                 outside_visible)
        # Portals: the doorway in each shared wall; front is the room with the greater x.
        for i in range(1, len(rooms)):
            x = xs[i]
            dy0, dy1, dz0, dz1 = door
            start = len(self.windings)
            corners = [(x, dy0, dz0), (x, dy1, dz0), (x, dy1, dz1), (x, dy0, dz1)]
            idx = [self.point(c) for c in clockwise(corners, (1.0, 0.0, 0.0))]
            self.windings.extend(idx)
            self.trifans.append((start, 4))
            p = len(self.portals)
            self.portals.append(dict(plane=self.plane((1.0, 0.0, 0.0), -x), fan=len(self.trifans) - 1,
                                     front=i + 1, back=i))
            self.zone_portals.setdefault(i, []).append(p)
            self.zone_portals.setdefault(i + 1, []).append(p)
        if d.frontdoor:
            x = xs[0]
            dy0, dy1, dz0, dz1 = door
            start = len(self.windings)
            corners = [(x, dy0, dz0), (x, dy1, dz0), (x, dy1, dz1), (x, dy0, dz1)]
            self.windings.extend(self.point(c) for c in clockwise(corners, (1.0, 0.0, 0.0)))
            self.trifans.append((start, 4))
            self.portals.append(dict(plane=self.plane((1.0, 0.0, 0.0), -x), fan=len(self.trifans) - 1, front=1,
                                     back=0))
            self.zone_portals.setdefault(1, []).append(len(self.portals) - 1)
        self.build_bsp(xs, y0, y1, z0, z1)

    def leaf(self, solid, payload):
        v14 = self.d.version >= 14
        if solid:
            return (0x80000 | 0x40000 | payload) if v14 else (0x8000 | 0x4000 | payload)
        return (0x80000 | payload) if v14 else (0x8000 | payload)

    def outside_leaf(self, refs):
        if self.d.outside == "zone":
            return self.leaf(False, 0)
        self.solid_leaves.append((len(self.leaf_refs), len(refs)))
        self.leaf_refs.extend(refs)
        return self.leaf(True, len(self.solid_leaves) - 1)

    def node(self, normal, dist, front, back):
        """A node whose front side is normal . p + dist >= 0; children filled in later."""
        ref = self.plane(normal, dist, self.d.flip)
        self.nodes.append([ref, front, back])
        return len(self.nodes) - 1

    def build_bsp(self, xs, y0, y1, z0, z1):
        def surfaces_on(plane_index):
            return [i for i, s in enumerate(self.surfaces) if s["plane"] & 0x7FFF == plane_index & 0x7FFF]

        # A chain: y >= y0, y <= y1, z >= z0, z <= z1, then the x splits.
        chain, xsplits = self.bsp_planes(xs, y0, y1, z0, z1)
        prev = None
        for normal, dist in chain + xsplits[:1]:
            n = self.node(normal, dist, None, None)
            self.nodes[n][2] = self.outside_leaf(surfaces_on(self.plane(normal, dist)))
            if prev is not None:
                self.nodes[prev][1] = n
            prev = n
        # Inside the y and z range and past x0: each later split x >= x_i sends the back to room i.
        for i in range(1, len(xs)):
            normal, dist = xsplits[i]
            n = self.node(normal, dist, None, self.leaf(False, i))
            self.nodes[prev][1] = n
            prev = n
        # Beyond the last wall.
        self.nodes[prev][1] = self.outside_leaf(surfaces_on(self.plane((-1.0, 0.0, 0.0), xs[-1])))


def texgen_code(axis):
    # Face normal along axis a: s and t run over the other two axes.
    return {0: 3, 1: 1, 2: 0}[axis]  # x: (y, z); y: (x, z); z: (x, y)


def material_list(names):
    out = u8(1) + u32(len(names))
    for n in names:
        out += sstr(n)
    return out


def ts_material_list(names):
    n = len(names)
    out = u8(1) + u32(n)
    for name in names:
        out += sstr(name)
    out += b"".join(u32(3) for _ in range(n))
    for _ in range(3):
        out += b"".join(s32(-1) for _ in range(n))
    out += b"".join(s32(-1) for _ in range(n))
    out += b"".join(f32(1.0) for _ in range(n))
    out += b"".join(f32(1.0) for _ in range(n))
    return out


def static_mesh(d, item, textured):
    (x, y, z, size), translucent = item
    h = size / 2.0
    corners = [(x + sx * h, y + sy * h, z + sz * h) for sz in (-1, 1) for sy in (-1, 1) for sx in (-1, 1)]
    # Six faces, each its own 4-vertex strip.
    faces = [(0, 1, 2, 3), (4, 6, 5, 7), (0, 4, 1, 5), (2, 3, 6, 7), (0, 2, 4, 6), (1, 5, 3, 7)]
    verts, norms = [], []
    centre = (x, y, z)
    for f in faces:
        for c in f:
            verts.append(corners[c])
            v = corners[c]
            norms.append(tuple((v[k] - centre[k]) / h for k in range(3)))
    out = u32(6)
    for i in range(6):
        out += u8(1 if translucent else 0) + u32(0x2901) + u32(0x2901) + u32(0) + u32(0) + u32(i * 4) + u32(4)
        out += f32(0.125) + f32(0) + f32(0) + f32(0) + f32(0) + f32(0.125) + f32(0) + f32(0)
        out += s32(0) + s32(0) + s32(4) + s32(4)
    out += u32(24) + b"".join(u16(i) for i in range(24))
    for lst in (verts, norms):
        out += u32(len(lst)) + b"".join(f32(a) + f32(b) + f32(c) for a, b, c in lst)
    for _ in range(2):
        out += u32(24) + b"".join(f32((i % 2) * 1.0) + f32((i // 2 % 2) * 1.0) for i in range(24))
    if textured:
        out += u8(1) + ts_material_list(["crate"]) + u32(1) + u8(1)
        out += png(4, 4, lambda px, py: (200, 100 + 20 * px, 50 + 30 * py))
    else:
        out += u8(0) + u32(0)
    out += u8(0 if translucent else 1) + u8(1 if translucent else 0)
    # Bounds as stored differ from the vertices; readers recompute them.
    out += b"".join(f32(v) for v in (-1, -1, -1, 1, 1, 1))
    out += b"".join(f32(1.0 if r == c else 0.0) for r in range(4) for c in range(4))
    out += f32(1) + f32(1) + f32(1)
    return out


def lmap_texgen(axis, surface_index, d):
    code = texgen_code(axis)
    sexp, texp = 3, 3
    return u16((code << 13) | (sexp << 6) | texp) + f32(0.0) + f32(0.0)


def interior_record(d, level, sub=False):
    v = d.version
    g = Geometry(d)
    hull_bytes = hulls(d, g, v)  # adds the hull corners to the points
    wide = v >= 13
    out = bytearray()
    nsurf = len(g.surfaces)
    lw, lh = d.lightmap
    per_map = (lw // 4) * (lh // 4)
    nmaps = max(1, (nsurf + per_map - 1) // per_map)

    def w8or32(x):
        return u32(x) if wide else u8(x)

    xs = [r[0] for r in d.rooms]
    lo = [min(b[0] for b in xs), d.rooms[0][0][2], d.rooms[0][0][4]]
    hi = [max(b[1] for b in xs), d.rooms[0][0][3], d.rooms[0][0][5]]
    centre = [(lo[k] + hi[k]) / 2 for k in range(3)]
    radius = sum((hi[k] - lo[k]) ** 2 for k in range(3)) ** 0.5 / 2
    light_slots = 4 * len(d.lights)

    out += u32(v) + u32(level) + u32(64 >> level)
    out += b"".join(f32(a) for a in lo + hi) + b"".join(f32(a) for a in centre + [radius])
    out += u8(1 if d.alarm else 0) + u32(light_slots)
    # Plane vector: each distinct normal once.
    normals = []
    for p in g.planes:
        if p[:3] not in normals:
            normals.append(p[:3])
    out += u32(len(normals)) + b"".join(f32(a) + f32(b) + f32(c) for a, b, c in normals)
    out += u32(len(g.planes)) + b"".join(u16(normals.index(p[:3])) + f32(p[3]) for p in g.planes)
    out += u32(len(g.points)) + b"".join(f32(a) + f32(b) + f32(c) for a, b, c in g.points)
    out += u32(len(g.points)) + bytes(i & 0xFF for i in range(len(g.points)))
    # Texgens: one per axis.
    out += u32(3)
    for axis in range(3):
        s_axis, t_axis = [a for a in range(3) if a != axis]
        for a in (s_axis, t_axis):
            coef = [0.0, 0.0, 0.0]
            coef[a] = 0.25
            out += b"".join(f32(c) for c in coef) + f32(0.5)
    out += u32(len(g.nodes))
    for ref, front, back in g.nodes:
        out += u16(ref) + ((u32(front) + u32(back)) if v >= 14 else (u16(front) + u16(back)))
    out += u32(len(g.solid_leaves)) + b"".join(u32(a) + u16(b) for a, b in g.solid_leaves)
    out += material_list(d.materials)
    out += u32(len(g.windings)) + b"".join(u32(w) for w in g.windings)
    out += u32(len(g.trifans)) + b"".join(u32(a) + u32(b) for a, b in g.trifans)
    if v >= 12:
        out += u32(d.edges) + b"".join(s32(i) + s32(i + 1) + s32(-1) + s32(2 * i) for i in range(d.edges))
    # Zones: 0 is the outside, then one per room.
    nzones = len(d.rooms) + 1
    zone_surfaces, zone_portals, zone_meshes = [], [], []
    out += u32(nzones)
    for z in range(nzones):
        sl = g.zone_surfaces.get(z, [])
        pl = g.zone_portals.get(z, [])
        ml = list(range(len(d.meshes))) if (z == 1 and v >= 10) else []
        out += u16(len(zone_portals)) + u16(len(pl)) + u32(len(zone_surfaces)) + u16(len(sl))
        if v >= 12:
            out += u32(len(zone_meshes)) + u32(len(ml))
        out += u16(z)
        zone_surfaces += sl
        zone_portals += pl
        zone_meshes += ml
    out += u32(len(zone_surfaces)) + b"".join(u16(s) for s in zone_surfaces)
    if v >= 12:
        out += u32(len(zone_meshes)) + b"".join(u32(m) for m in zone_meshes)
    out += u32(len(zone_portals)) + b"".join(u16(p) for p in zone_portals)
    out += u32(len(g.portals))
    for p in g.portals:
        out += u16(p["plane"]) + u16(1) + u32(p["fan"]) + u16(p["front"]) + u16(p["back"])
    # Surfaces.
    out += u32(nsurf)
    for i, s in enumerate(g.surfaces):
        slot = i % per_map
        lx, ly = (slot % (lw // 4)) * 4, (slot // (lw // 4)) * 4
        lights_here = 4 if (d.lights and i == 0) else 0
        out += u32(s["start"]) + w8or32(s["count"]) + u16(s["plane"]) + u16(s["material"]) + u32(s["axis"])
        out += u8(s["flags"]) + u32(0xF)
        out += lmap_texgen(s["axis"], i, d)
        out += u16(lights_here) + u32(0)
        side = 1 if (d.sharedslot and i == 1) else 4
        out += w8or32(lx) + w8or32(ly) + w8or32(side) + w8or32(side)
        if v == 1 or v >= 12:
            out += u8(i & 1)
    lmidx = [i // per_map for i in range(nsurf)]
    for _ in range(2):
        out += u32(nsurf) + b"".join(w8or32(x) for x in lmidx)
    # One null surface over the first portal's doorway, when there is one.
    nulls = [(g.trifans[0][0], g.portals[0]["plane"], 0x20, 4)] if g.portals else []
    out += u32(len(nulls))
    for start, plane, flags, count in nulls:
        out += u32(start) + u16(plane) + u8(flags) + w8or32(count)
    out += u32(nmaps)
    for m in range(nmaps):
        out += png(lw, lh, lambda x, y, m=m: ((x * 8) & 255, (y * 8) & 255, (m * 60 + 40) & 255))
        if v == 1 or v >= 12:
            out += png(lw, lh, lambda x, y: (255, (x * 4) & 255, (y * 4) & 255))
        out += u8(m & 1)
    out += u32(len(g.leaf_refs)) + b"".join(u32(r) for r in g.leaf_refs)
    # Animated lights: each over slots 4k..4k+3 of surface 0, STATES states.
    names = b""
    lights, states, data = [], [], []
    intensity = b""
    for k, (name, ltype, duration, nstates) in enumerate(d.lights):
        offset = len(names)
        names += name.encode() + b"\0"
        first_state = len(states)
        for st in range(nstates):
            first_data = len(data)
            data.append((0, len(intensity), 4 * k + (st % 4)))
            intensity += bytes((st * 40 + j) & 255 for j in range(16))
            states.append((50 * st, 100, 150, duration * st // max(1, nstates), first_data, 1))
        lights.append((offset, first_state, nstates, ltype, duration))
    if d.sharedslot and data:
        data[0] = (1, len(intensity) - 1, data[0][2])
    out += u32(len(lights)) + b"".join(u32(a) + u32(b) + u16(c) + u16(e) + u32(f) for a, b, c, e, f in lights)
    out += u32(len(states)) + b"".join(u8(r) + u8(gg) + u8(b) + u32(t) + u32(di) + u16(dc)
                                       for r, gg, b, t, di, dc in states)
    out += u32(len(data)) + b"".join(u32(s) + u32(o) + u16(sl) for s, o, sl in data)
    out += u32(len(intensity)) + u32(0) + intensity
    out += u32(len(names)) + names
    # Sub-objects.
    subs = []
    if d.mirror and not sub and level == 0:
        room0 = g.zone_surfaces[1]
        far = room0[3]
        subs.append(u32(1) + u32(0) + u32(1) + f32(0.5) + u32(1) + u32(far) + f32(centre[0]) + f32(centre[1]) +
                    f32(centre[2]))
    for key in d.badkeys:
        subs.append(u32(key) + u32(0))
    out += u32(len(subs)) + b"".join(subs)
    out += hull_bytes
    if v >= 10:
        out += u32(len(d.meshes)) + b"".join(static_mesh(d, m, d.meshtexture) for m in d.meshes)
    if v >= 11:
        out += u32(2) + f32(0) + f32(0) + f32(1) + f32(1) + f32(0) + f32(0)
        out += u32(2) + s32(0) + s32(0) + s32(1) + s32(0) + s32(-1) + s32(1)
        out += u32(len(g.windings)) + b"".join(u32(i % 2) for i in range(len(g.windings)))
    if v < 10:
        out += u32(0)
    if v < 11:
        out += u32(0) + u32(0)
    if d.border:
        out += u32(1) + u32(d.border) + u32(0)
    else:
        out += u32(0)
    return bytes(out)


def hulls(d, g, v):
    """Per room one hull over its 8 corners, with bins over the bounding box."""
    rooms = d.rooms if d.hulls else []
    out = bytearray()
    hull_recs, indices, planes, offsets, surfaces = [], [], [], [], []
    feature = bytearray()
    pl_planes, pl_points, pl_strings = [], [], bytearray()
    xs = [rooms[0][0][0]] + [r[0][1] for r in rooms] if rooms else []
    for i, (box, _) in enumerate(rooms):
        y0, y1, z0, z1 = rooms[0][0][2], rooms[0][0][3], rooms[0][0][4], rooms[0][0][5]
        xa, xb = xs[i], xs[i + 1]
        first_point = len(g.points)
        for c in [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (xa, xb)]:
            g.points.append(c)
        sl = g.zone_surfaces[i + 1]
        hull_recs.append((len(indices), 8, xa, xb, y0, y1, z0, z1, len(surfaces), len(sl), len(planes),
                          len(pl_planes), len(pl_points), len(pl_strings)))
        for k in range(8):
            indices.append(first_point + k)
            offsets.append(len(feature))
            feature += bytes([1, k, 0])
        room_planes = sorted({g.surfaces[s]["plane"] for s in sl})
        planes += room_planes
        surfaces += sl
        pl_planes += room_planes
        pl_points += [first_point + k for k in range(8)]
        pl_strings += bytes([len(room_planes)])
    if d.collision:
        slab_hulls(d, g, hull_recs, indices, planes, offsets, feature, surfaces, pl_planes, pl_points, pl_strings)
    out += u32(len(hull_recs))
    for r in hull_recs:
        out += u32(r[0]) + u16(r[1]) + b"".join(f32(a) for a in r[2:8]) + u32(r[8]) + u16(r[9]) + u32(r[10])
        out += u32(r[11]) + u32(r[12]) + u32(r[13])
        if v >= 12:
            out += u8(0)
    out += u32(len(feature)) + bytes(feature)
    out += u32(len(indices)) + b"".join(u32(a) for a in indices)
    out += u32(len(planes)) + b"".join(u16(a) for a in planes)
    out += u32(len(offsets)) + b"".join(u32(a) for a in offsets)
    out += u32(len(surfaces)) + b"".join(u32(a) for a in surfaces)
    out += u32(len(pl_planes)) + b"".join(u16(a) for a in pl_planes)
    out += u32(len(pl_points)) + b"".join(u32(a) for a in pl_points)
    out += u32(len(pl_strings)) + bytes(pl_strings)
    # Bins: every hull in every bin.
    entries = []
    for b in range(256):
        out += u32(len(entries)) + u32(len(hull_recs))
        entries += list(range(len(hull_recs)))
    out += u32(len(entries)) + b"".join(u16(e) for e in entries)
    out += u32(0)
    out += u8(40) + u8(40) + u8(48) + u8(255)
    out += u8(255) + u8(0) + u8(0) + u8(255)
    return bytes(out)


def slab_hulls(d, g, hull_recs, indices, planes, offsets, feature, surfaces, pl_planes, pl_points, pl_strings):
    """Solid slabs one unit thick around each room (not between rooms), appended to the hull
    tables. Each slab lists the room surface on its face toward the room and a poly list of all
    six faces: one mask bit per face plane, each corner carrying the bits of its three faces."""
    rooms = d.rooms
    y0, y1, z0, z1 = rooms[0][0][2], rooms[0][0][3], rooms[0][0][4], rooms[0][0][5]
    xs = [rooms[0][0][0]] + [r[0][1] for r in rooms]
    for i in range(len(rooms)):
        xa, xb = xs[i], xs[i + 1]
        # (slab box, the normal and distance of its face toward the room)
        slabs = [((xa, xb, y0, y1, z0 - 1, z0), (0.0, 0.0, 1.0), -z0),
                 ((xa, xb, y0, y1, z1, z1 + 1), (0.0, 0.0, -1.0), z1),
                 ((xa, xb, y0 - 1, y0, z0, z1), (0.0, 1.0, 0.0), -y0),
                 ((xa, xb, y1, y1 + 1, z0, z1), (0.0, -1.0, 0.0), y1)]
        if i == 0:
            slabs.append(((xa - 1, xa, y0, y1, z0, z1), (1.0, 0.0, 0.0), -xa))
        if i == len(rooms) - 1:
            slabs.append(((xb, xb + 1, y0, y1, z0, z1), (-1.0, 0.0, 0.0), xb))
        for box, inward, dist in slabs:
            lo, hi = box[0::2], box[1::2]
            room_face = g.plane(inward, dist)
            bounded = [sf for sf in g.zone_surfaces[i + 1] if g.surfaces[sf]["plane"] == room_face]
            first_point = len(g.points)
            corners = [(hi[0] if c & 1 else lo[0], hi[1] if c & 2 else lo[1], hi[2] if c & 4 else lo[2])
                       for c in range(8)]
            g.points.extend(corners)
            faces = []  # (plane ref, corner numbers), in the order -x, +x, -y, +y, -z, +z
            for axis in range(3):
                for side in (0, 1):
                    normal = [0.0, 0.0, 0.0]
                    normal[axis] = 1.0 if side else -1.0
                    at = hi[axis] if side else lo[axis]
                    ref = g.plane(tuple(normal), -at if side else at)
                    a, b = [k for k in range(3) if k != axis]
                    on = [(side << axis) | (u << a) | (w << b) for u, w in ((0, 0), (1, 0), (1, 1), (0, 1))]
                    ordered = clockwise([corners[c] for c in on], normal)
                    faces.append((ref, [corners.index(q) for q in ordered]))
            hull_recs.append((len(indices), 8, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], len(surfaces), len(bounded),
                              len(planes), len(pl_planes), len(pl_points), len(pl_strings)))
            for k in range(8):
                indices.append(first_point + k)
                offsets.append(len(feature))
                feature += bytes([1, k, 0, 0])
            planes += [ref for ref, _ in faces]
            surfaces += bounded
            pl_planes += [ref for ref, _ in faces]
            pl_points += [first_point + k for k in range(8)]
            pl_strings += bytes([6]) + bytes(1 << f for f in range(6))
            pl_strings += struct.pack(">H", 8)
            pl_strings += bytes((1 << (c & 1)) | (1 << (2 + ((c >> 1) & 1))) | (1 << (4 + ((c >> 2) & 1)))
                                for c in range(8))
            pl_strings += bytes([6])
            for f, (_, order) in enumerate(faces):
                pl_strings += bytes([4, 1 << f, f]) + b"".join(struct.pack(">H", c) for c in order)


def vehicle_record(d):
    out = u32(14)
    x0, x1 = d.rooms[0][0][0], d.rooms[-1][0][1]
    y0, y1, z0, z1 = d.rooms[0][0][2:6]
    corners = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    planes = [(-1, 0, 0, x0), (1, 0, 0, -x1), (0, -1, 0, y0), (0, 1, 0, -y1), (0, 0, -1, z0), (0, 0, 1, -z1)]
    out += u32(1) + u32(0) + u16(8) + b"".join(f32(a) for a in (x0, x1, y0, y1, z0, z1))
    out += u32(0) + u16(1) + u32(0) + u32(0) + u32(0) + u32(0)
    out += u32(8) + bytes(range(8))
    out += u32(8) + b"".join(u32(i) for i in range(8))
    out += u32(6) + b"".join(u16(i) for i in range(6))
    out += u32(8) + b"".join(u32(i) for i in range(8))
    out += u32(1) + u32(0x80000000 | 0x40000000 | 0)
    out += u32(6) + b"".join(u16(i) for i in range(6))
    out += u32(8) + b"".join(u32(i) for i in range(8))
    out += u32(1) + u8(6)
    out += u32(1) + u32(0) + u16(4) + u8(0) + u32(4)
    out += u32(8) + b"".join(f32(a) + f32(b) + f32(c) for a, b, c in corners)
    out += u32(6) + b"".join(b"".join(f32(a) for a in p) for p in planes)
    out += u32(4) + u32(0) + u32(1) + u32(2) + u32(3)
    out += u32(1) + u32(0) + u32(4)
    return out


def dictionary(d):
    return u32(len(d.dict)) + b"".join(sstr(n) + sstr(v) for n, v in d.dict)


def trigger(d, name, item):
    x, y, z, size = item
    h = size / 2
    out = sstr(name) + sstr("DefaultTrigger") + dictionary(d)
    pts = [(x + sx * h, y + sy * h, z + sz * h) for sz in (-1, 1) for sy in (-1, 1) for sx in (-1, 1)]
    out += u32(8) + b"".join(f32(a) + f32(b) + f32(c) for a, b, c in pts)
    planes = [(-1, 0, 0, x - h), (1, 0, 0, -(x + h)), (0, -1, 0, y - h), (0, 1, 0, -(y + h)),
              (0, 0, -1, z - h), (0, 0, 1, -(z + h))]
    out += u32(6) + b"".join(b"".join(f32(a) for a in p) for p in planes)
    edges = [(0, 2, 0, 2), (0, 4, 0, 4), (0, 3, 2, 6), (0, 5, 4, 6), (1, 2, 1, 3), (1, 4, 1, 5),
             (1, 3, 3, 7), (1, 5, 5, 7), (2, 4, 0, 1), (2, 5, 4, 5), (3, 4, 2, 3), (3, 5, 6, 7)]
    out += u32(12) + b"".join(u32(a) + u32(b) + u32(c) + u32(e) for a, b, c, e in edges)
    out += f32(x) + f32(y) + f32(z)
    return out


def follower(d, item):
    name, sub, ntrig, nway = item
    out = sstr(name) + sstr("PathedDefault") + u32(sub) + f32(1) + f32(2) + f32(3) + dictionary(d)
    out += u32(ntrig) + b"".join(u32(i) for i in range(ntrig))
    out += u32(nway)
    for i in range(nway):
        out += f32(i * 2.0) + f32(0) + f32(0) + f32(0) + f32(0) + f32(0) + f32(1) + u32(1000) + u32(i % 3)
    out += u32(1000 * nway)
    return out


def forcefield(d, item):
    name, (r, gg, b, a) = item
    out = u32(0) + sstr(name) + u32(1) + sstr("fieldTrigger")
    out += b"".join(f32(v) for v in (0, 0, 0, 1, 1, 1)) + b"".join(f32(v) for v in (0.5, 0.5, 0.5, 0.9))
    # Two planes sharing a normal: one normal entry.
    out += u32(1) + f32(1) + f32(0) + f32(0) + u32(2) + u16(0) + f32(0) + u16(0) + f32(-1)
    out += u32(4) + b"".join(f32(p) for p in (0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1))
    out += u32(2) + u16(0) + u16(1) + u16(0x8000 | 0x4000 | 0) + u16(1) + u16(0x8000) + u16(0x8000 | 0x4000 | 0)
    out += u32(1) + u32(0) + u16(1)
    out += u32(4) + u32(0) + u32(1) + u32(2) + u32(3)
    out += u32(1) + u32(0) + u8(4) + u16(0) + u8(0) + u32(0xF)
    out += u32(1) + u32(0)
    out += b"".join(u8(int(c * 255 + 0.5)) for c in (r, gg, b, a))
    return out


def build(d):
    out = bytearray(u32(44))
    if d.preview:
        out += u8(1) + png(8, 8, lambda x, y: (x * 30, y * 30, 128))
    else:
        out += u8(0)
    out += u32(d.detail) + b"".join(interior_record(d, level) for level in range(d.detail))
    out += u32(d.subobjects) + b"".join(interior_record(d, 0, sub=True) for _ in range(d.subobjects))
    out += u32(len(d.triggers)) + b"".join(trigger(d, n, s) for n, s in d.triggers)
    out += u32(len(d.followers)) + b"".join(follower(d, f) for f in d.followers)
    out += u32(len(d.forcefields)) + b"".join(forcefield(d, f) for f in d.forcefields)
    out += u32(len(d.nodes)) + b"".join(sstr(n) + f32(x) + f32(y) + f32(z) for n, (x, y, z) in d.nodes)
    if d.vehicle:
        out += u32(1) + vehicle_record(d)
    else:
        out += u32(0)
    if d.entities:
        out += u32(2) + u32(len(d.entities))
        for cls, db, (x, y, z) in d.entities:
            out += sstr(db) + sstr(cls) + f32(x) + f32(y) + f32(z) + dictionary(d)
        out += u32(0)
    else:
        out += u32(0)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("description")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--version", type=int, help="record version (overrides the description)")
    ap.add_argument("--truncate", type=int, help="write only the first N bytes (damaged files)")
    args = ap.parse_args()
    d = parse(args.description)
    if args.version is not None:
        d.version = args.version
    if d.version != 1 and not 9 <= d.version <= 14:
        sys.exit("version %d: only 1 and 9 to 14 are written" % d.version)
    data = build(d)
    if args.truncate is not None:
        data = data[:args.truncate]
    with open(args.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
