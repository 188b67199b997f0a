// The polyhedron triggers and physical zones share: its text form, its network form, its console
// type, and the inside test and collision convex of the volume built from it.
#include "game/mission/triggerVolume.h"

#include "collision/boxConvex.h"
#include "collision/convex.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "math/mSphere.h"
#include "platform/platformString.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <algorithm>
#include <cstdio>

// Field declarations in both Trigger and PhysicalZone use this id; it holds -1 until the console
// type, which is given its address, has set it.
S32 TypeTriggerPolyhedron = -1;

namespace {

Point3F normalised(const Point3F& v) {
    Point3F n = v;
    n.normalize();
    return n;
}

Point3F cross(const Point3F& a, const Point3F& b) {
    Point3F r;
    mCross(a, b, &r);
    return r;
}

class TriggerPolyhedronType final : public ConsoleBaseType {
public:
    TriggerPolyhedronType() : ConsoleBaseType(sizeof(Polyhedron), &TypeTriggerPolyhedron, "TypeTriggerPolyhedron") {}

    void setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) override {
        if (argc != 1) {
            Con::printf("(TypeTriggerPolyhedron) multiple args not supported for polyhedra");
            return;
        }
        // Parsed into a local, so bad text leaves the field's old value in place.
        Polyhedron p;
        if (!TriggerVolume::parse(argv[0], &p)) {
            Con::printf("Bad polyhedron!");
            return;
        }
        *static_cast<Polyhedron*>(dptr) = p;
    }

    const char* getData(void* dptr, EnumTable*, BitSet32) override {
        // Enough for twelve numbers: the largest F32 takes 48 characters with sign and seven
        // decimals, so the text stays below 600.
        char* buffer = Con::getReturnBuffer(1024);
        TriggerVolume::format(*static_cast<const Polyhedron*>(dptr), buffer, 1024);
        return buffer;
    }

    const char* getTypeClassName() override { return "TriggerPolyhedron"; }
};

TriggerPolyhedronType gTriggerPolyhedronType;

// Checks a count before it is used as a list size, so a bad one never leads to a huge allocation.
bool readCount(BitStream* s, U32* count) {
    s->read(count);
    return s->isValid() && *count <= TriggerVolume::MaxReceivedCount;
}

} // namespace

// ---- the polyhedron ----

namespace TriggerVolume {

// Builds the box spanned by edge vectors a, b and c from corner o. Points 1 to 3 are the
// neighbours of point 0, and point 7 is the opposite corner. The point numbers are used by the
// edge table below and by format().
Polyhedron buildBox(const Point3F& o, const Point3F& a, const Point3F& b, const Point3F& c) {
    Polyhedron p;
    p.pointList.setSize(8);
    p.pointList[0] = o;
    p.pointList[1] = o + a;
    p.pointList[2] = o + b;
    p.pointList[3] = o + c;
    p.pointList[4] = o + a + b;
    p.pointList[5] = o + a + c;
    p.pointList[6] = o + b + c;
    p.pointList[7] = o + a + b + c;

    p.planeList.setSize(6);
    // Three planes pass through corner 0 and three through corner 7. With a = (1, 0, 0), b = (0,
    // -1, 0) and c = (0, 0, 1), c × a is (0, 1, 0), which points out of the box at its y = 0 face.
    // Swapping two edge vectors turns all six normals round.
    p.planeList[0].set(p.pointList[0], normalised(cross(c, a)));
    p.planeList[1].set(p.pointList[0], normalised(cross(a, b)));
    p.planeList[2].set(p.pointList[0], normalised(cross(b, c)));
    p.planeList[3].set(p.pointList[7], normalised(cross(b, a)));
    p.planeList[4].set(p.pointList[7], normalised(cross(c, b)));
    p.planeList[5].set(p.pointList[7], normalised(cross(a, c)));

    // Each row is two plane indexes, then two point indexes. The first, {0, 1, 0, 1}, is the edge
    // from point 0 to point 1, where planes 0 and 1 meet.
    static const U32 edges[12][4] = {{0, 1, 0, 1}, {0, 4, 1, 5}, {0, 3, 5, 3}, {0, 2, 3, 0},
                                     {3, 2, 3, 6}, {2, 5, 6, 2}, {2, 1, 2, 0}, {4, 1, 1, 4},
                                     {1, 5, 4, 2}, {4, 5, 4, 7}, {3, 4, 5, 7}, {3, 5, 7, 6}};
    p.edgeList.setSize(12);
    for (U32 i = 0; i < 12; ++i)
        p.edgeList[i] = Polyhedron::Edge{{edges[i][0], edges[i][1]}, {edges[i][2], edges[i][3]}};
    return p;
}

// Reads twelve numbers: the corner, then the three edge vectors. Null text, fewer numbers or a
// refusal by ScriptNumber returns false with *out untouched.
bool parse(const char* text, Polyhedron* out) {
    Point3F o, a, b, c;
    if (!text || std::sscanf(text, "%g %g %g %g %g %g %g %g %g %g %g %g", &o.x, &o.y, &o.z, &a.x, &a.y, &a.z, &b.x,
                             &b.y, &b.z, &c.x, &c.y, &c.z) != 12)
        return false;
    const F32 numbers[12] = {o.x, o.y, o.z, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    if (!ScriptNumber::accept(numbers, 12, "Trigger polyhedron", text))
        return false;
    *out = buildBox(o, a, b, c);
    return true;
}

// The reverse of parse(). A polyhedron without points comes out as twelve zeros, and missing
// neighbours of point 0 leave zero vectors.
void format(const Polyhedron& p, char* buffer, U32 size) {
    Point3F o(0, 0, 0);
    Point3F v[3] = {Point3F(0, 0, 0), Point3F(0, 0, 0), Point3F(0, 0, 0)};
    if (p.pointList.size() > 0) {
        o = p.pointList[0];
        // The vertices joined to point 0, taken in point order: a box made from text has a, b
        // and c at points 1, 2 and 3, so the text comes back as it was set.
        U32 others[3];
        U32 found = 0;
        for (U32 i = 0; i < p.edgeList.size() && found < 3; ++i) {
            const Polyhedron::Edge& e = p.edgeList[i];
            U32 other;
            if (e.vertex[0] == 0)
                other = e.vertex[1];
            else if (e.vertex[1] == 0)
                other = e.vertex[0];
            else
                continue;
            if (other >= p.pointList.size())
                continue;
            others[found++] = other;
        }
        // The edge table of buildBox meets point 0's neighbours in the order 1, 3, 2; without the
        // sort, b and c would change places in the text.
        std::sort(others, others + found);
        for (U32 i = 0; i < found; ++i)
            v[i] = p.pointList[others[i]] - o;
    }
    dSprintf(buffer, size, "%7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f", o.x, o.y, o.z,
             v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z);
}

// Three lists, each led by its count: points, planes, then edges. read() needs the edges last so
// that it can check their indexes against the other two.
void write(BitStream* s, const Polyhedron& p) {
    s->write(U32(p.pointList.size()));
    for (U32 i = 0; i < p.pointList.size(); ++i) {
        s->write(p.pointList[i].x);
        s->write(p.pointList[i].y);
        s->write(p.pointList[i].z);
    }
    s->write(U32(p.planeList.size()));
    for (U32 i = 0; i < p.planeList.size(); ++i) {
        s->write(p.planeList[i].x);
        s->write(p.planeList[i].y);
        s->write(p.planeList[i].z);
        s->write(p.planeList[i].d);
    }
    s->write(U32(p.edgeList.size()));
    for (U32 i = 0; i < p.edgeList.size(); ++i) {
        const Polyhedron::Edge& e = p.edgeList[i];
        s->write(S32(e.face[0]));
        s->write(S32(e.face[1]));
        s->write(S32(e.vertex[0]));
        s->write(S32(e.vertex[1]));
    }
}

// On false, *out may be partly filled, so callers read into a local and drop it. Three zero counts
// are valid and give an empty polyhedron.
bool read(BitStream* s, Polyhedron* out) {
    U32 count = 0;
    if (!readCount(s, &count))
        return false;
    out->pointList.setSize(count);
    for (U32 i = 0; i < count; ++i) {
        s->read(&out->pointList[i].x);
        s->read(&out->pointList[i].y);
        s->read(&out->pointList[i].z);
    }
    if (!readCount(s, &count))
        return false;
    out->planeList.setSize(count);
    for (U32 i = 0; i < count; ++i) {
        PlaneF& pl = out->planeList[i];
        s->read(&pl.x);
        s->read(&pl.y);
        s->read(&pl.z);
        s->read(&pl.d);
    }
    if (!readCount(s, &count))
        return false;
    out->edgeList.setSize(count);
    for (U32 i = 0; i < count; ++i) {
        S32 f0 = 0, f1 = 0, v0 = 0, v1 = 0;
        s->read(&f0);
        s->read(&f1);
        s->read(&v0);
        s->read(&v1);
        const U32 planes = out->planeList.size();
        const U32 points = out->pointList.size();
        // The casts catch negative indexes as well: -1 becomes 4294967295, beyond any accepted
        // count.
        if (U32(f0) >= planes || U32(f1) >= planes || U32(v0) >= points || U32(v1) >= points)
            return false;
        out->edgeList[i] = Polyhedron::Edge{{U32(f0), U32(f1)}, {U32(v0), U32(v1)}};
    }
    // Coordinates are not checked one by one; a stream that ran out on the way is caught here.
    return s->isValid();
}

void registerType() {
    ConsoleBaseType::registerType(&gTriggerPolyhedronType);
}

} // namespace TriggerVolume

// ---- the volume ----

void ConvexVolume::set(SceneObject* owner, const Polyhedron& p) {
    polyhedron = p;
    Box3F box;
    // Without points the owner still gets a unit box, though test() then reports nothing inside.
    if (p.pointList.size() == 0) {
        box.min.set(-0.5f, -0.5f, -0.5f);
        box.max.set(0.5f, 0.5f, 0.5f);
    } else {
        // Starts inside out, so the first point sets both corners and later ones only widen the
        // box.
        box.min.set(1e10f, 1e10f, 1e10f);
        box.max.set(-1e10f, -1e10f, -1e10f);
        for (U32 i = 0; i < p.pointList.size(); ++i) {
            box.min.setMin(p.pointList[i]);
            box.max.setMax(p.pointList[i]);
        }
    }
    owner->setObjBox(box);
    // Setting the same transform again makes the owner bring its world-space data in line with the
    // new object box.
    owner->setTransform(owner->getTransform());
    clippedList.clear();
    // The planes are emptied separately, because clear() keeps them: test() calls it before each
    // use and still needs the planes.
    clippedList.clipPlaneList.clear();
    for (U32 i = 0; i < p.planeList.size(); ++i)
        clippedList.clipPlaneList.push_back(p.planeList[i]);
    updateBaseTransform(owner);
}

// The matrix takes a world point into the owner's space and then divides by the scale, so the
// planes can stay unscaled. With a scale of 2, a point 3 units along the owner's x axis is tested
// at 1.5. An axis with zero scale gets factor 0, which avoids the division.
void ConvexVolume::updateBaseTransform(SceneObject* owner) {
    const Point3F& s = owner->getScale();
    MatrixF base(true);
    base(0, 0) = s.x != 0 ? 1 / s.x : 0;
    base(1, 1) = s.y != 0 ? 1 / s.y : 0;
    base(2, 2) = s.z != 0 ? 1 / s.z : 0;
    base.mul(owner->getWorldTransform());
    clippedList.setBaseTransform(base);
}

// Clips the object's polygons against the volume's planes; if any piece is left, the object counts
// as inside, so partial overlap is enough. The polygon list is shared scratch space, emptied at
// the start of each test.
bool ConvexVolume::test(SceneObject* owner, SceneObject* obj) {
    if (polyhedron.pointList.size() == 0 || !obj)
        return false;
    clippedList.clear();
    const Box3F& box = owner->getWorldBox();
    SphereF sphere;
    sphere.center = box.getCenter();
    // Half the box diagonal, so the sphere encloses the whole box: 1.732 for a box 2 units wide on
    // each axis.
    sphere.radius = (box.max - sphere.center).len();
    obj->buildPolyList(&clippedList, box, sphere);
    return !clippedList.isEmpty();
}

void ConvexVolume::buildConvex(SceneObject* owner, Convex* ownerList, const Box3F& box, Convex* convex) {
    ownerList->collectGarbage();
    // The query box is brought into the owner's unscaled space, where it can be compared with the
    // object box.
    Box3F realBox = box;
    owner->getWorldTransform().mul(realBox);
    realBox.min.convolveInverse(owner->getScale());
    realBox.max.convolveInverse(owner->getScale());
    if (!realBox.isOverlapped(owner->getObjBox()))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // The working list is a ring that ends back at its head. A box for this owner that is already
    // on it is enough, so no duplicate is added.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getType() == BoxConvexType && itr->convex->getObject() == owner)
            return;
    BoxConvex* cp = new BoxConvex;
    // The new convex goes on the owner's list, which collectGarbage and the owner's onRemove clean
    // up, as well as on the caller's working list.
    ownerList->registerObject(cp);
    convex->addToWorkingList(cp);
    cp->init(owner);
    const Box3F& ob = owner->getObjBox();
    // Collision uses the object box, not the polyhedron. The size is a half extent: a box from
    // -0.5 to 0.5 gives centre 0 and size 0.5.
    cp->center = ob.getCenter();
    cp->size = (ob.max - ob.min) * 0.5f;
}
