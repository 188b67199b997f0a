// The explosion object: a client-side effect that, after an optional delay, launches debris,
// spawns sub-explosions, plays an animated shape and a sound, fires a particle burst, runs its
// emitters, shakes a nearby control object's camera and lights its surroundings, then deletes
// itself. Creators: construct, onNewDataBlock, setTransform, setInitialState, registerObject (and
// delete it when registration fails).
#pragma once

#include "game/fx/explosion.h"
#include "game/fx/particleEmitter.h"
#include "math/mRandom.h"
#include "scene/lightInfo.h"

class TSShapeInstance;
class TSThread;

// Where explosions send their debris: the debris layer installs the real one. Each call makes,
// places, starts and registers one piece; false when it could not be registered.
class DebrisLauncher {
public:
    virtual ~DebrisLauncher() = default;
    virtual bool launch(DebrisData* data, const MatrixF& transform, const Point3F& start, const Point3F& velocity) = 0;
};

class Explosion : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Explosion)

    Explosion();
    ~Explosion() override;

    void setInitialState(const Point3F& point, const Point3F& normal, F32 fade = 1.0f);
    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void processTick(const Move* move) override;
    void advanceTime(F32 dt) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;
    void registerLights(void* lightManager, bool lightingScene) override;

    bool explode();
    // Launches the datablock's debris (a drawn count below 1 launches none).
    void launchDebris(Point3F& axis);
    // Sets off the datablock's sub-explosions, except one whose own sub-explosions lead back to
    // this datablock (a cycle in the data: refused with a console error) and any beyond the
    // number this explosion may still set off.
    void spawnSubExplosions();

    // The explosions one explosion may set off below it, through every generation: 256 in a tree
    // of a handful of KiB each (object, shape instance, four emitters) keeps a tree of them within
    // about 2 MiB of MEM2's 64 MiB. Five sub-explosions of five each need 30.
    static constexpr U32 MaxExplosionTree = 255;
    void updateEmitters(F32 dt);

    bool isActive() const { return mActive; }
    U32 getCurrentMS() const { return mCurrentMS; }
    U32 getEndingMS() const { return mEndingMS; }
    U32 getDelayMS() const { return mDelayMS; }
    // The light as it stands at this point of the life.
    const LightInfo& updateLight();
    ParticleEmitter* getEmitter(U32 i) const {
        return i < ExplosionData::EC_NUM_EMITTERS ? mEmitterList[i].get() : nullptr;
    }

    static MRandomLCG sRandom;
    static DebrisLauncher* smDebrisLauncher;
    // Registers a light with the lighting kit for this frame; the kit installs it.
    static void (*smRegisterLight)(void* lightManager, LightInfo* light);

private:
    SimObjectPtr<ExplosionData> mDataBlock2;
    TSShapeInstance* mShapeInstance = nullptr;
    TSThread* mAnimationThread = nullptr;
    SimObjectPtr<ParticleEmitter> mEmitterList[ExplosionData::EC_NUM_EMITTERS];
    U32 mCurrentMS = 0;
    U32 mEndingMS = 1000;
    F32 mRandomAngle = 0;
    LightInfo mLight;
    Point3F mInitialNormal{0, 0, 1};
    F32 mFade = 1.0f;
    F32 mFogAmount = 0.0f;
    bool mActive = false;
    U32 mDelayMS = 0;
    // How many explosions this one may still set off below it; each sub-explosion takes an equal
    // share of what is left after itself.
    U32 mTreeBudget = MaxExplosionTree;
};
