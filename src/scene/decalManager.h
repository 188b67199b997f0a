// Decals: small textured quads laid on surfaces, pooled, aged and drawn in batches by the one
// client-side decal manager.
#pragma once

#include "gfx/gTexManager.h"
#include "scene/sceneObject.h"

// The look of a decal: the values the manager draws with. The datablock that scripts declare,
// DecalData, adds it to the game's datablock base; deleting it removes its live decals.
class DecalLook {
public:
    DecalLook();
    virtual ~DecalLook();

    F32 sizeX = 1.0f;
    F32 sizeY = 1.0f;
    const char* textureName = "";
    bool SelfIlluminated = false;
    U32 LifeSpan;
    TextureHandle textureHandle;
};

struct DecalInstance {
    DecalLook* data;
    Point3F corners[4];
    U32 ownerKey;
    U32 spawnTime;
    F32 alpha;
    DecalInstance* nextFree;
};

class DecalManager : public SceneObject {
    typedef SceneObject Parent;

public:
    // The owner key of decals that no owner placed.
    static constexpr U32 csmNoOwner = 0xFFFFFFFF;
    static constexpr U32 csmPoolBlockSize = 256;
    // The most decals the U16 index batches can address.
    static constexpr S32 csmMaxDecalLimit = 16383;

    static bool smDecalsOn;
    static S32 smMaxNumDecals;
    static S32 smDecalTimeout;
    // The clock decals age by; tests replace it.
    static U32 (*smClock)();

    DecalManager();
    ~DecalManager() override;

    static void consoleInit();

    void addDecal(const Point3F& pos, Point3F normal, DecalLook* data);
    void addDecal(const Point3F& pos, const Point3F& rot, Point3F normal, DecalLook* data);
    void addDecal(const Point3F& pos, const Point3F& rot, Point3F normal, const Point3F& scale, DecalLook* data);
    void addDecal(const Point3F& pos, const Point3F& rot, Point3F normal, const Point3F& scale, DecalLook* data,
                  U32 ownerKey);
    void ageDecal(U32 ownerKey);
    void dataDeleted(DecalLook* data);

    void findSpace();
    DecalInstance* allocateDecalInstance();
    void freeDecalInstance(DecalInstance* decal);

    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseZoneState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    const Vector<DecalInstance*>& getQueue() const { return mDecalQueue; }

private:
    // The limit with the preference clamped into what the batches can hold.
    static U32 maxDecals();
    bool makeRoom();
    void finishDecal(DecalInstance* decal, const Point3F& center, Point3F x, Point3F y);
    void renderDecal();

    Vector<DecalInstance*> mDecalQueue;
    bool mQueueDirty = false;
    Vector<DecalInstance*> mPoolBlocks;
    DecalInstance* mFreePool = nullptr;
};

extern DecalManager* gDecalManager;
