// Physical zones: invisible convex volumes that change the gravity and force of the shapes
// inside them, and the sampling of the zones that hold an object.
#pragma once

#include "game/mission/triggerVolume.h"
#include "scene/sceneObject.h"

class BitStream;
class Convex;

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
