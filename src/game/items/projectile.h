// Projectiles: game objects that fly straight or ballistic, casting one ray per tick. Before they
// are armed they bounce (ballistic) or pass through what they hit; once armed a hit stops them,
// runs "onCollision" and "onExplode" on the server and makes an explosion on the clients. On
// clients they also trail particles, splash where the trail crosses water, play a looping sound,
// light the scene and draw their shape.
//
// Projectile::packUpdate, after GameBase's (F32 and U32 are 32-bit little-endian):
//    flag initial [compressed point position (0.01),
//                  flag speed > 0.02 [normal(10) direction, 13 bits min(speed x 32, 8191)],
//                  12 bits currentTick,
//                  flag source ghosted [13 bits source ghost index, 2 bits sourceSlot]]
//    flag explosion [F32 x 6 position and normal, U32 hit type mask]
//    flag bounce    [F32 x 6 position and velocity]
#pragma once

#include "game/gameBase.h"
#include "game/items/projectileData.h"
#include "scene/lightInfo.h"

class ParticleEmitter;
class ShapeBase;
class TSShapeInstance;
class TSThread;

// What projectiles ask of the effects layer, which sits above them and installs its
// implementation at start-up; until then a projectile trails nothing and makes no explosions or
// splashes.
class ProjectileServices {
public:
    enum Made { NotMade, Registered, Failed };
    virtual ~ProjectileServices() = default;
    // The segment form of emission: particles along from..to over ms.
    virtual void emitSegment(ParticleEmitter* emitter, const Point3F& from, const Point3F& to, const Point3F& axis,
                             const Point3F& velocity, U32 ms);
    // Creates and registers an explosion of that datablock at the position, facing the normal.
    virtual Made createExplosion(ExplosionData* data, const Point3F& position, const Point3F& normal);
    // Creates and registers a splash of that datablock with the transform, at the point.
    virtual Made createSplash(GameBaseData* data, const MatrixF& transform, const Point3F& at);
    // Uniform in 0..1 (the platform's generator).
    virtual F32 random();

    static ProjectileServices* get();
    static void set(ProjectileServices* services);
};

class Projectile : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Projectile)
    static void initPersistFields();
    // Registers ProjectileData, Projectile and their console type.
    static void registerClasses();

    enum ProjectileMasks : U32 {
        InitialBlockMask = 1u << 1,
        BounceMask = 1u << 5,
        ExplosionMask = 1u << 6,
    };

    enum : U32 {
        SourceIdTimeoutTicks = 7,
        SourceGhostBits = 13,
        SourceSlotBits = 2,
        SpeedBits = 13,
        MaxSentSpeed = (1u << SpeedBits) - 1,
    };

    static constexpr F32 TickSec = 0.002f;
    static constexpr F32 Gravity = 9.81f;
    // Static, terrain, interior, player, vehicle and damageable item.
    static const U32 csmDynamicCollisionMask;
    static const U32 csmStaticCollisionMask;

    Projectile();
    ~Projectile() override;

    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void onDeleteNotify(SimObject* obj) override;

    void processTick(const Move* move) override;
    void interpolateTick(F32 delta) override;
    void advanceTime(F32 dt) override;

    virtual void onCollision(const Point3F& hitPosition, const Point3F& hitNormal, SceneObject* hitObject);
    virtual void explode(const Point3F& position, const Point3F& normal, U32 hitTypeMask);
    virtual bool calculateImpact(F32 simTime, Point3F& impactPoint, F32& impactTime);

    Point3F getVelocity() const override { return mCurrVelocity; }
    F32 getUpdatePriority(CameraScopeQuery* focus, U32 updateMask, S32 updateSkips) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // ---- effects and drawing (projectileRender.cpp) ----
    void emitParticles(const Point3F& from, const Point3F& to, const Point3F& velocity, U32 ms);
    void updateSound();
    bool pointInWater(const Point3F& point);
    void registerLights(void* lightManager, bool lightingScene) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    ProjectileData* getDataBlock() const { return mDataBlock; }
    U32 getCurrentTick() const { return mCurrTick; }
    bool hasExploded() const { return mHasExploded; }
    F32 getFade() const { return mFadeValue; }
    const Point3F& getCurrPosition() const { return mCurrPosition; }
    ShapeBase* getSourceShape() const;
    S32 getSourceObjectId() const { return mSourceObjectId; }
    S32 getSourceSlot() const { return mSourceObjectSlot; }
    ParticleEmitter* getAirEmitter() const { return mParticleEmitter; }
    ParticleEmitter* getWaterEmitter() const { return mParticleWaterEmitter; }
    U32 getFlightSound() const { return mProjectileSound; }
    TSShapeInstance* getShapeInstance() const { return mProjectileShape; }
    TSThread* getActivateThread() const { return mActivateThread; }
    TSThread* getMaintainThread() const { return mMaintainThread; }
    const LightInfo& getLight() const { return mLight; }
    const Point3F& getExplosionPosition() const { return mExplosionPosition; }
    const Point3F& getExplosionNormal() const { return mExplosionNormal; }
    U32 getExplosionHitType() const { return mCollideHitType; }

protected:
    SimObjectPtr<ProjectileData> mDataBlock;

    Point3F mCurrPosition = Point3F(0, 0, 0);
    Point3F mCurrVelocity = Point3F(0, 0, 1);
    S32 mSourceObjectId = -1;
    S32 mSourceObjectSlot = -1;

    U32 mCurrTick = 0;
    SimObjectPtr<ShapeBase> mSourceObject;

    ParticleEmitter* mParticleEmitter = nullptr;
    ParticleEmitter* mParticleWaterEmitter = nullptr;
    U32 mProjectileSound = 0;

    TSShapeInstance* mProjectileShape = nullptr;
    TSThread* mActivateThread = nullptr;
    TSThread* mMaintainThread = nullptr;

    LightInfo mLight;

    bool mHasExploded = false;
    F32 mFadeValue = 1;

    Point3F mCurrDeltaBase = Point3F(0, 0, 0);
    Point3F mCurrBackDelta = Point3F(0, 0, 0);

    Point3F mExplosionPosition = Point3F(0, 0, 0);
    Point3F mExplosionNormal = Point3F(0, 0, 1);
    U32 mCollideHitType = 0;

private:
    void placeAt(const Point3F& pos);
    void releaseEmitters();
    void setSourceShape(ShapeBase* shape);
};
