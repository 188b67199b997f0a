// The convex volume triggers and physical zones share: the polyhedron's text form, its network
// form and console type, and the inside test and collision convex built from it.
//
// The volume on the wire (after the object's transform and scale): point count U32 and each point
// as three F32, plane count U32 and each plane as x, y, z, d F32, edge count U32 and each edge as
// face 0, face 1, vertex 0, vertex 1 S32; all little-endian. A receiver takes at most
// MaxReceivedCount of each and only edges whose indices name its points and planes.
#pragma once

#include "collision/earlyOutPolyList.h"
#include "collision/polyhedron.h"

class BitStream;
class Convex;
class SceneObject;

extern S32 TypeTriggerPolyhedron;

namespace TriggerVolume {
enum : U32 { MaxReceivedCount = 64 };
// The box of corner o and edge vectors a, b, c: 8 points, 6 outward planes, 12 edges.
Polyhedron buildBox(const Point3F& o, const Point3F& a, const Point3F& b, const Point3F& c);
// The twelve-number text form; false when fewer than 12 numbers are given.
bool parse(const char* text, Polyhedron* out);
// The text form: corner then the three edge vectors at point 0, in the order of the points they
// lead to, so that the text read back builds the same box. Missing vectors print as 0.
void format(const Polyhedron& p, char* buffer, U32 size);
void write(BitStream* stream, const Polyhedron& p);
// False (the polyhedron incomplete) when the counts exceed the bound or an edge names a point or
// plane the polyhedron does not have.
bool read(BitStream* stream, Polyhedron* out);
void registerType();
} // namespace TriggerVolume

// The volume an object tests others against: the polyhedron's planes, applied in the object's
// unscaled space.
class ConvexVolume {
public:
    Polyhedron polyhedron;
    EarlyOutPolyList clippedList;

    // Stores p, sets the owner's object box from its points (the unit cube without points), re-applies
    // the owner's transform and loads the planes.
    void set(SceneObject* owner, const Polyhedron& p);
    // World into the owner's unscaled object space.
    void updateBaseTransform(SceneObject* owner);
    // Whether any collision polygon of obj lies inside; false without points.
    bool test(SceneObject* owner, SceneObject* obj);
    // One box convex of the owner's object box when the query box reaches it.
    void buildConvex(SceneObject* owner, Convex* ownerList, const Box3F& box, Convex* convex);
};
