/*
 * Moves small free-standing objects through the world, on the server and on each client's ghost.
 * Each tick, processTick either plays back a network correction or lets updateVelocity,
 * updateWorkingCollisionSet and updatePos run in that order, since the move needs the new speed
 * and a current list of nearby obstacles. The server then calls the scripts and marks the position
 * for sending mainly when the outcome may differ on clients; unpackUpdate blends what arrives into
 * mDelta, from which interpolateTick draws. The rest covers the datablock, the light, the
 * collision box offered to others and the filter for shapes that touch items.
 */
#include "game/items/item.h"

#include "collision/abstractPolyList.h"
#include "collision/earlyOutPolyList.h"
#include "collision/extrudedPolyList.h"
#include "collision/polyhedron.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/mission/trigger.h"
#include "game/physicsLimits.h"
#include "math/mQuat.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(ItemData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Item, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

const EnumTable::Enums gItemLightEnums[] = {
    {ItemData::NoLight, "NoLight"},
    {ItemData::ConstantLight, "ConstantLight"},
    {ItemData::PulsingLight, "PulsingLight"},
};
// The count must match the entries above, and each value must fit the 2 bits packData gives
// lightType.
EnumTable gItemLightTypeTable(3, gItemLightEnums);

F32 clamp01(F32 v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

bool notOne(const Point3F& s) {
    return s.x != 1 || s.y != 1 || s.z != 1;
}

} // namespace

// What stops an item. Items, triggers and corpses are not listed, so an item does not collide with
// another item.
const U32 Item::sCollisionMask = TerrainObjectType | InteriorObjectType | StaticShapeObjectType | PlayerObjectType |
                                 VehicleObjectType | StaticTSObjectType;
// Limits, in ticks, for smoothing a network correction in unpackUpdate: at or below the minimum
// the error is absorbed in drawing, above it the correction is spread over at most the maximum.
F32 Item::smMinWarpTicks = 0.5f;
S32 Item::smMaxWarpTicks = 3;

// ---- ItemData ----

ItemData::ItemData() {
    shadowEnable = true;
    shadowCanMove = true;
    shadowCanAnimate = true;
    drag = 0.5f;
    density = 2.0f;
    simpleShadowLevel = 0.4f;
    shadowCutoffLevel = 0.01f;
    pickUpName = StringTable->insert("an item");
}

void ItemData::initPersistFields() {
    Parent::initPersistFields();
    addField("pickUpName", TypeString, FIELD_OFFSET(pickUpName, ItemData));
    addField("friction", TypeF32, FIELD_OFFSET(friction, ItemData));
    addField("elasticity", TypeF32, FIELD_OFFSET(elasticity, ItemData));
    addField("sticky", TypeBool, FIELD_OFFSET(sticky, ItemData));
    addField("gravityMod", TypeF32, FIELD_OFFSET(gravityMod, ItemData));
    addField("maxVelocity", TypeF32, FIELD_OFFSET(maxVelocity, ItemData));
    addField("dynamicType", TypeS32, FIELD_OFFSET(dynamicType, ItemData));
    addField("lightType", TypeEnum, FIELD_OFFSET(lightType, ItemData), 1, &gItemLightTypeTable);
    addField("lightColor", TypeColorF, FIELD_OFFSET(lightColor, ItemData));
    addField("lightTime", TypeS32, FIELD_OFFSET(lightTime, ItemData));
    addField("lightRadius", TypeF32, FIELD_OFFSET(lightRadius, ItemData));
    addField("lightOnlyStatic", TypeBool, FIELD_OFFSET(lightOnlyStatic, ItemData));
}

void ItemData::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->writeFloat(friction, 10);
    stream->writeFloat(elasticity, 10);
    stream->writeFlag(sticky);
    // A flag stands in for the common values 1 and -1, which unpackData fills in itself when the
    // flag is off.
    if (stream->writeFlag(gravityMod != 1.0f))
        stream->writeSignedFloat(gravityMod, 11);
    if (stream->writeFlag(maxVelocity != -1.0f))
        stream->write(maxVelocity);
    if (stream->writeFlag(lightType != NoLight)) {
        stream->writeInt(lightType, 2);
        stream->writeFloat(lightColor.red, 7);
        stream->writeFloat(lightColor.green, 7);
        stream->writeFloat(lightColor.blue, 7);
        stream->writeFloat(lightColor.alpha, 7);
        stream->write(lightTime);
        stream->write(lightRadius);
        stream->writeFlag(lightOnlyStatic);
    }
}

// An item's own fields, held to what its step keeps finite (bounds in physicsLimits.h): a bounce
// gives back at most the speed it met (elasticity <= 1); friction and gravity are factors; the speed
// limit is a speed or -1 for none.
bool ItemData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    PhysicsLimits::clampField(this, "friction", friction, 0, PhysicsLimits::MaxFactor);
    PhysicsLimits::clampField(this, "elasticity", elasticity, 0, 1);
    PhysicsLimits::clampField(this, "gravityMod", gravityMod, -PhysicsLimits::MaxFactor, PhysicsLimits::MaxFactor);
    PhysicsLimits::clampField(this, "maxVelocity", maxVelocity, -1, PhysicsLimits::MaxForce);
    return true;
}

void ItemData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    friction = stream->readFloat(10);
    elasticity = stream->readFloat(10);
    sticky = stream->readFlag();
    gravityMod = stream->readFlag() ? stream->readSignedFloat(11) : 1.0f;
    // Defaults are set before the flags are read, so a datablock that is unpacked a second time
    // does not keep an old limit or light type.
    maxVelocity = -1.0f;
    if (stream->readFlag())
        stream->read(&maxVelocity);
    lightType = NoLight;
    if (stream->readFlag()) {
        lightType = stream->readInt(2);
        lightColor.red = stream->readFloat(7);
        lightColor.green = stream->readFloat(7);
        lightColor.blue = stream->readFloat(7);
        lightColor.alpha = stream->readFloat(7);
        stream->read(&lightTime);
        stream->read(&lightRadius);
        lightOnlyStatic = stream->readFlag();
    }
}

F32 ItemData::lightIntensity(U32 t, F32 fade) const {
    switch (lightType) {
    case ConstantLight:
        return fade;
    case PulsingLight: {
        // A period of 0 has no pulse: the light stays at full strength rather than turning NaN.
        if (lightTime == 0)
            return fade;
        // Half a sine wave lasts lightTime, so a full pulse takes twice that. With lightTime 1000
        // the strength is 0.575 at 0 ms, 1.0 at 500 ms and 0.15 at 1500 ms, all times fade; the
        // light never goes fully dark by pulsing alone.
        const F32 phase = F32(M_PI) * F32(t) / F32(lightTime);
        return (0.15f + 0.85f * (0.5f + 0.5f * std::sin(phase))) * fade;
    }
    default:
        return 0;
    }
}

// ---- Item ----

Item::Item() {
    mTypeMask |= ItemObjectType;
    mNetFlags |= Ghostable;
    mConvex.init(this);
    // A minimum of -1e9 marks the box as holding no query yet, which makes the next
    // updateWorkingCollisionSet gather its list afresh.
    mWorkingQueryBox.min.set(-1e9f, -1e9f, -1e9f);
    mWorkingQueryBox.max.set(-1e9f, -1e9f, -1e9f);
    mLight.mType = LightInfo::Point;
}

Item::~Item() = default;

void Item::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("collidable", TypeBool, FIELD_OFFSET(mCollidable, Item));
    addDepricatedField("collideable");
    addField("static", TypeBool, FIELD_OFFSET(mStatic, Item));
    addField("rotate", TypeBool, FIELD_OFFSET(mRotate, Item));
    endGroup("Misc");
}

void Item::consoleInit() {
    Con::addVariable("Item::minWarpTicks", TypeF32, &smMinWarpTicks);
    Con::addVariable("Item::maxWarpTicks", TypeS32, &smMaxWarpTicks);
}

bool Item::onNewDataBlock(GameBaseData* dptr) {
    mDataBlock = dynamic_cast<ItemData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

bool Item::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;
    // Only the damagable-item bit can come in from dynamicType; other bits set in the datablock
    // are masked off so that they cannot change what the object counts as.
    mTypeMask |= U32(mDataBlock->dynamicType) & DamagableItemObjectType;
    // A transform the fields gave (a `rotation` field) takes the same rule as a set one: only the
    // turn about z, none at all while rotating. Ghosts get theirs from the server already turned.
    if (isServerObject())
        setTransform(getTransform());
    // Has to be stated here because setTransform leaves the rest flag of a static item alone.
    if (mStatic)
        mAtRest = true;
    const Box3F& box = getObjBox();
    // The convex wants a centre and half extents: a box from (-1, -1, 0) to (1, 1, 2) gives centre
    // (0, 0, 1) and size (1, 1, 1).
    mConvex.center = box.getCenter();
    mConvex.size = (box.max - box.min) * 0.5f;
    // interpolateTick draws from mDelta, not from the transform, so it has to start at the real
    // position.
    mDelta.pos = getPosition();
    mWorkingQueryBox.min.set(-1e9f, -1e9f, -1e9f);
    mWorkingQueryBox.max.set(-1e9f, -1e9f, -1e9f);
    addToScene();
    if (isServerObject()) {
        scriptOnAdd();
    } else if (mDataBlock->lightType != ItemData::NoLight) {
        if (Sim::gLightSet)
            Sim::gLightSet->addObject(this);
        // Light time is counted from here, so a pulsing light starts its wave at zero when the
        // ghost is added.
        mLightStartTime = Sim::getCurrentTime();
    }
    return true;
}

void Item::onRemove() {
    mWorkingQueryBox.min.set(-1e9f, -1e9f, -1e9f);
    mWorkingQueryBox.max.set(-1e9f, -1e9f, -1e9f);
    mConvex.nukeList();
    scriptOnRemove();
    removeFromScene();
    Parent::onRemove();
}

void Item::onDeleteNotify(SimObject* obj) {
    // setCollisionTimeout asked for this notice, so the pointer is dropped before the object it
    // names is gone.
    if (obj == mCollisionObject) {
        mCollisionObject = nullptr;
        mCollisionTimeout = 0;
    }
    Parent::onDeleteNotify(obj);
}

void Item::setCollisionTimeout(ShapeBase* obj) {
    // The old notice is released before the new one is taken, which keeps them paired even when
    // the same object is set again. Passing null ends the timeout. Only a timeout with an object
    // is written by packUpdate; each side then counts it down in its own processTick.
    if (mCollisionObject)
        clearNotify(mCollisionObject);
    if (obj)
        deleteNotify(obj);
    mCollisionObject = obj;
    mCollisionTimeout = obj ? U32(TimeoutTicks) : 0;
    setMaskBits(TimeoutMask);
}

F32 Item::zTurn(const MatrixF& mat) {
    // Reads the heading from the matrix's y axis and ignores pitch and roll. An unturned matrix
    // has (0, 1, 0) there and gives 0; a y axis pointing along +x gives +pi/2.
    Point3F f;
    mat.getColumn(1, &f);
    return -std::atan2(-f.x, f.y);
}

void Item::setTransform(const MatrixF& mat) {
    // A rotating item keeps an unturned matrix, because its spin exists only in drawing (see
    // renderImage). Any other item keeps just its turn about z.
    MatrixF m(true);
    if (!mRotate) {
        const Point3F turn(0, 0, zTurn(mat));
        m.set(turn);
    }
    m.setPosition(mat.getPosition());
    Parent::setTransform(m);
    // Moving an item wakes it, since what it rested on may not be under its new place. A static
    // item stays at rest.
    if (!mStatic) {
        mAtRest = false;
        mAtRestCounter = 0;
    }
    // NoWarpMask makes clients jump to the new place instead of gliding there.
    setMaskBits(RotationMask | PositionMask | NoWarpMask);
}

void Item::placeAt(const Point3F& pos) {
    // Goes straight to SceneObject so that a step of the simulation does not pass through
    // Item::setTransform, which would wake the item, mark it for sending and forbid the warp on
    // every move.
    MatrixF mat = getTransform();
    mat.setPosition(pos);
    SceneObject::setTransform(mat);
}

void Item::setVelocity(const Point3F& v) {
    mVelocity = v;
    setMaskBits(PositionMask);
    // A resting item is skipped by processTick, so a new velocity would have no effect without
    // this.
    mAtRest = false;
    mAtRestCounter = 0;
}

void Item::applyImpulse(const Point3F&, const Point3F& impulse) {
    // The datablock's mass; a massless item takes the impulse as a velocity.
    const F32 mass = mDataBlock && mDataBlock->mass != 0 ? mDataBlock->mass : 1.0f;
    // The result replaces the current velocity and is not added to it: an impulse of (0, 0, 10) on
    // a mass of 2 leaves the item at (0, 0, 5). The point of application is ignored, as items do
    // not tumble.
    setVelocity(impulse / mass);
}

// ---- ticks ----

void Item::processTick(const Move* move) {
    Parent::processTick(move);
    if (isDeleted() || !mDataBlock)
        return;

    // Counts down the spell during which the item and this object ignore each other. When it runs
    // out the delete notice is given back together with the pointer, as onDeleteNotify and
    // setCollisionTimeout rely on the two going together.
    if (mCollisionObject && mCollisionTimeout && --mCollisionTimeout == 0) {
        clearNotify(mCollisionObject);
        mCollisionObject = nullptr;
    }

    // While a correction is pending, these ticks replace the physics. posVec points back to where
    // the tick began, so drawing glides over the same step.
    if (mDelta.warpTicks > 0) {
        mDelta.warpTicks--;
        mDelta.pos = getPosition() + mDelta.warpOffset;
        placeAt(mDelta.pos);
        mDelta.posVec = -mDelta.warpOffset;
        return;
    }

    // The server wakes resting items now and then, so one whose support has gone starts to fall
    // again; one still supported settles and comes to rest once more. Sticky items are left out,
    // as they would otherwise drop off the surface they hold to.
    if (isServerObject() && mAtRest && !mStatic && !mDataBlock->sticky) {
        if (++mAtRestCounter > RestWakeTicks) {
            mAtRest = false;
            mAtRestCounter = 0;
            setMaskBits(PositionMask);
        }
    }

    if (!mStatic && !mAtRest && !isHidden()) {
        updateVelocity(TickSec);
        updateWorkingCollisionSet(sCollisionMask, TickSec);
        updatePos(sCollisionMask, TickSec);
    } else {
        // Without this, interpolateTick would go on replaying the last move of an item that has
        // stopped.
        mDelta.posVec.set(0, 0, 0);
    }
}

void Item::interpolateTick(F32 delta) {
    Parent::interpolateTick(delta);
    // delta runs from 1 at the start of a tick to 0 at its end. After a move from x = 10 to x =
    // 12, pos is 12 and posVec is -2, so a delta of 0.25 draws x = 11.5.
    const Point3F pos = mDelta.pos + mDelta.posVec * delta;
    MatrixF mat = getRenderTransform();
    mat.setPosition(pos);
    setRenderTransform(mat);
    // Remembered so that unpackUpdate can work out where the item is drawn when a correction
    // arrives between ticks.
    mDelta.dt = delta;
}

void Item::updateVelocity(F32 dt) {
    // A velocity that would stop being finite is refused: the item keeps the one it had.
    const Point3F before = mVelocity;
    mVelocity.z += Gravity * mDataBlock->gravityMod * dt;
    const F32 maxV = mDataBlock->maxVelocity;
    // A soft limit, off when maxVelocity is 0 or negative. Above 105% of the limit, a tenth of the
    // excess is taken off per tick: with a limit of 10, a speed of 20 becomes 19, so a fast throw
    // slows down gradually rather than at once.
    if (maxV > 0) {
        const F32 len = mVelocity.len();
        if (len > 1.05f * maxV)
            mVelocity -= mVelocity * (1 - maxV / len) * 0.1f;
    }
    // Gives back a share of the gravity added above. When mGravityMod times mBuoyancy is 1 the two
    // terms cancel, and above 1 the item is driven against its gravity.
    mVelocity.z -= Gravity * mDataBlock->gravityMod * mGravityMod * mBuoyancy * dt;
    PhysicsLimits::applyDecay(mVelocity, mDrag, dt);
    if (!PhysicsLimits::isFinite(mVelocity))
        mVelocity = before;
}

void Item::updateWorkingCollisionSet(U32 mask, F32 dt) {
    // The margin covers this step's travel, plus 10 units per second of possible gain in speed,
    // plus 10% and a small constant. At speed 20 and a dt of 0.03 it is 1.1 * (0.6 + 0.3) + 0.1 =
    // 1.09.
    const F32 l = 1.1f * (mVelocity.len() * dt + 10 * dt) + 0.1f;
    Box3F b = mConvex.getBoundingBox(getTransform(), getScale());
    b.min -= Point3F(l, l, l);
    b.max += Point3F(l, l, l);

    const Box3F& q = mWorkingQueryBox;
    const bool inside = q.min.x <= b.min.x && q.min.y <= b.min.y && q.min.z <= b.min.z && q.max.x >= b.max.x &&
                        q.max.y >= b.max.y && q.max.z >= b.max.z;
    // The list gathered earlier still serves while the box needed now lies inside the box that was
    // queried.
    if (mWorkingQueryBox.min.x != -1e9f && inside)
        return;

    mWorkingQueryBox = b;
    // Querying a further 2 * l on each side lets a moving item reuse the list for several ticks
    // before it has to ask again.
    mWorkingQueryBox.min -= Point3F(2 * l, 2 * l, 2 * l);
    mWorkingQueryBox.max += Point3F(2 * l, 2 * l, 2 * l);
    // Switched off during the query so the item does not list itself or the object it is ignoring.
    // Each disable needs its enable below, or that object would stay out of collision.
    disableCollision();
    if (mCollisionObject)
        mCollisionObject->disableCollision();
    mConvex.updateWorkingList(mWorkingQueryBox, mask);
    if (mCollisionObject)
        mCollisionObject->enableCollision();
    enableCollision();
}

namespace {

// One step's lists, shared by every item (one item moves at a time).
struct MotionLists {
    Polyhedron polyhedron;
    ExtrudedPolyList extruded;
    EarlyOutPolyList earlyOut;
};
MotionLists& motionLists() {
    static MotionLists lists;
    return lists;
}

// Scales about the object's origin and then shifts, with no turn: movement treats the item as an
// axis-aligned box whatever its heading.
Box3F boxAt(const Box3F& objBox, const Point3F& scale, const Point3F& pos) {
    Box3F b = objBox;
    b.min.convolve(scale);
    b.max.convolve(scale);
    b.min += pos;
    b.max += pos;
    return b;
}

} // namespace

void Item::stick(const Point3F& point, const Point3F& normal) {
    // Stops the item without moving it; updatePos still does the placing. The point and normal are
    // kept for the script methods at the end.
    mVelocity.set(0, 0, 0);
    mAtRest = true;
    mAtRestCounter = 0;
    mStickyCollisionPos = point;
    mStickyCollisionNormal = normal;
}

void Item::surfaceResponse(const Point3F& n, F32 bd, SceneObject* o, bool* contact, bool* nonStatic) {
    // n is the surface normal and bd the speed into the surface, so s is the part of the velocity
    // along the surface. Friction removes up to friction * bd of s, and all of it when s is
    // smaller. Example: velocity (3, 0, -4), n (0, 0, 1), bd 4, friction 0.5, elasticity 0.25. s
    // is (3, 0, 0), friction takes 2 of it, and the result is (1, 0, 1) plus ContactPush along n.
    Point3F s = mVelocity + n * bd;
    const F32 sLen = s.len();
    const F32 fric = mDataBlock->friction * bd;
    if (sLen != 0 && fric < sLen)
        s *= fric / sLen;
    mVelocity += n * (bd * (1 + mDataBlock->elasticity) + ContactPush) - s;
    *contact = true;
    // Something that may move, or an unknown object, must not let the item come to rest on it.
    if (!o || !(o->getTypeMask() & StaticObjectType))
        *nonStatic = true;
    // Only queued here; updatePos calls notifyCollision once the item stands at its new place. The
    // speed reported is the one after the bounce.
    if (isServerObject() && o && (o->getTypeMask() & ShapeBaseObjectType)) {
        ShapeBase* shape = static_cast<ShapeBase*>(o);
        queueCollision(shape, mVelocity - shape->getVelocity());
    }
}

void Item::updatePos(U32 mask, F32 dt) {
    const Point3F start = getPosition();
    // Kept so that a move with a result that is not finite can be undone as a whole, place and
    // velocity together.
    const Point3F startVelocity = mVelocity;
    Point3F pos = start;
    F32 time = dt;
    bool contact = false, nonStatic = false, stuck = false;
    mDelta.posVec = pos;

    const Box3F& ob = getObjBox();
    const Point3F scale = getScale();
    const Point3F centre(ob.getCenter().x * scale.x, ob.getCenter().y * scale.y, 0);
    const U32 stickMask = TerrainObjectType | InteriorObjectType;

    // Contact ray from the box's top centre now to its bottom centre at the end of the move.
    {
        const Point3F from = pos + Point3F(centre.x, centre.y, ob.max.z * scale.z);
        const Point3F to = pos + mVelocity * time + Point3F(centre.x, centre.y, ob.min.z * scale.z);
        if (mCollisionObject)
            mCollisionObject->disableCollision();
        RayInfo rinfo;
        const bool hit = getContainer() && getContainer()->castRay(from, to, mask, &rinfo);
        if (mCollisionObject)
            mCollisionObject->enableCollision();
        if (hit) {
            // A positive value means the item is moving into the surface. Zero counts as contact
            // too, so sliding along a floor still meets friction and can lead to rest. The hit
            // changes only the velocity; the sweep below does the moving with it.
            const F32 bd = -mDot(mVelocity, rinfo.normal);
            if (bd >= 0) {
                if (mDataBlock->sticky && rinfo.object && (rinfo.object->getTypeMask() & stickMask)) {
                    stick(rinfo.point, rinfo.normal);
                    stuck = true;
                } else {
                    surfaceResponse(rinfo.normal, bd, rinfo.object, &contact, &nonStatic);
                }
            }
        }
    }

    if (!stuck) {
        MotionLists& lists = motionLists();
        U32 pass = 0;
        // Each pass moves up to the first obstacle, bounces, and spends the remaining time in the
        // next pass with the new velocity.
        for (; pass < MaxPasses; ++pass) {
            const Point3F end = pos + mVelocity * time;
            const Box3F w = boxAt(ob, scale, end);
            const Point3F sweep = mVelocity * time;
            Box3F t;
            t.min.set(std::min(w.min.x, w.min.x + sweep.x), std::min(w.min.y, w.min.y + sweep.y),
                      std::min(w.min.z, w.min.z + sweep.z));
            t.max.set(std::max(w.max.x, w.max.x + sweep.x), std::max(w.max.y, w.max.y + sweep.y),
                      std::max(w.max.z, w.max.z + sweep.z));

            // Cheap test first: six outward planes enclose the box at the end of the move, and if
            // no candidate polygon reaches inside them, the whole move is accepted without the
            // costlier sweep.
            EarlyOutPolyList& eo = lists.earlyOut;
            eo.clear();
            // The lists are shared between passes and items, so the planes of the previous use
            // have to go.
            eo.clipPlaneList.clear();
            eo.clipPlaneList.push_back(PlaneF(w.min, Point3F(-1, 0, 0)));
            eo.clipPlaneList.push_back(PlaneF(w.max, Point3F(0, 1, 0)));
            eo.clipPlaneList.push_back(PlaneF(w.max, Point3F(1, 0, 0)));
            eo.clipPlaneList.push_back(PlaneF(w.min, Point3F(0, -1, 0)));
            eo.clipPlaneList.push_back(PlaneF(w.min, Point3F(0, 0, -1)));
            eo.clipPlaneList.push_back(PlaneF(w.max, Point3F(0, 0, 1)));
            CollisionWorkingList& wl = mConvex.getWorkingList();
            // The working list is a ring with wl as its head, so reaching wl again ends it. It was
            // gathered for a wider box, hence the overlap test on each entry.
            for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next) {
                Convex* c = itr->convex;
                if (c->getObject() && (c->getObject()->getTypeMask() & mask) && c->getBoundingBox().isOverlapped(t)) {
                    c->getPolyList(&eo);
                    if (!eo.isEmpty())
                        break;
                }
            }
            if (eo.isEmpty()) {
                pos = end;
                break;
            }

            lists.polyhedron.buildBox(MatrixF(true), boxAt(ob, scale, pos));
            CollisionList collisions;
            ExtrudedPolyList& ex = lists.extruded;
            // Sweeps the box from its present place to the end of the move. collisions.t then
            // holds the fraction of the move at which the first contact comes; 1 or more means the
            // way is free.
            ex.extrude(lists.polyhedron, end - pos);
            ex.setVelocity(mVelocity);
            ex.setCollisionList(&collisions);
            for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next) {
                Convex* c = itr->convex;
                if (c->getObject() && (c->getObject()->getTypeMask() & mask) && c->getBoundingBox().isOverlapped(t))
                    c->getPolyList(&ex);
            }

            if (collisions.t < 1) {
                // With 0.03 s left and a contact at t = 0.25, the item moves for 0.0075 s and
                // takes 0.0225 s into the next pass.
                const F32 part = time * collisions.t;
                pos += mVelocity * part;
                time -= part;
                const Collision* best = nullptr;
                F32 bestBd = 0;
                for (S32 i = 0; i < collisions.count; ++i) {
                    const F32 bd = -mDot(mVelocity, collisions.collision[i].normal);
                    // Of several faces touched at the same moment, the one met most squarely
                    // decides. Faces the item moves along or away from are passed over; if none is
                    // left, the velocity stays as it is.
                    if (bd > bestBd) {
                        bestBd = bd;
                        best = &collisions.collision[i];
                    }
                }
                if (best && mDataBlock->sticky && best->object && (best->object->getTypeMask() & stickMask)) {
                    stick(best->point, best->normal);
                    stuck = true;
                    break;
                }
                if (best)
                    surfaceResponse(best->normal, bestBd, best->object, &contact, &nonStatic);
            } else {
                pos = end;
                break;
            }
        }
        // Using up all passes means the item is caught between surfaces, so it is stopped instead
        // of rattling on. A sticky hit leaves the loop early and does not come here.
        if (pass == MaxPasses)
            mVelocity.set(0, 0, 0);
    }

    // A move that would leave the item at no finite place is refused: it stays where it was.
    if (!PhysicsLimits::isFinite(pos) || !PhysicsLimits::isFinite(mVelocity)) {
        pos = start;
        mVelocity = startVelocity;
    }
    if (isClientObject()) {
        // Sets up drawing for this tick: at delta 1 the item appears at start, at delta 0 at pos.
        mDelta.pos = pos;
        mDelta.posVec = start - pos;
        mDelta.dt = 1;
    }

    placeAt(pos);
    enableCollision();
    if (mCollisionObject)
        mCollisionObject->enableCollision();
    updateContainer();

    // Rest needs a contact in this step, only with static objects, and a low speed. An item that
    // is merely slow at the top of its arc has no contact and keeps moving.
    if (contact && !nonStatic && mVelocity.len() < RestSpeed) {
        mVelocity.set(0, 0, 0);
        mAtRest = true;
        mAtRestCounter = 0;
    }
    // Free flight and bounces off static scenery are not sent, because the ghost runs the same
    // step itself. Touching something that may move, or coming to rest, is where the two sides
    // could drift apart.
    if (nonStatic || mAtRest)
        setMaskBits(PositionMask);

    if (isServerObject()) {
        Hold hold(this);
        // Scripts run from here on and may delete the item, which is why isDeleted() is asked
        // again before each later use of the datablock.
        notifyCollision();
        if (stuck && !isDeleted() && mDataBlock)
            Con::executef(mDataBlock, 2, "onStickyCollision", scriptThis());
        if (!isDeleted() && mDataBlock) {
            if (!mInLiquid && mWaterCoverage != 0) {
                char coverage[32], type[32];
                dSprintf(coverage, sizeof(coverage), "%g", mWaterCoverage);
                dSprintf(type, sizeof(type), "%d", mLiquidType);
                // The flag changes before the callback, so each crossing is reported once, on
                // entry and again on leaving.
                mInLiquid = true;
                Con::executef(mDataBlock, 4, "onEnterLiquid", scriptThis(), coverage, type);
            } else if (mInLiquid && mWaterCoverage == 0) {
                char type[32];
                dSprintf(type, sizeof(type), "%d", mLiquidType);
                mInLiquid = false;
                Con::executef(mDataBlock, 3, "onLeaveLiquid", scriptThis(), type);
            }
        }
    }
}

// ---- network ----

U32 Item::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & FirstUpdateMask)) {
        stream->writeFlag(mRotate);
        stream->writeFlag(mStatic);
        stream->writeFlag(mCollidable);
        if (stream->writeFlag(notOne(mObjScale))) {
            stream->write(mObjScale.x);
            stream->write(mObjScale.y);
            stream->write(mObjScale.z);
        }
    }
    // -1 stands for nothing to send, which includes an object this client has no ghost of.
    S32 timeoutIndex = -1;
    if ((mask & TimeoutMask) && mCollisionObject)
        timeoutIndex = conn->getGhostIndex(mCollisionObject);
    if (stream->writeFlag(timeoutIndex != -1))
        stream->writeInt(timeoutIndex, TimeoutGhostBits);
    // A non-rotating item has only a turn about z, so the sign of the axis and the angle describe
    // it fully.
    if (stream->writeFlag((mask & RotationMask) && !mRotate)) {
        AngAxisF aa(getTransform());
        stream->writeFlag(aa.axis.z < 0);
        stream->write(aa.angle);
    }
    if (stream->writeFlag(mask & PositionMask)) {
        const Point3F pos = getPosition();
        stream->write(pos.x);
        stream->write(pos.y);
        stream->write(pos.z);
        // A resting item has no velocity to send; the reader sets it to zero from this flag.
        if (!stream->writeFlag(mAtRest)) {
            stream->write(mVelocity.x);
            stream->write(mVelocity.y);
            stream->write(mVelocity.z);
        }
        stream->writeFlag(!(mask & NoWarpMask));
    }
    return retMask;
}

void Item::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    // All changes are gathered in this copy and applied once at the end through SceneObject, which
    // avoids the wake-up and flattening in Item::setTransform.
    MatrixF mat = getTransform();

    if (stream->readFlag()) {
        mRotate = stream->readFlag();
        mStatic = stream->readFlag();
        mCollidable = stream->readFlag();
        Point3F scale(1, 1, 1);
        if (stream->readFlag()) {
            stream->read(&scale.x);
            stream->read(&scale.y);
            stream->read(&scale.z);
        }
        setScale(scale);
    }

    if (stream->readFlag()) {
        const S32 index = stream->readInt(TimeoutGhostBits);
        // A stale or foreign index names no shape: the timeout is then left as it was.
        if (ShapeBase* obj = dynamic_cast<ShapeBase*>(conn->resolveGhost(index)))
            setCollisionTimeout(obj);
    }

    if (stream->readFlag()) {
        const bool negative = stream->readFlag();
        F32 angle = 0;
        stream->read(&angle);
        const Point3F pos = mat.getPosition();
        AngAxisF(Point3F(0, 0, negative ? -1.0f : 1.0f), angle).setMatrix(&mat);
        mat.setPosition(pos);
    }

    if (stream->readFlag()) {
        Point3F pos;
        stream->read(&pos.x);
        stream->read(&pos.y);
        stream->read(&pos.z);
        // Taken before the velocity is overwritten, as the warp length uses the mean of the old
        // and new speeds.
        const F32 speed = mVelocity.len();
        mAtRest = stream->readFlag();
        if (mAtRest) {
            mVelocity.set(0, 0, 0);
        } else {
            stream->read(&mVelocity.x);
            stream->read(&mVelocity.y);
            stream->read(&mVelocity.z);
        }
        // Smoothing needs a ghost that is already in the world; a first update, or one the server
        // marked as a jump, lands directly in the last branch.
        if (stream->readFlag() && isProperlyAdded()) {
            const Point3F offset = pos - mDelta.pos;
            const F32 a = (speed + mVelocity.len()) * 0.5f * TickSec;
            // Number of ticks the item would need to cover the error at its mean speed. With 0.5
            // units per tick and an error of 1.2, n is 2.4, which rounds to 2 warp ticks of 0.6
            // each. A nearly still item has no useful speed and takes the maximum.
            const F32 n = a > 0.00001f ? offset.len() / a : F32(smMaxWarpTicks);
            if (n > smMinWarpTicks) {
                S32 ticks = S32(std::floor(n + 0.5f));
                if (ticks < 1)
                    ticks = 1;
                if (ticks > smMaxWarpTicks)
                    ticks = smMaxWarpTicks;
                // A negative limit allows no warp; the correction then lands at once.
                if (ticks < 1) {
                    mDelta.warpTicks = 0;
                    mat.setPosition(pos);
                    mDelta.pos = pos;
                    mDelta.posVec.set(0, 0, 0);
                } else {
                    mDelta.warpTicks = U32(ticks);
                    mDelta.warpOffset = offset / F32(ticks);
                    // The item stays where it is for now; processTick walks it over by warpOffset
                    // per tick.
                    mat.setPosition(getPosition());
                }
            } else {
                mDelta.warpTicks = 0;
                // Small error: c is where the item is drawn now. The length ratio equals 1 / dt,
                // so posVec is chosen to keep the drawn place unchanged at the present delta. With
                // pos 10, posVec -2 and dt 0.5, c is 9; a new pos of 11 gives posVec -4, and 11 -
                // 4 * 0.5 is 9 again. The error then fades as delta falls to 0.
                const Point3F c = mDelta.pos + mDelta.posVec * mDelta.dt;
                const F32 dist = (mDelta.pos - c).len();
                if (dist != 0)
                    mDelta.posVec = (c - pos) * (mDelta.posVec.len() / dist);
                mDelta.pos = pos;
                mat.setPosition(pos);
            }
        } else {
            mDelta.warpTicks = 0;
            mDelta.posVec.set(0, 0, 0);
            mDelta.pos = pos;
            mDelta.dt = 0;
            mat.setPosition(pos);
        }
    }
    SceneObject::setTransform(mat);
}

// ---- light and drawing ----

void Item::registerLights(void* lightManager, bool lightingScene) {
    if (lightingScene || !mDataBlock || mDataBlock->lightType == ItemData::NoLight)
        return;
    if (mDataBlock->lightOnlyStatic && !mStatic)
        return;
    const F32 intensity = mDataBlock->lightIntensity(Sim::getCurrentTime() - mLightStartTime, getFadeVal());
    const ColorF& c = mDataBlock->lightColor;
    mLight.mType = LightInfo::Point;
    // Clamped because the datablock's colour is not held to 0..1 by preload.
    mLight.mColor = ColorF(clamp01(c.red * intensity), clamp01(c.green * intensity), clamp01(c.blue * intensity),
                           clamp01(c.alpha * intensity));
    mLight.mRadius = mDataBlock->lightRadius;
    mLight.mPosition = getWorldBox().getCenter();
    ShapeImageServices::get()->registerGlobalLight(lightManager, &mLight);
}

bool Item::prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) {
    // A destroyed item remains in the scene but gives the renderer nothing to draw.
    if (getDamageState() == Destroyed)
        return false;
    return Parent::prepRenderImage(state, stateKey, startZone, modifyBaseState);
}

F32 Item::spinAngle(U32 timeMs) {
    // One turn every 3 seconds: 750 ms gives pi / 2. It depends on the simulation time alone, so
    // all rotating items turn in step.
    return 2.0f * F32(M_PI) * (F32(timeMs) / 1000.0f) / 3.0f;
}

void Item::renderImage(SceneState* state, SceneRenderImage* image) {
    if (mRotate) {
        MatrixF mat(Point3F(0, 0, spinAngle(Sim::getCurrentTime())));
        mat.setPosition(getRenderPosition());
        // Only the render transform turns; the collision box and the transform sent to clients
        // stay unturned.
        setRenderTransform(mat);
    }
    Parent::renderImage(state, image);
}

// ---- collision offered to others ----

bool Item::buildPolyList(AbstractPolyList* polyList, const Box3F&, const SphereF&) {
    // Leaves out the item's heading, in keeping with boxAt, so others meet the same axis-aligned
    // box the item moves with. The box goes in unscaled because setTransform already carries the
    // scale.
    MatrixF mat(true);
    mat.setPosition(getPosition());
    polyList->setTransform(&mat, getScale());
    polyList->setObject(this);
    polyList->addBox(getObjBox());
    return true;
}

void Item::buildConvex(const Box3F& box, Convex* convex) {
    if (!mShapeInstance)
        return;
    mConvexList->collectGarbage();
    if (!box.isOverlapped(getWorldBox()))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // An item needs only one box in a given working list; without this check each further query
    // would add another.
    for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl; itr = itr->wLink.next)
        if (itr->convex->getType() == BoxConvexType && itr->convex->getObject() == this)
            return;
    OrthoBoxConvex* cp = new OrthoBoxConvex;
    // Registered in mConvexList, whose collectGarbage call above clears out boxes, while the
    // working list only refers to this one.
    mConvexList->registerObject(cp);
    convex->addToWorkingList(cp);
    cp->init(this);
    const Box3F& ob = getObjBox();
    cp->center = ob.getCenter();
    cp->size = (ob.max - ob.min) * 0.5f;
}

// ---- the shape contact filter ----

void shapeCollisionFilter(SceneObject* object, void* key) {
    ShapeCollisionKey* k = static_cast<ShapeCollisionKey*>(key);
    ShapeBase* mover = k->mover;
    const U32 type = object->getTypeMask();
    // Items are reported to the mover but add no polygons, so a shape passes through them while
    // scripts still learn of the touch. An item whose timeout names the mover is not even
    // reported, which keeps a thrown item from being picked up again at once by its thrower.
    if (type & ItemObjectType) {
        Item* item = dynamic_cast<Item*>(object);
        if (mover && item && item->getCollisionObject() != mover)
            mover->queueCollision(item, mover->getVelocity() - item->getVelocity());
    } else if (type & TriggerObjectType) {
        if (Trigger* trigger = dynamic_cast<Trigger*>(object))
            trigger->potentialEnterObject(mover);
    } else if (type & CorpseObjectType) {
        ShapeBase* corpse = dynamic_cast<ShapeBase*>(object);
        if (mover && corpse)
            mover->queueCollision(corpse, mover->getVelocity() - corpse->getVelocity());
    } else {
        // Whatever is left is solid and supplies its polygons to the mover's list.
        shapeDefaultFilter(object, key);
    }
}

void shapeDefaultFilter(SceneObject* object, void* key) {
    ShapeCollisionKey* k = static_cast<ShapeCollisionKey*>(key);
    // The key may come without a list, and then nothing is collected.
    if (k->polyList)
        object->buildPolyList(k->polyList, k->box, k->sphere);
}

// ---- script ----

void Item::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&ItemData::dynClassRep);
    AbstractClassRep::registerClassRep(&Item::dynClassRep);
}

ConsoleMethod(Item, isStatic, bool, 2, 2, "()") {
    return object->isStatic();
}

ConsoleMethod(Item, isRotating, bool, 2, 2, "()") {
    return object->isRotating();
}

ConsoleMethod(Item, setCollisionTimeout, bool, 3, 3, "(ShapeBase object)") {
    ShapeBase* shape = dynamic_cast<ShapeBase*>(Sim::findObject(U32(dAtoi(argv[2]))));
    // An id that names no shape is turned down and a timeout already running goes on.
    if (!shape)
        return false;
    object->setCollisionTimeout(shape);
    return true;
}

namespace {
const char* vectorText(const Point3F& v) {
    // Taken from the console because the text has to outlive this function; a local array would
    // not.
    char* buffer = Con::getReturnBuffer(256);
    dSprintf(buffer, 256, "%g %g %g", v.x, v.y, v.z);
    return buffer;
}
} // namespace

ConsoleMethod(Item, getLastStickyPos, const char*, 2, 2, "()") {
    // The sticky point is not part of packUpdate, so ghosts answer with zeros instead of a value
    // of their own.
    return object->isServerObject() ? vectorText(object->getLastStickyPos()) : "0 0 0";
}

ConsoleMethod(Item, getLastStickyNormal, const char*, 2, 2, "()") {
    return object->isServerObject() ? vectorText(object->getLastStickyNormal()) : "0 0 0";
}
