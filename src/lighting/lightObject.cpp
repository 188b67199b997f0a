/*
 * Implements a placeable light from datablock to registered record. On the server, script attaches
 * the light to an object and names an emitter; packUpdate turns both into ghost indices for the
 * receiving connection. The receiving side stores those indices and resolves them to objects only
 * when registerLights or calculateLightPosition needs them, trying again while a ghost cannot be
 * resolved. registerLights is the centre: it animates the light, fills the member light record,
 * applies zones, emitter colour and filter, and hands the record to the light manager. Moving the
 * light drops its cached zone, which the next client-side registration looks up again.
 */
#include "lighting/lightObject.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/shapes/shapeBase.h"
#include "light/lightManager.h"
#include "light/lightingModels.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"

#include <algorithm>

IMPLEMENT_NET_CLASS_RECORD(lkLightObjectData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(lkUniversalStaticLightData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(lkLightObject, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(lkUniversalStaticLight, 1, AbstractClassRep::NetTypeObject, 0);

// These stay null until another layer installs them, so the calls below test the pointer first.
// Keep that test in any new call.
SimObject* (*lkParticleLink::findNode)(const char*) = nullptr;
SimObject* (*lkParticleLink::emitterOf)(NetObject*) = nullptr;
ColorF (*lkParticleLink::collectiveColour)(SimObject*) = nullptr;

namespace {

// packUpdate and unpackUpdate must use the same width. 12 bits hold indices 0 to 4095, so -1
// cannot be sent as a number and is expressed by a cleared flag instead.
constexpr S32 kGhostIndexBits = 12;

bool isEmpty(StringTableEntry s) {
    return !s || !*s;
}

ColorF clamped(const ColorF& c) {
    return ColorF(std::clamp(c.red, 0.0f, 1.0f), std::clamp(c.green, 0.0f, 1.0f), std::clamp(c.blue, 0.0f, 1.0f),
                  std::clamp(c.alpha, 0.0f, 1.0f));
}

// A shape's light group names static light objects by ghost index; an enabled static light that
// is on gives its record.
LightInfo* resolveLightGroupLight(SceneObject*, S32 ghostIndex) {
    // Without a server connection the cast receives null and the function returns null. The same
    // happens when the index names something other than an lkLightObject.
    NetConnection* server = NetConnection::getConnectionToServer();
    auto* light = dynamic_cast<lkLightObject*>(server ? server->resolveGhost(ghostIndex) : nullptr);
    if (!light || !light->mEnable)
        return nullptr;
    const lkLightObjectData* data = light->getLightObjectData();
    if (!data || !data->StaticLight || !data->mLightOn)
        return nullptr;
    // This points into the light object itself, so it must not be used after that object is gone.
    // Its contents are whatever the last registerLights call left there.
    return &light->lightInfo();
}

} // namespace

ConsoleMethod(lkLightObject, attachToObject, void, 3, 3, "(object)") {
    // A name or id that finds nothing, or finds something that is not a GameBase, gives null and
    // the call does nothing.
    auto* target = dynamic_cast<GameBase*>(Sim::findObject(argv[2]));
    if (target && object->isServerObject())
        object->attachToObject(target);
}

ConsoleMethod(lkLightObject, detachFromObject, void, 2, 2, "()") {
    (void)argv;
    object->detachFromObject();
}

void lkLightObject::registerClasses() {
    // The flag makes a second call do nothing, so the class records are registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&lkLightObjectData::dynClassRep);
    AbstractClassRep::registerClassRep(&lkUniversalStaticLightData::dynClassRep);
    AbstractClassRep::registerClassRep(&lkLightObject::dynClassRep);
    AbstractClassRep::registerClassRep(&lkUniversalStaticLight::dynClassRep);
    // Lets the light manager turn a ghost index from a shape's light group into a light record
    // without knowing this class.
    LightManager::smResolveLightGroupLight = resolveLightGroupLight;
}

// ---- datablock ----

void lkLightObjectData::initPersistFields() {
    Parent::initPersistFields();
    addField("StaticLight", TypeBool, FIELD_OFFSET(StaticLight, lkLightObjectData));
    addField("SpotLight", TypeBool, FIELD_OFFSET(SpotLight, lkLightObjectData));
    addField("SpotAngle", TypeF32, FIELD_OFFSET(SpotAngle, lkLightObjectData));
    addField("AdvancedLightingModel", TypeBool, FIELD_OFFSET(AdvancedLightingModel, lkLightObjectData));
    addField("EffectsDTSObjects", TypeBool, FIELD_OFFSET(EffectsDTSObjects, lkLightObjectData));
    addField("CastsShadows", TypeBool, FIELD_OFFSET(CastsShadows, lkLightObjectData));
    addField("DiffuseRestrictZone", TypeBool, FIELD_OFFSET(DiffuseRestrictZone, lkLightObjectData));
    addField("AmbientRestrictZone", TypeBool, FIELD_OFFSET(AmbientRestrictZone, lkLightObjectData));
    addField("LocalAmbientAmount", TypeF32, FIELD_OFFSET(LocalAmbientAmount, lkLightObjectData));
    addField("SmoothSpotLight", TypeBool, FIELD_OFFSET(SmoothSpotLight, lkLightObjectData));
    addField("DoubleSidedAmbient", TypeBool, FIELD_OFFSET(DoubleSidedAmbient, lkLightObjectData));
    addField("LightingModelName", TypeString, FIELD_OFFSET(LightingModelName, lkLightObjectData));
    addField("UseNormals", TypeBool, FIELD_OFFSET(UseNormals, lkLightObjectData));
    addField("MountPoint", TypeS32, FIELD_OFFSET(MountPoint, lkLightObjectData));
    addField("MountPosition", TypeMatrixPosition, FIELD_OFFSET(MountTransform, lkLightObjectData));
    addField("MountRotation", TypeMatrixRotation, FIELD_OFFSET(MountTransform, lkLightObjectData));
}

void lkLightObjectData::packData(BitStream* stream) {
    // The stream carries no field names, so the order and types here must match unpackData line
    // for line. A field added to one needs the same place in the other.
    Parent::packData(stream);
    stream->write(StaticLight);
    stream->write(SpotLight);
    stream->write(SpotAngle);
    stream->write(AdvancedLightingModel);
    stream->write(EffectsDTSObjects);
    stream->write(CastsShadows);
    stream->write(DiffuseRestrictZone);
    stream->write(AmbientRestrictZone);
    stream->write(LocalAmbientAmount);
    stream->write(SmoothSpotLight);
    stream->write(DoubleSidedAmbient);
    // The name may be null, which cannot be written as a string, so it travels as an empty one.
    // After unpacking it is empty rather than null, and isEmpty treats the two alike.
    stream->writeString(LightingModelName ? LightingModelName : "");
    stream->write(UseNormals);
    stream->write(MountPoint);
    stream->writeAffineTransform(MountTransform);
}

void lkLightObjectData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&StaticLight);
    stream->read(&SpotLight);
    stream->read(&SpotAngle);
    stream->read(&AdvancedLightingModel);
    stream->read(&EffectsDTSObjects);
    stream->read(&CastsShadows);
    stream->read(&DiffuseRestrictZone);
    stream->read(&AmbientRestrictZone);
    stream->read(&LocalAmbientAmount);
    stream->read(&SmoothSpotLight);
    stream->read(&DoubleSidedAmbient);
    LightingModelName = stream->readSTString();
    stream->read(&UseNormals);
    stream->read(&MountPoint);
    stream->readAffineTransform(&MountTransform);
}

// ---- animation switches ----

void lkLightObject::lkAnimateState::lkCopyState(const fxLightData* data) {
    // Takes a snapshot of the five animation switches. It has to run before lkDisableState, which
    // overwrites them without keeping the old values.
    colour = data->mUseColour;
    brightness = data->mUseBrightness;
    radius = data->mUseRadius;
    offsets = data->mUseOffsets;
    rotation = data->mUseRotation;
}

void lkLightObject::lkAnimateState::lkDisableState(fxLightData* data) {
    data->mUseColour = data->mUseBrightness = data->mUseRadius = data->mUseOffsets = data->mUseRotation = false;
}

void lkLightObject::lkAnimateState::lkRestoreState(fxLightData* data) const {
    data->mUseColour = colour;
    data->mUseBrightness = brightness;
    data->mUseRadius = radius;
    data->mUseOffsets = offsets;
    data->mUseRotation = rotation;
}

// ---- object ----

void lkLightObject::initPersistFields() {
    Parent::initPersistFields();
    addField("ParticleColorAttenuation", TypeF32, FIELD_OFFSET(ParticleColorAttenuation, lkLightObject));
    addField("ParticleEmitterName", TypeString, FIELD_OFFSET(ParticleEmitterName, lkLightObject));
}

bool lkLightObject::onNewDataBlock(GameBaseData* dptr) {
    // The typed pointer is stored even when the cast fails. It is then null, and registerLights
    // registers nothing for this light.
    mLightObjectData = dynamic_cast<lkLightObjectData*>(dptr);
    if (!mLightObjectData)
        return false;
    return Parent::onNewDataBlock(dptr);
}

bool lkLightObject::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Marks every part as changed, so the first update carries the attenuation, the emitter link
    // and the attachment.
    setMaskBits(0xFFFFFFFF);
    return true;
}

void lkLightObject::inspectPostApply() {
    Parent::inspectPostApply();
    // An edit may have touched any field, including the emitter name, so everything is sent again.
    setMaskBits(0xFFFFFFFF);
}

void lkLightObject::setTransform(const MatrixF& mat) {
    SceneObject::setTransform(mat);
    // The cached zone belongs to the old place. -1 makes the next registerLights call on a client
    // search for the zone again.
    mCachedZone = -1;
}

void lkLightObject::attachToObject(GameBase* obj) {
    if (!isServerObject() || !obj)
        return;
    // Makes the light tick after the object it follows, so that object has already ticked when the
    // light's turn comes.
    processAfter(obj);
    mAttachedObject = obj;
    // The object pointer itself is not sent. The mask makes packUpdate look up the object's ghost
    // index for each connection.
    setMaskBits(AttachMask);
}

void lkLightObject::detachFromObject() {
    if (!isServerObject())
        return;
    clearProcessAfter();
    mAttachedObject = nullptr;
    // With no attached object packUpdate finds index -1 and writes a cleared flag, which tells the
    // client to detach.
    setMaskBits(AttachMask);
}

void lkLightObject::renderObject(SceneState* state, SceneRenderImage* image) {
    // Only the flare is drawn here. A light with its flare off can still light the scene, since
    // registerLights does not look at mFlareOn.
    if (mLightData && mLightData->mFlareOn)
        Parent::renderObject(state, image);
}

void lkLightObject::registerLights(void* lightManager, bool staticLighting) {
    // Cleared first, so every early return below reports that nothing was registered.
    mRegistered = 0;
    lkLightObjectData* data = mLightObjectData;
    if (!mEnable || !data)
        return;
    lkAnimateState saved{};
    // For static lighting the animation switches are turned off while AnimateLight runs, so the
    // result does not depend on the moment of the animation. The switches live in the datablock,
    // which other lights may share, so they must be put back: add no return between here and the
    // restore.
    if (staticLighting) {
        saved.lkCopyState(data);
        lkAnimateState::lkDisableState(data);
    }
    // calculateLightPosition reads these two members, so they are refreshed from the datablock
    // before the light is animated.
    mMountNode = data->MountPoint;
    mMountTransform = data->MountTransform;
    AnimateLight();
    if (staticLighting)
        saved.lkRestoreState(data);

    // Tested after AnimateLight, so a light that ends up registering nothing has still been
    // animated.
    if (!data->mLightOn)
        return;
    // A static light registers in the static pass, and in the dynamic pass only if
    // EffectsDTSObjects is set. A light that is not static registers in the dynamic pass alone.
    const bool registers = data->StaticLight ? (staticLighting || data->EffectsDTSObjects) : !staticLighting;
    if (!registers)
        return;

    LightInfo& li = mLightInfo;
    // The animated values are valid only after AnimateLight. The colour starts again from the
    // animated one on each call, because the emitter step below can replace it.
    li.mPosition = mAnimationPosition;
    li.mColor = mAnimationColour;
    li.mAmbient = ColorF(0, 0, 0, 1);
    li.mRadius = mAnimationRadius;
    li.mLightingTransform = getTransform();
    // Keeps only the orientation in this matrix; the place is already in mPosition.
    li.mLightingTransform.setPosition(Point3F(0, 0, 0));
    li.mCastsShadows = data->CastsShadows;
    li.mDiffuseRestrictZone = data->DiffuseRestrictZone;
    li.mAmbientRestrictZone = data->AmbientRestrictZone;
    li.mLocalAmbientAmount = data->LocalAmbientAmount;
    li.mSmoothSpotLight = data->SmoothSpotLight;
    li.mDoubleSidedAmbient = data->DoubleSidedAmbient;
    li.mUseNormals = data->UseNormals;
    li.mParticleSystemLight = false;
    li.mAllowDynamicLightingCache = true;
    // A model named in the datablock wins. Only without one does AdvancedLightingModel choose
    // between the advanced and the stock model.
    if (!isEmpty(data->LightingModelName))
        li.mLightingModelName = data->LightingModelName;
    else
        li.mLightingModelName = data->AdvancedLightingModel ? lkLightingModelManager::lkGetAdvancedLightingModelName()
                                                            : lkLightingModelManager::lkGetStockLightingModelName();

    // The search runs only after a move or on first use, and the change stamp goes up with it. On
    // the server the cached zone stays -1, and so does mZones[0].
    if (mCachedZone == -1 && isClientObject() && gClientSceneGraph) {
        SceneObject* owner = nullptr;
        U32 zone = 0;
        gClientSceneGraph->findZone(getTransform().getPosition(), owner, zone);
        mCachedZone = S32(zone);
        ++li.mChangeStamp;
    }
    li.mZones[0] = mCachedZone;
    li.mZones[1] = -1;
    // Takes the first zone in the object's list that differs from the cached one. With cached zone
    // 3 and a list of 3, 5, 7 the record gets zones 3 and 5, and 7 is left out. If there is no
    // other zone, the second entry stays -1.
    for (const SceneObjectRef* ref = getZoneRefHead(); ref; ref = ref->nextInObj)
        if (S32(ref->zone) != mCachedZone) {
            li.mZones[1] = S32(ref->zone);
            break;
        }

    if (mParticleEmitterGhostIndex > -1) {
        // Must be read before the emitter is resolved below, because it decides whether the colour
        // is clamped.
        const bool known = mParticleEmitter.get() != nullptr;
        if (!known) {
            NetConnection* server = NetConnection::getConnectionToServer();
            // The node's ghost may not have arrived yet. The light then keeps its animated colour
            // and the next call tries again.
            NetObject* node = server ? server->resolveGhost(mParticleEmitterGhostIndex) : nullptr;
            if (node && lkParticleLink::emitterOf)
                mParticleEmitter = lkParticleLink::emitterOf(node);
        }
        if (mParticleEmitter.get() && lkParticleLink::collectiveColour) {
            ColorF c = lkParticleLink::collectiveColour(mParticleEmitter.get());
            // Scales alpha too. With an attenuation of 1.5 a red of 0.8 becomes 1.2, which the
            // clamp brings down to 1.
            const F32 k = ParticleColorAttenuation;
            c = ColorF(c.red * k, c.green * k, c.blue * k, c.alpha * k);
            // The frame that first resolves the emitter takes its colour as it is.
            li.mColor = known ? clamped(c) : c;
            li.mParticleSystemLight = true;
        }
    }

    // Runs once the final colour and the zone are known, since it works from both. The test for
    // black comes afterwards, so a light with no colour left is not registered; alpha plays no
    // part in it.
    LightManager::lkGetFilteredLightColor(li.mColor, li.mAmbient, li.mZones[0]);
    if (li.mColor.red == 0.0f && li.mColor.green == 0.0f && li.mColor.blue == 0.0f)
        return;

    if (data->StaticLight)
        li.mType = data->SpotLight ? LightInfo::StaticSpot : LightInfo::StaticPoint;
    else
        li.mType = data->SpotLight ? LightInfo::Spot : LightInfo::Point;
    if (data->SpotLight) {
        // Transforming two points and subtracting gives the light's negative local z axis in world
        // space. For an unrotated light the direction is (0,0,0) - (0,0,1) = (0,0,-1).
        Point3F origin(0, 0, 0), ahead(0, 0, 1);
        getTransform().mulP(origin);
        getTransform().mulP(ahead);
        li.mDirection = origin - ahead;
        li.mSpotAngle = data->SpotAngle;
        Point3F n = -li.mDirection;
        n.normalize();
        // The plane passes through the light and faces against mDirection. For an unrotated light
        // at height 10 the normal is (0,0,1) and the last term is -10, so points below the light
        // lie on the negative side.
        li.mSpotPlane = PlaneF(n.x, n.y, n.z, -mDot(li.mPosition, n));
    }
    // The argument arrives as an untyped pointer, so the caller must pass a LightManager. The
    // manager receives the address of the member record, which the next registerLights call fills
    // in again.
    static_cast<LightManager*>(lightManager)->lkRegisterGlobalLight(&li);
    mRegistered = 1;
}

void lkLightObject::calculateLightPosition() {
    // An unattached light leaves its position untouched.
    if (mAttachedObjectGhostIndex == -1)
        return;
    // The attached object's ghost can arrive after the update that names it, so it is looked up
    // when needed and again on later calls until it is found.
    if (!mAttachedObject.get()) {
        NetConnection* server = NetConnection::getConnectionToServer();
        if (server)
            mAttachedObject = dynamic_cast<GameBase*>(server->resolveGhost(mAttachedObjectGhostIndex));
        if (!mAttachedObject.get())
            return;
    }
    GameBase* attached = mAttachedObject.get();
    if (auto* shape = dynamic_cast<ShapeBase*>(attached)) {
        MatrixF mount;
        shape->getRenderMountTransform(U32(mMountNode), &mount);
        // The offset is applied in the mount point's own space. With an unrotated mount at (0,0,2)
        // and an offset of (1,0,0) the light lands at (1,0,2).
        const MatrixF placed = mount * mMountTransform;
        mAnimationPosition = placed.getPosition();
        // Moves the scene object along with the light, which also drops the cached zone so that
        // registerLights finds the new one.
        setTransform(placed);
    } else {
        // Objects that are not shapes have no mount points here, so the light sits at their
        // position and the mount offset is not used.
        mAnimationPosition = attached->getPosition();
        setPosition(mAnimationPosition);
    }
}

void lkLightObject::lkCalculateParticleSystemInfo(NetConnection* con) {
    // Recomputes the link state for one connection. A ghost index has meaning only on its own
    // connection, so packUpdate calls this right before writing an index.
    mParticleSystemLinked = false;
    SimObject* node = nullptr;
    if (isEmpty(ParticleEmitterName))
        mParticleEmitterGhostIndex = -1;
    else if (lkParticleLink::findNode)
        node = lkParticleLink::findNode(ParticleEmitterName);
    if (node) {
        mParticleSystemLinked = true;
        auto* netNode = dynamic_cast<NetObject*>(node);
        const S32 index = (con && netNode) ? con->getGhostIndex(netNode) : -1;
        if (index > -1)
            mParticleEmitterGhostIndex = index;
        else if (netNode)
            netNode->setScopeAlways();
    }
    mAttachedObjectGhostIndex = -1;
    if (mAttachedObject.get() && con) {
        const S32 index = con->getGhostIndex(mAttachedObject.get());
        if (index > -1)
            mAttachedObjectGhostIndex = index;
    }
}

void lkLightObject::processTick(const Move* move) {
    Parent::processTick(move);
    if (!isServerObject())
        return;
    // An index of -1 beside an existing target means the target had no ghost when last packed.
    // Setting the mask on each tick repeats the update until packUpdate finds an index. Looking
    // the name up again stops this once the node no longer exists.
    if (mParticleSystemLinked && mParticleEmitterGhostIndex == -1 && !isEmpty(ParticleEmitterName) &&
        lkParticleLink::findNode && lkParticleLink::findNode(ParticleEmitterName))
        setMaskBits(ParticleLinkMask);
    if (mAttachedObject.get() && mAttachedObjectGhostIndex == -1)
        setMaskBits(AttachMask);
}

U32 lkLightObject::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Each section starts with a flag, written even when the section is left out, so the reader
    // knows what follows. The order of the sections must match unpackUpdate.
    if (stream->writeFlag(mask & ConfigMask))
        stream->write(ParticleColorAttenuation);
    if (stream->writeFlag(mask & ParticleLinkMask)) {
        lkCalculateParticleSystemInfo(conn);
        if (stream->writeFlag(mParticleEmitterGhostIndex > -1))
            stream->writeInt(mParticleEmitterGhostIndex, kGhostIndexBits);
    }
    if (stream->writeFlag(mask & AttachMask)) {
        lkCalculateParticleSystemInfo(conn);
        if (stream->writeFlag(mAttachedObjectGhostIndex > -1))
            stream->writeInt(mAttachedObjectGhostIndex, kGhostIndexBits);
    }
    return retMask;
}

void lkLightObject::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag())
        stream->read(&ParticleColorAttenuation);
    // A cleared inner flag means no emitter, and -1 makes registerLights keep the animated colour.
    if (stream->readFlag())
        mParticleEmitterGhostIndex = stream->readFlag() ? stream->readInt(kGhostIndexBits) : -1;
    if (stream->readFlag()) {
        if (stream->readFlag()) {
            mAttachedObjectGhostIndex = stream->readInt(kGhostIndexBits);
            mAttached = true;
        } else {
            mAttachedObjectGhostIndex = -1;
            // calculateLightPosition looks up a ghost only while this pointer is null. Clearing it
            // makes a later attachment resolve its own object instead of following the old one.
            mAttachedObject = nullptr;
            mAttached = false;
        }
    }
}
