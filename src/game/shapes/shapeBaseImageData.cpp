// The image datablock: fields, the state records built from them, what preload derives from the
// image shape, and the network form.
#include "game/shapes/shapeBaseImageData.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "game/shapes/shapeFiles.h"
#include "math/mQuat.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/typeValidators.h"
#include "ts/tsShapeInstance.h"
#include "ts/tsTransform.h"

// Describes an item mounted on a shape: how it sits, what it fires, and a table of states with the
// transitions between them. Where script sets the state arrays, onAdd turns them into StateData
// records with state names resolved to indices; on a receiving side unpackData fills the records
// directly and sets statesLoaded so that onAdd leaves them alone. preload comes after either,
// resolving received ids and matching sequences and nodes to the loaded shape. packData sends the
// records and not the script arrays, so both steps must be done before it.
IMPLEMENT_NET_CLASS_RECORD(ShapeBaseImageData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(ProjectileData, 1, AbstractClassRep::NetTypeDataBlock, 0);

// Stays -1 until registerClasses registers the pointer type below that holds its address, so the
// fields must be added after that.
S32 TypeProjectileDataPtr = -1;
S32 TypeParticleEmitterDataPtr = -1;

// packData compares records with this one and unpackData takes from it what the sender left out,
// so both ends need the same defaults.
ShapeBaseImageData::StateData gDefaultStateData;

namespace {

// Added to the carrier's mass: a negative one could take the carrier's to 0 or below.
FLowerBoundValidator gImageMassValidator(0.0f, true);

DataBlockPtrType<ProjectileData> gProjectilePtrType(&TypeProjectileDataPtr, "TypeProjectileDataPtr", "ProjectileData");
DataBlockPtrType<ParticleEmitterData> gEmitterPtrType(&TypeParticleEmitterDataPtr, "TypeParticleEmitterDataPtr",
                                                      "ParticleEmitterData");

// Used while no services object is set, so get() never returns null.
ShapeImageServices gNoImageServices;
ShapeImageServices* gImageServices = &gNoImageServices;

const EnumTable::Enums gImageLightEnums[] = {
    {ShapeBaseImageData::NoLight, "NoLight"},
    {ShapeBaseImageData::ConstantLight, "ConstantLight"},
    {ShapeBaseImageData::PulsingLight, "PulsingLight"},
    {ShapeBaseImageData::WeaponFireLight, "WeaponFireLight"},
};
// The count must match the rows above. packData sends the value in 2 bits, which hold four values,
// so a fifth kind of light would need a wider field at both ends.
EnumTable gImageLightTypeTable(4, gImageLightEnums);

using SD = ShapeBaseImageData::StateData;
// The script words are not always the enum names: "Empty" selects NotLoaded.
const EnumTable::Enums gLoadedEnums[] = {
    {SD::IgnoreLoaded, "Ignore"}, {SD::Loaded, "Loaded"}, {SD::NotLoaded, "Empty"}};
EnumTable gLoadedStateTable(3, gLoadedEnums);

// Here "Stop" selects NoSpin and "FullSpeed" selects FullSpin. An added value must still fit
// StateData::NumSpinBits in the stream.
const EnumTable::Enums gSpinEnums[] = {
    {SD::IgnoreSpin, "Ignore"}, {SD::NoSpin, "Stop"},        {SD::SpinUp, "SpinUp"},
    {SD::SpinDown, "SpinDown"}, {SD::FullSpin, "FullSpeed"},
};
EnumTable gSpinStateTable(5, gSpinEnums);

const EnumTable::Enums gRecoilEnums[] = {
    {SD::NoRecoil, "NoRecoil"},
    {SD::LightRecoil, "LightRecoil"},
    {SD::MediumRecoil, "MediumRecoil"},
    {SD::HeavyRecoil, "HeavyRecoil"},
};
EnumTable gRecoilStateTable(4, gRecoilEnums);

// Exact: 1 on the diagonal and 0 elsewhere.
bool isIdentity(const MatrixF& m) {
    return m.isIdentity();
}

// An identity matrix costs a single flag. A set flag means that nothing follows, the reverse of
// writeRef, where it announces an id.
void writeMatrix(BitStream* s, const MatrixF& m) {
    if (!s->writeFlag(isIdentity(m)))
        s->writeAffineTransform(m);
}

void readMatrix(BitStream* s, MatrixF* m) {
    if (s->readFlag())
        m->identity();
    else
        s->readAffineTransform(m);
}

// Prefers the live object and falls back to the id that unpackData stored, so a received reference
// that was not resolved is still packed with its id.
void writeRef(BitStream* s, SimObject* obj, U32 heldId) {
    const U32 id = obj ? obj->getId() : heldId;
    if (s->writeFlag(id != 0))
        writeDataBlockId(s, id);
}

U32 readRef(BitStream* s) {
    return s->readFlag() ? readDataBlockId(s) : 0;
}

// Null both for an unknown id and for an object of another class, so callers need just one test.
template <class T> T* findDataBlock(U32 id) {
    return dynamic_cast<T*>(Sim::findObject(id));
}

// Treats null and empty text alike as not set.
bool named(const char* s) {
    return s && s[0];
}

// A node's default transform: its default rotation with its default translation.
MatrixF nodeDefault(const TSShape* shape, S32 node) {
    MatrixF m(true);
    // The cast turns -1 into a huge number, so one test refuses negative and too large indices
    // alike; the rotation then stays the identity.
    if (U32(node) < shape->defaultRotations.size()) {
        QuatF q;
        shape->defaultRotations[U32(node)].getQuatF(&q);
        q.setMatrix(&m);
    }
    // Checked against its own list, and written after the rotation so that setMatrix cannot
    // replace it.
    if (U32(node) < shape->defaultTranslations.size())
        m.setColumn(3, shape->defaultTranslations[U32(node)]);
    return m;
}

} // namespace

ShapeImageServices* ShapeImageServices::get() {
    return gImageServices;
}
void ShapeImageServices::set(ShapeImageServices* services) {
    // Null goes back to gNoImageServices. Only the pointer is kept, so the object must live for as
    // long as it is set.
    gImageServices = services ? services : &gNoImageServices;
}

void ShapeBaseImageData::registerClasses() {
    static bool done = false;
    // Later calls return at once, so this method registers each type and class a single time.
    if (done)
        return;
    done = true;
    ConsoleBaseType::registerType(&gProjectilePtrType);
    ConsoleBaseType::registerType(&gEmitterPtrType);
    AbstractClassRep::registerClassRep(&ProjectileData::dynClassRep);
    AbstractClassRep::registerClassRep(&ParticleEmitterData::dynClassRep);
    AbstractClassRep::registerClassRep(&ShapeBaseImageData::dynClassRep);
}

ShapeBaseImageData::ShapeBaseImageData() {
    shapeName = StringTable->insert("");
    // These are the values a state has when script leaves its fields alone; onAdd copies them into
    // the records.
    for (U32 i = 0; i < MaxStates; ++i) {
        stateTimeoutValue[i] = 0;
        stateWaitTimeout[i] = true;
        stateAllowImageChange[i] = true;
        stateScaleAnimation[i] = true;
        stateDirection[i] = true;
    }
}

ShapeBaseImageData::~ShapeBaseImageData() = default;

void ShapeBaseImageData::initPersistFields() {
    Parent::initPersistFields();

    addField("emap", TypeBool, FIELD_OFFSET(emap, ShapeBaseImageData));
    addField("shapeFile", TypeFilename, FIELD_OFFSET(shapeName, ShapeBaseImageData));
    addField("projectile", TypeProjectileDataPtr, FIELD_OFFSET(projectile, ShapeBaseImageData));
    addField("cloakable", TypeBool, FIELD_OFFSET(cloakable, ShapeBaseImageData));
    addField("mountPoint", TypeS32, FIELD_OFFSET(mountPoint, ShapeBaseImageData));
    // offset and rotation share mountOffset, one setting its position and the other its rotation,
    // so either can be given alone. eyeOffset and eyeRotation share a matrix in the same way.
    addField("offset", TypeMatrixPosition, FIELD_OFFSET(mountOffset, ShapeBaseImageData));
    addField("rotation", TypeMatrixRotation, FIELD_OFFSET(mountOffset, ShapeBaseImageData));
    addField("eyeOffset", TypeMatrixPosition, FIELD_OFFSET(eyeOffset, ShapeBaseImageData));
    addField("eyeRotation", TypeMatrixRotation, FIELD_OFFSET(eyeOffset, ShapeBaseImageData));
    addField("correctMuzzleVector", TypeBool, FIELD_OFFSET(correctMuzzleVector, ShapeBaseImageData));
    addField("firstPerson", TypeBool, FIELD_OFFSET(firstPerson, ShapeBaseImageData));
    // unpackData applies the same validator to a mass that arrives from the network.
    addFieldV("mass", TypeF32, FIELD_OFFSET(mass, ShapeBaseImageData), &gImageMassValidator);
    addField("usesEnergy", TypeBool, FIELD_OFFSET(usesEnergy, ShapeBaseImageData));
    addField("minEnergy", TypeF32, FIELD_OFFSET(minEnergy, ShapeBaseImageData));
    addField("accuFire", TypeBool, FIELD_OFFSET(accuFire, ShapeBaseImageData));
    addField("lightType", TypeEnum, FIELD_OFFSET(lightType, ShapeBaseImageData), 1, &gImageLightTypeTable);
    addField("lightColor", TypeColorF, FIELD_OFFSET(lightColor, ShapeBaseImageData));
    addField("lightTime", TypeS32, FIELD_OFFSET(lightTime, ShapeBaseImageData));
    addField("lightRadius", TypeF32, FIELD_OFFSET(lightRadius, ShapeBaseImageData));
    // This type id is supplied by ShapeBaseData::registerTypes, not by registerClasses, so that
    // method too must run before these fields are added.
    addField("casing", TypeDebrisDataPtr, FIELD_OFFSET(casing, ShapeBaseImageData));
    addField("shellExitDir", TypePoint3F, FIELD_OFFSET(shellExitDir, ShapeBaseImageData));
    addField("shellExitVariance", TypeF32, FIELD_OFFSET(shellExitVariance, ShapeBaseImageData));
    addField("shellVelocity", TypeF32, FIELD_OFFSET(shellVelocity, ShapeBaseImageData));

    // Element i of each state array below belongs to state i, and stateName[i] is the name by
    // which transitions refer to it.
    const U32 n = MaxStates;
    addField("stateName", TypeCaseString, FIELD_OFFSET(stateName, ShapeBaseImageData), n, nullptr);
    // Transitions are given as state names and stay text until onAdd resolves them through
    // lookupState.
    addField("stateTransitionOnLoaded", TypeString, FIELD_OFFSET(stateTransitionLoaded, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnNotLoaded", TypeString, FIELD_OFFSET(stateTransitionNotLoaded, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnAmmo", TypeString, FIELD_OFFSET(stateTransitionAmmo, ShapeBaseImageData), n, nullptr);
    addField("stateTransitionOnNoAmmo", TypeString, FIELD_OFFSET(stateTransitionNoAmmo, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnTarget", TypeString, FIELD_OFFSET(stateTransitionTarget, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnNoTarget", TypeString, FIELD_OFFSET(stateTransitionNoTarget, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnWet", TypeString, FIELD_OFFSET(stateTransitionWet, ShapeBaseImageData), n, nullptr);
    addField("stateTransitionOnNotWet", TypeString, FIELD_OFFSET(stateTransitionNotWet, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnTriggerUp", TypeString, FIELD_OFFSET(stateTransitionTriggerUp, ShapeBaseImageData), n,
             nullptr);
    addField("stateTransitionOnTriggerDown", TypeString, FIELD_OFFSET(stateTransitionTriggerDown, ShapeBaseImageData),
             n, nullptr);
    addField("stateTransitionOnTimeout", TypeString, FIELD_OFFSET(stateTransitionTimeout, ShapeBaseImageData), n,
             nullptr);
    addField("stateTimeoutValue", TypeF32, FIELD_OFFSET(stateTimeoutValue, ShapeBaseImageData), n, nullptr);
    addField("stateWaitForTimeout", TypeBool, FIELD_OFFSET(stateWaitTimeout, ShapeBaseImageData), n, nullptr);
    addField("stateFire", TypeBool, FIELD_OFFSET(stateFire, ShapeBaseImageData), n, nullptr);
    addField("stateEjectShell", TypeBool, FIELD_OFFSET(stateEjectShell, ShapeBaseImageData), n, nullptr);
    addField("stateEnergyDrain", TypeF32, FIELD_OFFSET(stateEnergyDrain, ShapeBaseImageData), n, nullptr);
    addField("stateAllowImageChange", TypeBool, FIELD_OFFSET(stateAllowImageChange, ShapeBaseImageData), n, nullptr);
    addField("stateDirection", TypeBool, FIELD_OFFSET(stateDirection, ShapeBaseImageData), n, nullptr);
    addField("stateLoadedFlag", TypeEnum, FIELD_OFFSET(stateLoaded, ShapeBaseImageData), n, &gLoadedStateTable);
    addField("stateSpinThread", TypeEnum, FIELD_OFFSET(stateSpin, ShapeBaseImageData), n, &gSpinStateTable);
    addField("stateRecoil", TypeEnum, FIELD_OFFSET(stateRecoil, ShapeBaseImageData), n, &gRecoilStateTable);
    addField("stateSequence", TypeString, FIELD_OFFSET(stateSequence, ShapeBaseImageData), n, nullptr);
    addField("stateSequenceRandomFlash", TypeBool, FIELD_OFFSET(stateSequenceRandomFlash, ShapeBaseImageData), n,
             nullptr);
    addField("stateSound", TypeAudioProfilePtr, FIELD_OFFSET(stateSound, ShapeBaseImageData), n, nullptr);
    addField("stateScript", TypeCaseString, FIELD_OFFSET(stateScript, ShapeBaseImageData), n, nullptr);
    addField("stateEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(stateEmitter, ShapeBaseImageData), n, nullptr);
    addField("stateEmitterTime", TypeF32, FIELD_OFFSET(stateEmitterTime, ShapeBaseImageData), n, nullptr);
    addField("stateEmitterNode", TypeString, FIELD_OFFSET(stateEmitterNode, ShapeBaseImageData), n, nullptr);
    addField("stateIgnoreLoadedForReady", TypeBool, FIELD_OFFSET(stateIgnoreLoadedForReady, ShapeBaseImageData), n,
             nullptr);

    addField("computeCRC", TypeBool, FIELD_OFFSET(computeCRC, ShapeBaseImageData));
}

// Searches without regard to case, and the first match wins, so a second state with the same name
// cannot be reached by name. An unset name gives -1, meaning no transition. An unknown name logs
// an error and gives 0, which points the transition at the first state.
S32 ShapeBaseImageData::lookupState(const char* name) {
    if (!named(name))
        return -1;
    for (U32 i = 0; i < MaxStates; ++i)
        if (named(stateName[i]) && dStricmp(name, stateName[i]) == 0)
            return S32(i);
    Con::errorf("ShapeBaseImageData:: Could not resolve state \"%s\" for image \"%s\"", name,
                getName() ? getName() : "");
    return 0;
}

bool ShapeBaseImageData::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The script arrays are not sent, so rebuilding received records from them would wipe what
    // arrived.
    if (!statesLoaded) {
        for (U32 i = 0; i < MaxStates; ++i) {
            StateData& s = state[i];
            s.name = named(stateName[i]) ? StringTable->insert(stateName[i], true) : nullptr;
            // Each pair is indexed by its condition as 0 or 1: not loaded and loaded here, trigger
            // up and down further on. A state can name a later one, because the lookup reads
            // stateName and not the records being built.
            s.transitionLoaded[0] = lookupState(stateTransitionNotLoaded[i]);
            s.transitionLoaded[1] = lookupState(stateTransitionLoaded[i]);
            s.transitionAmmo[0] = lookupState(stateTransitionNoAmmo[i]);
            s.transitionAmmo[1] = lookupState(stateTransitionAmmo[i]);
            s.transitionTarget[0] = lookupState(stateTransitionNoTarget[i]);
            s.transitionTarget[1] = lookupState(stateTransitionTarget[i]);
            s.transitionWet[0] = lookupState(stateTransitionNotWet[i]);
            s.transitionWet[1] = lookupState(stateTransitionWet[i]);
            s.transitionTrigger[0] = lookupState(stateTransitionTriggerUp[i]);
            s.transitionTrigger[1] = lookupState(stateTransitionTriggerDown[i]);
            s.transitionTimeout = lookupState(stateTransitionTimeout[i]);
            s.waitForTimeout = stateWaitTimeout[i];
            s.fire = stateFire[i];
            s.ejectShell = stateEjectShell[i];
            s.allowImageChange = stateAllowImageChange[i];
            s.scaleAnimation = stateScaleAnimation[i];
            s.direction = stateDirection[i];
            s.timeoutValue = stateTimeoutValue[i];
            s.energyDrain = stateEnergyDrain[i];
            s.loadedFlag = stateLoaded[i];
            s.spin = stateSpin[i];
            s.recoil = stateRecoil[i];
            s.script = named(stateScript[i]) ? StringTable->insert(stateScript[i], true) : nullptr;
            s.emitter = stateEmitter[i];
            s.sound = stateSound[i];
            s.emitterTime = stateEmitterTime[i];
            // The shape is not loaded at this point, so indices into it are left at -1 for preload
            // to find.
            s.sequence = -1;
            s.sequenceVis = -1;
            s.emitterNode = -1;
        }
    }
    // Outside the statesLoaded test, so received records get a fireState as well. The first state
    // marked fire wins: with states 3 and 5 marked it is 3, and with none it stays -1.
    fireState = -1;
    for (U32 i = 0; i < MaxStates; ++i)
        if (state[i].fire && fireState == -1)
            fireState = S32(i);
    return true;
}

// A reference that cannot be resolved is logged and left null, while a missing or oversized shape
// or a failed CRC check refuses the datablock.
bool ShapeBaseImageData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;

    if (!server) {
        // An object that is already set is kept; unpackData clears the pointer so that a newly
        // received id is looked up.
        if (!projectile && projectileId != 0) {
            projectile = findDataBlock<ProjectileData>(projectileId);
            if (!projectile)
                Con::errorf("Error, unable to load projectile for shapebaseimagedata");
        }
        for (StateData& s : state) {
            if (!s.emitter && s.emitterId != 0) {
                s.emitter = findDataBlock<ParticleEmitterData>(s.emitterId);
                if (!s.emitter)
                    Con::errorf("Error, unable to load emitter for image datablock");
            }
            if (!s.sound && s.soundId != 0) {
                s.sound = findDataBlock<AudioProfile>(s.soundId);
                if (!s.sound)
                    Con::errorf("Error, unable to load sound profile for image datablock");
            }
        }
    }

    // The comparison is exact, so a difference in any one element turns the eye offset on.
    useEyeOffset = !isIdentity(eyeOffset);

    // ShapeBaseData accepts an empty shape name, but an image without a shape is refused.
    if (!named(shapeName)) {
        dSprintf(errorBuffer, 256, "Bad Datablock from server");
        return false;
    }

    U32 crc = 0;
    // Tells checkShapeCrc whether crc can be used; it stays false when computeCRC is off.
    const bool haveCrc = computeCRC && shapeFileCrc(shapeName, &crc);
    shape.purge();
    shape = ResourceManager ? ResourceManager->load(shapeName) : nullptr;
    // Has to come before the end of this method, where a real instance of the shape is built.
    if (!shape || !TSShapeInstance::fitsInMemory(*shape)) {
        dSprintf(errorBuffer, 256, "Unable to load shape: %s", shapeName);
        return false;
    }
    if (computeCRC && !checkShapeCrc(shapeName, server, haveCrc, crc, shapeCrc, errorBuffer))
        return false;

    TSShape* s = shape.getObject();
    // Each is -1 if the shape lacks the node. muzzleNode also serves the state emitters further
    // down that have no node of their own.
    ejectNode = s->findNode("ejectPoint");
    muzzleNode = s->findNode("muzzlePoint");
    retractNode = s->findNode("retractionPoint");

    // A shape without a mountPoint node is placed by the script's offset alone.
    mountTransform = mountOffset;
    const S32 mountNode = s->findNode("mountPoint");
    if (mountNode != -1) {
        // Gathers the default transforms from mountPoint up to the root, to be inverted below. If
        // mountPoint is itself a root at (0, 1, 0) with no rotation and mountOffset is the
        // identity, the result is a move by (0, -1, 0), which brings that node to the origin of
        // the mount.
        MatrixF total(true);
        // The parent chain of a shape that loaded is acyclic and bounded by the node count.
        S32 node = mountNode;
        for (U32 guard = 0; node != -1 && guard <= s->nodes.size(); ++guard) {
            total.mul(nodeDefault(s, node));
            // A parent index outside the node list ends the walk just as a root does.
            node = U32(node) < s->nodes.size() ? s->nodes[U32(node)].parent : -1;
        }
        total.inverse();
        mountTransform.mul(mountOffset, total);
    }

    // Indices received from the server name sequences and nodes of our own copy of the shape.
    const S32 sequenceCount = S32(s->sequences.size());
    const S32 nodeCount = S32(s->nodes.size());
    // Both flags are worked out again from the checked records, which replaces the hasFlash that
    // unpackData read.
    isAnimated = false;
    hasFlash = false;
    for (U32 i = 0; i < MaxStates; ++i) {
        StateData& sd = state[i];
        // On a receiving side these names are not set, so the received index stays in the record
        // and has to pass the range check below.
        if (named(stateSequence[i])) {
            sd.sequence = s->findSequence(stateSequence[i]);
            if (stateSequenceRandomFlash[i]) {
                char name[128];
                // The flash sequence is named after the main one: "fire" looks for "fire_vis".
                // Cutting the name at 100 characters leaves room in the 128 bytes for the suffix
                // and terminator.
                dSprintf(name, sizeof(name), "%.100s_vis", stateSequence[i]);
                sd.sequenceVis = s->findSequence(name);
            }
        }
        if (sd.sequence < -1 || sd.sequence >= sequenceCount || sd.sequenceVis < -1 ||
            sd.sequenceVis >= sequenceCount) {
            Con::errorf("ShapeBaseImageData::preload: state %u of image \"%s\" names a sequence the shape lacks", i,
                        getName() ? getName() : "");
            // Each index is judged separately, so a bad one does not cost the state the other. In
            // a shape with 4 sequences, -1 to 3 pass and 7 becomes -1, meaning none.
            sd.sequence = sd.sequence >= -1 && sd.sequence < sequenceCount ? sd.sequence : -1;
            sd.sequenceVis = sd.sequenceVis >= -1 && sd.sequenceVis < sequenceCount ? sd.sequenceVis : -1;
        }
        if (sd.sequence != -1)
            isAnimated = true;
        // Follows the checked index, so the flag cannot be set without a sequence behind it.
        sd.flashSequence = sd.sequenceVis != -1;
        if (sd.flashSequence)
            hasFlash = true;
        sd.ignoreLoadedForReady = stateIgnoreLoadedForReady[i];
        if (named(stateEmitterNode[i]))
            sd.emitterNode = s->findNode(stateEmitterNode[i]);
        // Here -1 passes, because the step below gives it a meaning.
        if (sd.emitterNode < -1 || sd.emitterNode >= nodeCount) {
            Con::errorf("ShapeBaseImageData::preload: state %u of image \"%s\" names a node the shape lacks", i,
                        getName() ? getName() : "");
            sd.emitterNode = -1;
        }
        // An emitter without a node of its own uses the muzzle. If the shape has no muzzlePoint
        // either, this remains -1.
        if (sd.emitterNode == -1)
            sd.emitterNode = muzzleNode;
    }

    // Looked up by each side in its own copy of the shape, which is why neither index is packed.
    ambientSequence = s->findSequence("ambient");
    spinSequence = s->findSequence("spin");

    // Sits outside the client block above, but an id is there only after unpackData, so a casing
    // set by script is used as it is.
    if (!casing && casingId != 0) {
        casing = findDataBlock<DebrisData>(casingId);
        if (!casing)
            Con::errorf("ShapeBaseImageData::preload: Invalid packet, bad datablockId(casing): 0x%x", casingId);
    }

    TSShapeInstance* probe = new TSShapeInstance(shape, !server);
    delete probe;
    return true;
}

// Writes in the exact order in which unpackData reads. Sequences and emitter nodes go as indices
// and not as names, so preload must have found them first.
void ShapeBaseImageData::packData(BitStream* s) {
    Parent::packData(s);
    if (s->writeFlag(computeCRC))
        s->write(shapeCrc);
    s->writeFlag(emap);
    s->writeString(shapeName ? shapeName : "");
    s->write(mountPoint);
    writeMatrix(s, mountOffset);
    writeMatrix(s, eyeOffset);
    s->writeFlag(correctMuzzleVector);
    s->writeFlag(firstPerson);
    s->write(mass);
    s->writeFlag(usesEnergy);
    s->write(minEnergy);
    s->writeFlag(hasFlash);
    writeRef(s, projectile, projectileId);
    s->writeFlag(cloakable);
    // Two bits hold the values 0 to 3. The light's details follow only when there is a light, and
    // the reader makes the same test on the value it received.
    s->writeInt(lightType, 2);
    if (lightType != NoLight) {
        s->write(lightRadius);
        s->write(lightTime);
        // Seven bits leave 128 levels for a component, so colours can arrive slightly rounded.
        s->writeFloat(lightColor.red, 7);
        s->writeFloat(lightColor.green, 7);
        s->writeFloat(lightColor.blue, 7);
        s->writeFloat(lightColor.alpha, 7);
    }
    s->write(shellExitDir.x);
    s->write(shellExitDir.y);
    s->write(shellExitDir.z);
    s->write(shellExitVariance);
    s->write(shellVelocity);
    writeRef(s, casing, casingId);

    for (const StateData& sd : state) {
        // An unnamed state costs one flag. That flag cannot be dropped, because the reader walks
        // the table in step and would otherwise fill the wrong record.
        if (!s->writeFlag(named(sd.name)))
            continue;
        s->writeString(sd.name);
        // The order must match the pointer list in unpackData entry for entry.
        const S32 transitions[11] = {sd.transitionLoaded[0],  sd.transitionLoaded[1], sd.transitionAmmo[0],
                                     sd.transitionAmmo[1],    sd.transitionTarget[0], sd.transitionTarget[1],
                                     sd.transitionWet[0],     sd.transitionWet[1],    sd.transitionTrigger[0],
                                     sd.transitionTrigger[1], sd.transitionTimeout};
        // Shifted up by one so that no negative number is written: -1, no transition, goes as 0
        // and state 3 goes as 4.
        for (S32 t : transitions)
            s->writeInt(t + 1, NumStateBits);
        if (s->writeFlag(sd.timeoutValue != gDefaultStateData.timeoutValue))
            s->write(sd.timeoutValue);
        s->writeFlag(sd.waitForTimeout);
        s->writeFlag(sd.fire);
        s->writeFlag(sd.ejectShell);
        s->writeFlag(sd.scaleAnimation);
        s->writeFlag(sd.direction);
        if (s->writeFlag(sd.energyDrain != gDefaultStateData.energyDrain))
            s->write(sd.energyDrain);
        s->writeInt(sd.loadedFlag, StateData::NumLoadedBits);
        s->writeInt(sd.spin, StateData::NumSpinBits);
        s->writeInt(sd.recoil, StateData::NumRecoilBits);
        // A sequence index equal to the default costs one flag; any other must fit 16 signed bits,
        // so 32767 is the highest.
        if (s->writeFlag(sd.sequence != gDefaultStateData.sequence))
            s->writeSignedInt(sd.sequence, 16);
        if (s->writeFlag(sd.sequenceVis != gDefaultStateData.sequenceVis))
            s->writeSignedInt(sd.sequenceVis, 16);
        s->writeFlag(sd.flashSequence);
        s->writeFlag(sd.ignoreLoadedForReady);
        // Falls back from object to stored id as writeRef does, but is written out here because
        // the time and node follow only when there is an emitter.
        const U32 emitterId = sd.emitter ? sd.emitter->getId() : sd.emitterId;
        if (s->writeFlag(emitterId != 0)) {
            writeDataBlockId(s, emitterId);
            s->write(sd.emitterTime);
            s->write(sd.emitterNode);
        }
        writeRef(s, sd.sound, sd.soundId);
    }
}

// Takes in the fields without looking anything up: references are kept as ids until preload
// resolves them.
void ShapeBaseImageData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    computeCRC = s->readFlag();
    if (computeCRC)
        s->read(&shapeCrc);
    emap = s->readFlag();
    // Reused for the shape name and every state name, each going into the string table before the
    // next read.
    char text[256];
    s->readString(text);
    shapeName = StringTable->insert(text);
    s->read(&mountPoint);
    readMatrix(s, &mountOffset);
    readMatrix(s, &eyeOffset);
    correctMuzzleVector = s->readFlag();
    firstPerson = s->readFlag();
    s->read(&mass);
    // A refused mass marks the stream as bad; the remaining fields are still read.
    if (!gImageMassValidator.accepts(mass))
        s->setError();
    usesEnergy = s->readFlag();
    s->read(&minEnergy);
    hasFlash = s->readFlag();
    projectileId = readRef(s);
    // preload resolves the id only while this pointer is null, so an object left from before would
    // win over the new id.
    projectile = nullptr;
    cloakable = s->readFlag();
    lightType = s->readInt(2);
    // Must be the same test as in packData, or all reads after it would be out of step. Without a
    // light, the light fields keep their earlier values.
    if (lightType != NoLight) {
        s->read(&lightRadius);
        s->read(&lightTime);
        lightColor.red = s->readFloat(7);
        lightColor.green = s->readFloat(7);
        lightColor.blue = s->readFloat(7);
        lightColor.alpha = s->readFloat(7);
    }
    s->read(&shellExitDir.x);
    s->read(&shellExitDir.y);
    s->read(&shellExitDir.z);
    s->read(&shellExitVariance);
    s->read(&shellVelocity);
    casingId = readRef(s);
    casing = nullptr;

    for (StateData& sd : state) {
        // A record whose flag is clear keeps what it held before.
        if (!s->readFlag())
            continue;
        s->readString(text);
        sd.name = StringTable->insert(text, true);
        // Pointers in the order in which packData lists the values, so one loop can undo the shift
        // by one.
        S32* transitions[11] = {&sd.transitionLoaded[0],  &sd.transitionLoaded[1], &sd.transitionAmmo[0],
                                &sd.transitionAmmo[1],    &sd.transitionTarget[0], &sd.transitionTarget[1],
                                &sd.transitionWet[0],     &sd.transitionWet[1],    &sd.transitionTrigger[0],
                                &sd.transitionTrigger[1], &sd.transitionTimeout};
        // 5 bits give -1 to 30: always a state of the table or none.
        for (S32* t : transitions)
            *t = s->readInt(NumStateBits) - 1;
        // Set before the flag is read, so a record that is filled again returns to the default
        // when the sender left the value out.
        sd.timeoutValue = gDefaultStateData.timeoutValue;
        if (s->readFlag())
            s->read(&sd.timeoutValue);
        sd.waitForTimeout = s->readFlag();
        sd.fire = s->readFlag();
        sd.ejectShell = s->readFlag();
        sd.scaleAnimation = s->readFlag();
        sd.direction = s->readFlag();
        sd.energyDrain = gDefaultStateData.energyDrain;
        if (s->readFlag())
            s->read(&sd.energyDrain);
        sd.loadedFlag = s->readInt(StateData::NumLoadedBits);
        sd.spin = s->readInt(StateData::NumSpinBits);
        sd.recoil = s->readInt(StateData::NumRecoilBits);
        // The shape is not loaded here, so any 16-bit value is taken and preload checks it against
        // the sequences that exist.
        sd.sequence = s->readFlag() ? s->readSignedInt(16) : gDefaultStateData.sequence;
        sd.sequenceVis = s->readFlag() ? s->readSignedInt(16) : gDefaultStateData.sequenceVis;
        sd.flashSequence = s->readFlag();
        sd.ignoreLoadedForReady = s->readFlag();
        sd.emitter = nullptr;
        // 0 tells preload that there is nothing to look up. Without an emitter, the time and node
        // keep their earlier values.
        sd.emitterId = 0;
        if (s->readFlag()) {
            sd.emitterId = readDataBlockId(s);
            s->read(&sd.emitterTime);
            s->read(&sd.emitterNode);
        }
        sd.sound = nullptr;
        sd.soundId = readRef(s);
    }
    // Has to be set before onAdd runs, which would otherwise overwrite the records just read.
    statesLoaded = true;
}
