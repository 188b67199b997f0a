/*
 * Implements shapes that stay where they are put or follow a mount, with the datablock that
 * configures them and the lighting block sent to ghosts. Adding an object merges the datablock's
 * extra type bits into its type mask and puts it in the scene. Each tick passes a controlling
 * move's triggers to the images and then copies the mount's transform; interpolation copies only
 * the render transform. Changes are marked in mask bits, which packUpdate turns into optional
 * sections that unpackUpdate must read in the same order.
 */
#include "game/shapes/staticShape.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/moveManager.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "ts/tsShape.h"

IMPLEMENT_NET_CLASS_RECORD(StaticShapeData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(StaticShape, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(ScopeAlwaysShapeData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(ScopeAlwaysShape, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

constexpr U32 LightCountBits = 3;
constexpr U32 LightIndexBits = 12;
// Three bits hold 0 to 7, so (1 << 3) - 1 = 7 is both the largest count that can be written and
// the limit on entries.
constexpr U32 MaxSentLights = (1u << LightCountBits) - 1;
// Keeps a datablock from setting the top eight type bits: 0x01000004 is reduced to 0x00000004.
constexpr U32 DynamicTypeBits = 0x00FFFFFF;

} // namespace

// ---- lighting block ----

void addLightingFields() {
    ConsoleObject::addGroup("Lighting");
    // Offsets are taken within SceneObject, so a class that calls this from its initPersistFields
    // must derive from it.
    ConsoleObject::addField("receiveSunLight", TypeBool, FIELD_OFFSET(receiveSunLight, SceneObject));
    ConsoleObject::addField("receiveLMLighting", TypeBool, FIELD_OFFSET(receiveLMLighting, SceneObject));
    ConsoleObject::addField("useAdaptiveSelfIllumination", TypeBool,
                            FIELD_OFFSET(useAdaptiveSelfIllumination, SceneObject));
    ConsoleObject::addField("useCustomAmbientLighting", TypeBool, FIELD_OFFSET(useCustomAmbientLighting, SceneObject));
    ConsoleObject::addField("customAmbientSelfIllumination", TypeBool,
                            FIELD_OFFSET(customAmbientSelfIllumination, SceneObject));
    ConsoleObject::addField("customAmbientLighting", TypeColorF, FIELD_OFFSET(customAmbientLighting, SceneObject));
    ConsoleObject::addField("lightGroupName", TypeString, FIELD_OFFSET(lightGroupName, SceneObject));
    ConsoleObject::endGroup("Lighting");
}

void packLightingBlock(SceneObject* object, NetConnection* connection, BitStream* stream) {
    // The group has to be rebuilt before its size is read below, or the count and ids would
    // describe an older light group.
    if (object->isServerObject())
        object->findLightGroup(connection);
    stream->writeFlag(object->receiveSunLight);
    stream->writeFlag(object->useAdaptiveSelfIllumination);
    stream->writeFlag(object->useCustomAmbientLighting);
    stream->writeFlag(object->customAmbientSelfIllumination);
    stream->write(object->customAmbientLighting);
    stream->writeFlag(object->receiveLMLighting);
    // With nine lights the count is cut to 7 and the last two are left out. An uncut 9 would not
    // fit the three-bit count, and the reader would then take the wrong number of indices.
    const U32 count = object->lightGroupIds.size() < MaxSentLights ? object->lightGroupIds.size() : MaxSentLights;
    stream->writeInt(S32(count), LightCountBits);
    for (U32 i = 0; i < count; ++i)
        stream->writeInt(object->lightGroupIds[i], LightIndexBits);
}

void unpackLightingBlock(SceneObject* object, BitStream* stream) {
    object->receiveSunLight = stream->readFlag();
    object->useAdaptiveSelfIllumination = stream->readFlag();
    object->useCustomAmbientLighting = stream->readFlag();
    object->customAmbientSelfIllumination = stream->readFlag();
    stream->read(&object->customAmbientLighting);
    object->receiveLMLighting = stream->readFlag();
    const U32 count = U32(stream->readInt(LightCountBits));
    // Each block replaces the whole group; without the clear, ids would pile up with every
    // lighting update.
    object->lightGroupIds.clear();
    for (U32 i = 0; i < count; ++i)
        object->lightGroupIds.push_back(stream->readInt(LightIndexBits));
}

// ---- StaticShapeData ----

StaticShapeData::StaticShapeData() {
    // These members are inherited, and a constructor's initializer list cannot name them, so their
    // defaults are assigned in the body.
    shadowEnable = true;
    shadowCanMove = false;
    shadowCanAnimate = true;
    simpleShadowLevel = 0.7f;
    shadowCutoffLevel = 0.2f;
}

void StaticShapeData::initPersistFields() {
    Parent::initPersistFields();
    addField("noIndividualDamage", TypeBool, FIELD_OFFSET(noIndividualDamage, StaticShapeData));
    addField("dynamicType", TypeS32, FIELD_OFFSET(dynamicType, StaticShapeData));
}

void StaticShapeData::packData(BitStream* stream) {
    // The base part comes first here and in unpackData. The stream carries no field names, so a
    // change to the order or type on one side needs the same change on the other.
    Parent::packData(stream);
    stream->writeFlag(noIndividualDamage);
    stream->write(dynamicType);
}

void StaticShapeData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    noIndividualDamage = stream->readFlag();
    stream->read(&dynamicType);
}

// ---- StaticShape ----

StaticShape::StaticShape() {
    mTypeMask |= StaticObjectType | StaticShapeObjectType;
}

void StaticShape::initPersistFields() {
    Parent::initPersistFields();
    addLightingFields();
}

bool StaticShape::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;
    // The extra bits are merged once, when the object is added. The onNewDataBlock below does not
    // touch the mask, so a datablock swapped in later does not bring its dynamicType along through
    // it.
    mTypeMask |= U32(mDataBlock->dynamicType) & DynamicTypeBits;
    addToScene();
    if (isServerObject())
        scriptOnAdd();
    return true;
}

void StaticShape::onRemove() {
    // The script callback comes first, while the object has not yet been taken out of the scene by
    // the next step.
    scriptOnRemove();
    removeFromScene();
    Parent::onRemove();
}

bool StaticShape::onNewDataBlock(GameBaseData* dptr) {
    // A datablock of another class casts to null and is refused, so the rest of the class can use
    // the static shape's own fields without a further cast.
    mDataBlock = dynamic_cast<StaticShapeData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

// The calls name SceneObject explicitly to bypass this class's setTransform, which would mark
// PositionMask on every tick spent mounted. The render path leaves the simulation transform alone,
// so drawing between ticks does not move the object itself.
void StaticShape::followMount(bool render) {
    ShapeBase* mount = getObjectMount();
    if (!mount)
        return;
    MatrixF mat;
    if (render) {
        mount->getRenderMountTransform(getMountNode(), &mat);
        SceneObject::setRenderTransform(mat);
        return;
    }
    mount->getMountTransform(getMountNode(), &mat);
    SceneObject::setTransform(mat);
    SceneObject::setRenderTransform(mat);
}

void StaticShape::processTick(const Move* move) {
    Parent::processTick(move);
    if (isDeleted())
        return;
    // A static shape under control (a turret) fires its first two images from the move.
    if (move && getDamageState() == Enabled) {
        // Firing an image can run script that deletes this object. The pointer clears itself when
        // that happens, so it is tested before isDeleted, which would otherwise read a destroyed
        // object, and again after the second trigger.
        SimObjectPtr<StaticShape> self(this);
        setImageTriggerState(0, move->trigger[0]);
        if (!self || isDeleted())
            return;
        setImageTriggerState(1, move->trigger[1]);
        if (!self || isDeleted())
            return;
    }
    followMount(false);
}

void StaticShape::interpolateTick(F32) {
    followMount(true);
}

void StaticShape::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    setMaskBits(PositionMask);
}

void StaticShape::onUnmount(ShapeBase*, S32) {
    // Following the mount marked no position updates, so the place where the shape was let go has
    // to be sent now.
    setMaskBits(PositionMask);
}

void StaticShape::inspectPostApply() {
    Parent::inspectPostApply();
    if (isServerObject())
        setMaskBits(0xFFFFFFFF);
}

void StaticShape::renderShadow(F32 dist, F32 fogAmount) {
    if (!mDataBlock || !mDataBlock->shadowEnable || !mShapeInstance)
        return;
    TSShape* shape = getShape();
    // With shadowCanAnimate set, a shape without sequences gets a still shadow, but a missing
    // shape counts as animated.
    const bool animates = mDataBlock->shadowCanAnimate && (!shape || !shape->sequences.empty());
    ShapeBaseServices::get()->renderShadow(this, mShapeInstance, dist, fogAmount, mDataBlock->simpleShadowLevel,
                                           mDataBlock->shadowCutoffLevel, mDataBlock->shadowNode, false, animates);
}

void StaticShape::setPowered(bool powered) {
    if (isServerObject())
        mPowered = powered;
}

U32 StaticShape::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // writeFlag returns the flag it wrote, so one call both tells the reader whether the section
    // follows and decides whether to write it.
    if (stream->writeFlag(mask & PositionMask)) {
        stream->writeAffineTransform(mObjToWorld);
        stream->write(mObjScale.x);
        stream->write(mObjScale.y);
        stream->write(mObjScale.z);
    }
    stream->writeFlag(mPowered);
    if (stream->writeFlag(mask & LightingMask))
        packLightingBlock(this, conn, stream);
    return retMask;
}

void StaticShape::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        MatrixF mat;
        stream->readAffineTransform(&mat);
        Point3F scale(1, 1, 1);
        stream->read(&scale.x);
        stream->read(&scale.y);
        stream->read(&scale.z);
        // As in followMount, the base version is called so that receiving a position does not mark
        // a new one. Setting the render transform as well makes the ghost appear at the new place
        // at once.
        SceneObject::setTransform(mat);
        SceneObject::setRenderTransform(mat);
        setScale(scale);
    }
    mPowered = stream->readFlag();
    if (stream->readFlag())
        unpackLightingBlock(this, stream);
}

// ---- ScopeAlwaysShape ----

void ScopeAlwaysShape::initPersistFields() {
    Parent::initPersistFields();
}

ScopeAlwaysShape::ScopeAlwaysShape() {
    mNetFlags |= Ghostable | ScopeAlways;
    mTypeMask |= StaticGeometryOccluderType;
}

// ---- script ----

void StaticShape::registerClasses() {
    // Later calls return at once, so each class record is handed to the registry a single time
    // through this function.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&StaticShapeData::dynClassRep);
    AbstractClassRep::registerClassRep(&StaticShape::dynClassRep);
    AbstractClassRep::registerClassRep(&ScopeAlwaysShapeData::dynClassRep);
    AbstractClassRep::registerClassRep(&ScopeAlwaysShape::dynClassRep);
}

ConsoleMethod(StaticShape, setPoweredState, void, 3, 3, "(bool powered)") {
    object->setPowered(dAtob(argv[2]));
}

// A ghost does not know its server's power state.
ConsoleMethod(StaticShape, getPoweredState, bool, 2, 2, "()") {
    return object->isServerObject() && object->isPowered();
}
