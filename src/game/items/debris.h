// Debris: short-lived client pieces that explosions, destroyed shapes, ejected casings and the
// fireball atmosphere throw. A piece is a shape, a broken-off part of a shape or a billboard; it
// flies under gravity, spins, bounces off terrain, interiors and (if asked) water, trails up to
// two particle emitters and after its last bounce or its lifetime explodes, stops or fades.
// Creators: construct, init, give the datablock (and a part), registerObject; delete it when
// registration fails.
//
// DebrisData::packData, after the datablock base (F32 and S32 are 4 bytes little-endian, "byte"
// a whole byte, "ref" a flag and, when set, the datablock id - 3 in 10 bits):
//    elasticity F32, friction F32, numBounces S32, bounceVariance S32, minSpinSpeed F32,
//    maxSpinSpeed F32
//    render2D, explodeOnMaxBounce, staticOnMaxBounce, snapOnMaxBounce   byte each
//    lifetime, lifetimeVariance, minSpinSpeed, maxSpinSpeed, velocity, velocityVariance  F32
//    fade, useRadiusMass byte; baseRadius, gravModifier, terminalVelocity F32; ignoreWater byte
//    texture string, shapeFile string (at most 255 characters each)
//    emitters[0] ref, emitters[1] ref, explosion ref
#pragma once

#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "gfx/gTexManager.h"
#include "math/mPoint.h"
#include "sim/simObjectPtr.h"

class ExplosionData;
class ParticleEmitter;
class ParticleEmitterData;
class TSPartInstance;
class TSShape;
class ShapeBase;
class TSShapeInstance;

extern S32 TypeDebrisDataPtr;

class DebrisData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(DebrisData)
    static void initPersistFields();

    enum : U32 { DDC_NUM_EMITTERS = 2 };

    // Display
    const char* textureName = nullptr;
    const char* shapeName = nullptr;
    bool render2D = false;
    // Datablocks
    SimObjectPtr<ParticleEmitterData> emitterList[DDC_NUM_EMITTERS];
    SimObjectPtr<ExplosionData> explosion;
    // Physical properties
    F32 elasticity = 0.3f;
    F32 friction = 0.2f;
    S32 numBounces = 0;
    S32 bounceVariance = 0;
    F32 minSpinSpeed = 0.0f;
    F32 maxSpinSpeed = 0.0f;
    F32 gravModifier = 1.0f;
    F32 terminalVelocity = 0.0f;
    F32 velocity = 0.0f;
    F32 velocityVariance = 0.0f;
    F32 lifetime = 3.0f;
    F32 lifetimeVariance = 0.0f;
    bool useRadiusMass = false;
    F32 baseRadius = 1.0f;
    // Behaviour
    bool explodeOnMaxBounce = false;
    bool staticOnMaxBounce = false;
    bool snapOnMaxBounce = false;
    bool fade = true;
    bool ignoreWater = true;

    // Ids received from the server, resolved in onAdd.
    S32 emitterIDList[DDC_NUM_EMITTERS] = {};
    S32 explosionId = 0;

    Resource<TSShape> shape;
    TextureHandle texture;

    DebrisData();

    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // The range checks of onAdd alone (each correction warns with the datablock's name).
    void validate();
};

class Debris : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Debris)
    static void initPersistFields();
    // The classes, the console type, and the launchers the explosions, shapes, images and the
    // fireball atmosphere throw their debris through.
    static void registerClasses();
    // Breaks a destroyed shape's debris instance into flying parts, each holding a reference on
    // the instance; the number registered.
    static U32 throwShapeParts(ShapeBase* shape, TSShapeInstance* debrisInstance, SimDataBlock* debris,
                               const MatrixF& transform, const Point3F& centre, const Point3F& direction);

    Debris();
    ~Debris() override;

    // Places the piece and sets its velocity; before registerObject.
    void init(const Point3F& position, const Point3F& velocity);
    void setSize(F32 size) { mSize = size; }
    void setVelocity(const Point3F& velocity) override { mVelocity = velocity; }
    Point3F getVelocity() const override { return mVelocity; }
    // The part of a broken shape this piece carries; the piece owns it from then on.
    void setPart(TSPartInstance* part) { mPart = part; }

    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void processTick(const Move* move) override;
    void advanceTime(F32 dt) override;
    // Chooses the detail of the shape or part for a camera there; false when nothing would be
    // drawn (no shape or part, or no visible detail).
    bool selectDetail(const Point3F& camera);
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState* state, SceneRenderImage* image) override;

    DebrisData* getDebrisData() const { return mDebrisData; }
    F32 getLifetime() const { return mLifetime; }
    void setLifetime(F32 seconds) { mLifetime = seconds; }
    S32 getBouncesLeft() const { return mNumBounces; }
    const Point3F& getRotSpeed() const { return mRotSpeed; }
    F32 getRadius() const { return mRadius; }
    F32 getElasticity() const { return mElasticity; }
    F32 getFriction() const { return mFriction; }
    bool isStatic() const { return mStatic; }
    const Point3F& getLastPos() const { return mLastPos; }
    TSShapeInstance* getShapeInstance() const { return mShape; }
    TSPartInstance* getPart() const { return mPart; }
    ParticleEmitter* getEmitter(U32 i) const;
    // The alpha the piece draws with: its remaining lifetime in the last second when it fades.
    F32 fadeAlpha() const;

    // Moves the render position towards `next`; true when the piece hit something on the way.
    bool bounce(const Point3F& next, F32 dt);

    // Reflects v off a surface of normal n, takes `friction` of the tangential part away and
    // keeps `elasticity` of the rest.
    static Point3F reflect(const Point3F& v, const Point3F& n, F32 friction, F32 elasticity);

    // Makes, places and registers one piece of that datablock (with a part, when given); null
    // when registration failed (the piece is deleted, the part is not).
    static Debris* launch(DebrisData* data, const MatrixF* transform, const Point3F& position, const Point3F& velocity,
                          TSPartInstance* part = nullptr);

private:
    void renderBillboard();

    SimObjectPtr<DebrisData> mDebrisData;
    F32 mLifetime;
    Point3F mVelocity{0, 0, 4};
    Point3F mLastPos;
    S32 mNumBounces = 0;
    F32 mSize = 2.0f;
    Point3F mRotSpeed{0, 0, 0};
    F32 mRadius = 0.2f;
    F32 mElasticity = 0.3f;
    F32 mFriction = 0.2f;
    bool mStatic = false;
    bool mAdded = false;
    TSShapeInstance* mShape = nullptr;
    TSPartInstance* mPart = nullptr;
    SimObjectPtr<ParticleEmitter> mEmitters[DebrisData::DDC_NUM_EMITTERS];
};
