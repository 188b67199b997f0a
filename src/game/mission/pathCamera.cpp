/*
 * Moves a camera along a chain of spline knots whose ends slide as knots are pushed and popped.
 * Positions are absolute node numbers with a fraction, and mNodeBase, the number of the front
 * knot, is subtracted before the spline is asked. A tick advances mPosition, leaves the step in
 * mDelta for the frames between ticks and sets the transform. Setters and pushes raise mask bits,
 * packUpdate writes the state and unpackPathState rebuilds it on the ghost. mNodeCount must equal
 * the number of knots in mSpline, since the reader takes exactly that many from the stream.
 */
#include "game/mission/pathCamera.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/simObjectPtr.h"

#include <cmath>
#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(PathCameraData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(PathCamera, 1, AbstractClassRep::NetTypeObject, 0);

void PathCameraData::initPersistFields() {
    Parent::initPersistFields();
}

void PathCamera::initPersistFields() {
    Parent::initPersistFields();
}

// The static flag makes repeated calls harmless: each class record is registered once.
void PathCamera::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&PathCameraData::dynClassRep);
    AbstractClassRep::registerClassRep(&PathCamera::dynClassRep);
}

PathCamera::PathCamera() {
    MatrixF mat(true);
    mat.setColumn(3, Point3F(0, 0, 700));
    Parent::setTransform(mat);
    mTypeMask |= CameraObjectType;
    // The camera is not ghosted by default; onEditorEnable raises the flag and onEditorDisable
    // drops it again.
    mNetFlags &= ~Ghostable;
}

PathCamera::~PathCamera() {
    mSpline.removeAll();
}

// Fails for a datablock of another class, because the cast then gives null. The script callback
// runs only after the parent has accepted the block.
bool PathCamera::onNewDataBlock(GameBaseData* dptr) {
    mDataBlock = dynamic_cast<PathCameraData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

bool PathCamera::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Knots pushed or received before this point are kept. Otherwise one knot at the current
    // transform is added, so that the spline has something to evaluate and the window meets the
    // minimum of one knot that unpackPathState demands.
    if (!mSpline.size()) {
        const MatrixF& mat = getTransform();
        Point3F pos;
        mat.getColumn(3, &pos);
        mSpline.push_back(
            new CameraSpline::Knot(pos, QuatF(mat), 1.0f, CameraSpline::Knot::Normal, CameraSpline::Knot::Spline));
        mNodeCount = 1;
    }
    const Point3F& s = getScale();
    // The scale serves as half extents: a scale of (1, 1, 1) gives a box two units wide on each
    // axis.
    mObjBox = Box3F(-s.x, -s.y, -s.z, s.x, s.y, s.z);
    resetWorldBox();
    return true;
}

void PathCamera::onRemove() {
    if (Container* c = getContainer())
        c->removeObject(this);
    Parent::onRemove();
}

void PathCamera::onEditorEnable() {
    mNetFlags |= Ghostable;
}

void PathCamera::onEditorDisable() {
    mNetFlags &= ~Ghostable;
}

// The requested position is ignored; the view is always the render eye transform, which follows
// interpolateTick.
void PathCamera::getCameraTransform(F32*, MatrixF* mat) {
    getRenderEyeTransform(mat);
}

// Turns an absolute node position into a transform. With mNodeBase 5, position 7.25 asks the
// spline for 2.25, a quarter of the way from its third knot to its fourth. The position column is
// written after the rotation has filled the matrix.
void PathCamera::interpolateMat(F32 pos, MatrixF* mat) {
    CameraSpline::Knot knot;
    mSpline.value(pos - F32(mNodeBase), &knot);
    knot.mRotation.setMatrix(mat);
    mat->setColumn(3, knot.mPosition);
}

// ---- ticking ----

void PathCamera::processTick(const Move* move) {
    // The parent's tick or the onNode script may delete the camera. The hold keeps the object
    // usable long enough for isDeleted to be asked after each of them.
    Hold hold(this);
    Parent::processTick(move);
    if (isDeleted())
        return;
    advancePosition(2);
    if (isDeleted())
        return;
    MatrixF mat;
    interpolateMat(mPosition, &mat);
    Parent::setTransform(mat);
}

// A dt of 1 shows the position before the last tick and 0 the position after it. After a step from
// 3.0 to 3.5, time is 3.5 and timeVec is -0.5, so a dt of 0.5 renders position 3.25.
void PathCamera::interpolateTick(F32 dt) {
    Parent::interpolateTick(dt);
    MatrixF mat;
    interpolateMat(mDelta.time + mDelta.timeVec * dt, &mat);
    Parent::setRenderTransform(mat);
}

// Moves by the given time in the current direction, stays inside the window, stops at a target and
// reports a changed node. Stop leaves the position alone, but mDelta is still refreshed, so its
// step becomes zero.
void PathCamera::advancePosition(S32 ms) {
    const F32 old = mPosition;
    if (mState == Forward) {
        F32 p = mSpline.advanceTime(mPosition - F32(mNodeBase), ms);
        // At the last knot the camera waits while mState stays Forward, so a knot pushed later
        // sets it moving again. A target beyond the window also stays pending until then.
        if (p > F32(mNodeCount - 1))
            p = F32(mNodeCount - 1);
        mPosition = p + F32(mNodeBase);
        if (mTargetSet && mPosition >= mTarget) {
            mTargetSet = false;
            // The step may overshoot, so the position is set to the target exactly.
            mPosition = mTarget;
            mState = Stop;
        }
    } else if (mState == Backward) {
        F32 p = mSpline.advanceTime(mPosition - F32(mNodeBase), -ms);
        if (p < 0.0f)
            p = 0.0f;
        mPosition = p + F32(mNodeBase);
        if (mTargetSet && mPosition <= mTarget) {
            mTargetSet = false;
            mPosition = mTarget;
            mState = Stop;
        }
    }
    // Compares whole node numbers: going from 1.9 to 2.1 reports node 2, and going back from 2.1
    // to 1.9 reports node 1. A step across several nodes makes one call, with the number reached.
    if (std::trunc(mPosition) != std::trunc(old) && isServerObject()) {
        Hold hold(this);
        onNode(S32(std::trunc(mPosition)));
        if (isDeleted())
            return;
    }
    mDelta.time = mPosition;
    mDelta.timeVec = old - mPosition;
}

void PathCamera::onNode(S32 node) {
    if (isServerObject() && mDataBlock)
        Con::executef(mDataBlock, 3, "onNode", getIdString(), Con::getIntArg(node));
}

// ---- the window and the state ----

void PathCamera::setPosition(F32 pos) {
    const F32 lo = F32(mNodeBase);
    const F32 hi = F32(mNodeBase + mNodeCount - 1);
    mPosition = pos < lo ? lo : (pos > hi ? hi : pos);
    // A NaN fails both comparisons above and would pass through the clamp; only a NaN differs from
    // itself, and it becomes the front of the window.
    if (!(mPosition == mPosition))
        mPosition = lo;
    MatrixF mat;
    interpolateMat(mPosition, &mat);
    Parent::setTransform(mat);
    setMaskBits(PositionMask);
}

// The direction follows from where the target lies, and a target equal to the current position
// stops the camera at once. The target is not clamped, so it may name a node that has not been
// pushed yet.
void PathCamera::setTarget(F32 target) {
    mTarget = target;
    mTargetSet = true;
    if (target > mPosition)
        mState = Forward;
    else if (target < mPosition)
        mState = Backward;
    else {
        mTargetSet = false;
        mState = Stop;
    }
    // StateMask shares bits with TargetMask, PositionMask and WindowMask, so this one call also
    // resends the target, the position and the knots.
    setMaskBits(StateMask);
}

// A target set earlier stays in force: stopping and then resuming toward it still ends there.
void PathCamera::setState(State s) {
    mState = s;
    setMaskBits(StateMask);
}

// Collapses the window to one knot at the camera's present place, renumbered as node 0. The spline
// must be sampled before its knots are removed. A speed of 0 keeps the speed found there.
void PathCamera::reset(F32 speed) {
    CameraSpline::Knot knot;
    mSpline.value(mPosition - F32(mNodeBase), &knot);
    if (speed != 0.0f)
        knot.mSpeed = speed;
    // The new knot keeps the spline's values; a normal spline knot, as pushed ones default to.
    knot.mType = CameraSpline::Knot::Normal;
    knot.mPath = CameraSpline::Knot::Spline;
    mSpline.removeAll();
    mSpline.push_back(new CameraSpline::Knot(knot));
    mNodeBase = 0;
    mNodeCount = 1;
    mPosition = 0.0f;
    mTargetSet = false;
    mState = Forward;
    setMaskBits(StateMask);
}

// Takes ownership of the knot. A full window drops its front knot and raises mNodeBase, so the
// remaining knots keep their numbers: nodes 0 to 19 become 1 to 20. A camera at 0.5 would then be
// outside the window and is moved to 1.
void PathCamera::pushBack(CameraSpline::Knot* knot) {
    if (mNodeCount == NodeWindow) {
        delete mSpline.remove(mSpline.front());
        ++mNodeBase;
    } else {
        ++mNodeCount;
    }
    mSpline.push_back(knot);
    setMaskBits(WindowMask);
    if (mPosition < F32(mNodeBase)) {
        mPosition = F32(mNodeBase);
        setMaskBits(PositionMask);
    }
}

// The mirror of pushBack: the new knot gets the number below the old front, so mNodeBase may
// become negative. A full window loses its back knot, and a camera beyond the new last node is
// moved onto it.
void PathCamera::pushFront(CameraSpline::Knot* knot) {
    if (mNodeCount == NodeWindow)
        delete mSpline.remove(mSpline.back());
    else
        ++mNodeCount;
    --mNodeBase;
    mSpline.push_front(knot);
    setMaskBits(WindowMask);
    const F32 last = F32(mNodeBase + mNodeCount - 1);
    if (mPosition > last) {
        mPosition = last;
        setMaskBits(PositionMask);
    }
}

void PathCamera::popFront() {
    // The last knot is never removed, because the spline must keep one to evaluate.
    if (mNodeCount < 2)
        return;
    delete mSpline.remove(mSpline.front());
    --mNodeCount;
    ++mNodeBase;
}

// The caller owns the returned knot. Labels are compared without regard to case; an unknown type
// falls back to Normal and an unknown path to Spline.
CameraSpline::Knot* PathCamera::buildKnot(const char* transform, const char* speed, const char* type,
                                          const char* path) {
    Point3F pos(0, 0, 0);
    Point3F axis(0, 0, 1);
    F32 angle = 0;
    dSscanf(transform, "%g %g %g %g %g %g %g", &pos.x, &pos.y, &pos.z, &axis.x, &axis.y, &axis.z, &angle);
    const F32 numbers[] = {pos.x, pos.y, pos.z, axis.x, axis.y, axis.z, angle};
    F32 knotSpeed = 0;
    if (!ConsoleBaseType::acceptFloats(numbers, 7, "PathCamera knot transform", transform) ||
        !ConsoleBaseType::convertArgument(TypeF32, &knotSpeed, speed, "PathCamera knot speed"))
        return nullptr;
    const QuatF rot(AngAxisF(axis, angle));
    CameraSpline::Knot::Type knotType = CameraSpline::Knot::Normal;
    if (!dStricmp(type, "Position Only"))
        knotType = CameraSpline::Knot::PositionOnly;
    else if (!dStricmp(type, "Kink"))
        knotType = CameraSpline::Knot::Kink;
    const CameraSpline::Knot::Path knotPath =
        !dStricmp(path, "Linear") ? CameraSpline::Knot::Linear : CameraSpline::Knot::Spline;
    return new CameraSpline::Knot(pos, rot, knotSpeed, knotType, knotPath);
}

// ---- replication ----

U32 PathCamera::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & StateMask))
        stream->writeInt(mState, StateBits);
    if (stream->writeFlag(mask & PositionMask))
        stream->write(mPosition);
    // Two flags: the first says the target is part of this update, the second whether there is
    // one. A false second flag clears the target on the ghost.
    if (stream->writeFlag(mask & TargetMask) && stream->writeFlag(mTargetSet))
        stream->write(mTarget);
    if (stream->writeFlag(mask & WindowMask)) {
        stream->write(mNodeBase);
        stream->write(mNodeCount);
        CameraSpline::Knot* k = mSpline.front();
        for (S32 i = 0; i < mSpline.size(); ++i, k = k->mNext) {
            stream->write(k->mPosition.x);
            stream->write(k->mPosition.y);
            stream->write(k->mPosition.z);
            stream->write(k->mRotation.x);
            stream->write(k->mRotation.y);
            stream->write(k->mRotation.z);
            stream->write(k->mRotation.w);
            stream->write(k->mSpeed);
            stream->writeInt(k->mType, 2);
            stream->writeFlag(k->mPath == CameraSpline::Knot::Spline);
        }
    }
    GameConnection* controller = getControllingClient();
    stream->writeFlag(controller && static_cast<NetConnection*>(controller) == conn && !(mask & FirstUpdateMask));
    return retMask;
}

void PathCamera::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    unpackPathState(stream);
}

void PathCamera::unpackPathState(BitStream* stream) {
    if (stream->readFlag()) {
        const S32 s = stream->readInt(StateBits);
        // Three bits can carry 0 to 7, so values past Stop are read as Stop.
        mState = s <= Stop ? State(s) : Stop;
    }
    if (stream->readFlag()) {
        stream->read(&mPosition);
        mDelta.time = mPosition;
        // With no step left over, the ghost renders at the received position instead of gliding
        // from its old one.
        mDelta.timeVec = 0.0f;
    }
    if (stream->readFlag()) {
        mTargetSet = stream->readFlag();
        if (mTargetSet)
            stream->read(&mTarget);
    }
    if (stream->readFlag()) {
        S32 base = 0, count = 0;
        stream->read(&base);
        stream->read(&count);
        // Checked before the old knots are removed, so a bad count leaves the present spline in
        // place.
        if (count < 1 || count > NodeWindow) {
            NetConnection::setLastError("Invalid packet PathCamera::unpackUpdate()");
            return;
        }
        mSpline.removeAll();
        mNodeBase = base;
        mNodeCount = count;
        for (S32 i = 0; i < count; ++i) {
            CameraSpline::Knot* k = new CameraSpline::Knot;
            stream->read(&k->mPosition.x);
            stream->read(&k->mPosition.y);
            stream->read(&k->mPosition.z);
            stream->read(&k->mRotation.x);
            stream->read(&k->mRotation.y);
            stream->read(&k->mRotation.z);
            stream->read(&k->mRotation.w);
            stream->read(&k->mSpeed);
            const S32 type = stream->readInt(2);
            k->mType =
                type < CameraSpline::Knot::NumTypes ? CameraSpline::Knot::Type(type) : CameraSpline::Knot::Normal;
            k->mPath = stream->readFlag() ? CameraSpline::Knot::Spline : CameraSpline::Knot::Linear;
            mSpline.push_back(k);
        }
    }
    // The flag has no use here but must be consumed, or whatever follows in the stream would be
    // read one bit off.
    stream->readFlag();
}

// ---- script methods ----

ConsoleMethod(PathCamera, setPosition, void, 3, 3, "(float position)") {
    F32 position;
    if (ScriptNumber::toFloat(argv[2], "PathCamera::setPosition position", &position))
        object->setPosition(position);
}

ConsoleMethod(PathCamera, setTarget, void, 3, 3, "(float position)") {
    F32 target = 0;
    if (ConsoleBaseType::convertArgument(TypeF32, &target, argv[2], "PathCamera::setTarget position"))
        object->setTarget(target);
}

// Any text other than the two directions stops the camera.
ConsoleMethod(PathCamera, setState, void, 3, 3, "(forward|backward|stop)") {
    if (!dStricmp(argv[2], "forward"))
        object->setState(PathCamera::Forward);
    else if (!dStricmp(argv[2], "backward"))
        object->setState(PathCamera::Backward);
    else
        object->setState(PathCamera::Stop);
}

// Without an argument the speed is 1; an argument that cannot be converted leaves the camera
// unchanged.
ConsoleMethod(PathCamera, reset, void, 2, 3, "([speed])") {
    F32 speed = 1.0f;
    if (argc < 3 || ConsoleBaseType::convertArgument(TypeF32, &speed, argv[2], "PathCamera::reset speed"))
        object->reset(speed);
}

ConsoleMethod(PathCamera, pushBack, void, 6, 6, "(transform, speed, type, path)") {
    if (CameraSpline::Knot* knot = PathCamera::buildKnot(argv[2], argv[3], argv[4], argv[5]))
        object->pushBack(knot);
}

ConsoleMethod(PathCamera, pushFront, void, 6, 6, "(transform, speed, type, path)") {
    if (CameraSpline::Knot* knot = PathCamera::buildKnot(argv[2], argv[3], argv[4], argv[5]))
        object->pushFront(knot);
}

ConsoleMethod(PathCamera, popFront, void, 2, 2, "()") {
    object->popFront();
}
