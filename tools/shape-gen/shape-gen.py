#!/usr/bin/env python3
"""shape-gen: writes shape files, sequence files and IFL lists from a small JSON description.

Written from the file layouts alone; it shares no code with the engine's reader.

  shape-gen.py DESC.json --version V -o OUT.dts      shape file, V in 18, 19..25
      --bake-merges                                 each merged vertex written where its merge
                                                    takes it (its target's position, normal,
                                                    texture coordinate and bone weights), without
                                                    merge targets: the mesh as it looks when its
                                                    detail has fallen all the way
  shape-gen.py DESC.json --sequences -o OUT.dsq      the description's sequences as a sequence file
  shape-gen.py DESC.json --sequences --version 16 -o OUT.dsq
                                                     the same in the layout below version 17: node
                                                     keys only, stored keyframe by keyframe
  shape-gen.py DESC.json --ifl DIR                   every IFL list of the description into DIR

Description (JSON object):
  exporter          exporter version (default 124)
  nodes             [{name, parent (index or -1), t: [x,y,z], r: [x,y,z,w]}]   parents first
  materials         [{name, flags, reflection, bump, detail, light, detailScale, reflectionAmount}]
  subtrees          [[first node, first object], ...]   default one subtree holding everything
  details           [{name, size, subtree, objectDetail}]   default subtree 0, objectDetail = index
  objects           [{name, node, meshes: [mesh or null per detail], skin: bool}]
                    skin objects come last, hang from no node and have name index 0
  meshes            {kind: box, size: [x,y,z], center, material}
                    {kind: grid, cells: [nx,ny], size: [w,h], z, material or materials, strips}
                    {kind: lathe, profile: [[r,z],...], segments, material, axis: z or y, closed}
                                            (triangle strips; closed: a flat bottom under the first ring)
                    {kind: tube, radius, length, segments, rings, nodes: [bone node indices], material}
                    {kind: share, slot: N}   a record that shares the arrays of mesh slot N
                    any kind but share may add frames: N (vertex frames, frame f moved by f times
                    frameStep, default [0, 0, 1]) and frameVertexCount (written in place of the
                    vertices per frame, for damaged fixtures)
                    any kind but share may add merge: the vertices that blend into others as the
                    detail falls, always the last ones of a frame: [target, ...] for the last as
                    many vertices, or {last: N, into: T} (all N into vertex T; "self": each into
                    itself). Targets count from the start of the frame. Versions 19 and up.
  objectStates      how many of the objects' default states to write (default all; damaged fixtures)
  sequences         [{name, keyframes, duration, flags: [cyclic, blend, makepath],
                      rotation: {node: [[x,y,z,w] per keyframe]}, translation: {node: [[x,y,z] ...]},
                      uniformScale: {node: [s ...]}, visibility: {object: [v ...]},
                      ground: [[[tx,ty,tz],[qx,qy,qz,qw]] per ground frame],
                      triggers: [[pos, state]], priority, exportStart}]
  ifl               [{name, material, frames: [[file, ticks]]}]
"""
import json
import math
import struct
import sys

VERSIONS = (18, 19, 20, 21, 22, 23, 24, 25)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def q16(q):
    return [max(-32768, min(32767, int(c * 32767.0))) for c in q]


class Block:
    """The three parts of a data block and their guards."""

    def __init__(self):
        self.w, self.h, self.b = [], [], []
        self.guards = 0

    def i32(self, *vals):
        for v in vals:
            self.w.append(struct.pack('<i', int(v)))

    def f(self, *vals):
        for v in vals:
            self.w.append(struct.pack('<f', v))

    def i16(self, *vals):
        # Indices and counts are unsigned 16-bit values; rotations are signed.
        for v in vals:
            self.h.append(struct.pack('<H', int(v) & 0xffff))

    def u8(self, *vals):
        for v in vals:
            self.b.append(struct.pack('<B', v & 0xff))

    def guard(self):
        k = self.guards
        self.i32(k)
        self.i16(k)
        self.u8(k)
        self.guards += 1

    def bytes(self):
        h = b''.join(self.h)
        if len(self.h) % 2:
            h += b'\0\0'
        b = b''.join(self.b)
        b += b'\0' * (-len(b) % 4)
        w = b''.join(self.w)
        return len(w) // 4, len(h) // 4, len(b) // 4, w + h + b


def encode_normal(n):
    # Any byte will do: readers pass encoded normals over.
    return 0


class Mesh:
    def __init__(self, kind, desc):
        self.kind = kind
        self.desc = desc
        self.parent = -1
        self.verts, self.norms, self.uvs = [], [], []
        self.prims = []        # (first, count, material word)
        self.indices = []
        self.skin = None
        self.frames = 1
        self.frame_verts = None
        self.merge = []        # targets of the last len(merge) vertices of a frame

    def add_frames(self):
        """Repeats the vertices as the description's vertex frames."""
        n = self.desc.get('frames', 1)
        step = self.desc.get('frameStep', [0, 0, 1])
        one = self.verts
        self.frames = n
        self.frame_verts = self.desc.get('frameVertexCount', len(one))
        if n == 1:
            return
        self.verts = [[p[i] + step[i] * f for i in range(3)] for f in range(n) for p in one]
        self.norms = self.norms * n

    def bounds(self):
        if not self.verts:
            return [0.0] * 6, [0.0] * 3, 0
        xs = [[f32(c) for c in v] for v in self.verts]
        mn = [min(v[i] for v in xs) for i in range(3)]
        mx = [max(v[i] for v in xs) for i in range(3)]
        c = [f32(f32(mn[i] + mx[i]) * 0.5) for i in range(3)]
        r = max(math.sqrt(sum((v[i] - c[i]) ** 2 for i in range(3))) for v in xs)
        return mn + mx, c, int(r)


def make_box(d):
    sx, sy, sz = d['size']
    cx, cy, cz = d.get('center', [0, 0, 0])
    m = Mesh('box', d)
    mat = d.get('material', 0)
    faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, -1, 0), (0, 0, 1)),
             ((0, 1, 0), (-1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    for n, u, v in faces:
        base = len(m.verts)
        for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = [n[i] * 0.5 + u[i] * 0.5 * a + v[i] * 0.5 * b for i in range(3)]
            m.verts.append([cx + p[0] * sx, cy + p[1] * sy, cz + p[2] * sz])
            m.norms.append(list(n))
            m.uvs.append([(a + 1) * 0.5, (b + 1) * 0.5])
        # Clockwise seen from outside, as the engine's front faces are.
        m.indices += [base, base + 2, base + 1, base, base + 3, base + 2]
    m.prims.append((0, len(m.indices), mat))
    return m


def make_grid(d):
    nx, ny = d['cells']
    w, h = d['size']
    z = d.get('z', 0.0)
    m = Mesh('grid', d)
    for j in range(ny + 1):
        for i in range(nx + 1):
            m.verts.append([w * (i / nx - 0.5), h * (j / ny - 0.5), z])
            m.norms.append([0.0, 0.0, 1.0])
            m.uvs.append([i / nx, j / ny])
    mats = d.get('materials', [d.get('material', 0)])
    if d.get('strips'):
        # One strip per row: large grids stay within 16-bit first indices.
        for j in range(ny):
            first = len(m.indices)
            for i in range(nx + 1):
                m.indices += [j * (nx + 1) + i, (j + 1) * (nx + 1) + i]
            m.prims.append((first, 2 * (nx + 1), mats[j % len(mats)] | 0x40000000))
        return m
    for j in range(ny):
        for i in range(nx):
            a = j * (nx + 1) + i
            first = len(m.indices)
            m.indices += [a, a + nx + 2, a + 1, a, a + nx + 1, a + nx + 2]
            m.prims.append((first, 6, mats[(i + j) % len(mats)]))
    return m


def make_lathe(d):
    prof = d['profile']
    seg = d['segments']
    m = Mesh('lathe', d)
    mat = d.get('material', 0)
    # axis y turns the solid a quarter about x, its axis from z onto y (a wheel on its axle).
    turn = (lambda p: [p[0], -p[2], p[1]]) if d.get('axis') == 'y' else (lambda p: p)
    for k in range(len(prof)):
        r, z = prof[k]
        for s in range(seg + 1):
            a = 2 * math.pi * s / seg
            m.verts.append(turn([r * math.cos(a), r * math.sin(a), z]))
            m.norms.append(turn([math.cos(a), math.sin(a), 0.0]))
            m.uvs.append([s / seg, k / max(1, len(prof) - 1)])
    for k in range(len(prof) - 1):
        first = len(m.indices)
        for s in range(seg + 1):
            m.indices += [k * (seg + 1) + s, (k + 1) * (seg + 1) + s]
        m.prims.append((first, 2 * (seg + 1), mat | 0x40000000))
    if d.get('closed'):
        # A flat bottom under the first ring, facing down: one more strip, from a ring of points
        # at the axis out to the first ring, on vertices of its own (its normals point down).
        r, z = prof[0]
        base = len(m.verts)
        for radius in (0.0, r):
            for s in range(seg + 1):
                a = 2 * math.pi * s / seg
                m.verts.append(turn([radius * math.cos(a), radius * math.sin(a), z]))
                m.norms.append(turn([0.0, 0.0, -1.0]))
                m.uvs.append([s / seg, 0.0])
        first = len(m.indices)
        for s in range(seg + 1):
            m.indices += [base + s, base + seg + 1 + s]
        m.prims.append((first, 2 * (seg + 1), mat | 0x40000000))
    return m


def make_tube(d, shape):
    seg, rings = d['segments'], d['rings']
    rad, length = d['radius'], d['length']
    bones = d['nodes']
    m = Mesh('tube', d)
    mat = d.get('material', 0)
    for k in range(rings + 1):
        z = length * k / rings
        for s in range(seg + 1):
            a = 2 * math.pi * s / seg
            m.verts.append([rad * math.cos(a), rad * math.sin(a), z])
            m.norms.append([math.cos(a), math.sin(a), 0.0])
            m.uvs.append([s / seg, k / rings])
    for k in range(rings):
        for s in range(seg):
            a = k * (seg + 1) + s
            b = a + seg + 1
            m.indices += [a, b, a + 1, a + 1, b, b + 1]
    m.prims.append((0, len(m.indices), mat))
    vi, bi, wt = [], [], []
    for v, p in enumerate(m.verts):
        t = p[2] / length * (len(bones) - 1) if len(bones) > 1 else 0.0
        lo = min(int(t), len(bones) - 1)
        frac = t - lo
        vi.append(v)
        bi.append(lo)
        wt.append(1.0 - frac)
        if frac > 0 and lo + 1 < len(bones):
            vi.append(v)
            bi.append(lo + 1)
            wt.append(frac)
    transforms = []
    for n in bones:
        t = shape['nodes'][n].get('t', [0, 0, 0])
        transforms.append([1, 0, 0, -t[0], 0, 1, 0, -t[1], 0, 0, 1, -t[2], 0, 0, 0, 1])
    m.skin = {'verts': m.verts, 'norms': m.norms, 'transforms': transforms, 'vi': vi, 'bi': bi, 'w': wt,
              'nodes': bones}
    return m


def merge_targets(m):
    """The description's merge as a list of targets for the last vertices of the frame."""
    d = m.desc.get('merge')
    if d is None:
        return []
    n = len(m.verts)
    if isinstance(d, dict):
        last, into = d['last'], d['into']
        targets = [n - last + j for j in range(last)] if into == 'self' else [into] * last
    else:
        targets = list(d)
    if len(targets) > n or any(not 0 <= t < n for t in targets):
        raise SystemExit('merge targets must name vertices of the frame, at most all of them')
    return targets


def apply_merge(m, bake):
    """Gives the mesh its merge targets, or with bake moves each merged vertex onto what its
    target was before any merging (so a chain of merges moves each vertex one step)."""
    targets = merge_targets(m)
    if not bake:
        m.merge = targets
        return
    first = len(m.verts) - len(targets)
    verts, norms, uvs = [list(p) for p in m.verts], [list(v) for v in m.norms], [list(t) for t in m.uvs]
    for j, t in enumerate(targets):
        m.verts[first + j] = list(verts[t])
        m.norms[first + j] = list(norms[t])
        if t < len(uvs) and first + j < len(m.uvs):
            m.uvs[first + j] = list(uvs[t])
    if m.skin is not None:
        # A baked vertex is bound as its target was.
        s = m.skin
        bound = {}
        for v, b, w in zip(s['vi'], s['bi'], s['w']):
            bound.setdefault(v, []).append((b, w))
        before = {v: list(pairs) for v, pairs in bound.items()}
        for j, t in enumerate(targets):
            bound[first + j] = list(before.get(t, []))
        s['vi'], s['bi'], s['w'] = [], [], []
        for v in sorted(bound):
            for b, w in bound[v]:
                s['vi'].append(v)
                s['bi'].append(b)
                s['w'].append(w)


def build_meshes(shape, bake_merges=False):
    """Mesh slots in file order: objects' meshes, with skin objects last."""
    slots = []
    for obj in shape['objects']:
        obj['firstMesh'] = len(slots)
        ms = list(obj['meshes'])
        while ms and ms[-1] is None:
            ms.pop()
        obj['meshCount'] = len(ms)
        for md in ms:
            if md is None:
                slots.append(None)
                continue
            kind = md['kind']
            if kind == 'share':
                src = slots[md['slot']]
                m = Mesh('share', md)
                m.parent = md['slot']
                m.verts, m.norms, m.uvs = src.verts, src.norms, src.uvs
                m.prims, m.indices = src.prims, src.indices
                m.skin = src.skin
                m.frames, m.frame_verts = src.frames, src.frame_verts
                m.merge = src.merge
            elif kind == 'box':
                m = make_box(md)
            elif kind == 'grid':
                m = make_grid(md)
            elif kind == 'lathe':
                m = make_lathe(md)
            elif kind == 'tube':
                m = make_tube(md, shape)
            else:
                raise SystemExit('unknown mesh kind ' + kind)
            if kind != 'share':
                apply_merge(m, bake_merges)
                m.add_frames()
            slots.append(m)
    return slots


def write_mesh(blk, m, version, old=False):
    """One mesh record: the current form into blk, or the old stream form into a list."""
    bounds, center, radius = m.bounds()
    nv, nt = len(m.verts), len(m.uvs)
    blk.guard()
    blk.i32(m.frames, 1, m.parent)
    blk.f(*bounds)
    blk.f(*center)
    blk.i32(radius, nv)
    if m.parent < 0:
        for p in m.verts:
            blk.f(*p)
    blk.i32(nt)
    if m.parent < 0:
        for t in m.uvs:
            blk.f(*t)
        for n in m.norms:
            blk.f(*n)
        if version >= 22:
            blk.u8(*[encode_normal(n) for n in m.norms])
    blk.i32(len(m.prims))
    for first, count, _ in m.prims:
        blk.i16(first, count)
    for _, _, mat in m.prims:
        blk.i32(mat)
    blk.i32(len(m.indices))
    blk.i16(*m.indices)
    blk.i32(len(m.merge))
    blk.i16(*m.merge)
    blk.i32(m.frame_verts, 0)
    blk.guard()
    if m.skin is not None:
        s = m.skin
        blk.i32(len(s['verts']))
        if m.parent < 0:
            for p in s['verts']:
                blk.f(*p)
            for n in s['norms']:
                blk.f(*n)
            if version >= 22:
                blk.u8(*[0] * len(s['verts']))
        blk.i32(len(s['transforms']))
        if m.parent < 0:
            for t in s['transforms']:
                blk.f(*t)
        blk.i32(len(s['vi']))
        if m.parent < 0:
            blk.i32(*s['vi'])
            blk.i32(*s['bi'])
            blk.f(*s['w'])
        blk.i32(len(s['nodes']))
        if m.parent < 0:
            blk.i32(*s['nodes'])
        blk.guard()


class Keys:
    """Key arrays of all sequences, member-major within each sequence."""

    def __init__(self, shape, version):
        self.rot, self.trans, self.uniform, self.ground_t, self.ground_r = [], [], [], [], []
        self.obj_states = []
        self.triggers = []
        self.seqs = []
        nobj = len(shape['objects'])
        old_skin = version < 23
        for seq in shape.get('sequences', []):
            k = seq['keyframes']
            rec = {'name': seq['name'], 'k': k, 'duration': seq['duration'], 'priority': seq.get('priority', 0),
                   'export': seq.get('exportStart', 0.0)}
            flags = 0
            for f in seq.get('flags', []):
                flags |= {'cyclic': 0x10, 'blend': 0x8, 'makepath': 0x20}[f]
            rot = {int(n): v for n, v in seq.get('rotation', {}).items()}
            trans = {int(n): v for n, v in seq.get('translation', {}).items()}
            scale = {int(n): v for n, v in seq.get('uniformScale', {}).items()}
            vis = {int(n): v for n, v in seq.get('visibility', {}).items()}
            if version < 22:
                if set(rot) != set(trans) or scale:
                    raise SystemExit('versions below 22 need equal rotation and translation sets and no scale')
            if scale:
                flags |= 1
            rec['flags'] = flags
            rec['baseRotation'] = len(self.rot)
            for n in sorted(rot):
                self.rot += rot[n]
            rec['baseTranslation'] = len(self.trans)
            for n in sorted(trans):
                self.trans += trans[n]
            rec['baseScale'] = len(self.uniform)
            for n in sorted(scale):
                self.uniform += scale[n]
            rec['baseObjectState'] = nobj + len(self.obj_states) - (self.skin_objects(shape) if old_skin else 0)
            for o in sorted(vis):
                self.obj_states += [(v, 0, 0) for v in vis[o]]
            rec['baseDecalState'] = 0
            ground = seq.get('ground', [])
            if ground and version in (22, 23):
                raise SystemExit('versions 22 and 23 carry no ground frames')
            rec['firstGroundFrame'] = len(self.ground_t)
            rec['numGroundFrames'] = len(ground)
            for t, r in ground:
                self.ground_t.append(t)
                self.ground_r.append(r)
            rec['firstTrigger'] = len(self.triggers)
            rec['numTriggers'] = len(seq.get('triggers', []))
            for pos, state in seq.get('triggers', []):
                self.triggers.append((state, pos))
            rec['sets'] = {'rotation': sorted(rot), 'translation': sorted(trans), 'scale': sorted(scale),
                           'visibility': sorted(vis)}
            self.seqs.append(rec)

    @staticmethod
    def skin_objects(shape):
        return sum(1 for o in shape['objects'] if o.get('skin'))


def int_set(members):
    words = [0] * 6
    for m in members:
        words[m // 32] |= 1 << (m % 32)
    n = 0
    for i, w in enumerate(words):
        if w:
            n = i + 1
    return struct.pack('<II', 0, n) + b''.join(struct.pack('<I', w) for w in words[:n])


def sequence_record(rec, version, name_index=None, node_count=0):
    out = b''
    if name_index is not None:
        out += struct.pack('<i', name_index)
    if version > 21:
        out += struct.pack('<I', rec['flags'])
    out += struct.pack('<if', rec['k'], rec['duration'])
    if version < 22:
        out += bytes([1 if rec['flags'] & 8 else 0, 1 if rec['flags'] & 0x10 else 0, 1 if rec['flags'] & 0x20 else 0])
    first_ground = rec['firstGroundFrame']
    out += struct.pack('<iii', rec['priority'], first_ground, rec['numGroundFrames'])
    if version > 21:
        out += struct.pack('<5i', rec['baseRotation'], rec['baseTranslation'], rec['baseScale'],
                           rec['baseObjectState'], rec['baseDecalState'])
    else:
        out += struct.pack('<3i', rec['baseRotation'], rec['baseObjectState'], rec['baseDecalState'])
    out += struct.pack('<iif', rec['firstTrigger'], rec['numTriggers'], rec['export'])
    s = rec['sets']
    out += int_set(s['rotation'])
    if version >= 22:
        out += int_set(s['translation']) + int_set(s['scale'])
    out += int_set([]) + int_set([])  # decals, ifl
    out += int_set(s['visibility']) + int_set([]) + int_set([])
    return out


def material_list(shape, version):
    mats = shape.get('materials', [])
    n = len(mats)
    out = struct.pack('<BI', 1, n)
    for m in mats:
        name = m['name'].encode()
        out += struct.pack('<B', len(name)) + name
    if version >= 2:
        out += b''.join(struct.pack('<I', m.get('flags', 3)) for m in mats)
    if version >= 5:
        out += b''.join(struct.pack('<i', m.get('reflection', i)) for i, m in enumerate(mats))
        out += b''.join(struct.pack('<i', m.get('bump', -1)) for m in mats)
        out += b''.join(struct.pack('<i', m.get('detail', -1)) for m in mats)
        if version >= 25:
            out += b''.join(struct.pack('<i', m.get('light', -1)) for m in mats)
    if version >= 12:
        out += b''.join(struct.pack('<f', m.get('detailScale', 1.0)) for m in mats)
    if version >= 21:
        out += b''.join(struct.pack('<f', m.get('reflectionAmount', 1.0)) for m in mats)
    return out


def names_of(shape):
    names = []

    def add(n):
        if n is None:
            return -1
        for i, x in enumerate(names):
            if x.lower() == n.lower():
                return i
        names.append(n)
        return len(names) - 1
    for n in shape['nodes']:
        n['nameIndex'] = add(n['name'])
    for o in shape['objects']:
        o['nameIndex'] = 0 if o.get('skin') else add(o['name'])
    for d in shape['details']:
        d['nameIndex'] = add(d['name'])
    for s in shape.get('sequences', []):
        s['nameIndex'] = add(s['name'])
    for f in shape.get('ifl', []):
        f['nameIndex'] = add(f['name'])
    return names


def smallest_visible(shape):
    size, det = 0, 0
    for i, d in enumerate(shape['details']):
        if int(d['size']) >= 0:
            size, det = int(d['size']), i
    return size, det


def shape_bounds(slots):
    pts = [p for m in slots if m is not None for p in m.verts]
    if not pts:
        return [0.0] * 6, [0.0] * 3, 0.0
    mn = [min(p[i] for p in pts) for i in range(3)]
    mx = [max(p[i] for p in pts) for i in range(3)]
    c = [(mn[i] + mx[i]) / 2 for i in range(3)]
    r = max(math.sqrt(sum((p[i] - c[i]) ** 2 for i in range(3))) for p in pts)
    return mn + mx, c, r


def write_shape(shape, version, bake_merges=False):
    names = names_of(shape)
    slots = build_meshes(shape, bake_merges)
    keys = Keys(shape, version)
    nodes, objects, details = shape['nodes'], shape['objects'], shape['details']
    old_skins = version < 23
    skin_objs = [o for o in objects if o.get('skin')]
    plain_objs = [o for o in objects if not o.get('skin')] if old_skins else objects
    if old_skins and skin_objs:
        if any(o['node'] != -1 for o in skin_objs) or objects[-len(skin_objs):] != skin_objs:
            raise SystemExit('skin objects come last and hang from no node')
    mesh_slots = slots[:skin_objs[0]['firstMesh']] if old_skins and skin_objs else slots
    skins = []
    first_skin = [0] * len(details)
    num_skins = [0] * len(details)
    if old_skins:
        for d in range(len(details)):
            first_skin[d] = len(skins)
            for o in skin_objs:
                if d < o['meshCount'] and slots[o['firstMesh'] + d] is not None:
                    skins.append(slots[o['firstMesh'] + d])
                    num_skins[d] += 1
    # Object states: one default per object, then the keyed states.
    states = [(1.0, 0, 0)] * shape.get('objectStates', len(plain_objs)) + keys.obj_states
    bounds, center, radius = shape_bounds(slots)
    svsize, svdet = smallest_visible(shape)
    nnodes = len(nodes)

    if version < 19:
        return write_old_shape(shape, version, names, plain_objs, mesh_slots, skins, first_skin, states, keys,
                               bounds, center, radius, svsize, svdet)

    blk = Block()
    blk.i32(nnodes, len(plain_objs), 0, len(shape.get('subtrees', [[0, 0]])), len(shape.get('ifl', [])))
    ground_in_states = version < 22
    if version >= 22:
        blk.i32(len(keys.rot), len(keys.trans), len(keys.uniform), 0, 0)
    else:
        blk.i32(nnodes + len(keys.rot) + len(keys.ground_t))
    if version > 23:
        blk.i32(len(keys.ground_t))
    blk.i32(len(states), 0, len(keys.triggers), len(details), len(mesh_slots))
    if version < 23:
        blk.i32(len(skins))
    blk.i32(len(names), svsize, svdet)
    blk.guard()
    blk.f(radius, radius)
    blk.f(*center)
    blk.f(*bounds)
    blk.guard()
    for n in nodes:
        blk.i32(n['nameIndex'], n['parent'], -1, -1, -1)
    blk.guard()
    for o in plain_objs:
        blk.i32(o['nameIndex'], o['meshCount'], o['firstMesh'], o['node'], -1, -1)
    blk.guard()
    blk.guard()
    for f in shape.get('ifl', []):
        blk.i32(f['nameIndex'], f['material'], 0, 0, 0)
    blk.guard()
    subs = shape.get('subtrees', [[0, 0]])
    for k in range(2):
        blk.i32(*[st[k] for st in subs])
    blk.i32(*[0] * len(subs))
    blk.guard()
    totals = (nnodes, len(plain_objs))
    for k in range(2):
        blk.i32(*[(subs[i + 1][k] if i + 1 < len(subs) else totals[k]) - subs[i][k] for i in range(len(subs))])
    blk.i32(*[0] * len(subs))
    blk.guard()
    for n in nodes:
        blk.i16(*q16(n.get('r', [0, 0, 0, 1])))
    for n in nodes:
        blk.f(*n.get('t', [0, 0, 0]))
    trans = keys.trans + (keys.ground_t if ground_in_states else [])
    rots = keys.rot + (keys.ground_r if ground_in_states else [])
    for t in trans:
        blk.f(*t)
    for r in rots:
        blk.i16(*q16(r))
    blk.guard()
    if version > 21:
        blk.f(*keys.uniform)
        blk.guard()
    if version > 23:
        for t in keys.ground_t:
            blk.f(*t)
        for r in keys.ground_r:
            blk.i16(*q16(r))
        blk.guard()
    for v, a, b in states:
        blk.f(v)
        blk.i32(a, b)
    blk.guard()
    blk.guard()
    for state, pos in keys.triggers:
        blk.w.append(struct.pack('<If', state, pos))
    blk.guard()
    for i, d in enumerate(details):
        blk.i32(d['nameIndex'], d.get('subtree', 0), d.get('objectDetail', i))
        blk.f(d['size'], -1.0, -1.0)
        blk.i32(0)
    blk.guard()
    for m in mesh_slots:
        if m is None:
            blk.i32(4)
            continue
        blk.i32(1 if m.skin is not None else 0)
        write_mesh(blk, m, version)
    blk.guard()
    for n in names:
        blk.u8(*n.encode(), 0)
    blk.guard()
    if version < 23:
        blk.i32(*first_skin)
        blk.i32(*num_skins)
        blk.guard()
        for m in skins:
            write_mesh(blk, m, version)
        blk.guard()

    n32, n16, n8, data = blk.bytes()
    out = struct.pack('<I', version | (shape.get('exporter', 124) << 16))
    out += struct.pack('<III', n32 + n16 + n8, n32, n32 + n16) + data
    out += struct.pack('<I', len(keys.seqs))
    for i, rec in enumerate(keys.seqs):
        if ground_in_states:
            rec = dict(rec)
            rec['firstGroundFrame'] = nnodes + len(keys.rot) + rec['firstGroundFrame']
            rec['baseRotation'] += nnodes
            rec['baseTranslation'] += nnodes
        out += sequence_record(rec, version, shape['sequences'][i]['nameIndex'])
    out += material_list(shape, version)
    return out


def write_old_shape(shape, version, names, objects, mesh_slots, skins, first_skin, states, keys, bounds, center,
                    radius, svsize, svdet):
    """Version 17 and 18 body: a plain stream of values."""
    nodes, details = shape['nodes'], shape['details']
    P = lambda fmt, *v: struct.pack('<' + fmt, *v)
    out = P('I', version | (shape.get('exporter', 124) << 16))
    out += P('ff', radius, radius) + P('3f', *center) + P('6f', *bounds)
    out += P('i', len(nodes)) + b''.join(P('ii', n['nameIndex'], n['parent']) for n in nodes)
    out += P('i', len(objects)) + b''.join(P('4i', o['nameIndex'], o['meshCount'], o['firstMesh'], o['node'])
                                           for o in objects)
    out += P('i', 0)
    ifl = shape.get('ifl', [])
    out += P('i', len(ifl)) + b''.join(P('ii', f['nameIndex'], f['material']) for f in ifl)
    subs = shape.get('subtrees', [[0, 0]])
    out += P('i', len(subs)) + b''.join(P('i', st[0]) for st in subs) + P('i', 0)
    out += b''.join(P('i', st[1]) for st in subs) + P('i', 0) + b''.join(P('i', 0) for st in subs)
    trans = keys.trans + keys.ground_t
    rots = keys.rot + keys.ground_r
    out += P('i', len(nodes) + len(rots))
    for n in nodes:
        out += P('4h', *q16(n.get('r', [0, 0, 0, 1]))) + P('3f', *n.get('t', [0, 0, 0]))
    for r, t in zip(rots, trans):
        out += P('4h', *q16(r)) + P('3f', *t)
    out += P('i', len(states)) + b''.join(P('fii', *s) for s in states)
    out += P('i', 0)
    out += P('i', len(keys.triggers)) + b''.join(P('If', s, p) for s, p in keys.triggers)
    out += P('i', len(details)) + b''.join(P('iiif', d['nameIndex'], d.get('subtree', 0), d.get('objectDetail', i),
                                             d['size']) for i, d in enumerate(details))
    out += P('i', len(keys.seqs))
    for i, rec in enumerate(keys.seqs):
        rec = dict(rec)
        rec['firstGroundFrame'] = len(nodes) + len(keys.rot) + rec['firstGroundFrame']
        rec['baseRotation'] += len(nodes)
        rec['baseTranslation'] += len(nodes)
        out += sequence_record(rec, version, shape['sequences'][i]['nameIndex'])

    def old_mesh(m, skin):
        if m.merge:
            raise SystemExit('versions below 19 carry no merge targets')
        r = P('ii', m.frames, 1)
        r += P('i', len(m.verts)) + b''.join(P('3f', *p) for p in m.verts)
        r += P('i', len(m.uvs)) + b''.join(P('2f', *t) for t in m.uvs)
        r += P('i', len(m.norms)) + b''.join(P('3f', *n) for n in m.norms)
        r += P('i', len(m.prims)) + b''.join(P('HHi', f, c, w) for f, c, w in m.prims)
        r += P('i', len(m.indices)) + b''.join(P('H', i) for i in m.indices)
        r += P('ii', m.frame_verts, 0)
        if skin:
            s = m.skin
            r += P('i', len(s['verts'])) + b''.join(P('3f', *p) for p in s['verts'])
            r += P('i', len(s['norms'])) + b''.join(P('3f', *n) for n in s['norms'])
            r += P('i', len(s['transforms'])) + b''.join(P('16f', *t) for t in s['transforms'])
            r += P('i', len(s['vi'])) + b''.join(P('i', v) for v in s['vi'])
            r += P('i', len(s['bi'])) + b''.join(P('i', v) for v in s['bi'])
            r += P('i', len(s['nodes'])) + b''.join(P('i', v) for v in s['nodes'])
            r += P('i', len(s['w'])) + b''.join(P('f', v) for v in s['w'])
        return r

    out += P('i', len(mesh_slots))
    for m in mesh_slots:
        if m is None:
            out += P('I', 4)
        else:
            # Old versions have no shared records: a shared mesh is written whole.
            out += P('I', 0) + old_mesh(m, False)
    out += P('i', len(names)) + b''.join(P('I', len(n.encode())) + n.encode() for n in names)
    out += P('I', 1) + material_list(shape, version)
    out += P('i', len(skins)) + b''.join(old_mesh(m, True) for m in skins)
    if skins:
        out += P('i', len(details)) + b''.join(P('i', f) for f in first_skin)
    return out


def write_sequences(shape):
    names_of(shape)
    keys = Keys(shape, 25)
    P = lambda fmt, *v: struct.pack('<' + fmt, *v)
    out = P('I', 25) + P('I', len(shape['nodes']))
    for n in shape['nodes']:
        out += P('I', len(n['name'])) + n['name'].encode()
    out += P('II', 0, len(shape['objects']))
    out += P('I', len(keys.rot)) + b''.join(P('4h', *q16(r)) for r in keys.rot)
    out += P('I', len(keys.trans)) + b''.join(P('3f', *t) for t in keys.trans)
    out += P('I', len(keys.uniform)) + b''.join(P('f', s) for s in keys.uniform)
    out += P('I', 0) + P('I', 0)
    out += P('I', len(keys.ground_t)) + b''.join(P('3f', *t) for t in keys.ground_t)
    out += b''.join(P('4h', *q16(r)) for r in keys.ground_r)
    out += P('I', 0) + P('I', len(keys.seqs))
    for rec in keys.seqs:
        out += P('I', len(rec['name'])) + rec['name'].encode()
        out += sequence_record(rec, 25)
    out += P('I', len(keys.triggers)) + b''.join(P('If', s, p) for s, p in keys.triggers)
    return out


def write_old_sequences(shape, version):
    """A sequence file below version 17: keyframe records (first node, object and decal state of
    each keyframe) and node states stored keyframe by keyframe, numbered after the nodes' default
    states, which the file does not hold. Only rotations and translations (of the same nodes)."""
    P = lambda fmt, *v: struct.pack('<' + fmt, *v)
    nodes = shape['nodes']
    out = P('I', version) + P('I', len(nodes))
    for n in nodes:
        out += P('I', len(n['name'])) + n['name'].encode()
    out += P('II', 0, len(shape.get('objects', [])))
    keyframes, states, records = [], [], []
    for seq in shape.get('sequences', []):
        rot = {int(n): v for n, v in seq.get('rotation', {}).items()}
        trans = {int(n): v for n, v in seq.get('translation', {}).items()}
        if set(rot) != set(trans) or seq.get('visibility') or seq.get('uniformScale') or seq.get('ground'):
            raise SystemExit('old sequence files key rotations and translations of the same nodes only')
        first = len(keyframes)
        for k in range(seq['keyframes']):
            keyframes.append((len(nodes) + len(states), 0, 0))
            for n in sorted(rot):
                states.append((rot[n][k], trans[n][k]))
        flags = seq.get('flags', [])
        r = P('ii', first, len(keyframes)) + P('f', seq['duration'])
        r += bytes([1 if 'blend' in flags else 0, 1 if 'cyclic' in flags else 0, 1 if 'makepath' in flags else 0])
        r += P('iii', seq.get('priority', 0), 0, 0) + P('iif', 0, 0, seq.get('exportStart', 0.0))
        r += int_set(sorted(rot)) + int_set([])  # rotations, a dropped set
        r += int_set([]) + int_set([])  # decals, IFL materials
        r += int_set([]) * 4  # visibility, mesh and material frames, a dropped set
        records.append(P('I', len(seq['name'])) + seq['name'].encode() + r)
    out += P('I', len(keyframes)) + b''.join(P('3i', *k) for k in keyframes)
    out += P('I', len(states)) + b''.join(P('4h', *q16(q)) + P('3f', *t) for q, t in states)
    out += P('I', 0) + P('I', len(records)) + b''.join(records)
    out += P('I', 0)  # triggers
    return out


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description='Writes shape files from a JSON description.')
    ap.add_argument('description')
    ap.add_argument('--version', type=int, default=25)
    ap.add_argument('--sequences', action='store_true')
    ap.add_argument('--bake-merges', action='store_true')
    ap.add_argument('--ifl')
    ap.add_argument('-o', '--output')
    a = ap.parse_args(argv)
    with open(a.description) as f:
        shape = json.load(f)
    if a.ifl:
        import os
        for entry in shape.get('ifl', []):
            with open(os.path.join(a.ifl, entry['name']), 'w', newline='') as f:
                for name, ticks in entry['frames']:
                    f.write('%s %d\r\n' % (name, ticks) if ticks else name + '\r\n')
        return 0
    if a.sequences and 9 <= a.version < 17:
        data = write_old_sequences(shape, a.version)
    elif a.version not in VERSIONS:
        raise SystemExit('version must be one of %s' % (VERSIONS,))
    else:
        data = write_sequences(shape) if a.sequences else write_shape(shape, a.version, a.bake_merges)
    with open(a.output, 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
