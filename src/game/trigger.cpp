// Triggers, physical zones and the polyhedron they share: its text form, its network form, the
// inside test and the collision convex.
#include "game/trigger.h"

#include "collision/boxConvex.h"
#include "collision/collision.h"
#include "collision/convex.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "math/mSphere.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Gives triggers and physical zones a shape built from a polyhedron, and reports or samples the
// objects inside it. Text or network data becomes a Polyhedron, which ConvexVolume::set turns into
// an object box and a list of clip planes; an object counts as inside when some of its polygons
// survive clipping by those planes. A trigger keeps a list of the objects inside and tells its
// datablock on entry, on leaving and periodically, and the datablock's script methods pass that on
// to the trigger's group. A physical zone keeps no list: samplePhysicalZones queries the container
// and combines the active zones touching the object. Shape, scale and transform must all be in
// place before a test, because the clip list works in the owner's unscaled object space.
IMPLEMENT_NET_CLASS_RECORD(TriggerData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Trigger, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(PhysicalZone, 1, AbstractClassRep::NetTypeObject, 0);

// The console type object below is given this variable's address, and both polyhedron fields pass
// it to addField, so it has to hold its real id before those fields are declared.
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

    // Parses into a local first, so bad text leaves the field's old polyhedron as it was. This
    // stores the value and nothing more; the box and the clip planes are built later, when the
    // owner's setter runs.
    void setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) override {
        if (argc != 1) {
            Con::printf("(TypeTriggerPolyhedron) multiple args not supported for polyhedra");
            return;
        }
        Polyhedron p;
        if (!TriggerVolume::parse(argv[0], &p)) {
            Con::printf("Bad polyhedron!");
            return;
        }
        *static_cast<Polyhedron*>(dptr) = p;
    }

    const char* getData(void* dptr, EnumTable*, BitSet32) override {
        char* buffer = Con::getReturnBuffer(1024);
        TriggerVolume::format(*static_cast<const Polyhedron*>(dptr), buffer, 1024);
        return buffer;
    }

    const char* getTypeClassName() override { return "TriggerPolyhedron"; }
};

TriggerPolyhedronType gTriggerPolyhedronType;

// Reads an element count and refuses one above the limit before the caller sizes a list from it,
// so a corrupt packet can't ask for a huge allocation.
bool readCount(BitStream* s, U32* count) {
    s->read(count);
    return s->isValid() && *count <= TriggerVolume::MaxReceivedCount;
}

} // namespace

// ---- the polyhedron ----

namespace TriggerVolume {

// Builds the box with corner o and edge vectors a, b and c. Points 1, 2 and 3 must stay o+a, o+b
// and o+c, because format finds the vectors again from the order of the points.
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
    // The first three planes pass through corner o and the last three through the opposite corner,
    // point 7. Swapping the operands of the cross product reverses the normal, so planes 0 and 5,
    // 1 and 3, and 2 and 4 face opposite ways. Which way they face depends on the handedness of
    // the vectors: a=(1,0,0), b=(0,-1,0), c=(0,0,1) gives outward normals, while b=(0,1,0) turns
    // them all inward.
    p.planeList[0].set(p.pointList[0], normalised(cross(c, a)));
    p.planeList[1].set(p.pointList[0], normalised(cross(a, b)));
    p.planeList[2].set(p.pointList[0], normalised(cross(b, c)));
    p.planeList[3].set(p.pointList[7], normalised(cross(b, a)));
    p.planeList[4].set(p.pointList[7], normalised(cross(c, b)));
    p.planeList[5].set(p.pointList[7], normalised(cross(a, c)));

    // Each row holds two plane indices, then the two point indices of the edge where those planes
    // meet. Row {0, 4, 1, 5} says planes 0 and 4 share the edge from o+a to o+a+c.
    static const U32 edges[12][4] = {{0, 1, 0, 1}, {0, 4, 1, 5}, {0, 3, 5, 3}, {0, 2, 3, 0},
                                     {3, 2, 3, 6}, {2, 5, 6, 2}, {2, 1, 2, 0}, {4, 1, 1, 4},
                                     {1, 5, 4, 2}, {4, 5, 4, 7}, {3, 4, 5, 7}, {3, 5, 7, 6}};
    p.edgeList.setSize(12);
    for (U32 i = 0; i < 12; ++i)
        p.edgeList[i] = Polyhedron::Edge{{edges[i][0], edges[i][1]}, {edges[i][2], edges[i][3]}};
    return p;
}

// Needs twelve numbers: the corner, then the three edge vectors. With fewer, or with null text, it
// returns false and leaves *out alone; anything after the twelfth number is ignored.
bool parse(const char* text, Polyhedron* out) {
    Point3F o, a, b, c;
    if (!text || std::sscanf(text, "%g %g %g %g %g %g %g %g %g %g %g %g", &o.x, &o.y, &o.z, &a.x, &a.y, &a.z, &b.x,
                             &b.y, &b.z, &c.x, &c.y, &c.z) != 12)
        return false;
    *out = buildBox(o, a, b, c);
    return true;
}

// The reverse of parse: writes point 0 and the vectors to the points joined to it. An empty
// polyhedron comes out as twelve zeros, and vectors that can't be found stay zero.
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
            // An edge may name a point that isn't in the list; such an edge is passed over rather
            // than used as an index below.
            if (other >= p.pointList.size())
                continue;
            others[found++] = other;
        }
        // The edges give the neighbours in table order, which for a box from buildBox is 1, 3, 2;
        // sorting makes that 1, 2, 3, so b and c don't change places.
        std::sort(others, others + found);
        for (U32 i = 0; i < found; ++i)
            v[i] = p.pointList[others[i]] - o;
    }
    dSprintf(buffer, size, "%7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f %7.7f", o.x, o.y, o.z,
             v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z);
}

// Writes three lists, each led by its count: points, planes, edges. Within an edge the faces go
// before the vertices. read depends on exactly this order and these widths.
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

// Fills *out as it goes, so after a false return it may be partly filled. Callers read into a
// local polyhedron and drop it on failure.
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
        // Indices travel signed, and the cast to U32 lets one comparison catch both ends: -1
        // becomes 4294967295 and fails against any list size accepted above. Points and planes
        // must be read before the edges for this check to work.
        if (U32(f0) >= planes || U32(f1) >= planes || U32(v0) >= points || U32(v1) >= points)
            return false;
        out->edgeList[i] = Polyhedron::Edge{{U32(f0), U32(f1)}, {U32(v0), U32(v1)}};
    }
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
    if (p.pointList.size() == 0) {
        box.min.set(-0.5f, -0.5f, -0.5f);
        box.max.set(0.5f, 0.5f, 0.5f);
    } else {
        // The box starts inside out, so the first point replaces both corners and the later ones
        // widen it.
        box.min.set(1e10f, 1e10f, 1e10f);
        box.max.set(-1e10f, -1e10f, -1e10f);
        for (U32 i = 0; i < p.pointList.size(); ++i) {
            box.min.setMin(p.pointList[i]);
            box.max.setMax(p.pointList[i]);
        }
    }
    owner->setObjBox(box);
    // Setting the same transform again lets the owner react to its new box. It goes through the
    // owner's own override, so on the server it also marks a trigger or a zone for a network
    // update.
    owner->setTransform(owner->getTransform());
    clippedList.clear();
    // The planes are emptied separately because clear() leaves them in place; test relies on that
    // when it clears the list before each use.
    clippedList.clipPlaneList.clear();
    for (U32 i = 0; i < p.planeList.size(); ++i)
        clippedList.clipPlaneList.push_back(p.planeList[i]);
    updateBaseTransform(owner);
}

// Builds the matrix that takes world points into the space the clip planes are in: first the
// world-to-object transform, then division by the scale. With an x scale of 2, a point 3 units
// along the owner's x axis lands at 1.5. It has to run again whenever the transform or scale
// changes.
void ConvexVolume::updateBaseTransform(SceneObject* owner) {
    const Point3F& s = owner->getScale();
    MatrixF base(true);
    // A zero scale gives a factor of 0 in place of a division by zero, which flattens that axis.
    base(0, 0) = s.x != 0 ? 1 / s.x : 0;
    base(1, 1) = s.y != 0 ? 1 / s.y : 0;
    base(2, 2) = s.z != 0 ? 1 / s.z : 0;
    base.mul(owner->getWorldTransform());
    clippedList.setBaseTransform(base);
}

// Has obj add its polygons near the owner's world box to the clip list, which cuts them by the
// planes; whatever is left lies inside the volume. The list is scratch space shared between calls,
// so its contents don't outlast the next test.
bool ConvexVolume::test(SceneObject* owner, SceneObject* obj) {
    if (polyhedron.pointList.size() == 0 || !obj)
        return false;
    clippedList.clear();
    const Box3F& box = owner->getWorldBox();
    SphereF sphere;
    sphere.center = box.getCenter();
    // Half the box's diagonal, so the sphere encloses the whole box: a box of 2 by 4 by 4 has half
    // sizes 1, 2 and 2 and gives a radius of 3.
    sphere.radius = (box.max - sphere.center).len();
    obj->buildPolyList(&clippedList, box, sphere);
    return !clippedList.isEmpty();
}

// Adds a box convex for the owner to the caller's working list if the world-space query box
// reaches it. The convex covers the object box, not the polyhedron's own planes.
void ConvexVolume::buildConvex(SceneObject* owner, Convex* ownerList, const Box3F& box, Convex* convex) {
    ownerList->collectGarbage();
    // The query box is brought into unscaled object space, the space of the object box, on a copy
    // so the caller's box stays as it is.
    Box3F realBox = box;
    owner->getWorldTransform().mul(realBox);
    realBox.min.convolveInverse(owner->getScale());
    realBox.max.convolveInverse(owner->getScale());
    if (!realBox.isOverlapped(owner->getObjBox()))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // The working list is circular with wl as its head. If it already holds a box convex of this
    // owner, adding another would make the same volume collide twice.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getType() == BoxConvexType && itr->convex->getObject() == owner)
            return;
    BoxConvex* cp = new BoxConvex;
    // Registering with the owner's list is what ties the new convex to the owner, whose onRemove
    // empties that list with nukeList.
    ownerList->registerObject(cp);
    convex->addToWorkingList(cp);
    cp->init(owner);
    const Box3F& ob = owner->getObjBox();
    cp->center = ob.getCenter();
    // The size is stored as half extents: an object box from -1 to 3 gives centre 1 and size 2.
    cp->size = (ob.max - ob.min) * 0.5f;
}

// ---- trigger datablock ----

void TriggerData::initPersistFields() {
    Parent::initPersistFields();
    addField("tickPeriodMS", TypeS32, FIELD_OFFSET(tickPeriodMS, TriggerData));
}

// Must write the same fields in the same order as unpackData reads them, with the parent's data
// first.
void TriggerData::packData(BitStream* s) {
    Parent::packData(s);
    s->write(tickPeriodMS);
}

void TriggerData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    s->read(&tickPeriodMS);
}

// ---- trigger ----

void Trigger::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    TriggerVolume::registerType();
    AbstractClassRep::registerClassRep(&TriggerData::dynClassRep);
    AbstractClassRep::registerClassRep(&Trigger::dynClassRep);
    AbstractClassRep::registerClassRep(&PhysicalZone::dynClassRep);
}

void Trigger::initPersistFields() {
    Parent::initPersistFields();
    addField("polyhedron", TypeTriggerPolyhedron, FIELD_OFFSET(mTriggerPolyhedron, Trigger));
}

Trigger::Trigger() {
    mTypeMask |= TriggerObjectType;
    // Triggers aren't ghosted to clients in normal play; onEditorEnable turns that on while the
    // editor is in use.
    mNetFlags &= ~Ghostable;
    mConvexList = new Convex;
}

Trigger::~Trigger() {
    delete mConvexList;
    mConvexList = nullptr;
}

bool Trigger::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The script's onAdd may delete this trigger. The hold keeps the object usable until isDeleted
    // has been checked, and a deleted trigger must not go on into the scene.
    Hold hold(this);
    Con::executef(this, 2, "onAdd", getIdString());
    if (isDeleted())
        return true;
    // The script field holds the shape but the volume hasn't been built from it yet. A copy is
    // passed because setTriggerPolyhedron assigns to mTriggerPolyhedron, and a reference to that
    // same member would make it assign to itself.
    const Polyhedron copy = mTriggerPolyhedron;
    setTriggerPolyhedron(copy);
    addToScene();
    return true;
}

void Trigger::onRemove() {
    Con::executef(this, 2, "onRemove", getIdString());
    mConvexList->nukeList();
    removeFromScene();
    Parent::onRemove();
}

// Refuses a datablock that isn't a TriggerData. The typed pointer is kept so processTick can read
// the period without casting.
bool Trigger::onNewDataBlock(GameBaseData* dptr) {
    TriggerData* data = dynamic_cast<TriggerData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mTriggerData = data;
    scriptOnNewDataBlock();
    return true;
}

void Trigger::onEditorEnable() {
    mNetFlags |= Ghostable;
    setScopeAlways();
}

void Trigger::onEditorDisable() {
    mNetFlags &= ~Ghostable;
    clearScopeAlways();
}

// The polyhedron is held twice, in the field for scripts and the network and in the volume for
// testing; changing it here keeps the two equal.
void Trigger::setTriggerPolyhedron(const Polyhedron& p) {
    mTriggerPolyhedron = p;
    mVolume.set(this, p);
}

void Trigger::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    if (isServerObject()) {
        // The clip planes stay in object space, so moving the trigger means no more than renewing
        // the world-to-object transform.
        mVolume.updateBaseTransform(this);
        setMaskBits(TransformMask);
    }
}

void Trigger::buildConvex(const Box3F& box, Convex* convex) {
    mVolume.buildConvex(this, mConvexList, box, convex);
}

// start and end are in object space, as they are compared with the object box directly. On each
// axis the segment is inside the box between two fractions of its length, and it hits if the three
// ranges overlap. From x=-2 to x=2 against a box from -1 to 1, the range is 0.25 to 0.75, so t is
// 0.25 and the hit is at x=-1. A start inside the box gives t=0.
bool Trigger::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    // Slab test of the segment against the object box.
    F32 tMin = 0, tMax = 1;
    const Box3F& b = mObjBox;
    const F32 s[3] = {start.x, start.y, start.z};
    const F32 e[3] = {end.x, end.y, end.z};
    const F32 lo[3] = {b.min.x, b.min.y, b.min.z};
    const F32 hi[3] = {b.max.x, b.max.y, b.max.z};
    for (U32 i = 0; i < 3; ++i) {
        const F32 d = e[i] - s[i];
        // A segment parallel to this pair of faces would divide by zero; it either misses outright
        // or puts no limit on the range.
        if (d == 0) {
            if (s[i] < lo[i] || s[i] > hi[i])
                return false;
            continue;
        }
        F32 t0 = (lo[i] - s[i]) / d;
        F32 t1 = (hi[i] - s[i]) / d;
        // Travelling towards negative values meets the high face first, so the two fractions are
        // put in order.
        if (t0 > t1)
            std::swap(t0, t1);
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
        if (tMin > tMax)
            return false;
    }
    info->object = this;
    info->t = tMin;
    info->point = start + (end - start) * tMin;
    info->material = 0;
    Point3F normal = start - end;
    normal.normalize();
    getTransform().mulV(normal);
    info->normal = normal;
    return true;
}

bool Trigger::testObject(GameBase* obj) {
    return mVolume.test(this, obj);
}

// Calls a datablock method with the trigger's id and the object's id as text; a null object is
// passed as 0. Without a datablock nothing is called.
void Trigger::callDataBlock(const char* method, GameBase* obj) {
    if (!mDataBlock)
        return;
    char trigger[16], object[16];
    dSprintf(trigger, sizeof(trigger), "%u", unsigned(getId()));
    dSprintf(object, sizeof(object), "%u", unsigned(obj ? obj->getId() : 0));
    Con::executef(mDataBlock, 3, method, trigger, object);
}

// Takes in an object that may have moved inside. One already listed is ignored, so onEnterTrigger
// fires once per stay; leaving is found later by checkObjects or by the object's deletion.
void Trigger::potentialEnterObject(GameBase* obj) {
    if (!obj || std::find(mObjects.begin(), mObjects.end(), obj) != mObjects.end())
        return;
    if (!testObject(obj))
        return;
    // The object is listed and its deletion watched before the script runs, so the handler already
    // sees it in getNumObjects. The callback is last because the script may delete the trigger,
    // and nothing here is used afterwards.
    mObjects.push_back(obj);
    deleteNotify(obj);
    callDataBlock("onEnterTrigger", obj);
}

// A listed object that is being deleted counts as leaving. It is taken off the list before the
// callback, so the handler sees the reduced count.
void Trigger::onDeleteNotify(SimObject* obj) {
    auto it = std::find(mObjects.begin(), mObjects.end(), obj);
    if (it != mObjects.end()) {
        GameBase* gone = *it;
        mObjects.erase(it);
        Hold hold(this);
        callDataBlock("onLeaveTrigger", gone);
        if (isDeleted())
            return;
    }
    Parent::onDeleteNotify(obj);
}

void Trigger::processTick(const Move* move) {
    Parent::processTick(move);
    // The list is kept up on the server. While it is empty the method returns before touching the
    // counter, so the counter stands still until something enters.
    if (!isServerObject() || mObjects.empty())
        return;
    const S64 period = mTriggerData ? mTriggerData->tickPeriodMS : 100;
    if (S64(mLastThink) + period < S64(mCurrTick)) {
        mCurrTick = 0;
        mLastThink = 0;
        checkObjects();
    } else
        mCurrTick += 2;
}

// Drops the objects no longer inside, then sends onTickTrigger if any remain.
void Trigger::checkObjects() {
    Hold hold(this);
    // Scripts may delete the trigger or any object in the list from their callbacks.
    for (size_t i = mObjects.size(); i-- > 0;) {
        // A callback may shrink the list by more than one. With A, B and C listed, if C leaves and
        // its handler deletes A, just B is left: index 1 is skipped and index 0 tests B.
        if (i >= mObjects.size())
            continue;
        GameBase* obj = mObjects[i];
        if (testObject(obj))
            continue;
        mObjects.erase(mObjects.begin() + std::ptrdiff_t(i));
        // Once off the list the object's deletion no longer matters here, so the watch set in
        // potentialEnterObject is ended before the script runs.
        clearNotify(obj);
        callDataBlock("onLeaveTrigger", obj);
        if (isDeleted())
            return;
    }
    if (!mObjects.empty())
        Con::executef(mDataBlock, 2, "onTickTrigger", getIdString());
}

// Ignores the mask: each update carries the transform, the scale and the whole polyhedron, and
// unpackUpdate reads them in that order unconditionally.
U32 Trigger::packUpdate(NetConnection* con, U32 mask, BitStream* s) {
    const U32 ret = Parent::packUpdate(con, mask, s);
    s->writeAffineTransform(mObjToWorld);
    s->write(mObjScale.x);
    s->write(mObjScale.y);
    s->write(mObjScale.z);
    TriggerVolume::write(s, mTriggerPolyhedron);
    return ret;
}

void Trigger::unpackUpdate(NetConnection* con, BitStream* s) {
    Parent::unpackUpdate(con, s);
    MatrixF mat;
    s->readAffineTransform(&mat);
    Point3F scale;
    s->read(&scale.x);
    s->read(&scale.y);
    s->read(&scale.z);
    Polyhedron p;
    // The data goes into locals first, so a bad polyhedron sets the connection's error and leaves
    // the trigger's shape, scale and transform as they were.
    if (!TriggerVolume::read(s, &p)) {
        NetConnection::setLastError("Invalid packet (trigger polyhedron).");
        return;
    }
    setTriggerPolyhedron(p);
    setScale(scale);
    setTransform(mat);
}

// ---- physical zone ----

void PhysicalZone::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("velocityMod", TypeF32, FIELD_OFFSET(mVelocityMod, PhysicalZone));
    addField("gravityMod", TypeF32, FIELD_OFFSET(mGravityMod, PhysicalZone));
    addField("appliedForce", TypePoint3F, FIELD_OFFSET(mAppliedForce, PhysicalZone));
    addField("polyhedron", TypeTriggerPolyhedron, FIELD_OFFSET(mPolyhedron, PhysicalZone));
    endGroup("Misc");
}

PhysicalZone::PhysicalZone() {
    mTypeMask |= PhysicalZoneObjectType;
    // Unlike a trigger, a zone is always sent to clients, so that samplePhysicalZones can also
    // work on the client side.
    mNetFlags |= Ghostable | ScopeAlways;
    mConvexList = new Convex;
}

PhysicalZone::~PhysicalZone() {
    delete mConvexList;
    mConvexList = nullptr;
}

bool PhysicalZone::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Values outside the range are reported and pulled to the nearest limit, so 55 becomes 40; the
    // limits themselves are accepted. This happens as the zone is added, before it can be found in
    // the scene.
    if (mVelocityMod < -40 || mVelocityMod > 40) {
        Con::errorf("PhysicalZone: velocity mod out of range.  [-40, 40]");
        mVelocityMod = mVelocityMod < -40 ? -40.0f : 40.0f;
    }
    if (mGravityMod < -40 || mGravityMod > 40) {
        Con::errorf("PhysicalZone: GravityMod out of range.  [-40, 40]");
        mGravityMod = mGravityMod < -40 ? -40.0f : 40.0f;
    }
    F32* force[3] = {&mAppliedForce.x, &mAppliedForce.y, &mAppliedForce.z};
    static const char* axis[3] = {"x", "y", "z"};
    for (U32 i = 0; i < 3; ++i) {
        if (*force[i] < -40000 || *force[i] > 40000) {
            Con::errorf("PhysicalZone: applied force: %s out of range.  [-40000, 40000]", axis[i]);
            *force[i] = *force[i] < -40000 ? -40000.0f : 40000.0f;
        }
    }
    // As with triggers, the field set by script becomes a working volume here, from a copy so the
    // member isn't assigned to itself.
    const Polyhedron copy = mPolyhedron;
    setPolyhedron(copy);
    addToScene();
    return true;
}

void PhysicalZone::onRemove() {
    mConvexList->nukeList();
    removeFromScene();
    Parent::onRemove();
}

// The update is requested just when the state really changes, so repeated calls cost no network
// traffic.
void PhysicalZone::activate() {
    if (!mActive)
        setMaskBits(ActiveMask);
    mActive = true;
}

void PhysicalZone::deactivate() {
    if (mActive)
        setMaskBits(ActiveMask);
    mActive = false;
}

bool PhysicalZone::testObject(SceneObject* obj) {
    return mVolume.test(this, obj);
}

void PhysicalZone::setPolyhedron(const Polyhedron& p) {
    mPolyhedron = p;
    mVolume.set(this, p);
}

void PhysicalZone::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    // Done on client and server alike, since clients test objects against zones too; the network
    // update is for the server alone.
    mVolume.updateBaseTransform(this);
    if (isServerObject())
        setMaskBits(InitialUpdateMask);
}

void PhysicalZone::buildConvex(const Box3F& box, Convex* convex) {
    mVolume.buildConvex(this, mConvexList, box, convex);
}

U32 PhysicalZone::packUpdate(NetConnection* con, U32 mask, BitStream* s) {
    const U32 ret = Parent::packUpdate(con, mask, s);
    // The shape and the modifiers go out together under this flag, so switching a zone on or off
    // doesn't resend the polyhedron.
    if (s->writeFlag(mask & InitialUpdateMask)) {
        for (U32 i = 0; i < 16; ++i)
            s->write(mObjToWorld[i]);
        s->write(mObjScale.x);
        s->write(mObjScale.y);
        s->write(mObjScale.z);
        TriggerVolume::write(s, mPolyhedron);
        s->write(mVelocityMod);
        s->write(mGravityMod);
        s->write(mAppliedForce.x);
        s->write(mAppliedForce.y);
        s->write(mAppliedForce.z);
    }
    // Written in every update, outside the flag above; ActiveMask serves to get an update sent and
    // isn't looked at here.
    s->writeFlag(mActive);
    return ret;
}

void PhysicalZone::unpackUpdate(NetConnection* con, BitStream* s) {
    Parent::unpackUpdate(con, s);
    if (s->readFlag()) {
        MatrixF mat;
        for (U32 i = 0; i < 16; ++i)
            s->read(&mat[i]);
        Point3F scale;
        s->read(&scale.x);
        s->read(&scale.y);
        s->read(&scale.z);
        Polyhedron p;
        // Returning here leaves the modifiers and the active state unchanged, as they are read
        // after the polyhedron.
        if (!TriggerVolume::read(s, &p)) {
            NetConnection::setLastError("Invalid packet (physical zone polyhedron).");
            return;
        }
        s->read(&mVelocityMod);
        s->read(&mGravityMod);
        s->read(&mAppliedForce.x);
        s->read(&mAppliedForce.y);
        s->read(&mAppliedForce.z);
        setPolyhedron(p);
        setScale(scale);
        // The transform is set last because it rebuilds the clip list's base transform, which must
        // use the new scale.
        setTransform(mat);
    }
    mActive = s->readFlag();
}

namespace {
// Collects the result of one query. The starting values, factor 1 and no force, are what an object
// outside all zones gets.
struct ZoneSample {
    SceneObject* object;
    F32 gravityMod = 1;
    Point3F force = Point3F(0, 0, 0);
};

// Container callback. The container finds zones by box; testObject then decides by the zone's
// planes. Gravity factors multiply and forces add: zones with factors 0.5 and 2 and upward forces
// of 10 and 5 give factor 1 and force 15.
void addZone(SceneObject* found, void* key) {
    ZoneSample* sample = static_cast<ZoneSample*>(key);
    PhysicalZone* zone = dynamic_cast<PhysicalZone*>(found);
    if (!zone || !zone->isActive() || !zone->testObject(sample->object))
        return;
    sample->gravityMod *= zone->getGravityMod();
    sample->force += zone->getAppliedForce();
}
} // namespace

// Both outputs are overwritten, even when no zone is found. The server flag picks the container,
// so a client object is tested against client zones.
void samplePhysicalZones(bool server, SceneObject* obj, F32* gravityMod, Point3F* appliedForce) {
    ZoneSample sample;
    sample.object = obj;
    Container& container = server ? gServerContainer : gClientContainer;
    container.findObjects(obj->getWorldBox(), PhysicalZoneObjectType, addZone, &sample);
    *gravityMod = sample.gravityMod;
    *appliedForce = sample.force;
}

// ---- script methods ----

ConsoleMethod(Trigger, getNumObjects, S32, 2, 2, "()") {
    (void)argc, (void)argv;
    return S32(object->getNumTriggeringObjects());
}

// Returns the id of the object at a zero-based index, or -1 when the index is negative or past the
// end.
ConsoleMethod(Trigger, getObject, S32, 3, 3, "(index)") {
    (void)argc;
    const S32 index = dAtoi(argv[2]);
    if (index < 0 || U32(index) >= object->getNumTriggeringObjects())
        return -1;
    return S32(object->getObject(U32(index))->getId());
}

namespace {
// Calls method on every object of the trigger's group with the trigger's id and more; the
// members are taken first, since a handler may delete any of them.
void callGroup(const char* triggerText, const char* method, const char* extra) {
    Trigger* trigger = dynamic_cast<Trigger*>(Sim::findObject(triggerText));
    if (!trigger || !trigger->getGroup())
        return;
    SimGroup* group = trigger->getGroup();
    std::vector<U32> ids;
    for (U32 i = 0; i < group->size(); ++i)
        ids.push_back((*group)[i]->getId());
    // The id text is made before any handler runs, so the loop doesn't touch the trigger again
    // even if a handler deletes it.
    char id[16];
    dSprintf(id, sizeof(id), "%u", unsigned(trigger->getId()));
    for (U32 memberId : ids) {
        // Looked up again by id for each call, as an earlier handler may have deleted this member.
        SimObject* member = Sim::findObject(memberId);
        if (!member)
            continue;
        if (extra)
            Con::executef(member, 3, method, id, extra);
        else
            Con::executef(member, 2, method, id);
    }
}
} // namespace

// Sends onTrigger with "1" to the group for each object that enters, not just for the first.
// argv[2] is the trigger's id, the first argument after the method name and the datablock.
ConsoleMethod(TriggerData, onEnterTrigger, void, 4, 4, "(trigger, object)") {
    (void)argc, (void)object;
    callGroup(argv[2], "onTrigger", "1");
}

ConsoleMethod(TriggerData, onLeaveTrigger, void, 4, 4, "(trigger, object)") {
    (void)argc, (void)object;
    Trigger* trigger = dynamic_cast<Trigger*>(Sim::findObject(argv[2]));
    // The "0" is sent when the last object has gone. This works because the trigger removes an
    // object from its list before it calls onLeaveTrigger.
    if (trigger && trigger->getNumTriggeringObjects() == 0)
        callGroup(argv[2], "onTrigger", "0");
}

ConsoleMethod(TriggerData, onTickTrigger, void, 3, 3, "(trigger)") {
    (void)argc, (void)object;
    callGroup(argv[2], "onTriggerTick", nullptr);
}

// Has an effect on server zones alone; client copies take their active state from the server's
// updates.
ConsoleMethod(PhysicalZone, activate, void, 2, 2, "()") {
    (void)argc, (void)argv;
    if (object->isServerObject())
        object->activate();
}

ConsoleMethod(PhysicalZone, deactivate, void, 2, 2, "()") {
    (void)argc, (void)argv;
    if (object->isServerObject())
        object->deactivate();
}
