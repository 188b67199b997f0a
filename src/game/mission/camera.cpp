// The observer camera: its modes, the tick and the frame interpolation, the eye ray, its packet
// data and ghost updates, and its script methods.
#include "game/mission/camera.h"

#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/moveManager.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Carries a view point from moves to the screen and to the network. processTick turns the angles,
// then either flies the position or places it on the orbit point and lets validateEyePoint pull
// the tick transform back along the view; on a ghost it also records a delta that interpolateTick
// blends between ticks. retargetOrbitObject alone sets up the processing order and delete
// notification that go with the orbit object. After its first ghost update the controlling client
// is served by writePacketData and readPacketData, while other connections use packUpdate and
// unpackUpdate. View queries may be forwarded to the orbited shape, under a depth count shared by
// all cameras.
IMPLEMENT_NET_CLASS_RECORD(CameraData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Camera, 1, AbstractClassRep::NetTypeObject, 0);

F32 Camera::mMovementSpeed = 40;

namespace {

constexpr F32 TickSec = 0.002f;
// How far in front of a hit surface the eye stays, along the surface normal.
constexpr F32 WallGap = 0.05f;
// Surfaces seen more edge-on than this do not stop the eye.
constexpr F32 EdgeOnDot = 0.01f;
// Cameras looking through cameras that look back would forward for ever; past this depth the
// camera answers for itself.
constexpr U32 MaxObserveDepth = 8;
// Number of forwarded view queries now in progress, over all cameras. It has to be global because
// a chain of cameras passes through different objects.
U32 gObserveDepth = 0;

// Holds the depth up for one forwarded call. The destructor runs after the return value is
// computed, so every way out of the caller restores the count.
struct ObserveScope {
    ObserveScope() { ++gObserveDepth; }
    ~ObserveScope() { --gObserveDepth; }
};

// False if any component is NaN or infinite; the network readers use it before a value can reach a
// transform.
bool finite(const Point3F& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Reads in the order writePoint writes. The caller must test the stream afterwards, since a failed
// read is not reported here.
Point3F readPoint(BitStream* stream) {
    Point3F p(0, 0, 0);
    stream->read(&p.x);
    stream->read(&p.y);
    stream->read(&p.z);
    return p;
}

void writePoint(BitStream* stream, const Point3F& p) {
    stream->write(p.x);
    stream->write(p.y);
    stream->write(p.z);
}

} // namespace

// ---- CameraData ----

void CameraData::packData(BitStream* stream) {
    Parent::packData(stream);
}

void CameraData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
}

// ---- class ----

void Camera::consoleInit() {
    // Binds the static itself, so a script assignment changes the fly speed of every camera from
    // its next tick on.
    Con::addVariable("Camera::movementSpeed", TypeF32, &mMovementSpeed);
}

void Camera::registerClasses() {
    // Makes repeated calls harmless: the class records are registered on the first call only.
    static bool done = false;
    if (done)
        return;
    done = true;
    ShapeBase::registerClasses();
    AbstractClassRep::registerClassRep(&CameraData::dynClassRep);
    AbstractClassRep::registerClassRep(&Camera::dynClassRep);
}

Camera::Camera() {
    mTypeMask |= CameraObjectType;
    // The scene's scoping pass leaves cameras alone; a connection scopes its own.
    mNetFlags &= ~U32(Ghostable);
    // The matrices are written directly here, so the inverse and the render pair have to be kept
    // in step by hand.
    mObjToWorld.identity();
    mObjToWorld.setPosition(Point3F(0, 0, 100));
    mWorldToObj = mObjToWorld;
    mWorldToObj.affineInverse();
    mRenderObjToWorld = mObjToWorld;
    mRenderWorldToObj = mWorldToObj;
}

Camera::~Camera() {
    // Withdraws the delete notification and the processing order, which would otherwise still
    // refer to this camera.
    retargetOrbitObject(nullptr);
}

// Pitch is applied first and yaw second, so yaw turns about the world's vertical axis and no roll
// appears. Column 1 of the result is the forward axis, which anglesOf turns back into angles.
MatrixF Camera::cameraMatrix(F32 pitch, F32 yaw, const Point3F& pos) {
    MatrixF xRot, zRot, out;
    xRot.set(Point3F(pitch, 0, 0));
    zRot.set(Point3F(0, 0, yaw));
    out.mul(zRot, xRot);
    out.setColumn(3, pos);
    return out;
}

// The length of `f` does not matter, only its direction. Forward (1, 0, 0) gives yaw pi/2 and
// pitch 0; forward (0, 0.6, -0.8) gives yaw 0 and pitch of about 0.93, looking down.
Point3F Camera::anglesOf(const Point3F& f) {
    const F32 yaw = -std::atan2(-f.x, f.y);
    const F32 pitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
    return Point3F(pitch, 0, yaw);
}

// ---- life cycle ----

bool Camera::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The box is the scale taken to both sides, so a scale of 1 gives a box 2 units wide. It must
    // be set before resetWorldBox derives the world box from it.
    mObjBox.min = -mObjScale;
    mObjBox.max = mObjScale;
    resetWorldBox();
    if (isGhost())
        gClientContainer.addObject(this);
    else
        gServerContainer.addObject(this);
    return true;
}

void Camera::onRemove() {
    if (Container* container = getContainer())
        container->removeObject(this);
    Parent::onRemove();
}

void Camera::onDeleteNotify(SimObject* obj) {
    Parent::onDeleteNotify(obj);
    // The pointer is cleared directly instead of through retargetOrbitObject, which would call
    // clearNotify and clearProcessAfter for an object already going away. mOrbitPoint is left
    // alone, so the view stays where the object last was.
    if (obj == mOrbitObject.get()) {
        mOrbitObject = nullptr;
        if (mCameraMode == OrbitObjectMode)
            mCameraMode = OrbitPointMode;
    }
}

// Undoes the constructor's clearing of the flag, so the scoping pass can include cameras while the
// editor is on.
void Camera::onEditorEnable() {
    mNetFlags |= Ghostable;
}

void Camera::onEditorDisable() {
    mNetFlags &= ~U32(Ghostable);
}

// ---- placement ----

// The angles are copied first: `rot` may be mRot itself, which setting a transform rewrites.
void Camera::setPosition(const Point3F& pos, const Point3F& rot) {
    const Point3F angles = rot;
    Parent::setTransform(cameraMatrix(angles.x, angles.z, pos));
    mRot = angles;
}

void Camera::setRenderPosition(const Point3F& pos, const Point3F& rot) {
    const Point3F angles = rot;
    Parent::setRenderTransform(cameraMatrix(angles.x, angles.z, pos));
    mRot = angles;
}

void Camera::setPosition(const Point3F& pos, const Point3F& rot, MatrixF* out) {
    *out = cameraMatrix(rot.x, rot.z, pos);
    mRot = rot;
}

// Column 1 is the forward axis; the rest of the rotation is rebuilt from the two angles.
void Camera::setTransform(const MatrixF& mat) {
    setPosition(mat.getPosition(), anglesOf(mat.getColumn3F(1)));
}

void Camera::setRenderTransform(const MatrixF& mat) {
    setRenderPosition(mat.getPosition(), anglesOf(mat.getColumn3F(1)));
}

// Writes the fields directly because Parent::setTransform would move the render transform too. The
// inverse and the world box therefore have to be refreshed here.
void Camera::setTickTransform(const MatrixF& mat) {
    mObjToWorld = mat;
    mWorldToObj = mat;
    mWorldToObj.affineInverse();
    resetWorldBox();
}

// ---- modes ----

void Camera::retargetOrbitObject(GameBase* obj) {
    if (GameBase* old = mOrbitObject) {
        // Ordering is cleared only if it still points at the old object, so an order set up for
        // something else survives.
        if (getProcessAfter() == old)
            clearProcessAfter();
        clearNotify(old);
    }
    // The pointer first, then the notification: the notification is then handled while the
    // pointer still names the object.
    mOrbitObject = obj;
    if (obj) {
        processAfter(obj);
        deleteNotify(obj);
    }
}

void Camera::setFlyMode() {
    mCameraMode = FlyMode;
    retargetOrbitObject(nullptr);
}

void Camera::setOrbitMode(GameBase* obj, const Point3F& point, const AngAxisF& rotation, F32 minDist, F32 maxDist,
                          F32 curDist, bool ownClientObject) {
    mObservingClientObject = ownClientObject;
    retargetOrbitObject(obj);
    if (obj) {
        mOrbitPoint = obj->getWorldBox().getCenter();
        mCameraMode = OrbitObjectMode;
    } else {
        mCameraMode = OrbitPointMode;
        mOrbitPoint = point;
    }
    // Only the forward axis of the rotation is used. The camera is placed on the orbit point
    // itself; the next tick or frame pulls the eye back.
    MatrixF rot;
    QuatF(rotation).setMatrix(&rot);
    setPosition(mOrbitPoint, anglesOf(rot.getColumn3F(1)));
    mMinOrbitDist = minDist;
    mMaxOrbitDist = maxDist;
    mCurOrbitDist = curDist;
}

// Without an object the last point stays in force, which keeps the view steady if a ghost could
// not be resolved.
void Camera::refreshOrbitPoint() {
    GameBase* obj = mOrbitObject;
    if (!obj)
        return;
    if (ShapeBase* shape = dynamic_cast<ShapeBase*>(obj)) {
        MatrixF eye;
        shape->getRenderEyeTransform(&eye);
        mOrbitPoint = eye.getPosition();
    } else {
        mOrbitPoint = obj->getWorldBox().getCenter();
    }
}

// The ray starts at the render position, not at the translation of `mat`, so callers must first
// put the render transform on the orbit point. The rotation of `mat` is left unchanged.
void Camera::validateEyePoint(F32 fraction, MatrixF* mat) {
    if (fraction == 0)
        return;
    const Point3F f = mat->getColumn3F(1);
    const F32 d = fraction * (mMaxOrbitDist - mMinOrbitDist);
    const Point3F start = getRenderPosition();
    Point3F eye = start - f * d;

    GameBase* orbit = mOrbitObject;
    // The camera and the object it circles both surround or adjoin the start of the ray and would
    // block it. Each disable needs its matching enable below, so no return may be added in
    // between.
    if (orbit)
        orbit->disableCollision();
    disableCollision();
    // With no distance to cover the eye stays at the start whatever the ray would find.
    if (d != 0) {
        Container& container = isGhost() ? gClientContainer : gServerContainer;
        RayInfo hit;
        // The ray reaches past the wanted distance so that a wall just behind the eye still
        // counts. With d = 10, a wall met head-on at 10.02 brings the eye in to 9.97.
        if (container.castRay(start, start - f * (2.5f * d), EyeCollisionMask, &hit)) {
            const F32 facing = mDot(f, hit.normal);
            if (facing > EdgeOnDot) {
                // Dividing by `facing` turns the gap along the normal into a distance along the
                // ray. For d = 10, a hit at 6 and facing 0.5, e is 6 - 0.1 = 5.9, which is 0.05
                // from the surface. The clamp keeps the eye between the start and d.
                F32 e = mDot(start - hit.point, f) - WallGap / facing;
                e = std::max(std::min(e, d), 0.0f);
                eye = start - f * e;
            }
        }
    }
    mat->setColumn(3, eye);
    enableCollision();
    if (orbit)
        orbit->enableCollision();
}

// ---- tick and frame ----

void Camera::processTick(const Move* move) {
    Parent::processTick(move);
    // A script called from the shape's tick may have deleted the camera.
    if (isDeleted())
        return;

    if (move) {
        const Point3F oldRot = mRot;
        const Point3F oldPos = getPosition();
        mDelta.rotVec = oldRot;
        mDelta.posVec = oldPos;

        // Pitch is limited but yaw is not wrapped, so the difference of two yaws is the real turn
        // and interpolation never spins the long way round.
        mRot.x = std::clamp(mRot.x + move->pitch, -MaxPitch, MaxPitch);
        mRot.z += move->yaw;

        Point3F newPos;
        if (mCameraMode == OrbitObjectMode || mCameraMode == OrbitPointMode) {
            if (mCameraMode == OrbitObjectMode)
                refreshOrbitPoint();
            // Puts tick and render transform on the orbit point, where validateEyePoint starts its
            // ray. Only then is the tick transform replaced by the eye.
            setPosition(mOrbitPoint, mRot);
            MatrixF eye = getTransform();
            validateEyePoint(1.0f, &eye);
            setTickTransform(eye);
            newPos = mOrbitPoint;
        } else {
            // Either of the first two triggers doubles the speed; holding both does not double it
            // again.
            const F32 speed = mMovementSpeed * (moveTrigger(move, 0) || moveTrigger(move, 1) ? 2.0f : 1.0f);
            const F32 step = TickSec * speed;
            // The step follows the axes from before this tick's turn, so newPos must be worked out
            // before setPosition rewrites the transform.
            const MatrixF& old = getTransform();
            newPos = oldPos + old.getColumn3F(0) * (move->x * step) + old.getColumn3F(1) * (move->y * step) +
                     old.getColumn3F(2) * (move->z * step);
            setPosition(newPos, mRot);
        }

        if (isGhost()) {
            mDelta.pos = newPos;
            mDelta.rot = mRot;
            // The vectors point backwards in time, from the new state to the old. Moving from x =
            // 10 to x = 12 stores pos 12 and posVec -2.
            mDelta.posVec = oldPos - newPos;
            mDelta.rotVec = oldRot - mRot;
        }
        setMaskBits(MoveMask);
    }

    // Runs even on a tick without a move, but only for a camera that a client controls and a
    // container holds.
    if (getControllingClient() && getContainer())
        updateContainer();
}

// A dt of 1 gives the previous tick and 0 the newest. With pos 12 and posVec -2, dt = 0.25 shows
// 11.5. The orbit modes blend only the angles, since their position is refreshed from the orbit
// object.
void Camera::interpolateTick(F32 dt) {
    Parent::interpolateTick(dt);
    const Point3F rot = mDelta.rot + mDelta.rotVec * dt;
    if (mCameraMode == OrbitObjectMode || mCameraMode == OrbitPointMode) {
        if (mCameraMode == OrbitObjectMode)
            refreshOrbitPoint();
        // Must come before validateEyePoint, which takes the render position as the start of its
        // ray.
        setRenderPosition(mOrbitPoint, rot);
        MatrixF eye = getTransform();
        validateEyePoint(1.0f, &eye);
        setTickTransform(eye);
    } else {
        setRenderPosition(mDelta.pos + mDelta.posVec * dt, rot);
    }
}

// ---- view ----

ShapeBase* Camera::observedShape() const {
    if (gObserveDepth >= MaxObserveDepth)
        return nullptr;
    ShapeBase* shape = dynamic_cast<ShapeBase*>(mOrbitObject.get());
    ShapeBaseData* data = shape ? shape->getDataBlock() : nullptr;
    return data && data->observeThroughObject ? shape : nullptr;
}

void Camera::getCameraTransform(F32* pos, MatrixF* mat) {
    if (ShapeBase* shape = observedShape()) {
        ObserveScope scope;
        shape->getCameraTransform(pos, mat);
        return;
    }
    getEyeTransform(mat);
}

F32 Camera::getCameraFov() {
    if (ShapeBase* shape = observedShape()) {
        ObserveScope scope;
        return shape->getCameraFov();
    }
    return Parent::getCameraFov();
}

F32 Camera::getDefaultCameraFov() {
    if (ShapeBase* shape = observedShape()) {
        ObserveScope scope;
        return shape->getDefaultCameraFov();
    }
    return Parent::getDefaultCameraFov();
}

void Camera::setCameraFov(F32 fov) {
    if (ShapeBase* shape = observedShape()) {
        ObserveScope scope;
        shape->setCameraFov(fov);
        return;
    }
    Parent::setCameraFov(fov);
}

bool Camera::isValidCameraFov(F32 fov) {
    if (ShapeBase* shape = observedShape()) {
        ObserveScope scope;
        return shape->isValidCameraFov(fov);
    }
    return Parent::isValidCameraFov(fov);
}

F32 Camera::getDamageFlash() const {
    // Unlike the view queries, this does not ask for observeThroughObject: outside a ghost, any
    // shape orbited in object mode supplies the value. The depth test is repeated because
    // observedShape is not used.
    if (!isGhost() && mCameraMode == OrbitObjectMode && gObserveDepth < MaxObserveDepth)
        if (ShapeBase* shape = dynamic_cast<ShapeBase*>(mOrbitObject.get())) {
            ObserveScope scope;
            return shape->getDamageFlash();
        }
    return Parent::getDamageFlash();
}

F32 Camera::getWhiteOut() const {
    if (!isGhost() && mCameraMode == OrbitObjectMode && gObserveDepth < MaxObserveDepth)
        if (ShapeBase* shape = dynamic_cast<ShapeBase*>(mOrbitObject.get())) {
            ObserveScope scope;
            return shape->getWhiteOut();
        }
    return Parent::getWhiteOut();
}

// ---- network ----

void Camera::writePacketData(GameConnection* conn, BitStream* stream) {
    Parent::writePacketData(conn, stream);
    const Point3F pos = getPosition();
    writePoint(stream, pos);
    // Has to be set before the orbit point is written, because that point is compressed relative
    // to it; the reader sets the same point at the same place.
    stream->setCompressionPoint(pos);
    stream->write(mRot.x);
    stream->write(mRot.z);

    // The fallback works on copies, so sending to a connection that lacks the ghost does not
    // change the camera's own mode or orbit point.
    S32 mode = mCameraMode;
    Point3F point = mOrbitPoint;
    S32 ghostIndex = -1;
    GameBase* orbit = mOrbitObject;
    if (mode == OrbitObjectMode) {
        ghostIndex = orbit ? conn->getGhostIndex(orbit) : -1;
        if (ghostIndex == -1) {
            mode = OrbitPointMode;
            if (orbit)
                point = orbit->getWorldBox().getCenter();
        }
    }
    stream->writeInt(mode, ModeBits);
    if (mode == OrbitObjectMode || mode == OrbitPointMode) {
        stream->write(mMinOrbitDist);
        stream->write(mMaxOrbitDist);
        stream->write(mCurOrbitDist);
    }
    if (mode == OrbitObjectMode) {
        stream->writeFlag(mObservingClientObject);
        stream->writeInt(ghostIndex, ShapeBase::GhostIndexBits);
    }
    if (mode == OrbitPointMode)
        stream->writeCompressedPoint(point);
}

void Camera::readPacketData(GameConnection* conn, BitStream* stream) {
    Parent::readPacketData(conn, stream);
    const Point3F pos = readPoint(stream);
    stream->setCompressionPoint(pos);
    Point3F rot(0, 0, 0);
    stream->read(&rot.x);
    stream->read(&rot.z);
    const S32 mode = stream->readInt(ModeBits);

    // Everything is read into locals that start from the current values, so fields the mode does
    // not send keep what they had, and nothing is stored before the checks below.
    F32 dist[3] = {mMinOrbitDist, mMaxOrbitDist, mCurOrbitDist};
    bool observing = false;
    S32 ghostIndex = -1;
    Point3F point = mOrbitPoint;
    if (mode == OrbitObjectMode || mode == OrbitPointMode)
        for (F32& d : dist)
            stream->read(&d);
    if (mode == OrbitObjectMode) {
        observing = stream->readFlag();
        ghostIndex = stream->readInt(ShapeBase::GhostIndexBits);
    }
    if (mode == OrbitPointMode)
        stream->readCompressedPoint(&point);

    // A cut or damaged packet, or numbers that are not numbers, change nothing.
    if (!stream->isValid() || !finite(pos) || !finite(rot) || !finite(point) || !std::isfinite(dist[0]) ||
        !std::isfinite(dist[1]) || !std::isfinite(dist[2])) {
        stream->setError();
        return;
    }

    mCameraMode = mode;
    mObservingClientObject = observing;
    mMinOrbitDist = dist[0];
    mMaxOrbitDist = dist[1];
    mCurOrbitDist = dist[2];
    mOrbitPoint = point;
    // In the other modes the object is null and any old target is released. An unresolved ghost
    // also gives null; mode 3 then continues around the last orbit point.
    GameBase* obj = mode == OrbitObjectMode ? dynamic_cast<GameBase*>(conn->resolveGhost(ghostIndex)) : nullptr;
    if (obj != mOrbitObject.get())
        retargetOrbitObject(obj);

    setPosition(pos, rot);
    // Zero vectors make interpolateTick hold the received state instead of sliding from the
    // position before it.
    mDelta.pos = pos;
    mDelta.rot = rot;
    mDelta.posVec.set(0, 0, 0);
    mDelta.rotVec.set(0, 0, 0);
}

U32 Camera::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    GameConnection* controller = getControllingClient();
    // writeFlag returns the flag it wrote, so one test decides both the bit and the branch. The
    // first update goes out in full even to the controlling client.
    if (stream->writeFlag(controller && static_cast<NetConnection*>(controller) == conn && !(mask & FirstUpdateMask)))
        return retMask;
    if (stream->writeFlag(mask & MoveMask)) {
        writePoint(stream, getPosition());
        stream->write(mRot.x);
        stream->write(mRot.z);
    }
    return retMask;
}

void Camera::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag())
        return;
    if (!stream->readFlag())
        return;
    const Point3F pos = readPoint(stream);
    Point3F rot(0, 0, 0);
    stream->read(&rot.x);
    stream->read(&rot.z);
    // Checked before setPosition, so a broken update leaves the placement and the delta as they
    // were.
    if (!stream->isValid() || !finite(pos) || !finite(rot)) {
        stream->setError();
        return;
    }
    setPosition(pos, rot);
    mDelta.pos = pos;
    mDelta.rot = rot;
    mDelta.posVec.set(0, 0, 0);
    mDelta.rotVec.set(0, 0, 0);
}

// ---- script methods ----

ConsoleMethod(Camera, getPosition, const char*, 2, 2, "()") {
    const Point3F pos = object->getPosition();
    char* buf = Con::getReturnBuffer(100);
    // %g prints at most 12 characters for a finite F32, such as -1.23457e+38, so three numbers,
    // two spaces and the terminator need 39 of the 100 bytes.
    dSprintf(buf, 100, "%g %g %g", pos.x, pos.y, pos.z);
    return buf;
}

ConsoleMethod(Camera, setOrbitMode, void, 7, 8,
              "(object, transform, minDistance, maxDistance, curDistance [, ownClientObject])") {
    // An object that exists but is not a GameBase also gives null and ends in fly mode.
    GameBase* target = dynamic_cast<GameBase*>(Sim::findObject(argv[2]));
    if (!target) {
        Con::warnf("Cannot orbit non-existing object.");
        object->setFlyMode();
        return;
    }
    // Missing numbers leave the point at the origin and the rotation at none.
    F32 t[7] = {0, 0, 0, 0, 0, 1, 0};
    F32 distances[3];
    // A list that fails to parse leaves the camera in its present mode, unlike a missing target.
    if (!ScriptNumber::toFloatList(argv[3], 7, "Camera::setOrbitMode transform", t) ||
        !ScriptNumber::toFloats(argv + 4, 3, "Camera::setOrbitMode distances", distances))
        return;
    const AngAxisF aa(Point3F(t[3], t[4], t[5]), t[6]);
    // The target is not null here, so the position part of the transform has no effect: the orbit
    // point comes from the object's box, and only the rotation is used.
    object->setOrbitMode(target, Point3F(t[0], t[1], t[2]), aa, distances[0], distances[1], distances[2],
                         argc == 8 ? dAtob(argv[7]) : false);
}

ConsoleMethod(Camera, setFlyMode, void, 2, 2, "()") {
    object->setFlyMode();
}
