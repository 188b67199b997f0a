// Shape objects: life cycle, the tick and the frame, damage, repair and energy with their states
// and callbacks, destruction effects and the environment a moving shape samples.
#include "game/shapes/shapeBase.h"

#include "game/mission/physicalZone.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "platform/platformString.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>

// Runs a shape from its datablock to its destruction. onNewDataBlock builds the mesh instance and
// its animation threads and resets damage and energy; after that processTick drives the fixed-step
// state and advanceTime the per-frame state. Damage level and damage state are separate: changing
// the level here moves an animation and calls script, but only setDamageState changes the state.
// Script callbacks run in the middle of these methods and may delete the shape or take its
// datablock, so code that goes on after one must check for both.
IMPLEMENT_NET_CLASS_RECORD(ShapeBase, 1, AbstractClassRep::NetTypeObject, 0);

U32 ShapeBase::sLastRenderFrame = 0;
// Subtracted once per tick, so a flash of 0.7 fades in about 100 ticks, or 0.2 seconds at TickSec.
F32 ShapeBase::sDamageFlashDec = 0.007f;
F32 ShapeBase::sWhiteoutDec = 0.007f;
bool ShapeBase::gRenderEnvMaps = true;
U32 ShapeBase::sAudioTimeout = 500;

// Indexed by DamageState, and setDamageState by name casts the index back to the enum, so the
// order must match the enum's.
const char* ShapeBase::sDamageStateName[NumDamageStates] = {"Enabled", "Disabled", "Destroyed"};

namespace {
constexpr F32 TickSec = 0.002f;

F32 clampF(F32 v, F32 lo, F32 hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace

void ShapeBase::initPersistFields() {
    Parent::initPersistFields();
}

// The console gets the addresses of these statics, so a change from script applies to every shape
// at once.
void ShapeBase::consoleInit() {
    Con::addVariable("SB::DFDec", TypeF32, &sDamageFlashDec);
    Con::addVariable("SB::WODec", TypeF32, &sWhiteoutDec);
    Con::addVariable("pref::environmentMaps", TypeBool, &gRenderEnvMaps);
}

ShapeBase::ShapeBase() {
    mTypeMask |= ShapeBaseObjectType;
    mConvexList = new Convex;
}

// The shape owns its shadow record, convex list and timeouts. The mesh instance is deleted only
// when no debris refers to it, since flying pieces may still be using it.
ShapeBase::~ShapeBase() {
    delete mShadows;
    mShadows = nullptr;
    delete mConvexList;
    mConvexList = nullptr;
    if (mShapeInstance && mShapeInstance->getDebrisRefCount() == 0)
        delete mShapeInstance;
    mShapeInstance = nullptr;
    CollisionTimeout* t = mTimeoutList;
    while (t) {
        // The link is read before the node is freed, because the node may not be touched
        // afterwards.
        CollisionTimeout* next = t->next;
        freeTimeout(t);
        t = next;
    }
    mTimeoutList = nullptr;
}

// Takes ownership of the record and deletes the old one. Passing the record already held is
// harmless, as the comparison keeps it alive.
void ShapeBase::setShadowRecord(ShapeShadowRecord* record) {
    if (record != mShadows)
        delete mShadows;
    mShadows = record;
}

TSShape* ShapeBase::getShape() const {
    return mShapeInstance ? mShapeInstance->getShape() : nullptr;
}

// ---- life cycle ----

bool ShapeBase::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Sounds and threads may have been set before the shape was registered; they are brought into
    // effect now.
    for (Sound& s : mSoundThread)
        updateAudioState(s);
    for (Thread& t : mScriptThread)
        if (t.thread)
            updateThread(t);
    if (isClientObject() && mDataBlock) {
        if (mDataBlock->cloakTexName && mDataBlock->cloakTexName[0])
            mCloakTexture = TextureHandle(mDataBlock->cloakTexName, HeldTexture);
        bool light = false;
        // A single mounted image with a light is enough to put the shape in the light set.
        for (U32 i = 0; i < MaxMountedImages; ++i) {
            const ShapeBaseImageData* image = getMountedImageData(i);
            light |= image && image->lightType != ShapeBaseImageData::NoLight;
        }
        if (light && Sim::gLightSet)
            Sim::gLightSet->addObject(this);
    }
    return true;
}

// The shape is unmounted while it is still registered, before the parent's removal runs. Sounds
// are stopped on clients only.
void ShapeBase::onRemove() {
    mConvexList->nukeList();
    unmount();
    Parent::onRemove();
    if (isClientObject())
        for (U32 i = 0; i < MaxSoundThreads; ++i)
            stopAudio(i);
}

void ShapeBase::onSceneRemove() {
    mConvexList->nukeList();
    Parent::onSceneRemove();
}

// Returning false refuses the datablock: the parent declined it, it is not a ShapeBaseData, or its
// shape does not fit in memory.
bool ShapeBase::onNewDataBlock(GameBaseData* dptr) {
    if (!Parent::onNewDataBlock(dptr))
        return false;
    ShapeBaseData* data = dynamic_cast<ShapeBaseData*>(dptr);
    if (!data)
        return false;
    mDataBlock = data;
    setMaskBits(DamageMask);
    // Both threads belong to the old mesh instance. They stay null when the new datablock has no
    // such sequence, and the update methods then return early.
    mDamageThread = nullptr;
    mVisibilityThread = nullptr;

    if (data->shape) {
        if (!TSShapeInstance::fitsInMemory(*data->shape))
            return false;
        if (mShapeInstance && mShapeInstance->getDebrisRefCount() == 0)
            delete mShapeInstance;
        // No owner: a shape is lit by the lights set up for it as it is drawn, not by colours
        // baked once when the instance is made (there are no lights then, so they would be black).
        mShapeInstance = new TSShapeInstance(data->shape, isClientObject());
        if (isClientObject())
            mShapeInstance->cloneMaterialList();
        mObjBox = data->shape->bounds;
        resetWorldBox();
        // Script threads outlive a change of datablock: each slot in use is set up again on the
        // new instance.
        for (Thread& st : mScriptThread) {
            if (st.sequence == -1)
                continue;
            // The old instance's threads went with it.
            const bool restart = st.thread != nullptr;
            st.thread = nullptr;
            const S32 seq = st.sequence;
            // The slot is emptied first, so setThreadSequence does not find the same sequence
            // already in place. The slot index is recovered from the element's address.
            st.sequence = -1;
            setThreadSequence(U32(&st - mScriptThread), seq, restart);
        }
        if (data->damageSequence != -1) {
            mDamageThread = mShapeInstance->addThread();
            mShapeInstance->setSequence(mDamageThread, data->damageSequence, 0);
        }
        if (data->visibilitySequence != -1) {
            mVisibilityThread = mShapeInstance->addThread();
            mShapeInstance->setSequence(mVisibilityThread, data->visibilitySequence, 0);
        }
    }

    // The skin name may have been set earlier, and a new instance does not carry it, so it is
    // applied again.
    if (isClientObject() && mSkinNameHandle.isValidString() && mShapeInstance) {
        mShapeInstance->reSkin(mSkinNameHandle.getString());
        mSkinHash = _StringTable::hashString(mSkinNameHandle.getString());
    }

    // Energy starts empty and fills through recharging. The state is assigned directly rather than
    // through setDamageState, so no script callback runs for this reset.
    mEnergy = 0;
    mDamage = 0;
    mDamageState = Enabled;
    mRepairReserve = 0;
    updateMass();
    updateDamageLevel();
    updateDamageState();

    mDrag = data->drag;
    mCameraFov = data->cameraDefaultFov;
    return true;
}

// Drops the tick-order link and the mount when their object is deleted, so neither is left
// pointing at it.
void ShapeBase::onDeleteNotify(SimObject* obj) {
    if (obj == getProcessAfter())
        clearProcessAfter();
    Parent::onDeleteNotify(obj);
    if (obj == mMount.object)
        unmount();
}

// A shape of mass 90 with one image of mass 10 gets 100 and an inverse of 0.01. A total of 0 gives
// an inverse of 0 instead of a division by zero.
void ShapeBase::updateMass() {
    if (!mDataBlock)
        return;
    mMass = mDataBlock->mass;
    for (U32 i = 0; i < MaxMountedImages; ++i)
        if (const ShapeBaseImageData* image = getMountedImageData(i))
            mMass += image->mass;
    mOneOverMass = mMass != 0 ? 1 / mMass : 0;
}

// ---- tick and frame ----

void ShapeBase::processTick(const Move* move) {
    Parent::processTick(move);
    if (!mDataBlock)
        return;
    if (mDamageState == Enabled && !mDataBlock->inheritEnergyFromMount) {
        const F32 store = mEnergy;
        // The value is already stored and clamped, but setEnergyLevel is virtual, and through this
        // call a subclass such as RigidShape learns of the change.
        mEnergy = clampF(mEnergy + mRechargeRate, 0, mDataBlock->maxEnergy);
        if (mEnergy != store)
            setEnergyLevel(mEnergy);
    }

    if (!mDataBlock->isInvincible) {
        // Two repairs add up. With damage 50, mRepairRate 1, a reserve of 10 and a datablock
        // repairRate of 3, damage drops to 49 and then 46, leaving 7 in reserve.
        const F32 store = mDamage;
        mDamage = clampF(mDamage - mRepairRate, 0, mDataBlock->maxDamage);
        // The reserve is held at or below the damage, so paying it out cannot take damage below 0.
        if (mRepairReserve > mDamage)
            mRepairReserve = mDamage;
        if (mRepairReserve > 0) {
            const F32 rate = mRepairReserve < mDataBlock->repairRate ? mRepairReserve : mDataBlock->repairRate;
            mDamage -= rate;
            mRepairReserve -= rate;
        }
        if (store != mDamage) {
            updateDamageLevel();
            if (isServerObject()) {
                char delta[100];
                // The change is signed: repair reaches onDamage as a negative number, -4 in the
                // example above.
                dSprintf(delta, sizeof(delta), "%g", mDamage - store);
                setMaskBits(DamageMask);
                Con::executef(mDataBlock, 3, "onDamage", getIdString(), delta);
                if (isDeleted() || !mDataBlock)
                    return;
            }
        }
    }

    // Clients advance threads and fades in advanceTime with the frame's dt; doing it here as well
    // would run them twice.
    if (isServerObject()) {
        advanceThreads(TickSec);
        updateServerAudio();
        setImageWetState(0, mWaterCoverage > 0.4f);
        if (mFading)
            advanceFade(TickSec);
    }

    // Updating an image may end in the shape being deleted, so the loop tests for it before each
    // slot.
    for (U32 i = 0; i < MaxMountedImages && !isDeleted(); ++i)
        if (getMountedImageData(i))
            updateImageState(i, TickSec);
    if (isDeleted() || !mDataBlock)
        return;

    // Script hears of changes, not of the state on each tick. The new state is stored before the
    // call, so code run by the callback already sees it.
    if (move && mDataBlock && isServerObject()) {
        for (U32 i = 0; i < MaxTriggerKeys; ++i) {
            const bool down = moveTrigger(move, i);
            if (down != mTrigger[i]) {
                mTrigger[i] = down;
                char slot[16], state[16];
                dSprintf(slot, sizeof(slot), "%d", S32(i));
                dSprintf(state, sizeof(state), "%d", mTrigger[i] ? 1 : 0);
                Con::executef(mDataBlock, 4, "onTrigger", getIdString(), slot, state);
                if (isDeleted() || !mDataBlock)
                    return;
            }
        }
    }

    if (mDamageFlash > 0) {
        mDamageFlash -= sDamageFlashDec;
        if (mDamageFlash <= 0)
            mDamageFlash = 0;
    }
    if (mWhiteOut > 0) {
        mWhiteOut -= sWhiteoutDec;
        if (mWhiteOut <= 0)
            mWhiteOut = 0;
    }
}

void ShapeBase::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    advanceThreads(dt);
    updateAudioPos();
    for (U32 i = 0; i < MaxMountedImages; ++i)
        if (getMountedImageData(i))
            updateImageAnimation(i, dt);
    // The level moves by 2 per second, so a full cloak takes half a second. If mCloaked flips
    // midway, it turns back from where it is.
    if (mCloaked && mCloakLevel != 1) {
        mCloakLevel += dt * 2;
        if (mCloakLevel >= 1)
            mCloakLevel = 1;
    } else if (!mCloaked && mCloakLevel != 0) {
        mCloakLevel -= dt * 2;
        if (mCloakLevel <= 0)
            mCloakLevel = 0;
    }
    if (mInvincibleOn)
        updateInvincibleEffect(dt);
    if (mFading)
        advanceFade(dt);
}

// ---- damage ----

void ShapeBase::setDamageLevel(F32 damage) {
    if (!mDataBlock || mDataBlock->isInvincible)
        return;
    // The reported change is what remains after clamping: with a maximum of 100, going from 90 to
    // 130 reports 10, and a second call with 130 reports nothing. The callback comes last, so
    // nothing here touches the shape after it.
    const F32 store = mDamage;
    mDamage = clampF(damage, 0, mDataBlock->maxDamage);
    if (store == mDamage)
        return;
    updateDamageLevel();
    if (isServerObject()) {
        setMaskBits(DamageMask);
        char delta[100];
        dSprintf(delta, sizeof(delta), "%g", mDamage - store);
        Con::executef(mDataBlock, 3, "onDamage", getIdString(), delta);
    }
}

// Negative amounts are ignored, so damage cannot be used to heal.
void ShapeBase::applyDamage(F32 amount) {
    if (amount > 0 && !isInvincible())
        setDamageLevel(mDamage + amount);
}

// Nothing is repaired yet: this fills the reserve that processTick pays out. With damage 30, a
// repair of 50 leaves a reserve of 30.
void ShapeBase::applyRepair(F32 amount) {
    if (amount > 0) {
        mRepairReserve += amount;
        if (mRepairReserve > mDamage)
            mRepairReserve = mDamage;
    }
}

F32 ShapeBase::getDamageValue() const {
    return mDataBlock && mDataBlock->maxDamage != 0 ? mDamage / mDataBlock->maxDamage : 0;
}

void ShapeBase::updateDamageLevel() {
    if (!mDamageThread || !mShapeInstance || !mDataBlock)
        return;
    // Below destroyedLevel the position is the fraction reached, so 25 of 100 gives 0.25. From
    // that level on it stays at 1 until the state becomes Destroyed, which returns it to 0.
    if (mDamage >= mDataBlock->destroyedLevel)
        mShapeInstance->setPos(mDamageThread, mDamageState == Destroyed ? 0.0f : 1.0f);
    else
        mShapeInstance->setPos(mDamageThread,
                               mDataBlock->destroyedLevel != 0 ? mDamage / mDataBlock->destroyedLevel : 0.0f);
}

void ShapeBase::updateDamageState() {
    if (!mVisibilityThread || !mShapeInstance)
        return;
    // The visibility sequence is used as a switch, 1 for destroyed and 0 otherwise. The comparison
    // avoids animating again when nothing changed.
    const F32 target = mDamageState == Destroyed ? 1.0f : 0.0f;
    if (mShapeInstance->getPos(mVisibilityThread) != target) {
        mShapeInstance->setPos(mVisibilityThread, target);
        if (isClientObject())
            mShapeInstance->animate();
    }
}

void ShapeBase::setDamageState(DamageState state) {
    if (mDamageState == state || U32(state) >= NumDamageStates)
        return;
    const char* callback = nullptr;
    const char* lastState = nullptr;
    // The callbacks may delete this shape; the caller may be no frame that holds it.
    Hold hold(this);
    if (isServerObject()) {
        setMaskBits(DamageMask);
        // Taken before the step through Disabled below, so onDestroyed is told the state in which
        // the call began.
        lastState = getDamageStateName();
        switch (state) {
        case Destroyed:
            // Enabled goes to Destroyed by way of Disabled, so onDisabled runs before onDestroyed.
            // That callback may delete or destroy the shape itself, in which case the rest is
            // skipped and onDestroyed does not run twice.
            if (mDamageState == Enabled) {
                setDamageState(Disabled);
                if (isDeleted() || mDamageState == Destroyed)
                    return;
            }
            callback = "onDestroyed";
            break;
        case Disabled:
            // Coming back from Destroyed to Disabled makes no callback.
            if (mDamageState == Enabled)
                callback = "onDisabled";
            break;
        case Enabled:
            callback = "onEnabled";
            break;
        default:
            break;
        }
    }
    // The new state is stored before the callback, so script that asks for it gets the new one.
    // Leaving Enabled also empties energy and pending repair.
    mDamageState = state;
    if (mDamageState != Enabled) {
        mRepairReserve = 0;
        mEnergy = 0;
    }
    if (callback && mDataBlock)
        Con::executef(mDataBlock, 3, callback, getIdString(), lastState);
    if (isDeleted() || !mDataBlock)
        return;
    updateDamageState();
    updateDamageLevel();
}

// Case does not matter. True means the name is known, even if the shape was already in that state.
bool ShapeBase::setDamageState(const char* name) {
    for (S32 i = 0; i < NumDamageStates; ++i) {
        if (dStricmp(name, sDamageStateName[i]) == 0) {
            setDamageState(DamageState(i));
            return true;
        }
    }
    return false;
}

void ShapeBase::blowUp() {
    if (!mDataBlock)
        return;
    ShapeBaseServices* services = ShapeBaseServices::get();
    Point3F centre = mObjBox.getCenter() + getPosition();
    MatrixF trans = getTransform();
    trans.setPosition(centre);

    SimDataBlock* data = nullptr;
    // Under water without an underwater explosion, the ordinary one is used.
    if (pointInWater(centre) && mDataBlock->underwaterExplosion)
        data = mDataBlock->underwaterExplosion;
    else if (mDataBlock->explosion)
        data = mDataBlock->explosion;
    if (data && !services->explode(data, trans, centre, mDamageDir))
        Con::errorf("ShapeBase(%s)::explode: couldn't register explosion",
                    mDataBlock->getName() ? mDataBlock->getName() : mDataBlock->getIdString());

    if (mDataBlock->debrisShape) {
        TSShapeInstance* debrisInstance = new TSShapeInstance(mDataBlock->debrisShape, true);
        const U32 pieces = services->throwDebris(this, debrisInstance, mDataBlock->debris, trans, centre, mDamageDir);
        // With no pieces thrown and no references taken, nobody else will free the instance, so it
        // is deleted here.
        if (pieces == 0 && debrisInstance->getDebrisRefCount() == 0)
            delete debrisInstance;
    }
    // The direction of the last damage is used up; the next explosion starts from straight up.
    mDamageDir.set(0, 0, 1);
}

// ---- energy ----

F32 ShapeBase::getEnergyLevel() const {
    // The energy comes from the first mount up the chain that keeps its own. Without a mount the
    // result is 0.
    if (mDataBlock && mDataBlock->inheritEnergyFromMount) {
        // Follow the chain of mounts; a loop (which mounting never makes) ends the walk.
        const ShapeBase* mount = mMount.object;
        for (U32 guard = 0; mount && guard < 64; ++guard) {
            if (!mount->mDataBlock || !mount->mDataBlock->inheritEnergyFromMount)
                return mount->mEnergy;
            mount = mount->mMount.object;
        }
        return 0;
    }
    return mEnergy;
}

F32 ShapeBase::getEnergyValue() const {
    if (!mDataBlock)
        return 0;
    if (mDataBlock->inheritEnergyFromMount) {
        if (!mMount.object || !mMount.object->mDataBlock)
            return 0;
        const F32 max = mMount.object->mDataBlock->maxEnergy;
        return max > 0 ? getEnergyLevel() / max : 0;
    }
    return mDataBlock->maxEnergy > 0 ? mEnergy / mDataBlock->maxEnergy : 0;
}

// An inheriting shape passes the value to its mount, which may pass it on again; unmounted, the
// value is dropped. Otherwise it is clamped, and ignored unless the shape is Enabled.
void ShapeBase::setEnergyLevel(F32 energy) {
    if (!mDataBlock)
        return;
    if (mDataBlock->inheritEnergyFromMount) {
        if (mMount.object)
            mMount.object->setEnergyLevel(energy);
        return;
    }
    if (mDamageState == Enabled)
        mEnergy = clampF(energy, 0, mDataBlock->maxEnergy);
}

// ---- environment ----

void ShapeBase::updateContainer() {
    // Everything is reset first, so values from water or a zone the shape has left do not linger.
    // Gravity factors multiply and forces add.
    mDrag = mDataBlock ? mDataBlock->drag : 0;
    mBuoyancy = 0;
    mWaterCoverage = 0;
    mGravityMod = 1;
    mAppliedForce.set(0, 0, 0);
    ShapeBaseServices::Environment env;
    ShapeBaseServices::get()->sampleEnvironment(this, &env);
    F32 zoneGravity = 1;
    Point3F zoneForce(0, 0, 0);
    samplePhysicalZones(isServerObject(), this, &zoneGravity, &zoneForce);
    mGravityMod = env.gravityMod * zoneGravity;
    mAppliedForce = env.appliedForce + zoneForce;
    mWaterCoverage = clampF(env.coverage, 0, 1);
    mLiquidType = env.liquidType;
    mLiquidHeight = env.liquidHeight;
    // Below a tenth covered, drag stays the datablock's and there is no buoyancy. Half covered,
    // with drag 0.7, density 4, viscosity 10 and liquid density 1, drag is 3.5 and buoyancy 0.125.
    if (mWaterCoverage >= 0.1f && mDataBlock) {
        mDrag = mWaterCoverage * (mDataBlock->drag * env.viscosity);
        mBuoyancy = mDataBlock->density != 0 ? mWaterCoverage * (env.density / mDataBlock->density) : 0;
    }
}

bool ShapeBase::pointInWater(const Point3F& p) {
    return ShapeBaseServices::get()->pointInWater(isServerObject(), p);
}

// ---- control ----

U32 ShapeBase::handOverRecords(ShapeBase* object) {
    // Counts the object and those it controls in turn, then adds 5: an object controlling one
    // other gives 7. The limit of 64 ends the walk if the chain loops.
    if (!object)
        return 0;
    U32 chain = 0;
    for (ShapeBase* walk = object; walk && chain < 64; walk = walk->getControlObject())
        chain++;
    return chain + 5;
}

void ShapeBase::setControllingObject(ShapeBase* obj) {
    // A controlled shape gives up its own tick and is ordered after its controller.
    if (obj) {
        setProcessTick(false);
        processAfter(obj);
    } else {
        setProcessTick(true);
        clearProcessAfter();
        // The former controller is read before the member is overwritten below. If it is still
        // mounted here, it must now be processed after this shape.
        ShapeBase* former = mControllingObject;
        if (former && former->mMount.object == this)
            former->processAfter(this);
    }
    mControllingObject = obj;
}

bool ShapeBase::isFirstPerson() {
    // The server answers true without asking; a client shape with no controlling connection
    // answers false.
    if (isServerObject())
        return true;
    GameConnection* con = getControllingClient();
    return con && connectionControlsInFirstPerson(con, this);
}

bool ShapeBase::onlyFirstPerson() const {
    return mDataBlock && mDataBlock->firstPersonOnly;
}
bool ShapeBase::useObjsEyePoint() const {
    return mDataBlock && mDataBlock->useEyePoint;
}
bool ShapeBase::isInvincible() const {
    return mDataBlock && mDataBlock->isInvincible;
}

// ---- impacts ----

void ShapeBase::onImpact(SceneObject* obj, const Point3F& vec) {
    // Only the server's shape calls script. An impact without an object passes id 0, and a vector
    // of (3, 4, 0) arrives as "3 4 0" with length "5".
    if (!isGhost() && mDataBlock) {
        char id[32], v[100], len[64];
        dSprintf(id, sizeof(id), "%d", obj ? S32(obj->getId()) : 0);
        dSprintf(v, sizeof(v), "%g %g %g", vec.x, vec.y, vec.z);
        dSprintf(len, sizeof(len), "%g", vec.len());
        Con::executef(mDataBlock, 5, "onImpact", getIdString(), id, v, len);
    }
}

void ShapeBase::onImpact(const Point3F& vec) {
    onImpact(nullptr, vec);
}
