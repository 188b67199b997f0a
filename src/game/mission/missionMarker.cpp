/*
 * Implements the markers a mission places and carries their state from server to ghosts. Each
 * class packs its parent's data first and then its own groups, each behind a flag, and unpacks in
 * the same order. Edits and setters only set mask bits; the values go out when the object is next
 * packed. Scene membership is separate from ghosting and follows the editing state.
 */
#include "game/mission/missionMarker.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "platform/platformString.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(MissionMarkerData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(MissionMarker, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(WayPoint, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(SpawnSphere, 1, AbstractClassRep::NetTypeObject, 0);

bool gEditingMission = false;
S32 TypeWayPointTeam = -1;
Sphere* SpawnSphere::smSphere = nullptr;

namespace {

// Lets a script field hold a whole WayPointTeam while showing only the team number as text, so
// that setting the field can also reach the owning waypoint.
class WayPointTeamType : public ConsoleBaseType {
public:
    WayPointTeamType() : ConsoleBaseType(sizeof(WayPointTeam), &TypeWayPointTeam, "TypeWayPointTeam") {}
    void setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) override;
    const char* getData(void* dptr, EnumTable*, BitSet32) override {
        char* buffer = Con::getReturnBuffer(32);
        dSprintf(buffer, 32, "%d", static_cast<WayPointTeam*>(dptr)->mTeamId);
        return buffer;
    }
    const char* getTypeClassName() override { return "WayPointTeam"; }
};

WayPointTeamType gWayPointTeamType;

} // namespace

void WayPointTeamType::setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) {
    if (argc < 1)
        return;
    WayPointTeam* team = static_cast<WayPointTeam*>(dptr);
    team->mTeamId = dAtoi(argv[0]);
    // The owner is null until WayPoint::onAdd() sets it on the server. A team set before that
    // changes only the number, and onAdd() marks it for sending; on a ghost the owner stays null.
    if (team->mWayPoint && team->mWayPoint->isServerObject())
        team->mWayPoint->setMaskBits(WayPoint::UpdateTeamMask);
}

void MissionMarker::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Comes ahead of the classes because WayPoint::initPersistFields() declares its team field
    // with this type.
    ConsoleBaseType::registerType(&gWayPointTeamType);
    AbstractClassRep::registerClassRep(&MissionMarkerData::dynClassRep);
    AbstractClassRep::registerClassRep(&MissionMarker::dynClassRep);
    AbstractClassRep::registerClassRep(&WayPoint::dynClassRep);
    AbstractClassRep::registerClassRep(&SpawnSphere::dynClassRep);
    if (!SpawnSphere::smSphere)
        SpawnSphere::smSphere = new Sphere(8);
}

// ---- MissionMarkerData ----

void MissionMarkerData::initPersistFields() {
    Parent::initPersistFields();
}

// ---- MissionMarker ----

MissionMarker::MissionMarker() {
    mTypeMask |= StaticShapeObjectType | StaticObjectType;
    mNetFlags |= Ghostable | ScopeAlways;
}

void MissionMarker::initPersistFields() {
    Parent::initPersistFields();
}

bool MissionMarker::onNewDataBlock(GameBaseData* dptr) {
    // A null block or one of another class leaves mDataBlock null, and onAdd() then refuses the
    // marker. The script callback runs only after the parent has accepted the block.
    mDataBlock = dynamic_cast<MissionMarkerData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

bool MissionMarker::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;
    // Outside editing the marker is still added and ghosted, but it stays out of the scene.
    if (gEditingMission) {
        addToScene();
        mAddedToScene = true;
    }
    return true;
}

void MissionMarker::onRemove() {
    if (gEditingMission) {
        removeFromScene();
        mAddedToScene = false;
    }
    Parent::onRemove();
}

void MissionMarker::onEditorEnable() {
    // The flag makes repeated calls harmless: a marker that onAdd() or an earlier call put in the
    // scene is not added twice.
    if (!mAddedToScene) {
        addToScene();
        mAddedToScene = true;
    }
}

void MissionMarker::onEditorDisable() {
    if (mAddedToScene) {
        removeFromScene();
        mAddedToScene = false;
    }
}

void MissionMarker::inspectPostApply() {
    Parent::inspectPostApply();
    setMaskBits(PositionMask);
}

void MissionMarker::setTransform(const MatrixF& mat) {
    // Calls SceneObject directly, passing over any ShapeBase override, and then marks the
    // transform for sending.
    SceneObject::setTransform(mat);
    setMaskBits(PositionMask);
}

U32 MissionMarker::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The scale shares PositionMask with the transform, so either both are sent or neither is.
    if (stream->writeFlag(mask & PositionMask)) {
        stream->writeAffineTransform(mObjToWorld);
        stream->write(mObjScale.x);
        stream->write(mObjScale.y);
        stream->write(mObjScale.z);
    }
    return retMask;
}

void MissionMarker::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        MatrixF mat;
        stream->readAffineTransform(&mat);
        // The qualified call keeps the ghost from running the override above, which would set mask
        // bits for data that has just arrived.
        SceneObject::setTransform(mat);
        Point3F scale;
        stream->read(&scale.x);
        stream->read(&scale.y);
        stream->read(&scale.z);
        setScale(scale);
    }
}

// ---- WayPoint ----

WayPoint::WayPoint() : mName(StringTable->insert("")) {}

void WayPoint::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Misc");
    addField("name", TypeCaseString, FIELD_OFFSET(mName, WayPoint));
    addField("team", TypeWayPointTeam, FIELD_OFFSET(mTeam, WayPoint));
    endGroup("Misc");
}

bool WayPoint::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Ghosts join the waypoint set, if there is one, while the server object links its team field
    // back to itself so that later edits of the field can set mask bits.
    if (isClientObject()) {
        if (Sim::gWayPointSet)
            Sim::gWayPointSet->addObject(this);
    } else {
        mTeam.mWayPoint = this;
        setMaskBits(UpdateNameMask | UpdateTeamMask);
    }
    return true;
}

void WayPoint::inspectPostApply() {
    Parent::inspectPostApply();
    // A null or empty name becomes the string table's empty string, so mName does not stay null
    // after an edit.
    if (!mName || !mName[0])
        mName = StringTable->insert("");
    setMaskBits(UpdateNameMask | UpdateTeamMask);
}

void WayPoint::setHidden(bool hidden) {
    // Only the server marks the change for sending; the member is set on both sides.
    if (isServerObject())
        setMaskBits(UpdateHiddenMask);
    mHidden = hidden;
}

U32 WayPoint::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & UpdateNameMask))
        stream->writeString(mName ? mName : "");
    if (stream->writeFlag(mask & UpdateTeamMask))
        stream->write(mTeam.mTeamId);
    // Writes up to two bits: whether the state is included, then the state itself. A waypoint that
    // becomes visible again sends 1 and then 0.
    if (stream->writeFlag(mask & UpdateHiddenMask))
        stream->writeFlag(mHidden);
    return retMask;
}

void WayPoint::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        // Room for 255 characters and the terminator. The buffer ends with this block, so mName
        // must point to the string table's copy instead.
        char buffer[256];
        stream->readString(buffer);
        mName = StringTable->insert(buffer, true);
    }
    if (stream->readFlag())
        stream->read(&mTeam.mTeamId);
    if (stream->readFlag())
        mHidden = stream->readFlag();
}

// ---- SpawnSphere ----

void SpawnSphere::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Dimensions");
    addField("radius", TypeF32, FIELD_OFFSET(mRadius, SpawnSphere));
    endGroup("Dimensions");
    addGroup("Weight");
    addField("sphereWeight", TypeF32, FIELD_OFFSET(mSphereWeight, SpawnSphere));
    addField("indoorWeight", TypeF32, FIELD_OFFSET(mIndoorWeight, SpawnSphere));
    addField("outdoorWeight", TypeF32, FIELD_OFFSET(mOutdoorWeight, SpawnSphere));
    endGroup("Weight");
}

bool SpawnSphere::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Marks the radius and weights so that they go out after the sphere is added on the server.
    if (isServerObject())
        setMaskBits(UpdateSphereMask);
    return true;
}

void SpawnSphere::inspectPostApply() {
    Parent::inspectPostApply();
    // The casts are there because the two masks come from different enums, one in MissionMarker
    // and one in this class.
    setMaskBits(U32(PositionMask) | U32(UpdateSphereMask));
}

U32 SpawnSphere::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // All four values share one bit, so changing a single weight resends the radius and the other
    // weights too.
    if (stream->writeFlag(mask & UpdateSphereMask)) {
        stream->write(mRadius);
        stream->write(mSphereWeight);
        stream->write(mIndoorWeight);
        stream->write(mOutdoorWeight);
    }
    return retMask;
}

void SpawnSphere::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        // Must follow the write order: all four are plain floats, so a swap would go unnoticed and
        // mix up their meanings.
        stream->read(&mRadius);
        stream->read(&mSphereWeight);
        stream->read(&mIndoorWeight);
        stream->read(&mOutdoorWeight);
    }
}
