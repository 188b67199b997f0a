/*
 * Flies projectiles on server and client alike: each tick casts a ray along the coming step, then
 * bounces, explodes or flies on, with tuning and effects taken from the datablock. The server
 * starts from the position and velocity a script set, runs the script callbacks and decides when
 * to delete; a client receives that start, repeats the motion and is corrected after some hits.
 * Datablock references travel as ids and become pointers only when the received copy is added or
 * preloaded. A tick leaves its end position and the step back to its start, from which frames
 * between ticks are drawn. One exploded flag, shared by local prediction and network updates,
 * keeps the effects from playing twice.
 */
#include "game/items/projectile.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/decalData.h"
#include "game/fx/explosion.h"
#include "game/fx/splash.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "math/mRandom.h"
#include "math/mathUtils.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/decalManager.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simEvent.h"
#include "sim/simSet.h"
#include "sim/typeValidators.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(Projectile, 1, AbstractClassRep::NetTypeObject, 0);

// Tells which hits a client can work out alone: processTick sends a correction when the object hit
// has none of these types.
const U32 Projectile::csmStaticCollisionMask = StaticObjectType | TerrainObjectType | InteriorObjectType;
// The types the flight ray can hit: the static ones plus players, vehicles and damagable items.
const U32 Projectile::csmDynamicCollisionMask = StaticObjectType | TerrainObjectType | InteriorObjectType |
                                                PlayerObjectType | VehicleObjectType | DamagableItemObjectType;

namespace {

// The top of 20 matches packData, which sends the radius divided by 20 as an unclamped 0..1 value;
// a larger radius would not fit that range.
FRangeValidator gLightRadiusValidator(1.0f, 20.0f);
FRangeValidator gUnitValidator(0.0f, 1.0f);
FRangeValidator gMuzzleVelocityValidator(0.0f, 10000.0f);
FRangeValidator gBounceElasticityValidator(0.0f, 0.999f);
// The fields held by this range are compared with mCurrTick, so they count ticks, not
// milliseconds.
IRangeValidatorScaled gTicksValidator(2, 0, ProjectileData::MaxLivingTicks);

ProjectileServices gNoProjectileServices;
ProjectileServices* gProjectileServices = &gNoProjectileServices;
// The fixed seed makes the default decal picks follow the same sequence in each run.
MRandomLCG gDecalRandom(1);

// Colours are sent as 7-bit 0..1 values that the stream does not clamp, so ProjectileData::onAdd
// brings them into range before they can be packed.
void clampColor(ColorF& c) {
    auto clamp = [](F32& v) { v = v < 0 ? 0 : (v > 1 ? 1 : v); };
    clamp(c.red);
    clamp(c.green);
    clamp(c.blue);
    clamp(c.alpha);
}

// A received reference: looked up when it is empty and an id came; an id that names no datablock
// of the class leaves it empty with the message.
template <class T> void resolveReceived(SimObjectPtr<T>& ref, S32 id, const char* what) {
    // A reference already set wins over the id, and an id of 0 is what readRef gives for an absent
    // one; neither case is an error.
    if (ref || id == 0)
        return;
    T* found = dynamic_cast<T*>(Sim::findObject(U32(id)));
    if (found)
        ref = found;
    else
        Con::errorf("ProjectileData::onAdd: Invalid packet, bad %s: %d", what, id);
}

// Sends one flag, then the id if there is an object. readRef is its mirror, and the two must
// change together.
void writeRef(BitStream* stream, SimObject* ref) {
    if (stream->writeFlag(ref != nullptr))
        writeDataBlockId(stream, ref->getId());
}

// Returns only an id, because the datablock it names may not exist here yet; the lookup waits for
// onAdd or preload.
S32 readRef(BitStream* stream) {
    return stream->readFlag() ? S32(readDataBlockId(stream)) : 0;
}

// Posted by explode() with the projectile as its target, so the deletion happens later and outside
// the tick that caused it.
class DeleteProjectileEvent : public SimEvent {
public:
    void process(SimObject* object) override { object->deleteObject(); }
};

} // namespace

F32 ProjectileServices::random() {
    return gDecalRandom.randF();
}

ProjectileServices* ProjectileServices::get() {
    return gProjectileServices;
}

// Null brings back the default. The pointer is kept but not deleted here, so the caller must keep
// the object alive while it is installed.
void ProjectileServices::set(ProjectileServices* services) {
    gProjectileServices = services ? services : &gNoProjectileServices;
}

// ---- ProjectileData ----

ProjectileData::ProjectileData() = default;
ProjectileData::~ProjectileData() = default;

void ProjectileData::initPersistFields() {
    Parent::initPersistFields();
    addField("particleEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(particleEmitter, ProjectileData));
    addField("particleWaterEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(particleWaterEmitter, ProjectileData));
    addField("projectileShapeName", TypeFilename, FIELD_OFFSET(projectileShapeName, ProjectileData));
    addField("scale", TypePoint3F, FIELD_OFFSET(scale, ProjectileData));
    addField("sound", TypeAudioProfilePtr, FIELD_OFFSET(sound, ProjectileData));
    addField("explosion", TypeExplosionDataPtr, FIELD_OFFSET(explosion, ProjectileData));
    addField("waterExplosion", TypeExplosionDataPtr, FIELD_OFFSET(waterExplosion, ProjectileData));
    addField("splash", TypeSplashDataPtr, FIELD_OFFSET(splash, ProjectileData));
    addField("decals", TypeDecalDataPtr, FIELD_OFFSET(decals, ProjectileData), NumDecals, nullptr);
    addField("hasLight", TypeBool, FIELD_OFFSET(hasLight, ProjectileData));
    addFieldV("lightRadius", TypeF32, FIELD_OFFSET(lightRadius, ProjectileData), &gLightRadiusValidator);
    addField("lightColor", TypeColorF, FIELD_OFFSET(lightColor, ProjectileData));
    addField("hasWaterLight", TypeBool, FIELD_OFFSET(hasWaterLight, ProjectileData));
    addField("waterLightColor", TypeColorF, FIELD_OFFSET(waterLightColor, ProjectileData));
    addField("isBallistic", TypeBool, FIELD_OFFSET(isBallistic, ProjectileData));
    addFieldV("velInheritFactor", TypeF32, FIELD_OFFSET(velInheritFactor, ProjectileData), &gUnitValidator);
    addFieldV("muzzleVelocity", TypeF32, FIELD_OFFSET(muzzleVelocity, ProjectileData), &gMuzzleVelocityValidator);
    addFieldV("lifetime", TypeS32, FIELD_OFFSET(lifetime, ProjectileData), &gTicksValidator);
    addFieldV("armingDelay", TypeS32, FIELD_OFFSET(armingDelay, ProjectileData), &gTicksValidator);
    addFieldV("fadeDelay", TypeS32, FIELD_OFFSET(fadeDelay, ProjectileData), &gTicksValidator);
    addFieldV("bounceElasticity", TypeF32, FIELD_OFFSET(bounceElasticity, ProjectileData), &gBounceElasticityValidator);
    addFieldV("bounceFriction", TypeF32, FIELD_OFFSET(bounceFriction, ProjectileData), &gUnitValidator);
    addFieldV("gravityMod", TypeF32, FIELD_OFFSET(gravityMod, ProjectileData), &gUnitValidator);
}

// Turns the ids left by unpackData into pointers. A reference that can't be found is reported but
// does not fail the add; the effect is then simply absent. Decals are resolved in preload instead.
bool ProjectileData::onAdd() {
    if (!Parent::onAdd())
        return false;
    resolveReceived(particleEmitter, particleEmitterId, "datablockId(particleEmitter)");
    resolveReceived(particleWaterEmitter, particleWaterEmitterId, "datablockId(particleWaterEmitter)");
    resolveReceived(explosion, explosionId, "datablockId(explosion)");
    resolveReceived(waterExplosion, waterExplosionId, "datablockId(waterExplosion)");
    // Only a splash datablock may stand there: the splash is made from it.
    if (!splash && splashId != 0) {
        SimObjectPtr<SplashData> received;
        resolveReceived(received, splashId, "datablockId(splash)");
        splash = received.get();
    }
    resolveReceived(sound, soundId, "datablockid(sound)");
    clampColor(lightColor);
    clampColor(waterLightColor);
    return true;
}

bool ProjectileData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // The fields' validators hold what a script writes; a received copy is held to the same: a
    // bounce gives back at most the speed it met, gravity is at most its whole pull.
    using PhysicsLimits::clampField;
    clampField(this, "gravityMod", gravityMod, 0, 1);
    clampField(this, "bounceElasticity", bounceElasticity, 0, 0.999f);
    clampField(this, "bounceFriction", bounceFriction, 0, 1);
    if (projectileShapeName && projectileShapeName[0]) {
        // With no resource manager the shape stays empty and fails the test below, so a named
        // shape that can't be loaded fails the whole preload, while an empty name is accepted.
        projectileShape = ResourceManager ? ResourceManager->load(projectileShapeName) : nullptr;
        if (!bool(projectileShape) || !TSShapeInstance::fitsInMemory(*projectileShape)) {
            dSprintf(errorBuffer, 256, "ProjectileData::load: Couldn't load shape \"%s\"", projectileShapeName);
            return false;
        }
        activateSeq = projectileShape->findSequence("activate");
        maintainSeq = projectileShape->findSequence("maintain");
        // Loads the shape's textures before the first projectile needs them.
        TSShapeInstance* warm = new TSShapeInstance(projectileShape, !server);
        delete warm;
    }

    // Same rule as resolveReceived: slots already filled or without an id are skipped, and an id
    // that names no decal is reported and leaves its slot empty.
    for (U32 i = 0; i < NumDecals; ++i) {
        if (decals[i] || decalId[i] == 0)
            continue;
        DecalData* found = dynamic_cast<DecalData*>(Sim::findObject(U32(decalId[i])));
        if (found)
            decals[i] = found;
        else
            Con::errorf("ProjectileData::preload Invalid packet, bad datablockId(decals): 0x%x", U32(decalId[i]));
    }
    // Decals in slots 0 and 2 move to slots 0 and 1 with a count of 2, so explode() can pick an
    // index below the count and never meet a gap. The server keeps the slots as the script set
    // them.
    if (!server) {
        // Clients keep the decals they have at the front, for the random pick.
        SimObjectPtr<DecalData> loaded[NumDecals];
        U32 count = 0;
        for (U32 i = 0; i < NumDecals; ++i)
            if (decals[i])
                loaded[count++] = decals[i];
        loadedDecalCount = count;
        if (count > 0)
            for (U32 i = 0; i < NumDecals; ++i)
                decals[i] = i < count ? loaded[i].get() : nullptr;
    }
    return true;
}

// The order and bit widths here are the format that unpackData reads back, so any change must be
// made in both. Values behind a clear flag are not sent, and the reader then keeps or resets its
// own.
void ProjectileData::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->writeString(projectileShapeName);
    stream->writeFlag(facesCamera);
    if (stream->writeFlag(scale.x != 1 || scale.y != 1 || scale.z != 1)) {
        stream->write(scale.x);
        stream->write(scale.y);
        stream->write(scale.z);
    }
    writeRef(stream, particleEmitter);
    writeRef(stream, particleWaterEmitter);
    writeRef(stream, explosion);
    writeRef(stream, waterExplosion);
    writeRef(stream, splash);
    writeRef(stream, sound);
    for (U32 i = 0; i < NumDecals; ++i)
        writeRef(stream, decals[i]);
    if (stream->writeFlag(hasLight)) {
        // A radius of 10 goes out as 0.5 and is multiplied by 20 again on arrival. Alpha is not
        // sent, so the receiver keeps its own.
        stream->writeFloat(lightRadius / 20.0f, 8);
        stream->writeFloat(lightColor.red, 7);
        stream->writeFloat(lightColor.green, 7);
        stream->writeFloat(lightColor.blue, 7);
    }
    if (stream->writeFlag(hasWaterLight)) {
        stream->writeFloat(waterLightColor.red, 7);
        stream->writeFloat(waterLightColor.green, 7);
        stream->writeFloat(waterLightColor.blue, 7);
    }
    stream->writeInt(lifetime, TickBits);
    stream->writeInt(armingDelay, TickBits);
    stream->writeInt(fadeDelay, TickBits);
    if (stream->writeFlag(isBallistic)) {
        stream->write(gravityMod);
        stream->write(bounceElasticity);
        stream->write(bounceFriction);
    }
}

void ProjectileData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    projectileShapeName = stream->readSTString();
    facesCamera = stream->readFlag();
    // A clear flag means a scale of 1 1 1, so the reset must come before the flag is read.
    scale.set(1, 1, 1);
    if (stream->readFlag()) {
        stream->read(&scale.x);
        stream->read(&scale.y);
        stream->read(&scale.z);
    }
    // From here to the decals only ids are stored; the pointers stay as they were until onAdd and
    // preload look the ids up.
    particleEmitterId = readRef(stream);
    particleWaterEmitterId = readRef(stream);
    explosionId = readRef(stream);
    waterExplosionId = readRef(stream);
    splashId = readRef(stream);
    soundId = readRef(stream);
    for (U32 i = 0; i < NumDecals; ++i)
        decalId[i] = readRef(stream);
    hasLight = stream->readFlag();
    if (hasLight) {
        lightRadius = stream->readFloat(8) * 20.0f;
        lightColor.red = stream->readFloat(7);
        lightColor.green = stream->readFloat(7);
        lightColor.blue = stream->readFloat(7);
    }
    hasWaterLight = stream->readFlag();
    if (hasWaterLight) {
        waterLightColor.red = stream->readFloat(7);
        waterLightColor.green = stream->readFloat(7);
        waterLightColor.blue = stream->readFloat(7);
    }
    lifetime = stream->readInt(TickBits);
    armingDelay = stream->readInt(TickBits);
    fadeDelay = stream->readInt(TickBits);
    isBallistic = stream->readFlag();
    // For a projectile that is not ballistic the three values keep what they held; processTick
    // uses them only when isBallistic is set.
    if (isBallistic) {
        stream->read(&gravityMod);
        stream->read(&bounceElasticity);
        stream->read(&bounceFriction);
    }
}

// ---- Projectile ----

Projectile::Projectile() {
    mTypeMask |= ProjectileObjectType;
    mNetFlags |= Ghostable;
    mLight.mType = LightInfo::Point;
}

Projectile::~Projectile() {
    // The shape instance is owned here. The emitters are not deleted with it: releaseEmitters has
    // let them go by the time the object is removed.
    delete mProjectileShape;
    mProjectileShape = nullptr;
}

void Projectile::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Physics");
    // Both fields are bound to the live state, so they set the start only when written before the
    // object is added; read later, they give the current position and velocity.
    addField("initialPosition", TypePoint3F, FIELD_OFFSET(mCurrPosition, Projectile));
    addField("initialVelocity", TypePoint3F, FIELD_OFFSET(mCurrVelocity, Projectile));
    endGroup("Physics");
    addGroup("Source");
    addField("sourceObject", TypeS32, FIELD_OFFSET(mSourceObjectId, Projectile));
    addField("sourceSlot", TypeS32, FIELD_OFFSET(mSourceObjectSlot, Projectile));
    endGroup("Source");
}

bool Projectile::onNewDataBlock(GameBaseData* dptr) {
    // A datablock of another class leaves the pointer null and refuses the change. The pointer is
    // set before the parent runs.
    mDataBlock = dynamic_cast<ProjectileData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    return true;
}

ShapeBase* Projectile::getSourceShape() const {
    return mSourceObject;
}

void Projectile::setSourceShape(ShapeBase* shape) {
    mSourceObject = shape;
}

// Places the object without rotation. The direction of flight shows only in the render transform,
// which interpolateTick sets.
void Projectile::placeAt(const Point3F& pos) {
    MatrixF mat(true);
    mat.setPosition(pos);
    SceneObject::setTransform(mat);
}

bool Projectile::onAdd() {
    if (!Parent::onAdd() || !mDataBlock)
        return false;

    // An id of -1 means no source and is silent. Any other id that finds no ShapeBase is reported,
    // but the projectile is still added, without a source.
    if (isServerObject()) {
        ShapeBase* source = dynamic_cast<ShapeBase*>(Sim::findObject(U32(mSourceObjectId)));
        if (source && mSourceObjectId != -1) {
            setSourceShape(source);
        } else {
            if (mSourceObjectId != -1)
                Con::errorf("Projectile::onAdd: mSourceObjectId is invalid");
            setSourceShape(nullptr);
        }
        mCurrTick = 0;
    } else {
        if (bool(mDataBlock->projectileShape)) {
            mProjectileShape = new TSShapeInstance(mDataBlock->projectileShape, true);
            if (mDataBlock->activateSeq != -1) {
                mActivateThread = mProjectileShape->addThread();
                mProjectileShape->setTimeScale(mActivateThread, 1);
                mProjectileShape->setSequence(mActivateThread, mDataBlock->activateSeq, 0);
            }
        }
        ParticleEmitterData* emitterData[2] = {mDataBlock->particleEmitter, mDataBlock->particleWaterEmitter};
        ParticleEmitter** slots[2] = {&mParticleEmitter, &mParticleWaterEmitter};
        // Each emitter is optional: one that can't be created or registered is dropped and the
        // projectile flies on without it.
        for (U32 i = 0; i < 2; ++i) {
            if (!emitterData[i])
                continue;
            ParticleEmitter* emitter = ShapeImageServices::get()->createEmitter(emitterData[i]);
            if (!emitter)
                continue;
            if (!emitter->registerObject()) {
                Con::warnf("Could not register particle emitter for particle of class: %s",
                           mDataBlock->getName() ? mDataBlock->getName() : "");
                delete emitter;
                continue;
            }
            // The emitter may go first (a shutdown deletes every object): the projectile then
            // forgets it.
            deleteNotify(emitter);
            *slots[i] = emitter;
        }
        if (mDataBlock->hasLight && Sim::gLightSet)
            Sim::gLightSet->addObject(this);
    }

    // Ticks the projectile after its source, so the source has already moved when the projectile
    // takes its own step.
    if (mSourceObject)
        processAfter(mSourceObject);

    // Without a shape the bounds shrink to a point. They must be set before the world box is
    // computed from them and the object enters the scene.
    if (bool(mDataBlock->projectileShape))
        mObjBox = mDataBlock->projectileShape->bounds;
    else
        mObjBox = Box3F(Point3F(0, 0, 0), Point3F(0, 0, 0));
    placeAt(mCurrPosition);
    resetWorldBox();
    addToScene();
    return true;
}

void Projectile::releaseEmitters() {
    for (ParticleEmitter** slot : {&mParticleEmitter, &mParticleWaterEmitter}) {
        if (!*slot)
            continue;
        ParticleEmitter* emitter = *slot;
        *slot = nullptr;
        // The slot is emptied and the notification cancelled before the emitter is let go, so its
        // later deletion no longer reaches this projectile. The emitter stays until its last
        // particles are gone.
        clearNotify(emitter);
        emitter->deleteWhenEmpty();
    }
}

void Projectile::onRemove() {
    releaseEmitters();
    if (mProjectileSound) {
        alxStop(mProjectileSound);
        mProjectileSound = 0;
    }
    removeFromScene();
    Parent::onRemove();
}

// The emitter slots are plain pointers and would dangle if an emitter were deleted first; the
// notification asked for in onAdd ends here.
void Projectile::onDeleteNotify(SimObject* obj) {
    if (obj == mParticleEmitter)
        mParticleEmitter = nullptr;
    if (obj == mParticleWaterEmitter)
        mParticleWaterEmitter = nullptr;
    Parent::onDeleteNotify(obj);
}

F32 Projectile::getUpdatePriority(CameraScopeQuery* focus, U32 updateMask, S32 updateSkips) {
    F32 priority = Parent::getUpdatePriority(focus, updateMask, updateSkips);
    // Shots fired by the shape this connection views from are sent a little sooner. The gain ends
    // when processTick drops the source.
    if (mSourceObject && focus->camera == mSourceObject.get())
        priority += 0.2f;
    return priority;
}

void Projectile::processTick(const Move* move) {
    Parent::processTick(move);
    if (!mDataBlock)
        return;
    mCurrTick++;
    // From this tick on the source is no longer shielded from the ray, so a projectile can hit the
    // shape that fired it.
    if (mSourceObject && mCurrTick > SourceIdTimeoutTicks) {
        setSourceShape(nullptr);
        mSourceObjectId = 0;
    }
    // Only the server ends a life that runs out; a client goes on simulating until its ghost is
    // removed.
    if (isServerObject() && S32(mCurrTick) >= mDataBlock->lifetime) {
        deleteObject();
        return;
    }
    // After an explosion the projectile stays where it is, yet the count above goes on, so the
    // lifetime can still end it.
    if (mHasExploded)
        return;

    Point3F start = mCurrPosition;
    if (mDataBlock->isBallistic)
        mCurrVelocity.z -= TickSec * Gravity * mDataBlock->gravityMod;
    Point3F end = start + mCurrVelocity * TickSec;

    // Takes the source out of the ray cast, since the flight often starts inside its bounds. Every
    // path below must enable its collision again exactly once.
    SimObjectPtr<ShapeBase> source(mSourceObject);
    if (source)
        source->disableCollision();

    RayInfo rinfo;
    const bool hit = getContainer() && getContainer()->castRay(start, end, csmDynamicCollisionMask, &rinfo);
    if (hit) {
        const U32 hitType = rinfo.object ? rinfo.object->getTypeMask() : 0;
        // Clients cast the same ray against static things and find the same bounce, but a player
        // or vehicle may stand elsewhere on their side, so the result is sent.
        if (isServerObject() && !(hitType & csmStaticCollisionMask))
            setMaskBits(BounceMask);

        // A hit explodes only after the arming delay. Before that a ballistic projectile bounces,
        // and any other flies on through the surface.
        if (S32(mCurrTick) > mDataBlock->armingDelay) {
            mCurrPosition = rinfo.point;
            placeAt(mCurrPosition);
            mCurrVelocity.set(0, 0, 0);
            if (source) {
                // Restored before the callbacks, so that scripts see the source as solid. Clearing
                // the pointer keeps the later call from enabling it twice.
                source->enableCollision();
                source = nullptr;
            }
            // Scripts run by onCollision and explode may delete the projectile. The hold spans
            // both calls so that isDeleted() can still be asked afterwards, and a deleted
            // projectile goes no further.
            Hold hold(this);
            onCollision(rinfo.point, rinfo.normal, rinfo.object);
            if (isDeleted())
                return;
            explode(rinfo.point, rinfo.normal, hitType);
            if (isDeleted())
                return;
        } else if (mDataBlock->isBallistic) {
            // Mirrors the velocity, slows the part along the surface by friction, then scales the
            // whole by elasticity. With v = (3, 0, -4), n = (0, 0, 1) and both factors 0.5: r =
            // (3, 0, 4), the tangential part is (3, 0, 0), and the result is (0.75, 0, 2).
            const Point3F& n = rinfo.normal;
            const Point3F v = mCurrVelocity;
            const Point3F r = v - n * (2 * mDot(v, n));
            const Point3F tangential = r - n * mDot(r, n);
            mCurrVelocity = (r - tangential * mDataBlock->bounceFriction) * mDataBlock->bounceElasticity;
            // Starts slightly off the surface so the next ray does not begin on it. Only the rest
            // of the tick is flown: a hit at t = 0.25 leaves three quarters of the step.
            start = rinfo.point + n * 0.05f;
            end = start + mCurrVelocity * (1 - rinfo.t) * TickSec;
        }
    }

    if (source)
        source->enableCollision();

    if (isClientObject()) {
        emitParticles(mCurrPosition, end, mCurrVelocity, U32(TickSec * 1000));
        updateSound();
    }

    // Must be taken before mCurrPosition is overwritten, as the step back needs the old position.
    mCurrDeltaBase = end;
    mCurrBackDelta = mCurrPosition - end;
    mCurrPosition = end;
    placeAt(mCurrPosition);
}

void Projectile::interpolateTick(F32 delta) {
    Parent::interpolateTick(delta);
    if (mHasExploded || !mDataBlock)
        return;
    // A delta of 1 gives the position before the tick and 0 the one after. Moving from x = 10 to x
    // = 12, a delta of 0.25 draws at 12 - 2 * 0.25 = 11.5.
    const Point3F interp = mCurrDeltaBase + mCurrBackDelta * delta;
    Point3F dir = mCurrVelocity;
    // A velocity with every component within 0.01 of zero has no usable direction, so the shape
    // points straight up instead of being normalised from almost nothing.
    if (dir.x * dir.x <= 0.0001f && dir.y * dir.y <= 0.0001f && dir.z * dir.z <= 0.0001f)
        dir.set(0, 0, 1);
    else
        dir.normalize();
    MatrixF xform = MathUtils::createOrientFromDir(dir);
    xform.setPosition(interp);
    setRenderTransform(xform);

    const S32 k = S32(F32(mCurrTick) - delta);
    // The test on lifetime keeps a zero out of the division.
    if (k > mDataBlock->fadeDelay && mDataBlock->lifetime != 0)
        mFadeValue = 1.0f - F32(k - mDataBlock->fadeDelay) / F32(mDataBlock->lifetime);
    else
        mFadeValue = 1.0f;
    updateSound();
}

// Tells the datablock's script what was hit, on the server only; a client that predicts the same
// hit returns at once.
void Projectile::onCollision(const Point3F& hitPosition, const Point3F& hitNormal, SceneObject* hitObject) {
    if (!isServerObject() || !hitObject || !mDataBlock)
        return;
    char objectId[32], fade[32], position[64], normal[64];
    dSprintf(objectId, sizeof(objectId), "%u", hitObject->getId());
    dSprintf(fade, sizeof(fade), "%g", mFadeValue);
    dSprintf(position, sizeof(position), "%g %g %g", hitPosition.x, hitPosition.y, hitPosition.z);
    dSprintf(normal, sizeof(normal), "%g %g %g", hitNormal.x, hitNormal.y, hitNormal.z);
    Con::executef(mDataBlock, 6, "onCollision", scriptThis(), objectId, fade, position, normal);
}

void Projectile::explode(const Point3F& position, const Point3F& normal, U32 hitTypeMask) {
    if (mHasExploded || !mDataBlock)
        return;
    // Set before anything else runs, so a script that leads back here does nothing. On a client
    // the predicted hit and the server's update may both call explode(), and only the first plays
    // the effects.
    mHasExploded = true;

    if (isServerObject()) {
        // Lifted a little along the normal so the point sent to clients lies outside the surface
        // that was hit.
        mExplosionPosition = position + normal * 0.01f;
        mExplosionNormal = normal;
        mCollideHitType = hitTypeMask;
        char buffer[128], fade[32];
        dSprintf(buffer, sizeof(buffer), "%g %g %g", mExplosionPosition.x, mExplosionPosition.y, mExplosionPosition.z);
        dSprintf(fade, sizeof(fade), "%g", mFadeValue);
        Hold hold(this);
        Con::executef(mDataBlock, 4, "onExplode", scriptThis(), buffer, fade);
        if (isDeleted())
            return;
        setMaskBits(ExplosionMask);
        // The object outlives its explosion by half a second so that the update marked above can
        // reach the clients before the ghost goes away.
        Sim::postEvent(this, new DeleteProjectileEvent, Sim::getCurrentTime() + 500);
        return;
    }

    ExplosionData* data = nullptr;
    // The water explosion needs both a datablock and a position in water; a hit in water without
    // one falls back to the ordinary explosion.
    if (mDataBlock->waterExplosion && pointInWater(position))
        data = mDataBlock->waterExplosion;
    else if (mDataBlock->explosion)
        data = mDataBlock->explosion;
    if (data && ProjectileServices::get()->createExplosion(data, position, normal) == ProjectileServices::Failed)
        Con::errorf("Projectile(%s)::explode: couldn't register explosion",
                    mDataBlock->getName() ? mDataBlock->getName() : "");

    if (mDataBlock->loadedDecalCount > 0 && (hitTypeMask & (TerrainObjectType | InteriorObjectType))) {
        // With 3 decals, a random 0.5 gives ceil(1.5) - 1 = 1 and a random 1 gives 2. A random 0
        // gives -1, which the next test raises to 0.
        S32 index = S32(std::ceil(F32(mDataBlock->loadedDecalCount) * ProjectileServices::get()->random())) - 1;
        if (index < 0)
            index = 0;
        if (index >= S32(ProjectileData::NumDecals))
            index = ProjectileData::NumDecals - 1;
        DecalData* decal = mDataBlock->decals[index];
        SceneObject* manager = gClientSceneGraph ? gClientSceneGraph->getCurrentDecalManager() : nullptr;
        if (decal && manager)
            static_cast<DecalManager*>(manager)->addDecal(position, normal, decal);
    }
    updateSound();
}

bool Projectile::calculateImpact(F32, Point3F& impactPoint, F32& impactTime) {
    Con::warnf("Projectile::calculateImpact: Should never be called");
    impactTime = 0;
    impactPoint.set(0, 0, 0);
    return false;
}

// ---- network ----

U32 Projectile::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & InitialBlockMask)) {
        const Point3F pos = mCurrPosition;
        stream->writeCompressedPoint(pos);
        const F32 speed = mCurrVelocity.len();
        if (stream->writeFlag(speed > 0.02f)) {
            stream->writeNormalVector(mCurrVelocity / speed, 10);
            // Speed goes out in steps of 1/32: 2.5 is sent as 80 and read back as 2.5. A higher
            // speed than the field holds is cut to the limit rather than wrapping round.
            F32 scaled = speed * 32;
            if (scaled > F32(MaxSentSpeed))
                scaled = F32(MaxSentSpeed);
            stream->writeInt(S32(scaled), SpeedBits);
        }
        stream->writeInt(S32(mCurrTick), ProjectileData::TickBits);
        if (mSourceObject) {
            const S32 ghostIndex = conn->getGhostIndex(mSourceObject);
            if (stream->writeFlag(ghostIndex != -1)) {
                stream->writeInt(ghostIndex, SourceGhostBits);
                stream->writeInt(mSourceObjectSlot, SourceSlotBits);
            } else {
                // The client has no ghost of the source yet. Keeping the bit in the returned mask
                // sends the whole initial block again later, when the source may be known.
                retMask |= InitialBlockMask;
            }
        } else {
            stream->writeFlag(false);
        }
    }
    if (stream->writeFlag((mask & ExplosionMask) && mHasExploded)) {
        stream->write(mExplosionPosition.x);
        stream->write(mExplosionPosition.y);
        stream->write(mExplosionPosition.z);
        stream->write(mExplosionNormal.x);
        stream->write(mExplosionNormal.y);
        stream->write(mExplosionNormal.z);
        stream->write(mCollideHitType);
    }
    // The values are those held when the packet is written, so the client gets the state after the
    // bounce, not the point of contact.
    if (stream->writeFlag(mask & BounceMask)) {
        stream->write(mCurrPosition.x);
        stream->write(mCurrPosition.y);
        stream->write(mCurrPosition.z);
        stream->write(mCurrVelocity.x);
        stream->write(mCurrVelocity.y);
        stream->write(mCurrVelocity.z);
    }
    return retMask;
}

void Projectile::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        Point3F pos;
        stream->readCompressedPoint(&pos);
        if (stream->readFlag()) {
            Point3F dir;
            stream->readNormalVector(&dir, 10);
            const S32 speed = stream->readInt(SpeedBits);
            mCurrVelocity = dir * (F32(speed) / 32.0f);
        } else {
            mCurrVelocity.set(0, 0, 0);
        }
        mCurrDeltaBase = pos;
        // The step back leads to the old position, so the ghost slides to the received place
        // instead of jumping there.
        mCurrBackDelta = mCurrPosition - pos;
        mCurrPosition = pos;
        placeAt(mCurrPosition);
        mCurrTick = U32(stream->readInt(ProjectileData::TickBits));
        if (stream->readFlag()) {
            // On a client this holds the source's ghost index on the connection, not an object id
            // as on the server.
            mSourceObjectId = stream->readInt(SourceGhostBits);
            mSourceObjectSlot = stream->readInt(SourceSlotBits);
            setSourceShape(dynamic_cast<ShapeBase*>(conn->resolveGhost(mSourceObjectId)));
        } else {
            mSourceObjectId = -1;
            mSourceObjectSlot = -1;
            setSourceShape(nullptr);
        }
    }
    if (stream->readFlag()) {
        Point3F pos, normal;
        U32 hitType = 0;
        stream->read(&pos.x);
        stream->read(&pos.y);
        stream->read(&pos.z);
        stream->read(&normal.x);
        stream->read(&normal.y);
        stream->read(&normal.z);
        stream->read(&hitType);
        explode(pos, normal, hitType);
    }
    // Replaces only the simulated state; the scene object follows on the next tick that moves the
    // projectile.
    if (stream->readFlag()) {
        stream->read(&mCurrPosition.x);
        stream->read(&mCurrPosition.y);
        stream->read(&mCurrPosition.z);
        stream->read(&mCurrVelocity.x);
        stream->read(&mCurrVelocity.y);
        stream->read(&mCurrVelocity.z);
    }
}

// ---- script ----

void Projectile::registerClasses() {
    // Makes repeated calls harmless: the class is registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&Projectile::dynClassRep);
}
