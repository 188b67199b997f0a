/*
 * Places decals on the client, either directly from script or through a networked projector. On
 * the server a new transform or an applied edit makes lkResetProjection() cast a ray, and
 * packUpdate() sends the result. On the client unpackUpdate() takes that result over and replaces
 * the projector's decal. The client does no casting of its own for a projector.
 */
#include "lighting/decalProjector.h"

#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/decalData.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/decalManager.h"
#include "scene/objectTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(lkDecalProjector, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

constexpr U32 kDropMask = TerrainObjectType | InteriorObjectType;
const char* const kNoDropObject = "Error in _lkDropDecal: no drop object found.";

// "x y z" into v; components the text does not give keep v's. False when one is not finite.
bool readVector(const char* text, Point3F& v) {
    // Parsing into a copy leaves v untouched when the text is refused.
    F32 xyz[3] = {v.x, v.y, v.z};
    if (!ScriptNumber::toFloatList(text, 3, "decal vector", xyz))
        return false;
    v.set(xyz[0], xyz[1], xyz[2]);
    return true;
}

// The defaults fill in what a short text leaves out: a scale of "2" becomes (2, 1, 1).
struct DecalArgs {
    Point3F position{0, 0, 0};
    Point3F direction{1, 0, 0};
    Point3F normal{0, 0, 1};
    Point3F scale{1, 1, 1};
    DecalData* data = nullptr;
};

bool readDecalArgs(const char** argv, DecalArgs& args) {
    if (!readVector(argv[1], args.position) || !readVector(argv[2], args.direction) ||
        !readVector(argv[3], args.normal) || !readVector(argv[4], args.scale))
        return false;
    // An unknown object and one of another type both end up null here, and the call is refused.
    args.data = dynamic_cast<DecalData*>(Sim::findObject(argv[5]));
    return args.data != nullptr;
}

} // namespace

// Both add to the client decal manager; with no client scene there is none and they do nothing.
ConsoleFunction(_lkCreateDecal, void, 6, 6, "(position, direction, normal, scale, decalData)") {
    DecalArgs args;
    if (!readDecalArgs(argv, args) || !gDecalManager)
        return;
    gDecalManager->addDecal(args.position, args.direction, args.normal, args.scale, args.data);
}

// Looks for a surface up to 100 units straight down from the position and lays the decal at the
// hit. The hit's normal replaces the one passed in, which must still parse.
ConsoleFunction(_lkDropDecal, void, 6, 6, "(position, direction, normal, scale, decalData)") {
    DecalArgs args;
    if (!readDecalArgs(argv, args))
        return;
    RayInfo hit;
    if (!gClientContainer.castRay(args.position, args.position + Point3F(0, 0, -100), kDropMask, &hit)) {
        Con::errorf("%s", kNoDropObject);
        return;
    }
    if (gDecalManager)
        gDecalManager->addDecal(hit.point, args.direction, hit.normal, args.scale, args.data);
}

void lkDecalProjector::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&lkDecalProjector::dynClassRep);
}

lkDecalProjector::lkDecalProjector() {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    mNetFlags |= Ghostable | ScopeAlways;
}

void lkDecalProjector::initPersistFields() {
    Parent::initPersistFields();
}

// A data block of another type leaves mDecalData null, and unpackUpdate() then adds no decal.
bool lkDecalProjector::onNewDataBlock(GameBaseData* dptr) {
    mDecalData = dynamic_cast<DecalData*>(dptr);
    return Parent::onNewDataBlock(dptr);
}

// No ray is cast here. mNeedsProjection is still set, so the first packUpdate() on the server does
// it.
bool lkDecalProjector::onAdd() {
    if (!Parent::onAdd())
        return false;
    mObjBox = Box3F(Point3F(-0.5f, -0.5f, -0.5f), Point3F(0.5f, 0.5f, 0.5f));
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    addToScene();
    return true;
}

void lkDecalProjector::onRemove() {
    // Only the client placed a decal under this id, so only the client ages it.
    if (isClientObject() && gDecalManager)
        gDecalManager->ageDecal(getId());
    removeFromScene();
    Parent::onRemove();
}

void lkDecalProjector::setTransform(const MatrixF& mat) {
    SceneObject::setTransform(mat);
    // Has to follow the base call, since the ray starts from the new mObjToWorld.
    lkResetProjection();
    setMaskBits(0xFFFFFFFF);
}

void lkDecalProjector::inspectPostApply() {
    Parent::inspectPostApply();
    lkResetProjection();
    setMaskBits(0xFFFFFFFF);
}

void lkDecalProjector::lkResetProjection() {
    // Clearing first means that a miss, or a client object, ends with an invalid projection and
    // not the previous one.
    mProjectionValid = false;
    mProjectionPoint.set(0, 0, 0);
    mProjectionNormal.set(0, 0, 0);
    if (isClientObject())
        return;
    const Point3F start = mObjToWorld.getPosition();
    // mulV() turns the vector without moving it, so adding it to start gives the far end. An
    // unrotated projector at height 5 looks up to height 105.
    Point3F along(0, 0, 100);
    mObjToWorld.mulV(along);
    RayInfo hit;
    if (gServerContainer.castRay(start, start + along, kDropMask, &hit)) {
        mProjectionValid = true;
        mProjectionPoint = hit.point;
        mProjectionNormal = hit.normal;
        setMaskBits(0xFFFFFFFF);
    } else {
        Con::errorf("%s", kNoDropObject);
    }
}

U32 lkDecalProjector::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The cast must come before the writes below, or the first update would carry an empty
    // projection.
    if (isServerObject() && mNeedsProjection) {
        mNeedsProjection = false;
        lkResetProjection();
    }
    stream->writeAffineTransform(mObjToWorld);
    if (stream->writeFlag(mProjectionValid)) {
        stream->write(mProjectionPoint.x);
        stream->write(mProjectionPoint.y);
        stream->write(mProjectionPoint.z);
        stream->write(mProjectionNormal.x);
        stream->write(mProjectionNormal.y);
        stream->write(mProjectionNormal.z);
    }
    return retMask;
}

void lkDecalProjector::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF mat;
    stream->readAffineTransform(&mat);
    // Must come before the projection is read: setTransform() runs lkResetProjection(), which
    // would wipe the values just received.
    setTransform(mat);
    mProjectionValid = stream->readFlag();
    if (mProjectionValid) {
        stream->read(&mProjectionPoint.x);
        stream->read(&mProjectionPoint.y);
        stream->read(&mProjectionPoint.z);
        stream->read(&mProjectionNormal.x);
        stream->read(&mProjectionNormal.y);
        stream->read(&mProjectionNormal.z);
    }
    // The whole update has been read by now. Returning earlier would leave its remaining bits in
    // the stream for the next reader.
    if (!isClientObject() || !mDecalData || !gDecalManager)
        return;
    // The old decal goes even if the new projection is invalid, so a projector that lost its
    // surface shows none.
    gDecalManager->ageDecal(getId());
    if (mProjectionValid) {
        Point3F direction;
        mObjToWorld.getColumn(0, &direction);
        gDecalManager->addDecal(mProjectionPoint, direction, mProjectionNormal, mObjScale, mDecalData, getId());
    }
}
