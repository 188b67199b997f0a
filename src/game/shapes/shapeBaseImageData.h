// Shape images: a second shape (a tool or weapon model) that a shape object carries in one of its
// four image slots, described by a datablock with a table of up to 31 named states that the slot
// runs as a small state machine.
//
// ShapeBaseImageData::packData, after GameBaseData's ("flag" is one bit; U32, S32 and F32 are
// 32-bit little-endian writes; "ref" is a flag and, when set, the datablock id - 3 in 10 bits;
// "matrix" is a flag set for the identity, else the affine transform):
//    1  computeCRC flag [shapeCrc U32]     2  emap flag          3  shapeFile string
//    4  mountPoint S32                     5  mountOffset matrix 6  eyeOffset matrix
//    7  correctMuzzleVector, firstPerson flags   8  mass F32     9  usesEnergy flag, minEnergy F32
//   10  hasFlash flag   11  projectile ref   12  cloakable flag   13  lightType 2 bits
//   14  [lightRadius F32, lightTime S32, lightColor r g b a as unit floats in 7 bits] unless NoLight
//   15  shellExitDir 3 x F32, shellExitVariance F32, shellVelocity F32   16  casing ref
//   17  31 state records: flag named; when set the name string, 11 transitions as index + 1 in
//       5 bits, timeoutValue (flag, F32), waitForTimeout, fire, ejectShell, scaleAnimation,
//       direction flags, energyDrain (flag, F32), loadedFlag, spin, recoil 3 bits each,
//       sequence and sequenceVis (flag, signed 16 bits), flashSequence and
//       ignoreLoadedForReady flags, emitter (flag [id, emitterTime F32, emitterNode S32]),
//       sound ref.
#pragma once

#include "core/color.h"
#include "core/res/resManager.h"
#include "game/fx/explosion.h"
#include "game/fx/particleEmitter.h"
#include "game/gameBase.h"
#include "math/mMatrix.h"
#include "sim/simObjectPtr.h"
#include "ts/tsShape.h"

class AudioProfile;
struct LightInfo;

extern S32 TypeProjectileDataPtr;
extern S32 TypeParticleEmitterDataPtr;
extern S32 TypeDebrisDataPtr;

// The datablock of what images fire. What it holds and how it flies belongs to the effects layer;
// an image only names it. Emitters come from game/fx (the same library) through
// ShapeImageServices.
#include "game/items/projectileData.h"

// What images ask of the effects and lighting layers, which sit above this one and install their
// implementation at start-up; until then an image starts no emitters, ejects no casings and
// registers no lights.
class ShapeImageServices {
public:
    virtual ~ShapeImageServices() = default;
    // A new, unregistered emitter of that datablock; null when none can be made. By default a
    // particle emitter of the effects layer.
    virtual ParticleEmitter* createEmitter(ParticleEmitterData* data);
    // Creates, registers and starts a casing; false when it could not be registered.
    virtual bool ejectCasing(DebrisData* casing, const MatrixF& objectTransform, const Point3F& position,
                             const Point3F& velocity) {
        (void)casing, (void)objectTransform, (void)position, (void)velocity;
        return false;
    }
    // Registers a light with the light manager for this frame.
    virtual void registerGlobalLight(void* lightManager, LightInfo* light) { (void)lightManager, (void)light; }

    static ShapeImageServices* get();
    static void set(ShapeImageServices* services);
};

// ---------------------------------------------------------------------------------------------
class ShapeBaseImageData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ShapeBaseImageData)
    static void initPersistFields();
    // The image, projectile and emitter classes with their console types and enumerations.
    static void registerClasses();

    enum : U32 {
        MaxStates = 31,
        NumStateBits = 5,
        MaxMountPoints = 32,
    };
    enum LightType { NoLight = 0, ConstantLight, PulsingLight, WeaponFireLight, NumLightTypes };

    struct StateData {
        enum LoadedState { IgnoreLoaded, Loaded, NotLoaded, NumLoadedBits = 3 };
        enum SpinState { IgnoreSpin, NoSpin, SpinUp, SpinDown, FullSpin, NumSpinBits = 3 };
        enum RecoilState { NoRecoil, LightRecoil, MediumRecoil, HeavyRecoil, NumRecoilBits = 3 };

        const char* name = nullptr;
        S32 transitionLoaded[2] = {-1, -1};
        S32 transitionAmmo[2] = {-1, -1};
        S32 transitionTarget[2] = {-1, -1};
        S32 transitionWet[2] = {-1, -1};
        S32 transitionTrigger[2] = {-1, -1};
        S32 transitionTimeout = -1;
        bool ignoreLoadedForReady = false;
        bool fire = false;
        bool ejectShell = false;
        bool allowImageChange = true;
        bool scaleAnimation = true;
        bool direction = true;
        bool waitForTimeout = true;
        F32 timeoutValue = 0;
        F32 energyDrain = 0;
        S32 loadedFlag = IgnoreLoaded;
        S32 spin = IgnoreSpin;
        S32 recoil = NoRecoil;
        bool flashSequence = false;
        S32 sequence = -1;
        S32 sequenceVis = -1;
        const char* script = nullptr;
        SimObjectPtr<ParticleEmitterData> emitter;
        U32 emitterId = 0;
        SimObjectPtr<AudioProfile> sound;
        U32 soundId = 0;
        F32 emitterTime = 0;
        S32 emitterNode = -1;
    };

    ShapeBaseImageData();
    ~ShapeBaseImageData() override;

    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // The first state of that name (ignoring case); -1 for no name, 0 (with an error) for a name
    // no state has.
    S32 lookupState(const char* name);

    // ---- script fields ----
    bool emap = false;
    const char* shapeName;
    SimObjectPtr<ProjectileData> projectile;
    bool cloakable = true;
    S32 mountPoint = 0;
    MatrixF mountOffset = MatrixF(true);
    MatrixF eyeOffset = MatrixF(true);
    bool correctMuzzleVector = true;
    bool firstPerson = true;
    F32 mass = 0;
    bool usesEnergy = false;
    F32 minEnergy = 2;
    bool accuFire = false;
    S32 lightType = NoLight;
    ColorF lightColor = ColorF(1, 1, 1, 1);
    S32 lightTime = 1000;
    F32 lightRadius = 10;
    SimObjectPtr<DebrisData> casing;
    Point3F shellExitDir = Point3F(0.7071068f, 0, 0.7071068f);
    F32 shellExitVariance = 20;
    F32 shellVelocity = 1;
    bool computeCRC = false;

    // Per-state script fields; the slots read only `state`.
    const char* stateName[MaxStates] = {};
    const char* stateTransitionLoaded[MaxStates] = {};
    const char* stateTransitionNotLoaded[MaxStates] = {};
    const char* stateTransitionAmmo[MaxStates] = {};
    const char* stateTransitionNoAmmo[MaxStates] = {};
    const char* stateTransitionTarget[MaxStates] = {};
    const char* stateTransitionNoTarget[MaxStates] = {};
    const char* stateTransitionWet[MaxStates] = {};
    const char* stateTransitionNotWet[MaxStates] = {};
    const char* stateTransitionTriggerUp[MaxStates] = {};
    const char* stateTransitionTriggerDown[MaxStates] = {};
    const char* stateTransitionTimeout[MaxStates] = {};
    F32 stateTimeoutValue[MaxStates];
    bool stateWaitTimeout[MaxStates];
    bool stateFire[MaxStates] = {};
    bool stateEjectShell[MaxStates] = {};
    F32 stateEnergyDrain[MaxStates] = {};
    bool stateAllowImageChange[MaxStates];
    bool stateScaleAnimation[MaxStates];
    bool stateDirection[MaxStates];
    S32 stateLoaded[MaxStates] = {};
    S32 stateSpin[MaxStates] = {};
    S32 stateRecoil[MaxStates] = {};
    const char* stateSequence[MaxStates] = {};
    bool stateSequenceRandomFlash[MaxStates] = {};
    bool stateIgnoreLoadedForReady[MaxStates] = {};
    SimObjectPtr<AudioProfile> stateSound[MaxStates];
    const char* stateScript[MaxStates] = {};
    SimObjectPtr<ParticleEmitterData> stateEmitter[MaxStates];
    F32 stateEmitterTime[MaxStates] = {};
    const char* stateEmitterNode[MaxStates] = {};

    // ---- derived ----
    StateData state[MaxStates];
    bool statesLoaded = false;
    bool useEyeOffset = false;
    Resource<TSShape> shape;
    U32 shapeCrc = 0;
    MatrixF mountTransform = MatrixF(true);
    S32 retractNode = -1;
    S32 muzzleNode = -1;
    S32 ejectNode = -1;
    S32 ambientSequence = -1;
    S32 spinSequence = -1;
    bool isAnimated = false;
    bool hasFlash = false;
    S32 fireState = -1;
    U32 projectileId = 0;
    U32 casingId = 0;
};

extern ShapeBaseImageData::StateData gDefaultStateData;
