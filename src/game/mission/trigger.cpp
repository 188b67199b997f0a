// Triggers: the datablock, the object that tracks what stands inside its volume, and their script
// methods.
#include "game/mission/trigger.h"
#include "game/mission/physicalZone.h"

#include "collision/collision.h"
#include "collision/convex.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(TriggerData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Trigger, 1, AbstractClassRep::NetTypeObject, 0);

// ---- trigger datablock ----

void TriggerData::initPersistFields() {
    Parent::initPersistFields();
    addField("tickPeriodMS", TypeS32, FIELD_OFFSET(tickPeriodMS, TriggerData));
}

void TriggerData::packData(BitStream* s) {
    Parent::packData(s);
    s->write(tickPeriodMS);
}

void TriggerData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    s->read(&tickPeriodMS);
}

// ---- trigger ----

void Trigger::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The polyhedron type goes first because both Trigger and PhysicalZone declare a field of that
    // type.
    TriggerVolume::registerType();
    AbstractClassRep::registerClassRep(&TriggerData::dynClassRep);
    AbstractClassRep::registerClassRep(&Trigger::dynClassRep);
    AbstractClassRep::registerClassRep(&PhysicalZone::dynClassRep);
}

void Trigger::initPersistFields() {
    Parent::initPersistFields();
    addField("polyhedron", TypeTriggerPolyhedron, FIELD_OFFSET(mTriggerPolyhedron, Trigger));
}

Trigger::Trigger() {
    mTypeMask |= TriggerObjectType;
    // Triggers stay on the server by default; onEditorEnable makes them ghostable and
    // onEditorDisable takes that back.
    mNetFlags &= ~Ghostable;
    mConvexList = new Convex;
}

Trigger::~Trigger() {
    delete mConvexList;
    mConvexList = nullptr;
}

bool Trigger::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The onAdd script may delete the trigger. The hold is taken before the call so that
    // isDeleted() can still be asked after it, and a deleted trigger is not put into the scene.
    Hold hold(this);
    Con::executef(this, 2, "onAdd", getIdString());
    if (isDeleted())
        return true;
    // A copy, because setTriggerPolyhedron assigns its argument to this same member.
    const Polyhedron copy = mTriggerPolyhedron;
    setTriggerPolyhedron(copy);
    addToScene();
    return true;
}

void Trigger::onRemove() {
    // The script runs first, while the trigger is still in the scene.
    Con::executef(this, 2, "onRemove", getIdString());
    mConvexList->nukeList();
    removeFromScene();
    Parent::onRemove();
}

bool Trigger::onNewDataBlock(GameBaseData* dptr) {
    // A datablock of another class is refused before the parent sees it. The typed pointer is kept
    // in mTriggerData because processTick needs tickPeriodMS.
    TriggerData* data = dynamic_cast<TriggerData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mTriggerData = data;
    scriptOnNewDataBlock();
    return true;
}

void Trigger::onEditorEnable() {
    mNetFlags |= Ghostable;
    setScopeAlways();
}

void Trigger::onEditorDisable() {
    mNetFlags &= ~Ghostable;
    clearScopeAlways();
}

void Trigger::setTriggerPolyhedron(const Polyhedron& p) {
    mTriggerPolyhedron = p;
    mVolume.set(this, p);
}

void Trigger::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    if (isServerObject()) {
        mVolume.updateBaseTransform(this);
        setMaskBits(TransformMask);
    }
}

void Trigger::buildConvex(const Box3F& box, Convex* convex) {
    mVolume.buildConvex(this, mConvexList, box, convex);
}

// Keeps the range of t in which the segment lies within all axes' slabs so far. On an axis going
// from -2 to 2 against a box from -0.5 to 0.5, t0 is 1.5 / 4 = 0.375 and t1 is 2.5 / 4 = 0.625, so
// the hit is at -0.5. The range starts as [0, 1], so a segment that begins inside the box hits at
// t = 0.
bool Trigger::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    // Slab test of the segment against the object box.
    F32 tMin = 0, tMax = 1;
    const Box3F& b = mObjBox;
    const F32 s[3] = {start.x, start.y, start.z};
    const F32 e[3] = {end.x, end.y, end.z};
    const F32 lo[3] = {b.min.x, b.min.y, b.min.z};
    const F32 hi[3] = {b.max.x, b.max.y, b.max.z};
    for (U32 i = 0; i < 3; ++i) {
        const F32 d = e[i] - s[i];
        // Parallel to this slab, where dividing by d would fail: the segment misses if it runs
        // outside the slab, and otherwise this axis sets no limit.
        if (d == 0) {
            if (s[i] < lo[i] || s[i] > hi[i])
                return false;
            continue;
        }
        F32 t0 = (lo[i] - s[i]) / d;
        F32 t1 = (hi[i] - s[i]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
        if (tMin > tMax)
            return false;
    }
    info->object = this;
    info->t = tMin;
    info->point = start + (end - start) * tMin;
    info->material = 0;
    // The reported normal points back along the segment and is not the normal of the box face that
    // was hit.
    Point3F normal = start - end;
    normal.normalize();
    getTransform().mulV(normal);
    info->normal = normal;
    return true;
}

bool Trigger::testObject(GameBase* obj) {
    return mVolume.test(this, obj);
}

// Scripts receive both objects as id text, with 0 for a null object. Sixteen characters are
// enough, since a 32-bit id has at most ten digits.
void Trigger::callDataBlock(const char* method, GameBase* obj) {
    if (!mDataBlock)
        return;
    char trigger[16], object[16];
    dSprintf(trigger, sizeof(trigger), "%u", unsigned(getId()));
    dSprintf(object, sizeof(object), "%u", unsigned(obj ? obj->getId() : 0));
    Con::executef(mDataBlock, 3, method, trigger, object);
}

// An object is listed at most once, so one that is already inside causes no second enter call.
void Trigger::potentialEnterObject(GameBase* obj) {
    if (!obj || std::find(mObjects.begin(), mObjects.end(), obj) != mObjects.end())
        return;
    if (!testObject(obj))
        return;
    // The object is listed before the script runs, so the handler already finds it through
    // getObject. The delete notification lets onDeleteNotify drop the raw pointer when the object
    // goes away.
    mObjects.push_back(obj);
    deleteNotify(obj);
    callDataBlock("onEnterTrigger", obj);
}

void Trigger::onDeleteNotify(SimObject* obj) {
    auto it = std::find(mObjects.begin(), mObjects.end(), obj);
    if (it != mObjects.end()) {
        GameBase* gone = *it;
        // Erased before the script call, so the handler's object count no longer includes the
        // object; the default onLeaveTrigger depends on this to notice an empty trigger.
        mObjects.erase(it);
        Hold hold(this);
        callDataBlock("onLeaveTrigger", gone);
        if (isDeleted())
            return;
    }
    Parent::onDeleteNotify(obj);
}

void Trigger::processTick(const Move* move) {
    Parent::processTick(move);
    // An empty trigger returns before the counter moves, so its value is kept until something
    // enters.
    if (!isServerObject() || mObjects.empty())
        return;
    const S64 period = mTriggerData ? mTriggerData->tickPeriodMS : 100;
    // Each call that does not check adds 2 to the counter. With a period of 100 it reaches 102
    // after 51 calls from zero, and the next call checks the objects and starts again. The 64-bit
    // signed arithmetic keeps a negative period negative, which makes every call check.
    if (S64(mLastThink) + period < S64(mCurrTick)) {
        mCurrTick = 0;
        mLastThink = 0;
        checkObjects();
    } else
        mCurrTick += 2;
}

void Trigger::checkObjects() {
    Hold hold(this);
    // Scripts may delete the trigger or any object in the list from their callbacks.
    for (size_t i = mObjects.size(); i-- > 0;) {
        // Callbacks can shorten the list by more than one entry. If a call at index 4 leaves two
        // objects, indexes 3 and 2 are skipped and the loop goes on at 1.
        if (i >= mObjects.size())
            continue;
        GameBase* obj = mObjects[i];
        if (testObject(obj))
            continue;
        // The object leaves the list and its notification is cleared before the script runs, so
        // deleting it in the handler does not report a second leave.
        mObjects.erase(mObjects.begin() + std::ptrdiff_t(i));
        clearNotify(obj);
        callDataBlock("onLeaveTrigger", obj);
        if (isDeleted())
            return;
    }
    if (!mObjects.empty())
        Con::executef(mDataBlock, 2, "onTickTrigger", getIdString());
}

U32 Trigger::packUpdate(NetConnection* con, U32 mask, BitStream* s) {
    const U32 ret = Parent::packUpdate(con, mask, s);
    // The mask is not consulted: each update carries the full transform, scale and polyhedron, in
    // the order unpackUpdate reads them.
    s->writeAffineTransform(mObjToWorld);
    s->write(mObjScale.x);
    s->write(mObjScale.y);
    s->write(mObjScale.z);
    TriggerVolume::write(s, mTriggerPolyhedron);
    return ret;
}

void Trigger::unpackUpdate(NetConnection* con, BitStream* s) {
    Parent::unpackUpdate(con, s);
    MatrixF mat;
    s->readAffineTransform(&mat);
    Point3F scale;
    s->read(&scale.x);
    s->read(&scale.y);
    s->read(&scale.z);
    Polyhedron p;
    // Nothing read here has been applied yet, so a polyhedron that fails to read leaves the
    // trigger's own shape and scale alone.
    if (!TriggerVolume::read(s, &p)) {
        NetConnection::setLastError("Invalid packet (trigger polyhedron).");
        return;
    }
    setTriggerPolyhedron(p);
    setScale(scale);
    setTransform(mat);
}

// ---- script methods ----

ConsoleMethod(Trigger, getNumObjects, S32, 2, 2, "()") {
    (void)argc, (void)argv;
    return S32(object->getNumTriggeringObjects());
}

ConsoleMethod(Trigger, getObject, S32, 3, 3, "(index)") {
    (void)argc;
    const S32 index = dAtoi(argv[2]);
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. Scripts get -1 when there is no such object.
    if (index < 0 || U32(index) >= object->getNumTriggeringObjects())
        return -1;
    return S32(object->getObject(U32(index))->getId());
}

namespace {
// Calls method on every object of the trigger's group with the trigger's id and more; the
// members are taken first, since a handler may delete any of them.
void callGroup(const char* triggerText, const char* method, const char* extra) {
    Trigger* trigger = dynamic_cast<Trigger*>(Sim::findObject(triggerText));
    if (!trigger || !trigger->getGroup())
        return;
    SimGroup* group = trigger->getGroup();
    std::vector<U32> ids;
    for (U32 i = 0; i < group->size(); ++i)
        ids.push_back((*group)[i]->getId());
    // The id text is made before any handler runs, so the loop never touches the trigger again,
    // even if a handler deletes it.
    char id[16];
    dSprintf(id, sizeof(id), "%u", unsigned(trigger->getId()));
    for (U32 memberId : ids) {
        SimObject* member = Sim::findObject(memberId);
        if (!member)
            continue;
        if (extra)
            Con::executef(member, 3, method, id, extra);
        else
            Con::executef(member, 2, method, id);
    }
}
} // namespace

// Default handler: each object that enters sends "1" to the trigger's group, while "0" follows
// only when the last one has left. Two objects that enter and then leave give 1, 1, 0.
ConsoleMethod(TriggerData, onEnterTrigger, void, 4, 4, "(trigger, object)") {
    (void)argc, (void)object;
    callGroup(argv[2], "onTrigger", "1");
}

ConsoleMethod(TriggerData, onLeaveTrigger, void, 4, 4, "(trigger, object)") {
    (void)argc, (void)object;
    Trigger* trigger = dynamic_cast<Trigger*>(Sim::findObject(argv[2]));
    // The leaving object is already off the list here, so a count of 0 means the trigger is now
    // empty.
    if (trigger && trigger->getNumTriggeringObjects() == 0)
        callGroup(argv[2], "onTrigger", "0");
}

ConsoleMethod(TriggerData, onTickTrigger, void, 3, 3, "(trigger)") {
    (void)argc, (void)object;
    callGroup(argv[2], "onTriggerTick", nullptr);
}
