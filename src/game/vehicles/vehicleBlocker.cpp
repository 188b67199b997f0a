/*
 * Turns half width, half depth and height into an object-space box, places it in the scene and
 * offers it to convex queries as a BoxConvex. The box is set from mDimensions when the object is
 * added and again when an update arrives, in both cases before the calls that place it in the
 * world. An update carries transform, scale and dimensions together whatever the mask says, and
 * the receiver applies these three as a whole or not at all.
 */
#include "game/vehicles/vehicleBlocker.h"

#include "collision/boxConvex.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"

#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(VehicleBlocker, 1, AbstractClassRep::NetTypeObject, 0);

VehicleBlocker::VehicleBlocker() {
    mTypeMask = VehicleBlockerObjectType;
    mNetFlags |= Ghostable | ScopeAlways;
}

VehicleBlocker::~VehicleBlocker() {
    mConvexList.nukeList();
}

void VehicleBlocker::initPersistFields() {
    Parent::initPersistFields();
    addField("dimensions", TypePoint3F, FIELD_OFFSET(mDimensions, VehicleBlocker));
}

void VehicleBlocker::registerClasses() {
    // A second call returns at once, so the class record is registered a single time however many
    // callers ask for it.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&VehicleBlocker::dynClassRep);
}

void VehicleBlocker::setBoxFromDimensions() {
    // The origin is the middle of the base: dimensions (2, 3, 4) give a box from (-2, -3, 0) to
    // (2, 3, 4), which is 4 wide, 6 deep and 4 high.
    mObjBox = Box3F(Point3F(-mDimensions.x, -mDimensions.y, 0), Point3F(mDimensions.x, mDimensions.y, mDimensions.z));
}

bool VehicleBlocker::onAdd() {
    if (!Parent::onAdd())
        return false;
    setBoxFromDimensions();
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    addToScene();
    return true;
}

void VehicleBlocker::onRemove() {
    mConvexList.nukeList();
    removeFromScene();
    Parent::onRemove();
}

void VehicleBlocker::buildConvex(const Box3F& box, Convex* convex) {
    mConvexList.collectGarbage();
    if (!box.isOverlapped(getWorldBox()))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // A convex that already holds this object's box keeps it; without the search, repeated calls
    // would pile up hulls for one blocker.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getType() == BoxConvexType && itr->convex->getObject() == this)
            return;
    BoxConvex* hull = new BoxConvex;
    mConvexList.registerObject(hull);
    convex->addToWorkingList(hull);
    hull->init(this);
    // Centre and half extents in object space: dimensions (2, 3, 4) give centre (0, 0, 2) and size
    // (2, 3, 2).
    hull->center = (mObjBox.min + mObjBox.max) * 0.5f;
    hull->size = (mObjBox.max - mObjBox.min) * 0.5f;
}

U32 VehicleBlocker::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 ret = Parent::packUpdate(conn, mask, stream);
    for (U32 i = 0; i < 16; i++)
        stream->write(mObjToWorld[i]);
    stream->write(mObjScale.x);
    stream->write(mObjScale.y);
    stream->write(mObjScale.z);
    stream->write(mDimensions.x);
    stream->write(mDimensions.y);
    stream->write(mDimensions.z);
    return ret;
}

void VehicleBlocker::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    // Read into locals first, so a refused packet leaves the box, scale and transform as they
    // were.
    MatrixF mat;
    for (U32 i = 0; i < 16; i++)
        stream->read(&mat[i]);
    Point3F scale, dims;
    stream->read(&scale.x);
    stream->read(&scale.y);
    stream->read(&scale.z);
    stream->read(&dims.x);
    stream->read(&dims.y);
    stream->read(&dims.z);
    // A number that is not finite is already refused by the stream (which keeps the destination,
    // here unset): either way nothing is applied.
    bool finite = stream->isValid();
    for (U32 i = 0; i < 16; i++)
        finite = finite && std::isfinite(mat[i]);
    for (F32 v : {scale.x, scale.y, scale.z, dims.x, dims.y, dims.z})
        finite = finite && std::isfinite(v);
    if (!finite) {
        NetConnection::setLastError("Invalid packet VehicleBlocker::unpackUpdate()");
        return;
    }
    mDimensions = dims;
    setBoxFromDimensions();
    setScale(scale);
    setTransform(mat);
}
