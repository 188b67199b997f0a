// The fireball atmosphere: an invisible world-wide object with which each client drops burning
// debris out of the sky round its camera at a steady rate, each piece started high above a
// random point near the camera and flying inside a cone round a common drop direction.
//
// FireballAtmosphereData::packData: flag fireball set [fireball datablock id - 3 in 10 bits].
//
// FireballAtmosphere::packUpdate, after GameBase's (F32 is 32-bit little-endian):
//    flag initial [F32 dropRadius, dropsPerMinute, maxDropAngle, minDropAngle, startVelocity,
//                  dropHeight, dropDir x, y, z]
#pragma once

#include "game/gameBase.h"

class DebrisData;

extern S32 TypeFireballAtmosphereDataPtr;

// What the atmosphere asks of the debris layer, which sits above it and installs its
// implementation at start-up; until then nothing is dropped.
class FireballServices {
public:
    enum Dropped { NotMade, Registered, Failed };
    virtual ~FireballServices() = default;
    // Makes a debris of that datablock, places it with the velocity (before it is registered) and
    // registers it, deleting it when that fails.
    virtual Dropped dropDebris(DebrisData* data, const Point3F& position, const Point3F& velocity) {
        (void)data, (void)position, (void)velocity;
        return NotMade;
    }
    // Writes the debris datablock's terminal velocity.
    virtual void setTerminalVelocity(DebrisData* data, F32 velocity) { (void)data, (void)velocity; }
    // The camera position of this client's connection; false without a connection or control
    // object.
    virtual bool cameraPosition(Point3F* position);

    static FireballServices* get();
    static void set(FireballServices* services);
};

class FireballAtmosphereData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(FireballAtmosphereData)
    static void initPersistFields();

    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    SimObjectPtr<DebrisData> fireball;
    S32 fireballId = 0;
};

class FireballAtmosphere : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(FireballAtmosphere)
    static void initPersistFields();
    // Registers both classes and the datablock's console type.
    static void registerClasses();

    enum FireballMasks : U32 {
        InitialBlockMask = 1u << 1,
    };

    FireballAtmosphere();

    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void advanceTime(F32 seconds) override;
    // Drops one fireball round the camera; false when nothing was dropped.
    bool dropNewFireball();

    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;
    void renderObject(SceneState*, SceneRenderImage*) override {}

    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    FireballAtmosphereData* getDataBlock() const { return mDataBlock; }
    F32 getDropTimer() const { return mDropTimer; }
    const Point3F& getDropDir() const { return mDropDir; }
    // The velocity and aim point of a drop from a camera at c (the random draws are taken here).
    void chooseDrop(const Point3F& c, Point3F* velocity, Point3F* aim);

    F32 mDropRadius = 600;
    F32 mDropsPerMinute = 3;
    F32 mMinDropAngle = 0;
    F32 mMaxDropAngle = 30;
    F32 mStartVelocity = 20;
    F32 mDropHeight = 500;
    Point3F mDropDir = Point3F(0.5f, 0.5f, -0.5f);

protected:
    SimObjectPtr<FireballAtmosphereData> mDataBlock;
    F32 mDropTimer = 0;
};
