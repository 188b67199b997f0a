// The kit's placeable light: an animated light that registers a full light record (static or
// dynamic, point or spot, its lighting model, shadows and zone restrictions), can follow another
// game object or a shape's mount point, and can take its colour from a particle emitter. The
// universal static light is the same light under other class names.
//
// lkLightObjectData::packData, after fxLightData's (U8 a byte 1 or 0, F32 and S32 4 bytes):
//    U8 StaticLight, U8 SpotLight, F32 SpotAngle, U8 AdvancedLightingModel, U8 EffectsDTSObjects,
//    U8 CastsShadows, U8 DiffuseRestrictZone, U8 AmbientRestrictZone, F32 LocalAmbientAmount,
//    U8 SmoothSpotLight, U8 DoubleSidedAmbient, string LightingModelName (<= 255), U8 UseNormals,
//    S32 MountPoint, affine transform (the mount transform)
//
// lkLightObject::packUpdate, after fxLight's:
//    flag mask 1  [F32 ParticleColorAttenuation]
//    flag mask 4  [flag [12-bit emitter node ghost index]]   (no inner flag: index -1)
//    flag mask 8  [flag [12-bit attached object ghost index]] (no inner flag: detached)
#pragma once

#include "game/fx/fxLight.h"
#include "sim/simObjectPtr.h"

class LightManager;

class lkLightObjectData : public fxLightData {
    typedef fxLightData Parent;

public:
    DECLARE_CLASS_RECORD(lkLightObjectData)
    static void initPersistFields();

    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    bool StaticLight = false;
    bool SpotLight = false;
    F32 SpotAngle = 1.0f;
    bool AdvancedLightingModel = true;
    bool EffectsDTSObjects = true;
    bool CastsShadows = true;
    bool DiffuseRestrictZone = false;
    bool AmbientRestrictZone = false;
    F32 LocalAmbientAmount = 0.0f;
    bool SmoothSpotLight = false;
    bool DoubleSidedAmbient = false;
    StringTableEntry LightingModelName = nullptr;
    bool UseNormals = true;
    S32 MountPoint = 0;
    // The placement of the light relative to the mount point; MountPosition and MountRotation
    // are two script views of it.
    MatrixF MountTransform{true};
};

class lkUniversalStaticLightData : public lkLightObjectData {
    typedef lkLightObjectData Parent;

public:
    DECLARE_CLASS_RECORD(lkUniversalStaticLightData)
};

// Where an emitter-coloured light finds its particles. The particle layer installs it; until then
// no emitter is found and lights keep their animated colour.
struct lkParticleLink {
    // The emitter node of that name (server), or null.
    static SimObject* (*findNode)(const char* name);
    // The emitter of a resolved node ghost (client), or null.
    static SimObject* (*emitterOf)(NetObject* node);
    // The mean colour of an emitter's live particles, (0, 0, 0, 1) when it has none.
    static ColorF (*collectiveColour)(SimObject* emitter);
};

class lkLightObject : public fxLight {
    typedef fxLight Parent;

public:
    DECLARE_CLASS_RECORD(lkLightObject)
    static void initPersistFields();
    // The four classes and their script methods.
    static void registerClasses();

    enum lkLightObjectMasks : U32 {
        ConfigMask = 1u << 0,
        ParticleLinkMask = 1u << 2,
        AttachMask = 1u << 3,
    };

    struct lkAnimateState {
        bool colour, brightness, radius, offsets, rotation;
        void lkCopyState(const fxLightData* data);
        static void lkDisableState(fxLightData* data);
        void lkRestoreState(fxLightData* data) const;
    };

    lkLightObject() = default;

    bool onAdd() override;
    void inspectPostApply() override;
    void registerLights(void* lightManager, bool staticLighting) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void calculateLightPosition() override;
    virtual GameBase* getAttachedObject() const { return mAttachedObject; }

    void attachToObject(GameBase* obj);
    void detachFromObject();
    void lkCalculateParticleSystemInfo(NetConnection* con);

    lkLightObjectData* getLightObjectData() const { return mLightObjectData; }
    const LightInfo& getLightInfo() const { return mLightInfo; }
    LightInfo& lightInfo() { return mLightInfo; }
    S32 getCachedZone() const { return mCachedZone; }
    S32 getParticleEmitterGhostIndex() const { return mParticleEmitterGhostIndex; }
    S32 getAttachedObjectGhostIndex() const { return mAttachedObjectGhostIndex; }
    // How many records the last registerLights call registered (0 or 1).
    U32 getRegisteredCount() const { return mRegistered; }

    F32 ParticleColorAttenuation = 1.0f;
    StringTableEntry ParticleEmitterName = nullptr;

protected:
    lkLightObjectData* mLightObjectData = nullptr;
    bool mParticleSystemLinked = false;
    S32 mParticleEmitterGhostIndex = -1;
    S32 mAttachedObjectGhostIndex = -1;
    SimObjectPtr<SimObject> mParticleEmitter;
    SimObjectPtr<GameBase> mAttachedObject;
    S32 mCachedZone = -1;
    LightInfo mLightInfo;
    U32 mRegistered = 0;
};

class lkUniversalStaticLight : public lkLightObject {
    typedef lkLightObject Parent;

public:
    DECLARE_CLASS_RECORD(lkUniversalStaticLight)
};
