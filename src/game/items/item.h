// src/game/items: items (here), projectiles, debris and the fireball atmosphere. Explosions and
// splashes they set off are in ../fx; the shape objects they build on, in ../shapes.
//
// Items: pick-ups and loose objects that lie still, spin for show, fall under their own gravity,
// slide, bounce, stick where they land, glow and tell scripts about water. The server simulates
// them; each ghost simulates too and is pulled to the server's position by a short warp.
//
// ItemData::packData, after ShapeBaseData's ("unit(n)" a quantised 0..1 float of n bits,
// "signed(n)" one of -1..1; neither is clamped; F32 and S32 are 32-bit little-endian):
//    unit(10) friction, unit(10) elasticity, flag sticky
//    flag gravityMod != 1   [signed(11) gravityMod]          (reader: 1 when clear)
//    flag maxVelocity != -1 [F32 maxVelocity]                 (reader: -1 when clear)
//    flag lightType != NoLight
//        [lightType 2 bits, unit(7) red green blue alpha, S32 lightTime, F32 lightRadius,
//         flag lightOnlyStatic]                               (reader: NoLight when clear)
//
// Item::packUpdate, after ShapeBase's:
//    flag initial   [flag rotate, flag static, flag collidable,
//                    flag scale != 1 1 1 [F32 x y z]]
//    flag timeout   [ghost index of the timeout object, 12 bits]
//    flag rotation  [flag axis z < 0, F32 angle]              (never sent for a rotating item)
//    flag position  [F32 x y z, flag resting [or F32 velocity x y z when clear],
//                    flag warp allowed]
#pragma once

#include "collision/boxConvex.h"
#include "game/shapes/shapeBase.h"
#include "math/mSphere.h"
#include "scene/lightInfo.h"

class AbstractPolyList;

class ItemData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ItemData)
    static void initPersistFields();

    enum LightType { NoLight = 0, ConstantLight, PulsingLight, NumLightTypes };

    ItemData();
    bool preload(bool server, char* errorBuffer) override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    // The intensity of the item light, t milliseconds after the item was added, at a fade value.
    F32 lightIntensity(U32 t, F32 fade) const;

    const char* pickUpName;
    F32 friction = 0;
    F32 elasticity = 0;
    bool sticky = false;
    F32 gravityMod = 1;
    F32 maxVelocity = -1;
    S32 dynamicType = 0;
    S32 lightType = NoLight;
    ColorF lightColor = ColorF(1, 1, 1, 1);
    S32 lightTime = 1000;
    F32 lightRadius = 10;
    bool lightOnlyStatic = false;
};

class Item : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(Item)
    static void initPersistFields();
    static void consoleInit();
    // Registers ItemData, Item, their script methods and console variables.
    static void registerClasses();

    enum ItemMasks : U32 {
        TimeoutMask = 1u << 26,
        PositionMask = 1u << 27,
        RotationMask = 1u << 28,
    };

    enum : U32 {
        TimeoutTicks = 15,
        RestWakeTicks = 64,
        TimeoutGhostBits = 12,
    };

    // Tuning of the motion (one tick of 2 ms).
    static constexpr F32 Gravity = -20.0f;
    static constexpr F32 TickSec = 0.002f;
    static constexpr F32 RestSpeed = 0.15f;
    static constexpr F32 ContactPush = 0.002f;
    static constexpr U32 MaxPasses = 3;
    // Terrain, interior, static shape, player, vehicle and static TS shape.
    static const U32 sCollisionMask;

    static F32 smMinWarpTicks;
    static S32 smMaxWarpTicks;

    Item();
    ~Item() override;

    bool onAdd() override;
    void onRemove() override;
    void onDeleteNotify(SimObject* obj) override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    void interpolateTick(F32 delta) override;

    void setTransform(const MatrixF& mat) override;
    Point3F getVelocity() const override { return mVelocity; }
    void setVelocity(const Point3F& v) override;
    void applyImpulse(const Point3F& pos, const Point3F& impulse) override;

    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    void registerLights(void* lightManager, bool lightingScene) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderImage(SceneState* state, SceneRenderImage* image) override;

    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* polyList, const Box3F& box, const SphereF& sphere) override;

    ItemData* getDataBlock() const { return mDataBlock; }

    // The shape this item ignores collisions with for a while (the one that threw it), or null.
    ShapeBase* getCollisionObject() const { return mCollisionObject; }
    U32 getCollisionTimeoutTicks() const { return mCollisionTimeout; }
    void setCollisionTimeout(ShapeBase* obj);

    bool isStatic() const { return mStatic; }
    bool isRotating() const { return mRotate; }
    bool isResting() const { return mAtRest; }
    bool isCollidable() const { return mCollidable; }
    bool isInLiquid() const { return mInLiquid; }
    U32 getRestCounter() const { return mAtRestCounter; }
    const Point3F& getLastStickyPos() const { return mStickyCollisionPos; }
    const Point3F& getLastStickyNormal() const { return mStickyCollisionNormal; }
    U32 getWarpTicks() const { return mDelta.warpTicks; }
    const Point3F& getWarpStep() const { return mDelta.warpOffset; }
    const Point3F& getRenderBase() const { return mDelta.pos; }
    const Point3F& getRenderBackDelta() const { return mDelta.posVec; }
    U32 getLightStartTime() const { return mLightStartTime; }
    // The light filled by the last registerLights.
    const LightInfo& getLight() const { return mLight; }
    // The rotation a rotating item is drawn with at a simulation time.
    static F32 spinAngle(U32 timeMs);

    // The motion of one tick.
    void updateVelocity(F32 dt);
    void updateWorkingCollisionSet(U32 mask, F32 dt);
    void updatePos(U32 mask, F32 dt);

protected:
    SimObjectPtr<ItemData> mDataBlock;

private:
    // Bounce and friction against a surface of normal n (bd = -(v . n) >= 0) of object o.
    void surfaceResponse(const Point3F& n, F32 bd, SceneObject* o, bool* contact, bool* nonStatic);
    void stick(const Point3F& point, const Point3F& normal);
    // Moves the scene object (not the item's own setTransform: that wakes it).
    void placeAt(const Point3F& pos);
    static F32 zTurn(const MatrixF& mat);

    bool mStatic = false;
    bool mRotate = false;
    bool mCollidable = false;

    Point3F mVelocity = Point3F(0, 0, 0);
    bool mAtRest = true;
    U32 mAtRestCounter = 0;
    bool mInLiquid = false;

    ShapeBase* mCollisionObject = nullptr;
    U32 mCollisionTimeout = 0;

    Point3F mStickyCollisionPos = Point3F(0, 0, 0);
    Point3F mStickyCollisionNormal = Point3F(0, 0, 0);

    U32 mLightStartTime = 0;
    LightInfo mLight;

    OrthoBoxConvex mConvex;
    Box3F mWorkingQueryBox;

    struct StateDelta {
        Point3F pos = Point3F(0, 0, 0);
        Point3F posVec = Point3F(0, 0, 0);
        F32 dt = 1;
        U32 warpTicks = 0;
        Point3F warpOffset = Point3F(0, 0, 0);
    };
    StateDelta mDelta;
};

// ---------------------------------------------------------------------------------------------
// What a moving shape's contact search does with each object it finds: an item (unless the
// mover is the shape the item ignores for now) or a corpse gets a queued collision with the
// mover's velocity less its own; a trigger is told the mover may be entering it; anything else
// adds its polygons inside the key's box and sphere to the key's list. The default filter always
// does the last.
struct ShapeCollisionKey {
    ShapeBase* mover = nullptr;
    AbstractPolyList* polyList = nullptr;
    Box3F box;
    SphereF sphere;
};
void shapeCollisionFilter(SceneObject* object, void* key);
void shapeDefaultFilter(SceneObject* object, void* key);
