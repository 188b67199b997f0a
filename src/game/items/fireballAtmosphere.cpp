/*
 * Releases debris into the sky near the local camera, paced by a timer that advanceTime feeds.
 * When the timer passes its interval, dropNewFireball asks the installed FireballServices for the
 * camera position, lets chooseDrop draw a velocity and a ground point, works back to a start point
 * at the drop height and hands the piece to the same services. The datablock names the debris to
 * use; it travels as an id that onAdd turns back into a pointer. The settings go to ghosts as one
 * block, which packUpdate and unpackUpdate must handle in the same order.
 */
#include "game/items/fireballAtmosphere.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/fx/explosion.h"
#include "math/mRandom.h"
#include "math/mathUtils.h"
#include "net/netConnection.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"

IMPLEMENT_NET_CLASS_RECORD(FireballAtmosphereData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(FireballAtmosphere, 1, AbstractClassRep::NetTypeObject, 0);

S32 TypeFireballAtmosphereDataPtr = -1;
extern S32 TypeDebrisDataPtr;

namespace {

DataBlockPtrType<FireballAtmosphereData>
    gFireballDataPtrType(&TypeFireballAtmosphereDataPtr, "TypeFireballAtmosphereDataPtr", "FireballAtmosphereData");

FireballServices gNoFireballServices;
// Not null at any time: set() swaps a null for the do-nothing default, so callers of get() need no
// check.
FireballServices* gFireballServices = &gNoFireballServices;

constexpr F32 WorldExtent = 1000000.0f;

} // namespace

bool FireballServices::cameraPosition(Point3F* position) {
    GameConnection* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    if (!con || !con->getControlObject())
        return false;
    MatrixF mat;
    if (!con->getControlCameraTransform(0, &mat))
        return false;
    *position = mat.getPosition();
    return true;
}

FireballServices* FireballServices::get() {
    return gFireballServices;
}

void FireballServices::set(FireballServices* services) {
    gFireballServices = services ? services : &gNoFireballServices;
}

// ---- FireballAtmosphereData ----

void FireballAtmosphereData::initPersistFields() {
    Parent::initPersistFields();
    addField("fireball", TypeDebrisDataPtr, FIELD_OFFSET(fireball, FireballAtmosphereData));
}

bool FireballAtmosphereData::onAdd() {
    if (!Parent::onAdd())
        return false;
    // unpackData could only store an id, so the pointer is looked up here, when the datablock is
    // added. An id of 0 means none was sent. An id that finds no debris datablock is logged and
    // the add still succeeds, with fireball left null.
    if (!fireball && fireballId != 0) {
        DebrisData* found = dynamic_cast<DebrisData*>(Sim::findObject(U32(fireballId)));
        if (found)
            fireball = found;
        else
            Con::errorf("FireballAtmosphereData::preload: Invalid packet, bad datablockId(fireball): 0x%x",
                        U32(fireballId));
    }
    return true;
}

void FireballAtmosphereData::packData(BitStream* stream) {
    Parent::packData(stream);
    if (stream->writeFlag(fireball.get() != nullptr))
        writeDataBlockId(stream, fireball->getId());
}

void FireballAtmosphereData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    fireballId = stream->readFlag() ? S32(readDataBlockId(stream)) : 0;
}

// ---- FireballAtmosphere ----

FireballAtmosphere::FireballAtmosphere() {
    mNetFlags |= Ghostable;
}

void FireballAtmosphere::initPersistFields() {
    Parent::initPersistFields();
    addField("dropRadius", TypeF32, FIELD_OFFSET(mDropRadius, FireballAtmosphere));
    addField("dropsPerMinute", TypeF32, FIELD_OFFSET(mDropsPerMinute, FireballAtmosphere));
    addField("minDropAngle", TypeF32, FIELD_OFFSET(mMinDropAngle, FireballAtmosphere));
    addField("maxDropAngle", TypeF32, FIELD_OFFSET(mMaxDropAngle, FireballAtmosphere));
    addField("startVelocity", TypeF32, FIELD_OFFSET(mStartVelocity, FireballAtmosphere));
    addField("dropHeight", TypeF32, FIELD_OFFSET(mDropHeight, FireballAtmosphere));
    addField("dropDir", TypePoint3F, FIELD_OFFSET(mDropDir, FireballAtmosphere));
}

bool FireballAtmosphere::onNewDataBlock(GameBaseData* dptr) {
    mDataBlock = dynamic_cast<FireballAtmosphereData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

bool FireballAtmosphere::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;
    // Written into the shared debris datablock, as the atmosphere always has.
    if (mDataBlock->fireball)
        FireballServices::get()->setTerminalVelocity(mDataBlock->fireball, mStartVelocity);
    // The default (0.5, 0.5, -0.5) becomes about (0.577, 0.577, -0.577), so the length given in
    // the field has no say in the speed; mStartVelocity sets that.
    mDropDir.normalize();
    mObjBox.min.set(-WorldExtent, -WorldExtent, -WorldExtent);
    mObjBox.max.set(WorldExtent, WorldExtent, WorldExtent);
    resetWorldBox();
    addToScene();
    return true;
}

void FireballAtmosphere::onRemove() {
    removeFromScene();
    Parent::onRemove();
}

void FireballAtmosphere::advanceTime(F32 seconds) {
    Parent::advanceTime(seconds);
    // No rate (or a negative one) drops nothing, instead of an interval of no number.
    if (!(mDropsPerMinute > 0))
        return;
    const F32 interval = 60.0f / mDropsPerMinute;
    mDropTimer += seconds;
    // At most one piece is dropped per call, and the surplus stays in the timer. At the default 3
    // per minute the interval is 20 s: a timer of 20.5 drops one piece and carries on from 0.5.
    if (mDropTimer > interval) {
        mDropTimer -= interval;
        dropNewFireball();
    }
}

void FireballAtmosphere::chooseDrop(const Point3F& c, Point3F* velocity, Point3F* aim) {
    *velocity = MathUtils::randomDir(mDropDir, mMinDropAngle, mMaxDropAngle) * mStartVelocity;
    // Turning straight down by exactly 90 degrees gives a level direction at a random bearing. It
    // is scaled to between 0.1 and 1 times the radius, 60 to 600 units by default, so the aim
    // point keeps some distance from the camera. The aim height is 0, not the camera's.
    Point3F down(0, 0, -1);
    Point3F offset = MathUtils::randomDir(down, 90, 90);
    offset *= mDropRadius * (0.1f + 0.9f * gRandGen.randF());
    aim->set(c.x + offset.x, c.y + offset.y, 0);
}

bool FireballAtmosphere::dropNewFireball() {
    if (!mDataBlock)
        return false;
    Point3F camera;
    // Without a camera there is nowhere round which to drop.
    if (!FireballServices::get()->cameraPosition(&camera))
        return false;
    Point3F velocity, aim;
    chooseDrop(camera, &velocity, &aim);
    // A level flight never reaches the drop height: no start point.
    if (velocity.z == 0)
        return false;
    // Goes back along the flight line from the aim point until z equals mDropHeight. With a height
    // of 500 and a velocity.z of -10 the factor is -50, so the start is the aim point minus 50
    // times the velocity, at z = 500.
    const Point3F start = aim + velocity * (mDropHeight / velocity.z);
    return FireballServices::get()->dropDebris(mDataBlock->fireball, start, velocity) == FireballServices::Registered;
}

bool FireballAtmosphere::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (!isLastState(state, stateKey))
        setLastState(state, stateKey);
    return false;
}

U32 FireballAtmosphere::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The maximum angle goes before the minimum, and unpackUpdate reads them that way round; a
    // changed order or width on one side would shift each value after it.
    if (stream->writeFlag(mask & InitialBlockMask)) {
        stream->write(mDropRadius);
        stream->write(mDropsPerMinute);
        stream->write(mMaxDropAngle);
        stream->write(mMinDropAngle);
        stream->write(mStartVelocity);
        stream->write(mDropHeight);
        stream->write(mDropDir.x);
        stream->write(mDropDir.y);
        stream->write(mDropDir.z);
    }
    return retMask;
}

void FireballAtmosphere::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        stream->read(&mDropRadius);
        stream->read(&mDropsPerMinute);
        stream->read(&mMaxDropAngle);
        stream->read(&mMinDropAngle);
        stream->read(&mStartVelocity);
        stream->read(&mDropHeight);
        stream->read(&mDropDir.x);
        stream->read(&mDropDir.y);
        stream->read(&mDropDir.z);
    }
}

void FireballAtmosphere::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&FireballAtmosphereData::dynClassRep);
    AbstractClassRep::registerClassRep(&FireballAtmosphere::dynClassRep);
    ConsoleBaseType::registerType(&gFireballDataPtrType);
}
