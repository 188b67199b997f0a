/*
 * Keeps the placement of a scene object consistent: from the object box, the scale and the
 * object-to-world matrix it derives the inverse matrix, the world box and its sphere, with a
 * second set for rendering. Moves funnel through setTransform, which setPosition and setScale
 * call, so that zones and bins follow. Whether the object is a ghost decides which side's
 * container and scene graph it joins. Around this stand a segment-against-box test, asserting
 * defaults for zone and portal operations, the answers to the collision layer, the script methods
 * and the queueing of a single render image.
 */
#include "scene/sceneObject.h"

#include <cmath>
#include <cstdio>

#include "collision/convex.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "math/mQuat.h"
#include "platform/platformAssert.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"

IMPLEMENT_CLASS_RECORD(SceneObject);

SceneGraph* gClientSceneGraph = nullptr;
SceneGraph* gServerSceneGraph = nullptr;

namespace {
const char* kPureVirtual = "Error, (essentially) pure virtual function called.  Any object this is called on should "
                           "override this function";

// The box transformed by m after scaling its corners, with ordered corners even for a
// mirroring (negative) scale.
Box3F placeBox(const Box3F& objBox, const Point3F& scale, const MatrixF& m) {
    // A negative scale swaps the ends of an axis, so the corners are put in order before the
    // matrix is applied: x from -1 to 2 with scale -2 gives 2 and -4, stored as -4 to 2.
    Point3F a = objBox.min, b = objBox.max;
    a.convolve(scale);
    b.convolve(scale);
    Box3F box(Point3F(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
              Point3F(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
    m.mul(box);
    return box;
}

// The sphere passes through the corners of the box and so encloses it: a box from (0,0,0) to
// (2,4,4) has centre (1,2,2) and radius 3, the square root of 1+4+4.
SphereF sphereOf(const Box3F& box) {
    const Point3F c = box.getCenter();
    return SphereF(c, (box.max - c).len());
}
} // namespace

SceneObject::SceneObject() { mTypeMask = 0; }

SceneObject::~SceneObject() { leaveScene(); }

// An object removed while still placed leaves its scene and its bins: a deleted object's memory
// waits for the end of the pass, and no search may find it meanwhile.
void SceneObject::leaveScene() {
    // Both onRemove and the destructor come here; clearing mSceneManager makes the second call
    // skip the graph. A zone manager has to give its zones back while that pointer is still set.
    if (mSceneManager) {
        if (isManagingZones())
            mSceneManager->unregisterZones(this);
        mSceneManager->zoneRemove(this);
        mSceneManager = nullptr;
    }
    if (mContainer)
        mContainer->removeObject(this);
    Container::Link::unlink();
}

void SceneObject::registerClass() { AbstractClassRep::registerClassRep(&SceneObject::dynClassRep); }

void SceneObject::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Transform");
    // Position and rotation are bound to the same matrix and differ only in field type. Writing
    // them leaves the inverse and the boxes stale, which is why onAdd derives those afresh.
    addField("position", TypeMatrixPosition, FIELD_OFFSET(mObjToWorld, SceneObject));
    addField("rotation", TypeMatrixRotation, FIELD_OFFSET(mObjToWorld, SceneObject));
    addField("scale", TypePoint3F, FIELD_OFFSET(mObjScale, SceneObject));
    endGroup("Transform");
}

bool SceneObject::onAdd() {
    if (!Parent::onAdd())
        return false;
    mWorldToObj = mObjToWorld;
    mWorldToObj.affineInverse();
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    return true;
}

void SceneObject::onRemove() {
    leaveScene();
    Parent::onRemove();
}

// Edited fields land straight in the members, so they are passed back through the setters to
// refresh everything derived from them; setScale also sets the mask bit.
void SceneObject::inspectPostApply() {
    if (isGhost())
        return;
    setTransform(mObjToWorld);
    setScale(mObjScale);
}

void SceneObject::addToScene() {
    Container& container = isGhost() ? gClientContainer : gServerContainer;
    container.addObject(this);
    SceneGraph* graph = isGhost() ? gClientSceneGraph : gServerSceneGraph;
    // Without a graph the object joins the container alone, and setTransform then skips the zone
    // and bin work.
    if (graph)
        graph->addObjectToScene(this);
}

void SceneObject::removeFromScene() {
    if (mSceneManager)
        mSceneManager->removeObjectFromScene(this);
    if (mContainer)
        mContainer->removeObject(this);
}

void SceneObject::resetWorldBox() {
    mWorldBox = placeBox(mObjBox, mObjScale, mObjToWorld);
    mWorldSphere = sphereOf(mWorldBox);
}

void SceneObject::resetRenderWorldBox() {
    mRenderWorldBox = placeBox(mObjBox, mObjScale, mRenderObjToWorld);
    mRenderWorldSphere = sphereOf(mRenderWorldBox);
}

void SceneObject::setTransform(const MatrixF& mat) {
    mObjToWorld = mat;
    mWorldToObj = mat;
    mWorldToObj.affineInverse();
    resetWorldBox();
    // The boxes are rebuilt above first, so that zones and bins are worked out for the new
    // placement. An object that is in no zone is not inserted here, and its bins are not checked
    // either.
    if (mSceneManager && mNumCurrZones != 0) {
        mSceneManager->zoneRemove(this);
        mSceneManager->zoneInsert(this);
        if (mContainer)
            mContainer->checkBins(this);
    }
    if (isGhost()) {
        // The ambient colour sampled under the object belongs to the old place, so it is marked
        // for renewal.
        lightingInfo.dirty = true;
        transformChangeCount++;
    }
    // This snaps the render placement to the new transform. A caller that wants an interpolated
    // one must call setRenderTransform afterwards, not before.
    setRenderTransform(mat);
}

void SceneObject::setScale(const Point3F& scale) {
    mObjScale = scale;
    // The copy keeps the argument apart from mObjToWorld, which setTransform overwrites while
    // reading its parameter.
    MatrixF copy = mObjToWorld;
    setTransform(copy);
    onScaleChanged();
    setMaskBits(1);
}

void SceneObject::setRenderTransform(const MatrixF& mat) {
    mRenderObjToWorld = mat;
    mRenderWorldToObj = mat;
    mRenderWorldToObj.affineInverse();
    resetRenderWorldBox();
}

void SceneObject::setPosition(const Point3F& pos) {
    MatrixF m = mObjToWorld;
    m.setPosition(pos);
    setTransform(m);
}

void SceneObject::setGlobalBounds() {
    // The bins are left before the flag and box change and joined again afterwards, so removal
    // sees the object as it was when inserted.
    if (mContainer)
        mContainer->removeFromBins(this);
    mGlobalBounds = true;
    mObjBox = Box3F(-1e10f, -1e10f, -1e10f, 1e10f, 1e10f, 1e10f);
    if (mContainer)
        mContainer->insertIntoBins(this);
}

// Walks the object's own chain of zone references. An index past the end gives 0, which is also
// the number of the outside zone, so callers should keep index below getNumCurrZones.
U32 SceneObject::getCurrZone(U32 index) const {
    const SceneObjectRef* ref = mZoneRefHead;
    for (U32 i = 0; ref && i < index; i++)
        ref = ref->nextInObj;
    return ref ? ref->zone : 0;
}

const char* SceneObject::scriptThis() const { return Con::getIntArg(S32(getId())); }

// Clips the segment against the box one axis at a time, in object space. The part inside the box
// runs from fst to fet, as fractions of the segment, and the axis entered last gives the face.
// With a box from -1 to 1, going from x=-3 to x=1 gives st = (-1+3)/4 = 0.5 and side 1, so face 1
// with normal (-1,0,0).
bool SceneObject::collideBox(const Point3F& start, const Point3F& end, RayInfo* info) {
    static const Point3F kFaceNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    F32 fst = -1, fet = 1;
    U32 face = 0;
    for (U32 i = 0; i < 3; i++) {
        const F32 s = start[i], e = end[i], lo = mObjBox.min[i], hi = mObjBox.max[i];
        F32 st, et;
        U32 side;
        if (s < e) {
            if (e < lo || s > hi)
                return false;
            const F32 d = e - s;
            st = s < lo ? (lo - s) / d : -1;
            et = e > hi ? (hi - s) / d : 1;
            side = 1;
        } else {
            // A segment that does not move along this axis also comes here. Past this test it lies
            // between lo and hi, so neither division by d, then 0, is reached.
            if (s < lo || e > hi)
                return false;
            const F32 d = s - e;
            st = s > hi ? (s - hi) / d : -1;
            et = e < lo ? (s - lo) / d : 1;
            side = 0;
        }
        if (st > fst) {
            fst = st;
            face = 2 * i + side;
        }
        if (et < fet)
            fet = et;
        // The segment leaves one axis's range before it enters another's, so it passes beside the
        // box.
        if (fet < fst)
            return false;
    }
    // When the start is outside on no axis, fst is still -1: a segment starting inside the box or
    // on its surface is no hit, and info stays untouched.
    if (fst < 0)
        return false;
    info->object = this;
    info->t = fst;
    mObjToWorld.mulV(kFaceNormals[face], &info->normal);
    info->material = 0;
    return true;
}

// Objects that manage zones must override this. If execution continues past the assert, the caller
// gets a count of zero and must not read zones.
bool SceneObject::getOverlappingZones(SceneObject*, U32*, U32* numZones) {
    AssertFatal(false, "Pure virtual (essentially) function called.  Should never execute this");
    *numZones = 0;
    return false;
}

U32 SceneObject::getPointZone(const Point3F&) {
    AssertFatal(false, kPureVirtual);
    return 0;
}

bool SceneObject::onSceneAdd(SceneGraph* graph) {
    mSceneManager = graph;
    graph->zoneInsert(this);
    return true;
}

void SceneObject::onSceneRemove() {
    if (mSceneManager)
        mSceneManager->zoneRemove(this);
    mSceneManager = nullptr;
}

void SceneObject::transformModelview(U32, const MatrixF&, MatrixF*) { AssertFatal(false, kPureVirtual); }
void SceneObject::transformPosition(U32, Point3F&) { AssertFatal(false, kPureVirtual); }
bool SceneObject::computeNewFrustum(U32, const F64*, F64, F64, const RectI&, F64*, RectI&, bool) {
    AssertFatal(false, kPureVirtual);
    return false;
}
void SceneObject::openPortal(U32, SceneState*, SceneState*) { AssertFatal(false, kPureVirtual); }
void SceneObject::closePortal(U32, SceneState*, SceneState*) { AssertFatal(false, kPureVirtual); }
void SceneObject::getWSPortalPlane(U32, PlaneF*) { AssertFatal(false, kPureVirtual); }

// ---- the collision layer's view of scene objects ----

namespace {
class SceneCollisionHooks final : public CollisionObjectHooks {
public:
    const MatrixF& getTransform(const SceneObject* o) override { return o->getTransform(); }
    const Point3F& getScale(const SceneObject* o) override { return o->getScale(); }
    const Box3F& getWorldBox(const SceneObject* o) override { return o->getWorldBox(); }
    const Box3F& getObjBox(const SceneObject* o) override { return o->getObjBox(); }
    bool isCollisionEnabled(const SceneObject* o) override { return o->isCollisionEnabled(); }
    void findObjects(SceneObject* o, const Box3F& box, U32 typeMask, Vector<SceneObject*>& out) override {
        if (!o->getContainer())
            return;
        // Results are gathered in a local list and appended, so entries already in out are kept.
        SimpleQueryList list;
        o->getContainer()->findObjects(box, typeMask, SimpleQueryList::insertionCallback, &list);
        for (U32 i = 0; i < list.list.size(); i++)
            out.push_back(list.list[i]);
    }
    void buildConvex(SceneObject* o, const Box3F& box, Convex* convex) override { o->buildConvex(box, convex); }
};
} // namespace

void installSceneCollisionHooks() {
    // The hooks object is static because the collision layer is given its address and uses it
    // after this call returns.
    static SceneCollisionHooks hooks;
    setCollisionObjectHooks(&hooks);
}

// ---- script methods ----

namespace {
// Room for the longest result here: seven numbers of at most 12 characters in %g form, with spaces
// and the terminator, need 91 bytes.
char* formatBuffer() { return Con::getReturnBuffer(256); }
} // namespace

ConsoleMethod(SceneObject, getTransform, const char*, 2, 2, "()") {
    const MatrixF& m = object->getTransform();
    const Point3F pos = m.getPosition();
    AngAxisF aa(m);
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g %g %g %g %g", pos.x, pos.y, pos.z, aa.axis.x, aa.axis.y, aa.axis.z, aa.angle);
    return buf;
}

ConsoleMethod(SceneObject, getPosition, const char*, 2, 2, "()") {
    const Point3F pos = object->getPosition();
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g", pos.x, pos.y, pos.z);
    return buf;
}

ConsoleMethod(SceneObject, getForwardVector, const char*, 2, 2, "()") {
    // Column 1 of the matrix is the object's y axis in world space, which counts as forward.
    const Point3F v = object->getTransform().getColumn3F(1);
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g", v.x, v.y, v.z);
    return buf;
}

ConsoleMethod(SceneObject, setTransform, void, 3, 3, "(Transform T)") {
    const MatrixF& cur = object->getTransform();
    const Point3F pos = cur.getPosition();
    const AngAxisF aa(cur);
    // Starts from the present placement, so an entry the parser leaves unwritten keeps its value.
    // The order matches what getTransform prints.
    F32 t[7] = {pos.x, pos.y, pos.z, aa.axis.x, aa.axis.y, aa.axis.z, aa.angle};
    if (!ScriptNumber::toFloatList(argv[2], 7, "SceneObject::setTransform transform", t))
        return;
    MatrixF m;
    AngAxisF(Point3F(t[3], t[4], t[5]), t[6]).setMatrix(&m);
    // The position goes in after the rotation, so that filling the matrix cannot overwrite it.
    m.setPosition(Point3F(t[0], t[1], t[2]));
    object->setTransform(m);
}

ConsoleMethod(SceneObject, getScale, const char*, 2, 2, "()") {
    const Point3F& s = object->getScale();
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g", s.x, s.y, s.z);
    return buf;
}

ConsoleMethod(SceneObject, setScale, void, 3, 3, "(Point3F scale)") {
    Point3F s;
    if (ScriptNumber::toPoint(argv[2], "SceneObject::setScale scale", &s))
        object->setScale(s);
}

ConsoleMethod(SceneObject, getWorldBox, const char*, 2, 2, "()") {
    const Box3F& b = object->getWorldBox();
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g %g %g %g", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
    return buf;
}

ConsoleMethod(SceneObject, getWorldBoxCenter, const char*, 2, 2, "()") {
    const Point3F c = object->getWorldBox().getCenter();
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g", c.x, c.y, c.z);
    return buf;
}

ConsoleMethod(SceneObject, getObjectBox, const char*, 2, 2, "()") {
    const Box3F& b = object->getObjBox();
    char* buf = formatBuffer();
    std::snprintf(buf, 256, "%g %g %g %g %g %g", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
    return buf;
}

bool SceneObject::prepOwnRenderImage(SceneState* state, U32 stateKey, bool translucent, S32 sortType) {
    if (isLastState(state, stateKey))
        return false;
    // Marked before the draw test, so an object the state does not draw is not tested again for
    // the same key.
    setLastState(state, stateKey);
    if (state->isObjectRendered(this)) {
        auto* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = translucent;
        image->sortType = sortType;
        // The state takes the new image from here; this method keeps no pointer to it.
        state->insertRenderImage(image);
    }
    return false;
}
