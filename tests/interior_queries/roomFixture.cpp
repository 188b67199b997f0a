/*
 * Turns a RoomPlan into an Interior filled in by hand: planes, points, surfaces, BSP tree, zones,
 * portals, convex hulls and hull bins. build() drives a Builder whose lookup tables are shared by
 * the steps, so equal planes and equal points get one index. The face coordinates and the room
 * surfaces must be in place before the tree is built, because the nodes split on the former and
 * the solid leaves collect the latter. The leaves ask classify() what they hold, and tests can put
 * the same question to it directly.
 */
#include "roomFixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace roomfixture {

namespace {

F32 comp(const Point3F& p, U32 axis) {
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

Point3F unitAxis(U32 axis) {
    return Point3F(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
}

Point3F fromAxes(U32 axis, F32 at, U32 u, F32 uv, U32 v, F32 vv) {
    F32 c[3];
    c[axis] = at;
    c[u] = uv;
    c[v] = vv;
    return Point3F(c[0], c[1], c[2]);
}

// Working state for one build() call. It keeps references to the plan and the interior, so both
// must outlive it.
struct Builder {
    const RoomPlan& plan;
    Interior& in;
    std::map<std::pair<U32, F32>, U16> planeIndex;
    std::set<F32> coords[3];
    struct RoomSurface {
        U32 axis;
        F32 at;
        S32 sign; // the facing normal along the axis
        Box3F rect;
        U32 surface;
    };
    std::vector<RoomSurface> roomSurfaces;
    U32 nodeCount = 0;

    Builder(const RoomPlan& s, Interior& i) : plan(s), in(i) {}

    // Finds or adds the plane at this exact coordinate, its normal pointing up the axis. A caller
    // that needs the opposite facing sets bit 0x8000 on the result, so indices must stay below
    // that bit.
    U16 plane(U32 axis, F32 at) {
        auto key = std::make_pair(axis, at);
        auto it = planeIndex.find(key);
        if (it != planeIndex.end())
            return it->second;
        const Point3F n = unitAxis(axis);
        in.mPlanes.push_back(PlaneF(n.x, n.y, n.z, -at));
        const U16 index = U16(in.mPlanes.size() - 1);
        planeIndex[key] = index;
        return index;
    }

    // A quad on a plane with its outline turned so that the inside test holds for the facing normal.
    void outline(U32 axis, F32 at, const Box3F& rect, const Point3F& normal, Point3F out[4]) {
        const U32 u = (axis + 1) % 3, v = (axis + 2) % 3;
        const F32 u0 = comp(rect.min, u), u1 = comp(rect.max, u), v0 = comp(rect.min, v), v1 = comp(rect.max, v);
        out[0] = fromAxes(axis, at, u, u0, v, v0);
        out[1] = fromAxes(axis, at, u, u1, v, v0);
        out[2] = fromAxes(axis, at, u, u1, v, v1);
        out[3] = fromAxes(axis, at, u, u0, v, v1);
        const Point3F centre = (out[0] + out[2]) * 0.5f;
        // Before any swap the cross product points down the axis (-x for axis 0), so a positive
        // normal swaps and a negative one does not. Exchanging corners 1 and 3 reverses the turn
        // and leaves the diagonal from 0 to 2 alone.
        if (mDot(mCross(centre - out[0], out[1] - out[0]), normal) < 0.0f)
            std::swap(out[1], out[3]);
    }

    // Points are shared by every winding and hull that meets them, as in a real building.
    std::map<std::tuple<F32, F32, F32>, U32> pointIndex;
    U32 addPoint(const Point3F& p) {
        const auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = pointIndex.find(key);
        if (it != pointIndex.end())
            return it->second;
        ItrPaddedPoint pp;
        pp.point = p;
        in.mPoints.push_back(pp);
        pointIndex[key] = in.mPoints.size() - 1;
        return in.mPoints.size() - 1;
    }

    // A surface whose outline is the quad; windings are stored in strip order (0, 1, 3, 2).
    U32 addSurface(U16 planeRef, const Point3F quad[4]) {
        Interior::Surface s = {};
        s.windingStart = in.mWindings.size();
        s.windingCount = 4;
        s.planeIndex = planeRef;
        s.collisionFanMask = 0xF;
        // The strip's triangles 0 1 3 and 1 3 2 cover the quad; in the order 0 1 2 3 they would
        // overlap and leave a gap.
        const U32 strip[4] = {0, 1, 3, 2};
        for (U32 k : strip)
            in.mWindings.push_back(addPoint(quad[k]));
        in.mSurfaces.push_back(s);
        return in.mSurfaces.size() - 1;
    }

    // Solid leaf 5 is 0xC0005 from version 14 on and 0xC005 before. The older form keeps only 14
    // bits of payload, so larger numbers would be cut.
    U32 leafRef(bool solid, U32 payload) const {
        if (plan.version >= 14)
            return 0x80000 | (solid ? 0x40000 : 0) | (payload & 0xFFFF);
        return 0x8000 | (solid ? 0x4000 : 0) | (payload & 0x3FFF);
    }

    // Called when no box face cuts the region any more, so its centre speaks for all of it. An
    // empty region needs no record, as its zone goes into the reference; a solid one gets a leaf
    // listing the room surfaces on its faces.
    U32 makeLeaf(const Box3F& region) {
        const S32 zone = classify(plan, region.getCenter());
        if (zone >= 0 || zone == -2)
            return leafRef(false, zone >= 0 ? U32(zone) : 0x0FFF);
        Interior::IBSPLeafSolid leaf;
        leaf.surfaceIndex = in.mSolidLeafSurfaceRefs.size();
        U16 count = 0;
        for (const RoomSurface& rs : roomSurfaces) {
            // The exact comparison below works because cell bounds and surface positions are
            // copied from the same box coordinates. A wall at x = 1 facing +x belongs to solid
            // cells whose upper x is 1.
            const F32 lo = comp(region.min, rs.axis), hi = comp(region.max, rs.axis);
            // The solid lies behind the surface's facing side.
            if (!((rs.sign > 0 && hi == rs.at) || (rs.sign < 0 && lo == rs.at)))
                continue;
            bool overlaps = true;
            for (U32 a = 0; a < 3; a++) {
                if (a == rs.axis)
                    continue;
                const F32 a0 = std::max(comp(region.min, a), comp(rs.rect.min, a));
                const F32 a1 = std::min(comp(region.max, a), comp(rs.rect.max, a));
                // Strict, so a cell that only touches the surface's edge does not list it.
                overlaps = overlaps && a1 > a0;
            }
            if (overlaps) {
                in.mSolidLeafSurfaceRefs.push_back(rs.surface);
                count++;
            }
        }
        leaf.surfaceCount = count;
        in.mBSPSolidLeaves.push_back(leaf);
        return leafRef(true, in.mBSPSolidLeaves.size() - 1);
    }

    // Splits on x while a coordinate lies inside the region, then on y, then z, and returns a node
    // index or a leaf reference. In twoRooms() the x cuts are 0, 1, 10, 11, 20 and 21, so the root
    // splits at inside[3] = 11.
    U32 buildNode(const Box3F& region) {
        for (U32 axis = 0; axis < 3; axis++) {
            const F32 lo = comp(region.min, axis), hi = comp(region.max, axis);
            // The middle candidate keeps the tree shallow.
            std::vector<F32> inside;
            for (F32 c : coords[axis])
                if (c > lo && c < hi)
                    inside.push_back(c);
            if (inside.empty())
                continue;
            const F32 at = inside[inside.size() / 2];
            // The slot is taken before the children are built, so a parent precedes its children.
            const U32 index = in.mBSPNodes.size();
            in.mBSPNodes.push_back({});
            Box3F low = region, high = region;
            F32* lowMax = axis == 0 ? &low.max.x : axis == 1 ? &low.max.y : &low.max.z;
            F32* highMin = axis == 0 ? &high.min.x : axis == 1 ? &high.min.y : &high.min.z;
            *lowMax = at;
            *highMin = at;
            const bool flipped = plan.flipNodes && (nodeCount++ % 2 == 1);
            const U32 highRef = buildNode(high);
            const U32 lowRef = buildNode(low);
            // Fetched only now: the recursion appends to mBSPNodes, and growth may move its
            // elements.
            Interior::IBSPNode& node = in.mBSPNodes[index];
            node.planeIndex = U16(plane(axis, at) | (flipped ? 0x8000 : 0));
            node.frontIndex = flipped ? lowRef : highRef;
            node.backIndex = flipped ? highRef : lowRef;
            node.subtreeZone = 0;
            return index;
        }
        return makeLeaf(region);
    }
};

} // namespace

RoomPlan twoRooms(bool flipNodes, U32 version) {
    RoomPlan s;
    s.rooms = {
        {Box3F(1, 1, 1, 10, 10, 10), 1},
        {Box3F(10, 4, 1, 11, 6, 4), 1}, // doorway
        {Box3F(11, 1, 1, 20, 10, 10), 2},
        {Box3F(0, 4, 5, 1, 6, 7), 0}, // window
    };
    s.shell = Box3F(0, 0, 0, 21, 11, 11);
    s.outsideZone = 0;
    s.numZones = 3;
    // The doorway belongs to zone 1, so zone 2 begins at x = 11 and x = 10 needs no portal.
    s.portals = {
        {0, 1.0f, Box3F(1, 4, 5, 1, 6, 7), 1, 0},
        {0, 11.0f, Box3F(11, 4, 1, 11, 6, 4), 2, 1},
    };
    s.hulls = {
        Box3F(0, 0, 0, 21, 11, 1),   // floor
        Box3F(0, 0, 10, 21, 11, 11), // roof
        Box3F(0, 0, 1, 21, 1, 10),   // south wall
        Box3F(0, 10, 1, 21, 11, 10), // north wall
        Box3F(10, 1, 4, 11, 10, 10), // over the doorway
        Box3F(20, 1, 1, 21, 10, 10), // east wall
    };
    s.flipNodes = flipNodes;
    s.version = version;
    return s;
}

// Rooms are tried in plan order before the shell, because they are hollows inside it. Beyond the
// shell an outside zone of 0x0FFF gives -2, which keeps that case apart from -1 for solid.
S32 classify(const RoomPlan& plan, const Point3F& p) {
    for (const EmptyBox& room : plan.rooms)
        if (room.box.isContained(p))
            return S32(room.zone);
    if (plan.shell.isContained(p))
        return -1;
    return plan.outsideZone == 0x0FFF ? -2 : S32(plan.outsideZone);
}

// Measures to whole planes, not to the faces' rectangles, so a point far from a wall but level
// with it gets 0.
F32 nearestFaceDistance(const RoomPlan& plan, const Point3F& p) {
    F32 best = 1e30f;
    auto consider = [&](const Box3F& b) {
        for (U32 a = 0; a < 3; a++) {
            best = std::min(best, std::fabs(comp(p, a) - comp(b.min, a)));
            best = std::min(best, std::fabs(comp(p, a) - comp(b.max, a)));
        }
    };
    for (const EmptyBox& room : plan.rooms)
        consider(room.box);
    consider(plan.shell);
    return best;
}

Built build(const RoomPlan& plan) {
    Built out;
    out.plan = plan;
    out.interior = std::make_unique<Interior>();
    Interior& in = *out.interior;
    in.mFileVersion = plan.version;
    in.mBoundingBox = plan.shell;
    Builder b(plan, in);
    auto addCoords = [&](const Box3F& box) {
        for (U32 a = 0; a < 3; a++) {
            b.coords[a].insert(comp(box.min, a));
            b.coords[a].insert(comp(box.max, a));
        }
    };
    for (const EmptyBox& room : plan.rooms)
        addCoords(room.box);
    addCoords(plan.shell);

    // The walls of every empty box, facing into it.
    for (const EmptyBox& room : plan.rooms)
        for (U32 axis = 0; axis < 3; axis++)
            for (S32 sign : {1, -1}) {
                // The wall at the lower end faces up the axis; the one at the upper end faces down
                // it and needs the flip bit.
                const F32 at = sign > 0 ? comp(room.box.min, axis) : comp(room.box.max, axis);
                const U16 ref = U16(b.plane(axis, at) | (sign < 0 ? 0x8000 : 0));
                Box3F rect = room.box;
                Point3F quad[4];
                b.outline(axis, at, rect, unitAxis(axis) * F32(sign), quad);
                const U32 surface = b.addSurface(ref, quad);
                b.roomSurfaces.push_back({axis, at, sign, rect, surface});
                // Six entries per room: a face of room r is at r * 6 + axis * 2, plus 1 for the
                // negative sign. The floor of the third room is at 2 * 6 + 2 * 2 = 16.
                out.roomSurfaces.push_back(surface);
            }

    // Reaches past the shell so that the space outside gets leaves too. Box faces at or beyond
    // 1000 units would not be split on.
    b.buildNode(Box3F(-1000, -1000, -1000, 1000, 1000, 1000));

    // Zones and portals.
    in.mZones.setSize(plan.numZones);
    for (Interior::Zone& z : in.mZones)
        z = {};
    // Gathered per zone first, because mZonePortals needs each zone's portals in one run. Portal
    // zones index this directly, so they must be below numZones.
    std::vector<std::vector<U16>> zonePortals(plan.numZones);
    for (U32 p = 0; p < plan.portals.size(); p++) {
        const PortalSpec& ps = plan.portals[p];
        Interior::Portal portal = {};
        portal.planeIndex = b.plane(ps.axis, ps.at);
        portal.triFanStart = in.mTriFans.size();
        portal.triFanCount = 1;
        portal.frontZone = U16(ps.frontZone);
        portal.backZone = U16(ps.backZone);
        Point3F quad[4];
        b.outline(ps.axis, ps.at, ps.rect, unitAxis(ps.axis), quad);
        Interior::TriFan fan = {in.mWindings.size(), 4};
        for (const Point3F& q : quad)
            in.mWindings.push_back(b.addPoint(q));
        in.mTriFans.push_back(fan);
        in.mPortals.push_back(portal);
        zonePortals[ps.frontZone].push_back(U16(p));
        zonePortals[ps.backZone].push_back(U16(p));
    }
    // With twoRooms() the list becomes 0, 0, 1, 1: zone 1 starts at 1 with two portals, zone 2 at
    // 3 with one.
    for (U32 z = 0; z < plan.numZones; z++) {
        in.mZones[z].portalStart = U16(in.mZonePortals.size());
        in.mZones[z].portalCount = U16(zonePortals[z].size());
        for (U16 p : zonePortals[z])
            in.mZonePortals.push_back(p);
    }

    // Convex hulls of solid boxes: corners, outward quads, feature strings around each corner.
    out.firstHullSurface = in.mSurfaces.size();
    // Each hull adds six surfaces, so face f of hull h is surface firstHullSurface + h * 6 + f.
    for (const Box3F& box : plan.hulls) {
        Interior::ConvexHull hull = {};
        hull.minX = box.min.x, hull.maxX = box.max.x;
        hull.minY = box.min.y, hull.maxY = box.max.y;
        hull.minZ = box.min.z, hull.maxZ = box.max.z;
        hull.hullStart = in.mHullIndices.size();
        hull.hullCount = 8;
        hull.surfaceStart = in.mHullSurfaceIndices.size();
        hull.planeStart = in.mHullPlaneIndices.size();
        hull.surfaceCount = 6;
        Point3F corner[8];
        // Bits 0, 1 and 2 of a corner's number choose the upper x, y and z: corner 5 is (max, min,
        // max). So c ^ 7 is the opposite corner, and flipping one bit gives a neighbour along an
        // edge.
        for (U32 c = 0; c < 8; c++) {
            corner[c] =
                Point3F(c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z);
            in.mHullIndices.push_back(b.addPoint(corner[c]));
        }
        // Faces in (axis, side) order; each face's corners in outline order.
        std::vector<std::vector<U32>> faces;
        for (U32 axis = 0; axis < 3; axis++)
            for (U32 side = 0; side < 2; side++) {
                const F32 at = side ? comp(box.max, axis) : comp(box.min, axis);
                const Point3F normal = unitAxis(axis) * (side ? 1.0f : -1.0f);
                const U16 ref = U16(b.plane(axis, at) | (side ? 0 : 0x8000));
                Point3F quad[4];
                b.outline(axis, at, box, normal, quad);
                const U32 surface = b.addSurface(ref, quad);
                in.mHullSurfaceIndices.push_back(surface);
                in.mHullPlaneIndices.push_back(ref);
                std::vector<U32> order;
                // Corners are matched by value, so the box needs thickness on every axis; in a
                // flat one two corners would match the same point.
                for (const Point3F& q : quad)
                    for (U32 c = 0; c < 8; c++)
                        if (corner[c] == q)
                            order.push_back(c);
                faces.push_back(order);
            }
        for (U32 c = 0; c < 8; c++) {
            // One offset per corner, in the order of the hull's entries in mHullIndices. Each
            // string takes 34 bytes: 1 + 7 for vertices, 1 + 3 * 2 for edges, 1 + 3 * 6 for faces.
            in.mHullFeatureOffsets.push_back(in.mHullFeatureStrings.size());
            // Feature vertices: every corner of the three faces around c (all but the opposite one).
            std::vector<U32> verts = {c};
            for (U32 o = 0; o < 8; o++)
                if (o != c && o != (c ^ 7))
                    verts.push_back(o);
            // Edges and faces name a vertex by its place in verts, not by corner number. For
            // corner 5 verts is 5 0 1 3 4 6 7, so its edges read 0-4, 0-6 and 0-2. The omitted
            // corner lies on none of the three faces, so the search always succeeds.
            auto number = [&](U32 corner) { return U8(std::find(verts.begin(), verts.end(), corner) - verts.begin()); };
            Vector<U8>& s = in.mHullFeatureStrings;
            s.push_back(U8(verts.size()));
            for (U32 v : verts)
                s.push_back(U8(v));
            s.push_back(3);
            for (U32 bit : {1u, 2u, 4u}) {
                s.push_back(number(c));
                s.push_back(number(c ^ bit));
            }
            std::vector<U32> around;
            for (U32 f = 0; f < faces.size(); f++)
                if (std::find(faces[f].begin(), faces[f].end(), c) != faces[f].end())
                    around.push_back(f);
            s.push_back(U8(around.size()));
            for (U32 f : around) {
                s.push_back(4);
                s.push_back(U8(f));
                for (U32 k = 0; k < 4; k++)
                    s.push_back(number(faces[f][k]));
            }
        }
        in.mConvexHulls.push_back(hull);
    }
    // Hull bins: every cell a hull's bounds reach.
    const F32 wx = (plan.shell.max.x - plan.shell.min.x) / 16.0f, wy = (plan.shell.max.y - plan.shell.min.y) / 16.0f;
    // Clamped because a hull reaching the shell's upper side lands one past the end: 21 / 1.3125 =
    // 16 becomes 15. The shell needs width in x and y, or this divides by zero.
    auto cell = [](F32 v, F32 min, F32 w) { return std::clamp(S32(std::floor((v - min) / w)), 0, 15); };
    for (U32 x = 0; x < 16; x++)
        for (U32 y = 0; y < 16; y++) {
            HullBin& bin = in.mHullBins[x * 16 + y];
            bin.binStart = in.mHullBinIndices.size();
            bin.binCount = 0;
            for (U32 h = 0; h < in.mConvexHulls.size(); h++) {
                const Interior::ConvexHull& hull = in.mConvexHulls[h];
                // Both end cells count: the hull over the doorway, x 10 to 11, is listed for x = 7
                // and 8.
                if (S32(x) < cell(hull.minX, plan.shell.min.x, wx) || S32(x) > cell(hull.maxX, plan.shell.min.x, wx) ||
                    S32(y) < cell(hull.minY, plan.shell.min.y, wy) || S32(y) > cell(hull.maxY, plan.shell.min.y, wy))
                    continue;
                in.mHullBinIndices.push_back(U16(h));
                bin.binCount++;
            }
        }
    in.truncateZoneTree();
    return out;
}

} // namespace roomfixture
