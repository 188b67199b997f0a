// Physical zones: their fields and range checks, their network form, the sampling of the zones
// that hold an object, and their script methods.
#include "game/mission/physicalZone.h"

#include "collision/convex.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"

IMPLEMENT_NET_CLASS_RECORD(PhysicalZone, 1, AbstractClassRep::NetTypeObject, 0);

// The fields write straight into the members, so setting "polyhedron" does not build the volume;
// onAdd does that from the value it finds. Code that changes the shape later has to go through
// setPolyhedron.
void PhysicalZone::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("velocityMod", TypeF32, FIELD_OFFSET(mVelocityMod, PhysicalZone));
    addField("gravityMod", TypeF32, FIELD_OFFSET(mGravityMod, PhysicalZone));
    addField("appliedForce", TypePoint3F, FIELD_OFFSET(mAppliedForce, PhysicalZone));
    addField("polyhedron", TypeTriggerPolyhedron, FIELD_OFFSET(mPolyhedron, PhysicalZone));
    endGroup("Misc");
}

PhysicalZone::PhysicalZone() {
    mTypeMask |= PhysicalZoneObjectType;
    // These flags bring the zone to the clients, where samplePhysicalZones looks for it in
    // gClientContainer.
    mNetFlags |= Ghostable | ScopeAlways;
    mConvexList = new Convex;
}

PhysicalZone::~PhysicalZone() {
    delete mConvexList;
    mConvexList = nullptr;
}

bool PhysicalZone::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Out-of-range script values are reported and clamped, not refused: a velocity mod of 55
    // becomes 40 and the zone is still added.
    if (mVelocityMod < -40 || mVelocityMod > 40) {
        Con::errorf("PhysicalZone: velocity mod out of range.  [-40, 40]");
        mVelocityMod = mVelocityMod < -40 ? -40.0f : 40.0f;
    }
    if (mGravityMod < -40 || mGravityMod > 40) {
        Con::errorf("PhysicalZone: GravityMod out of range.  [-40, 40]");
        mGravityMod = mGravityMod < -40 ? -40.0f : 40.0f;
    }
    F32* force[3] = {&mAppliedForce.x, &mAppliedForce.y, &mAppliedForce.z};
    static const char* axis[3] = {"x", "y", "z"};
    for (U32 i = 0; i < 3; ++i) {
        if (*force[i] < -40000 || *force[i] > 40000) {
            Con::errorf("PhysicalZone: applied force: %s out of range.  [-40000, 40000]", axis[i]);
            *force[i] = *force[i] < -40000 ? -40000.0f : 40000.0f;
        }
    }
    // setPolyhedron assigns its argument to mPolyhedron, so it gets a copy and not a reference to
    // that same member.
    const Polyhedron copy = mPolyhedron;
    setPolyhedron(copy);
    addToScene();
    return true;
}

void PhysicalZone::onRemove() {
    mConvexList->nukeList();
    removeFromScene();
    Parent::onRemove();
}

void PhysicalZone::activate() {
    // Only a real change marks the zone for an update, so a repeated activate() sends nothing.
    if (!mActive)
        setMaskBits(ActiveMask);
    mActive = true;
}

void PhysicalZone::deactivate() {
    if (mActive)
        setMaskBits(ActiveMask);
    mActive = false;
}

bool PhysicalZone::testObject(SceneObject* obj) {
    return mVolume.test(this, obj);
}

void PhysicalZone::setPolyhedron(const Polyhedron& p) {
    mPolyhedron = p;
    mVolume.set(this, p);
}

// The volume caches a matrix from world space to its own, so it must be refreshed after the parent
// has stored the new transform. On the server InitialUpdateMask makes the next update resend the
// whole block, shape and modifiers included.
void PhysicalZone::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    mVolume.updateBaseTransform(this);
    if (isServerObject())
        setMaskBits(InitialUpdateMask);
}

void PhysicalZone::buildConvex(const Box3F& box, Convex* convex) {
    mVolume.buildConvex(this, mConvexList, box, convex);
}

U32 PhysicalZone::packUpdate(NetConnection* con, U32 mask, BitStream* s) {
    const U32 ret = Parent::packUpdate(con, mask, s);
    if (s->writeFlag(mask & InitialUpdateMask)) {
        for (U32 i = 0; i < 16; ++i)
            s->write(mObjToWorld[i]);
        s->write(mObjScale.x);
        s->write(mObjScale.y);
        s->write(mObjScale.z);
        TriggerVolume::write(s, mPolyhedron);
        s->write(mVelocityMod);
        s->write(mGravityMod);
        s->write(mAppliedForce.x);
        s->write(mAppliedForce.y);
        s->write(mAppliedForce.z);
    }
    // Written outside the masked block, so each update carries the flag. ActiveMask has no block
    // of its own; it only causes an update to be sent.
    s->writeFlag(mActive);
    return ret;
}

void PhysicalZone::unpackUpdate(NetConnection* con, BitStream* s) {
    Parent::unpackUpdate(con, s);
    if (s->readFlag()) {
        MatrixF mat;
        for (U32 i = 0; i < 16; ++i)
            s->read(&mat[i]);
        Point3F scale;
        s->read(&scale.x);
        s->read(&scale.y);
        s->read(&scale.z);
        Polyhedron p;
        // The transform, scale and polyhedron are read into locals first, so a polyhedron that
        // fails to read leaves the zone's own three unchanged.
        if (!TriggerVolume::read(s, &p)) {
            NetConnection::setLastError("Invalid packet (physical zone polyhedron).");
            return;
        }
        s->read(&mVelocityMod);
        s->read(&mGravityMod);
        s->read(&mAppliedForce.x);
        s->read(&mAppliedForce.y);
        s->read(&mAppliedForce.z);
        // The transform comes last because setTransform rebuilds the volume's cached matrix from
        // the scale held at that moment.
        setPolyhedron(p);
        setScale(scale);
        setTransform(mat);
    }
    mActive = s->readFlag();
}

namespace {
struct ZoneSample {
    SceneObject* object;
    F32 gravityMod = 1;
    Point3F force = Point3F(0, 0, 0);
};

// Called for each zone the box search finds. That search is coarse, so testObject decides whether
// the object really reaches into the volume. Two active zones with gravity factors 0.5 and 3 and
// forces (0, 0, 10) and (0, 0, 5) leave 1.5 and (0, 0, 15); a single factor of 0 cancels gravity
// whatever the others hold.
void addZone(SceneObject* found, void* key) {
    ZoneSample* sample = static_cast<ZoneSample*>(key);
    PhysicalZone* zone = dynamic_cast<PhysicalZone*>(found);
    if (!zone || !zone->isActive() || !zone->testObject(sample->object))
        return;
    sample->gravityMod *= zone->getGravityMod();
    sample->force += zone->getAppliedForce();
}
} // namespace

void samplePhysicalZones(bool server, SceneObject* obj, F32* gravityMod, Point3F* appliedForce) {
    ZoneSample sample;
    sample.object = obj;
    Container& container = server ? gServerContainer : gClientContainer;
    container.findObjects(obj->getWorldBox(), PhysicalZoneObjectType, addZone, &sample);
    *gravityMod = sample.gravityMod;
    *appliedForce = sample.force;
}

// ---- script methods ----

ConsoleMethod(PhysicalZone, activate, void, 2, 2, "()") {
    (void)argc, (void)argv;
    // A client copy takes its active flag from unpackUpdate, so a script call on one does nothing.
    if (object->isServerObject())
        object->activate();
}

ConsoleMethod(PhysicalZone, deactivate, void, 2, 2, "()") {
    (void)argc, (void)argv;
    if (object->isServerObject())
        object->deactivate();
}
