// Triggers and physical zones: invisible convex volumes placed in the world. A trigger notices game
// objects that enter it and tells scripts when they enter, while they stay and when they leave; a
// physical zone changes the gravity and force of the shapes inside it.
//
// The volume on the wire (after the object's transform and scale): point count U32 and each point
// as three F32, plane count U32 and each plane as x, y, z, d F32, edge count U32 and each edge as
// face 0, face 1, vertex 0, vertex 1 S32; all little-endian. A receiver takes at most
// MaxReceivedCount of each and only edges whose indices name its points and planes.
#pragma once

#include "collision/earlyOutPolyList.h"
#include "collision/polyhedron.h"
#include "game/gameBase.h"

#include <vector>

class BitStream;
class Convex;

extern S32 TypeTriggerPolyhedron;

namespace TriggerVolume {
enum : U32 { MaxReceivedCount = 64 };
// The box of corner o and edge vectors a, b, c: 8 points, 6 outward planes, 12 edges.
Polyhedron buildBox(const Point3F& o, const Point3F& a, const Point3F& b, const Point3F& c);
// The twelve-number text form; false when fewer than 12 numbers are given.
bool parse(const char* text, Polyhedron* out);
// The text form: corner then the three edge vectors at point 0, in the order of the points they
// lead to, so that the text read back builds the same box. Missing vectors print as 0.
void format(const Polyhedron& p, char* buffer, U32 size);
void write(BitStream* stream, const Polyhedron& p);
// False (the polyhedron incomplete) when the counts exceed the bound or an edge names a point or
// plane the polyhedron does not have.
bool read(BitStream* stream, Polyhedron* out);
void registerType();
} // namespace TriggerVolume

// The volume an object tests others against: the polyhedron's planes, applied in the object's
// unscaled space.
class ConvexVolume {
public:
    Polyhedron polyhedron;
    EarlyOutPolyList clippedList;

    // Stores p, sets the owner's object box from its points (the unit cube without points), re-applies
    // the owner's transform and loads the planes.
    void set(SceneObject* owner, const Polyhedron& p);
    // World into the owner's unscaled object space.
    void updateBaseTransform(SceneObject* owner);
    // Whether any collision polygon of obj lies inside; false without points.
    bool test(SceneObject* owner, SceneObject* obj);
    // One box convex of the owner's object box when the query box reaches it.
    void buildConvex(SceneObject* owner, Convex* ownerList, const Box3F& box, Convex* convex);
};

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
class PhysicalZone : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(PhysicalZone)
    static void initPersistFields();

    enum ZoneMasks : U32 { InitialUpdateMask = 1u << 0, ActiveMask = 1u << 1 };

    PhysicalZone();
    ~PhysicalZone() override;

    bool onAdd() override;
    void onRemove() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void setTransform(const MatrixF& mat) override;
    void buildConvex(const Box3F& box, Convex* convex) override;

    void activate();
    void deactivate();
    bool isActive() const { return mActive; }
    bool testObject(SceneObject* obj);
    void setPolyhedron(const Polyhedron& p);

    F32 getVelocityMod() const { return mVelocityMod; }
    F32 getGravityMod() const { return mGravityMod; }
    const Point3F& getAppliedForce() const { return mAppliedForce; }

    // Script fields.
    F32 mVelocityMod = 1;
    F32 mGravityMod = 1;
    Point3F mAppliedForce = Point3F(0, 0, 0);
    Polyhedron mPolyhedron;

private:
    ConvexVolume mVolume;
    bool mActive = true;
    Convex* mConvexList = nullptr;
};

// The gravity factor and force of the active zones of a scene that hold obj: factors multiply,
// forces add (1 and 0 outside every zone).
void samplePhysicalZones(bool server, SceneObject* obj, F32* gravityMod, Point3F* appliedForce);
