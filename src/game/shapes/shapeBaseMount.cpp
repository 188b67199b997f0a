// Shapes carried on the mount nodes of other shapes.
#include "game/shapes/shapeBase.h"

#include "console/console.h"
#include "platform/platformString.h"
#include "ts/tsShapeInstance.h"

void ShapeBase::mountObject(ShapeBase* obj, U32 node) {
    if (!obj || obj == this)
        return;
    // A shape that is going takes no new mount: the mount list would keep it past its end.
    if (obj->isRemoved() || isRemoved()) {
        Con::errorf("ShapeBase::mountObject - %u cannot mount %u: one of them is being removed", unsigned(getId()),
                    unsigned(obj->getId()));
        return;
    }
    // A shape never carries one of its own carriers: that would close a loop of mounts.
    auto carries = [this](ShapeBase* rider) {
        for (ShapeBase* m = mMount.object; m; m = m->mMount.object)
            if (m == rider)
                return true;
        return false;
    };
    if (carries(obj))
        return;
    // The unmount's script may delete the rider or this shape, mount the rider somewhere (this
    // method again) or mount this shape on the rider: the state is read again after it.
    Hold holdRider(obj), holdMount(this);
    if (obj->mMount.object)
        obj->mMount.object->unmountObject(obj);
    if (obj->isRemoved() || isRemoved())
        return;
    // Mounted again by the script: it stays where the script put it, in one mount list only.
    if (obj->mMount.object || carries(obj))
        return;
    obj->mConvexList->nukeList();
    obj->mMount.object = this;
    obj->mMount.node = node < NumMountPoints ? node : 0;
    obj->mMount.link = mMount.list;
    mMount.list = obj;
    if (obj != mControllingObject)
        obj->processAfter(this);
    obj->deleteNotify(this);
    obj->setMaskBits(MountedMask);
    obj->onMount(this, S32(node));
}

void ShapeBase::unmountObject(ShapeBase* obj) {
    if (!obj || obj->mMount.object != this)
        return;
    for (ShapeBase** ptr = &mMount.list; *ptr; ptr = &(*ptr)->mMount.link) {
        if (*ptr == obj) {
            *ptr = obj->mMount.link;
            break;
        }
    }
    if (obj != mControllingObject)
        obj->clearProcessAfter();
    obj->clearNotify(this);
    obj->mMount.object = nullptr;
    obj->mMount.link = nullptr;
    obj->setMaskBits(MountedMask);
    obj->onUnmount(this, S32(obj->mMount.node));
}

void ShapeBase::unmount() {
    if (mMount.object)
        mMount.object->unmountObject(this);
}

void ShapeBase::onMount(ShapeBase* obj, S32 node) {
    if (!isGhost() && mDataBlock) {
        char n[16];
        dSprintf(n, sizeof(n), "%d", node);
        char mountId[32];
        dSprintf(mountId, sizeof(mountId), "%u", obj->getId());
        Con::executef(mDataBlock, 4, "onMount", getIdString(), mountId, n);
    }
}

void ShapeBase::onUnmount(ShapeBase* obj, S32 node) {
    if (!isGhost() && mDataBlock) {
        char n[16];
        dSprintf(n, sizeof(n), "%d", node);
        char mountId[32];
        dSprintf(mountId, sizeof(mountId), "%u", obj->getId());
        Con::executef(mDataBlock, 4, "onUnmount", getIdString(), mountId, n);
    }
}

S32 ShapeBase::getMountedObjectCount() const {
    S32 count = 0;
    for (ShapeBase* m = mMount.list; m; m = m->mMount.link)
        ++count;
    return count;
}

ShapeBase* ShapeBase::getMountedObject(S32 idx) const {
    if (idx < 0)
        return nullptr;
    ShapeBase* m = mMount.list;
    for (S32 i = 0; m && i < idx; ++i)
        m = m->mMount.link;
    return m;
}

S32 ShapeBase::getMountedObjectNode(S32 idx) const {
    ShapeBase* m = getMountedObject(idx);
    return m ? S32(m->mMount.node) : -1;
}

ShapeBase* ShapeBase::getMountNodeObject(S32 node) const {
    for (ShapeBase* m = mMount.list; m; m = m->mMount.link)
        if (S32(m->mMount.node) == node)
            return m;
    return nullptr;
}

void ShapeBase::getMountTransform(U32 node, MatrixF* mat) {
    MatrixF local;
    if (node < NumMountPoints && mDataBlock && getNodeTransform(mDataBlock->mountPointNode[node], &local))
        mat->mul(getTransform(), local);
    else
        *mat = getTransform();
}

// What is drawn on a scaled carrier is scaled with it: the node's axes take the scale as well as
// its offset.
void ShapeBase::getRenderMountTransform(U32 node, MatrixF* mat) {
    MatrixF local;
    if (node < NumMountPoints && mDataBlock && getNodeTransform(mDataBlock->mountPointNode[node], &local)) {
        const Point3F& scale = getScale();
        for (U32 c = 0; c < 3; ++c) {
            Point3F axis;
            local.getColumn(S32(c), &axis);
            local.setColumn(S32(c), axis * scale[c]);
        }
        mat->mul(getRenderTransform(), local);
    } else {
        *mat = getRenderTransform();
    }
}

Point3F ShapeBase::getAIRepairPoint() {
    if (!mDataBlock || mDataBlock->mountPointNode[ShapeBaseData::AIRepairNode] < 0)
        return Point3F(0, 0, 0);
    MatrixF xf;
    getMountTransform(ShapeBaseData::AIRepairNode, &xf);
    return xf.getPosition();
}
