// The rigid shape: its forces, freezing and dust trail, its ghost updates and control state, and
// its script methods; the body's tick, contacts and camera are the shared rigid-body shape's.
#include "game/vehicles/rigidShape.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "gfx/zuvEd.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"

// Runs a shape that moves only under physics, on the server and on its clients' ghosts. A tick
// passes its move through tickMove, stores it in mDelta.move and calls simulateTick, while
// updateForces and updateWorkingCollisionSet are the overrides that supply the forces and the
// reach of the collision search. Body state and mFrozen leave by two streams: packUpdate for
// ghosts and writePacketData for the controlling client. Each reader must consume exactly what its
// writer wrote, in the same order, so the two halves of a pair change together.
IMPLEMENT_NET_CLASS_RECORD(RigidShape, 1, AbstractClassRep::NetTypeObject, 0);

const U32 RigidShape::sCollisionMask = TerrainObjectType | InteriorObjectType | StaticShapeObjectType |
                                       PlayerObjectType | VehicleObjectType | VehicleBlockerObjectType |
                                       StaticTSObjectType;

// ---- lifecycle ----

RigidShape::RigidShape() : RigidBodyShape(sRigidShapeGravity) {
    // The base is given the address of each pointer, not an emitter, so the slots can be
    // registered here before makeEmitters and onAdd fill them.
    addEmitterSlot(&mDustEmitter);
    for (ParticleEmitter*& e : mSplashEmitters)
        addEmitterSlot(&e);
    addEmitterSlot(&mDustTrailEmitter);
}

RigidShape::~RigidShape() = default;

void RigidShape::initPersistFields() {
    // Goes straight to GameBase, so fields registered by the classes in between are not added for
    // this class.
    GameBase::initPersistFields();
}

bool RigidShape::onNewDataBlock(GameBaseData* dptr) {
    // The cast gives null for a datablock of another type, which is refused. The member is set
    // before the parent's step, so getBodyData() already returns the new datablock while that step
    // runs.
    mDataBlock = dynamic_cast<RigidShapeData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

void RigidShape::makeEmitters() {
    mDustEmitter = makeEmitter(mDataBlock->dustEmitter, "dust");
    for (U32 i = 0; i < RigidShapeData::NumSplashEmitters; i++)
        mSplashEmitters[i] = makeEmitter(mDataBlock->splashEmitterList[i], "splash");
}

bool RigidShape::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Made once the shape is in the scene; a client's add runs no script that could delete it.
    if (isClientObject())
        mDustTrailEmitter = makeEmitter(mDataBlock->dustTrailEmitter, "dust");
    return true;
}

// ---- small operations ----

void RigidShape::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    // Contacts found at the old place say nothing about the new one.
    mContactList.count = 0;
}

void RigidShape::reset() {
    mRigid.clearForces();
    mRigid.setAtRest();
}

void RigidShape::freezeSim(bool frozen) {
    mFrozen = frozen;
    // The mask bit makes packUpdate send the flag to ghosts; the controlling client gets it from
    // writePacketData, which writes it every time.
    setMaskBits(FreezeMask);
}

// ---- the tick ----

void RigidShape::processTick(const Move* move) {
    // Scripts called from the tick may delete the shape: the reference reads null then.
    Hold hold(this);
    Parent::processTick(move);
    if (isDeleted() || !mDataBlock)
        return;
    // A null result ends the tick before the move is stored or the body stepped.
    move = tickMove(move);
    if (!move)
        return;
    updateMove(move);
    simulateTick();
}

// The margin widens with speed: 1.1 * 0.1 + 0.1 = 0.21 for a body at rest, and 1.1 * 0.2 + 0.1 =
// 0.32 at speed 50.
void RigidShape::updateWorkingCollisionSet(U32 mask) {
    // The margin in double precision but for the speed.
    refreshWorkingSet(mask, F32(1.1 * (0.002 * (50.0 + double(mRigid.linearVelocity.len()))) + 0.1));
}

// Rebuilds force and torque from nothing on each call, so nothing carries over from the call
// before; a lasting push has to be in mAppliedForce.
void RigidShape::updateForces(F32) {
    mRigid.atRest = false;
    const F32 mass = mRigid.mass;
    Point3F force(0, 0, sRigidShapeGravity * mass * mGravityMod);
    const Point3F& v = mRigid.linearVelocity;
    // Vertical drag is scaled by vertFactor: with dragForce 1 and the default 0.25, a fall at
    // speed 8 is opposed by 2, sideways motion at 8 by the full 8.
    force -= Point3F(v.x, v.y, v.z * mDataBlock->vertFactor) * mDataBlock->dragForce;
    force += mAppliedForce;
    // Buoyancy is a share of the weight turned upward: with mass 10 and mGravityMod 1 the weight
    // is -200, so mBuoyancy 0.5 gives +100 and 1 cancels it.
    force += Point3F(0, 0, -mBuoyancy * sRigidShapeGravity * mass * mGravityMod);
    force -= v * mDrag;
    mRigid.force = force;
    mRigid.torque = -mRigid.angularMomentum * mDrag;
}

// Casts from the position raised by the object box's height down to the position, so only a water
// surface between those two heights counts. `point` is written only when the result is true.
bool RigidShape::collidingWithWater(Point3F& point) {
    Container* container = getContainer();
    if (!container)
        return false;
    const Point3F p = getPosition();
    const Point3F top = p + Point3F(0, 0, mObjBox.len_z());
    RayInfo info;
    if (!container->castRay(top, p, WaterObjectType, &info))
        return false;
    point = info.point;
    return true;
}

// ---- client frames ----

void RigidShape::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (isDeleted() || !mDataBlock)
        return;
    updateFroth(dt);
    updateCameraLag(dt);
}

// ---- network ----

U32 RigidShape::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The controlling client takes its state from writePacketData, so a true flag ends its update
    // here. The initial update is still sent in full.
    const bool controller = getControllingClient() && static_cast<NetConnection*>(getControllingClient()) == conn;
    if (stream->writeFlag(controller && !(mask & InitialUpdateMask)))
        return retMask;

    mDelta.move.pack(stream);
    if (stream->writeFlag(mask & PositionMask))
        writeBody(stream, true);
    if (stream->writeFlag(mask & FreezeMask))
        stream->writeFlag(mFrozen);
    return retMask;
}

void RigidShape::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag())
        return;

    mDelta.move.unpack(stream);
    if (stream->readFlag())
        readBodyUpdate(stream, "RigidShape");
    // The first flag says whether a value follows and the second is the value; without it mFrozen
    // keeps its last state.
    if (stream->readFlag())
        mFrozen = stream->readFlag();
}

void RigidShape::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    writeBody(stream, false);
    // Only whether the list is empty is sent, not the contacts: the reader clears its own list on
    // true and leaves it alone on false.
    stream->writeFlag(mContactList.count == 0);
    stream->writeFlag(mFrozen);
    stream->setCompressionPoint(mRigid.position);
}

void RigidShape::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    // Read into a local first, so a bad state never reaches mRigid half written. The flags after
    // it are read before the check, which keeps the stream aligned either way.
    BodyState in;
    in.read(stream, false);
    if (stream->readFlag())
        mContactList.count = 0;
    mFrozen = stream->readFlag();
    // A number that is not finite is refused by the stream, which keeps the field it was read into.
    if (stream->isValid() && in.finite())
        in.apply(mRigid);
    else
        Con::errorf("RigidShape::readPacketData: bad body state ignored");
    // The state carries momenta, not velocities, so the values derived from it are computed again
    // here.
    mRigid.updateInertialTensor();
    mRigid.updateVelocity();
    stream->setCompressionPoint(mRigid.position);
}

// ---- drawing ----

void RigidShape::renderImage(SceneState* state, SceneRenderImage* image) {
    Parent::renderImage(state, image);
    if (!gShowBoundingBox || !mDataBlock)
        return;
    renderDebug();
    zuvedEnable(GL_LIGHTING);
}

// ---- script ----

void RigidShape::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&RigidShapeData::dynClassRep);
    AbstractClassRep::registerClassRep(&RigidShape::dynClassRep);
}

ConsoleMethod(RigidShape, reset, void, 2, 2, "()") {
    object->reset();
}

ConsoleMethod(RigidShape, freezeSim, void, 3, 3, "(bool frozen)") {
    // argv[0] and argv[1] are the method name and the object, so the first script argument is
    // argv[2] and the count of 3 includes all of them.
    object->freezeSim(dAtob(argv[2]));
}
