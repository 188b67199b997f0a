// Triggers: invisible convex volumes placed in the world that notice game objects entering them
// and tell scripts when they enter, while they stay and when they leave.
#pragma once

#include "game/gameBase.h"
#include "game/mission/triggerVolume.h"

#include <vector>

class BitStream;
class Convex;

class TriggerData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(TriggerData)
    static void initPersistFields();

    S32 tickPeriodMS = 100;

    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
};

class Trigger : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Trigger)
    static void initPersistFields();
    // Registers the trigger and zone classes and the polyhedron console type.
    static void registerClasses();

    enum TriggerMasks : U32 { TransformMask = 1u << 1 };

    Trigger();
    ~Trigger() override;

    bool onAdd() override;
    void onRemove() override;
    void onDeleteNotify(SimObject* obj) override;
    void onEditorEnable() override;
    void onEditorDisable() override;
    bool onNewDataBlock(GameBaseData* dptr) override;
    void processTick(const Move* move) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;

    void potentialEnterObject(GameBase* obj);
    bool testObject(GameBase* obj);
    void setTriggerPolyhedron(const Polyhedron& p);
    const Polyhedron& getTriggerPolyhedron() const { return mVolume.polyhedron; }
    U32 getNumTriggeringObjects() const { return U32(mObjects.size()); }
    GameBase* getObject(U32 index) const { return index < mObjects.size() ? mObjects[index] : nullptr; }
    U32 getCurrTick() const { return mCurrTick; }

    // The script field "polyhedron" (read and written through the console type).
    Polyhedron mTriggerPolyhedron;

private:
    void checkObjects();
    void callDataBlock(const char* method, GameBase* obj);

    ConvexVolume mVolume;
    std::vector<GameBase*> mObjects;
    SimObjectPtr<TriggerData> mTriggerData;
    U32 mLastThink = 0;
    U32 mCurrTick = 0;
    Convex* mConvexList = nullptr;
};
