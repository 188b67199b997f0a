// How other objects collide with a shape (hulls, polygons, rays over its collision and sight
// details) and how a shape reports its collisions to scripts, one report per pair every 250 ms.
#include "game/shapes/shapeBase.h"

#include "collision/abstractPolyList.h"
#include "collision/collision.h"
#include "console/console.h"
#include "platform/platformString.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <memory>
#include <vector>

// ---- hulls ----

void ShapeBaseConvex::findNodeTransform() {
    // Yields null when the shape has no instance or datablock, or the hull index is out of range;
    // getTransform then uses the base alone. It reads pShapeBase and hullId, so both must be set
    // first.
    TSShapeInstance* si = pShapeBase->mShapeInstance;
    ShapeBaseData* data = pShapeBase->mDataBlock;
    nodeTransform = si && data && hullId < data->collisionDetails.size()
                        ? si->getCollisionNodeTransform(data->collisionDetails[hullId])
                        : nullptr;
}

const MatrixF& ShapeBaseConvex::getTransform() const {
    const MatrixF& base = transform ? *transform : pShapeBase->getTransform();
    if (!nodeTransform)
        return base;
    // One static matrix serves all hulls: the returned reference holds its value only until the
    // next call that combines a node transform, so copy it to keep it.
    static MatrixF result;
    result.mul(base, *nodeTransform);
    return result;
}

// Uses the base transform without the node's, just as buildConvex places the bounds it tests.
Box3F ShapeBaseConvex::getBoundingBox() const {
    const MatrixF& base = transform ? *transform : pShapeBase->getTransform();
    return getBoundingBox(base, pShapeBase->getScale());
}

Box3F ShapeBaseConvex::getBoundingBox(const MatrixF& mat, const Point3F& scale) const {
    return scaledBox(box, mat, scale);
}

Point3F ShapeBaseConvex::support(const Point3F& v) const {
    TSShapeInstance* si = pShapeBase->mShapeInstance;
    ShapeBaseData* data = pShapeBase->mDataBlock;
    if (!si || !data || hullId >= data->collisionDetails.size())
        return Point3F(0, 0, 0);
    return si->hullSupport(v, data->collisionDetails[hullId]);
}

void ShapeBaseConvex::getFeatures(const MatrixF& mat, const Point3F& n, ConvexFeature* cf) {
    // Material and object are filled in before the checks, so they are set even when there is no
    // hull to take features from.
    cf->material = 0;
    cf->object = pShapeBase;
    TSShapeInstance* si = pShapeBase->mShapeInstance;
    ShapeBaseData* data = pShapeBase->mDataBlock;
    if (si && data && hullId < data->collisionDetails.size())
        si->hullFeatures(mat, n, cf, data->collisionDetails[hullId]);
}

void ShapeBaseConvex::getPolyList(AbstractPolyList* list) {
    list->setTransform(&pShapeBase->getTransform(), pShapeBase->getScale());
    list->setObject(pShapeBase);
    TSShapeInstance* si = pShapeBase->mShapeInstance;
    ShapeBaseData* data = pShapeBase->mDataBlock;
    if (!si || !data || hullId >= data->collisionDetails.size())
        return;
    const S32 dl = data->collisionDetails[hullId];
    si->animate(dl);
    si->buildPolyList(list, dl);
}

void ShapeBase::buildConvex(const Box3F& box, Convex* convex) {
    if (!mShapeInstance || !mDataBlock)
        return;
    mConvexList->collectGarbage();

    Box3F realBox = box;
    // Undoes the object's placement in reverse order, transform first and then scale. With a scale
    // of 2, an edge at 4 after the first step becomes 2, which can be compared with the unscaled
    // object box.
    mWorldToObj.mul(realBox);
    realBox.min.convolveInverse(mObjScale);
    realBox.max.convolveInverse(mObjScale);
    if (!realBox.isOverlapped(getObjBox()))
        return;

    for (U32 i = 0; i < mDataBlock->collisionDetails.size(); ++i) {
        const Box3F newbox = Convex::scaledBox(mDataBlock->collisionBounds[i], mObjToWorld, mObjScale);
        if (!box.isOverlapped(newbox))
            continue;

        // A hull of this shape already in the caller's working list isn't added a second time.
        if (workingListHasHull(convex, ShapeConvexType, &ShapeBaseConvex::pShapeBase, this, i))
            continue;

        ShapeBaseConvex* cp = new ShapeBaseConvex;
        mConvexList->registerObject(cp);
        convex->addToWorkingList(cp);
        cp->object = this;
        cp->pShapeBase = this;
        cp->hullId = i;
        cp->box = mDataBlock->collisionBounds[i];
        // A null transform makes the hull follow the shape's own transform.
        cp->transform = nullptr;
        cp->findNodeTransform();
    }
}

// The box and sphere are ignored and every collision detail is submitted. The result says whether
// the datablock has such details, not whether polygons were produced.
bool ShapeBase::buildPolyList(AbstractPolyList* polyList, const Box3F&, const SphereF&) {
    if (!mShapeInstance || !mDataBlock)
        return false;
    polyList->setTransform(&getTransform(), getScale());
    polyList->setObject(this);
    for (S32 dl : mDataBlock->collisionDetails)
        mShapeInstance->buildPolyList(polyList, dl);
    return !mDataBlock->collisionDetails.empty();
}

bool ShapeBase::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    if (!mShapeInstance || !mDataBlock)
        return false;
    RayInfo shortest;
    shortest.t = 1e8f;
    info->object = nullptr;
    // Each cast may overwrite info, so the nearest hit is kept in shortest. Hits at 0.6 and then
    // 0.3 leave 0.3, while an untouched 1e8 means a miss.
    for (S32 dl : mDataBlock->LOSDetails) {
        mShapeInstance->animate(dl);
        if (mShapeInstance->castRay(start, end, info, dl) && info->t < shortest.t)
            shortest = *info;
    }
    if (!shortest.object && shortest.t == 1e8f)
        return false;
    *info = shortest;
    info->object = this;
    return true;
}

// ---- collision reports ----

ShapeBase::CollisionTimeout* ShapeBase::sFreeTimeoutList = nullptr;

namespace {
// Records come in blocks of about 16 KB that live for the whole run and are recycled through the
// free list.
std::vector<std::unique_ptr<ShapeBase::CollisionTimeout[]>>& timeoutBlocks() {
    static std::vector<std::unique_ptr<ShapeBase::CollisionTimeout[]>> blocks;
    return blocks;
}
// The division rounds down: records of 40 bytes would give 409 to a block.
constexpr U32 TimeoutsPerBlock = 16376 / sizeof(ShapeBase::CollisionTimeout);
// Starting at the full count makes the first allocTimeout create a block.
U32 gTimeoutsUsedInBlock = TimeoutsPerBlock;
} // namespace

// Takes a recycled record if there is one, else the next in the newest block. The vector holds
// only pointers to the blocks, so records keep their addresses when it grows.
ShapeBase::CollisionTimeout* ShapeBase::allocTimeout() {
    if (sFreeTimeoutList) {
        CollisionTimeout* t = sFreeTimeoutList;
        sFreeTimeoutList = t->next;
        t->next = nullptr;
        return t;
    }
    if (gTimeoutsUsedInBlock == TimeoutsPerBlock) {
        timeoutBlocks().emplace_back(new CollisionTimeout[TimeoutsPerBlock]);
        gTimeoutsUsedInBlock = 0;
    }
    return &timeoutBlocks().back()[gTimeoutsUsedInBlock++];
}

// Overwrites next, so code walking a list must read that link before freeing, as queueCollision
// does.
void ShapeBase::freeTimeout(CollisionTimeout* t) {
    t->object = nullptr;
    t->next = sFreeTimeoutList;
    sFreeTimeoutList = t;
}

// Keeps one record per other object and drops expired ones it passes on the way. With a 250 ms
// timeout, a contact at 1000 expires at 1250: further contacts up to and including 1250 are
// ignored, and one at 1251 renews the record to 1501.
void ShapeBase::queueCollision(ShapeBase* other, const Point3F& vec) {
    if (!other)
        return;
    const U32 now = Sim::getCurrentTime();
    const U32 number = other->getId();

    CollisionTimeout** adr = &mTimeoutList;
    CollisionTimeout* ptr = mTimeoutList;
    while (ptr) {
        // Matching goes by id because notifyCollision clears the object pointer once a record is
        // reported.
        if (ptr->objectNumber == number) {
            if (ptr->expireTime < now) {
                ptr->expireTime = now + CollisionTimeoutValue;
                ptr->object = other;
                ptr->vector = vec;
            }
            return;
        }
        if (ptr->expireTime < now) {
            CollisionTimeout* cur = ptr;
            *adr = ptr->next;
            ptr = ptr->next;
            freeTimeout(cur);
        } else {
            adr = &ptr->next;
            ptr = ptr->next;
        }
    }

    ptr = allocTimeout();
    ptr->object = other;
    ptr->objectNumber = number;
    ptr->vector = vec;
    ptr->expireTime = now + CollisionTimeoutValue;
    ptr->next = mTimeoutList;
    mTimeoutList = ptr;
}

void ShapeBase::notifyCollision() {
    Hold hold(this);
    const U32 expire = Sim::getCurrentTime() + CollisionTimeoutValue;
    for (CollisionTimeout* ptr = mTimeoutList; ptr; ptr = ptr->next) {
        // Only records made or renewed at the current sim time match, so this must run at the same
        // time value as queueCollision. One queued at 1000 expires at 1250; a call at 1032 looks
        // for 1282 and skips it.
        if (ptr->expireTime != expire || !ptr->object)
            continue;
        ShapeBase* other = ptr->object;
        Hold holdOther(other);
        const Point3F vec = ptr->vector;
        // Cleared before the callbacks so that a nested or repeated call can't report the same
        // contact again.
        ptr->object = nullptr;
        onCollision(other, vec);
        // Either callback may delete this object, so the walk over its list stops as soon as that
        // happens.
        if (isDeleted())
            return;
        if (!other->isDeleted())
            other->onCollision(this, vec);
        if (isDeleted())
            return;
    }
}

void ShapeBase::onCollision(ShapeBase* other, const Point3F& vec) {
    if (isGhost() || !mDataBlock || !other)
        return;
    char v[128], len[64];
    // A vector of (3, 4, 0) reaches the script as "3 4 0" with the length "5".
    dSprintf(v, sizeof(v), "%g %g %g", vec.x, vec.y, vec.z);
    dSprintf(len, sizeof(len), "%g", vec.len());
    // Object id texts share one buffer: the other object's is copied first.
    char otherId[32];
    dSprintf(otherId, sizeof(otherId), "%u", other->getId());
    Con::executef(mDataBlock, 5, "onCollision", getIdString(), otherId, v, len);
}
