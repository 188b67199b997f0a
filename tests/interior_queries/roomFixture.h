// Interiors built in code from axis-aligned boxes: empty boxes with zone numbers (earlier ones
// win where they overlap), a solid shell around them and a chosen zone beyond the shell. The BSP
// splits on the boxes' faces until every cell is uniform; with flipNodes every other node keeps
// its plane through the flip bit, with the children exchanged so that space is split the same.
// classify() answers from the boxes alone, independently of the tree, for brute-force checks.
#pragma once

#include "interior/interior.h"

#include <memory>
#include <vector>

namespace roomfixture {

struct EmptyBox {
    Box3F box;
    U32 zone;
};

struct PortalSpec {
    U32 axis;      // 0 x, 1 y, 2 z
    F32 at;        // the portal's plane coordinate
    Box3F rect;    // the opening (flat along axis)
    U32 frontZone; // the zone on the side of larger coordinates
    U32 backZone;
};

struct RoomPlan {
    std::vector<EmptyBox> rooms;
    Box3F shell;
    U32 outsideZone = 0; // zone of the space beyond the shell (0x0FFF: outside every zone)
    U32 numZones = 3;
    std::vector<PortalSpec> portals;
    // Solid boxes made into convex hulls (the shell's walls, for the hull queries).
    std::vector<Box3F> hulls;
    bool flipNodes = false;
    U32 version = 14;
};

// Two rooms joined by a doorway, with a window from the first to the outside:
//   zone 1: x 1..10 (and the doorway x 10..11, y 4..6, z 1..4), zone 2: x 11..20; y, z 1..10
//   shell 0..21 x 0..11 x 0..11; window x 0..1, y 4..6, z 5..7 belongs to the outside (zone 0)
//   portal 0 at x = 1 (zones 1 | 0), portal 1 at x = 11 (zones 2 | 1)
RoomPlan twoRooms(bool flipNodes, U32 version = 14);

struct Built {
    std::unique_ptr<Interior> interior;
    RoomPlan plan;
    // A surface index per (empty box, face), -1 where none: the walls facing into each room.
    std::vector<U32> roomSurfaces;
    U32 firstHullSurface = 0;
};

Built build(const RoomPlan& plan);

// The zone a point lies in from the boxes alone: -1 in solid, the outside zone beyond the shell
// (0xFFFFFFFF when that is 0x0FFF).
S32 classify(const RoomPlan& plan, const Point3F& p);

// The distance from p to the nearest face plane of any box (rooms and shell).
F32 nearestFaceDistance(const RoomPlan& plan, const Point3F& p);

} // namespace roomfixture
