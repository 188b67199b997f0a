// Set-up of the rigid shape tests: the shape tests' object model with the rigid shape classes,
// generated flat ground, and helpers that make datablocks and shapes.
#pragma once

#include "../game_shape/shapeTestSupport.h"
#include "collision/boxConvex.h"
#include "game/vehicles/rigidShape.h"
#include "game/vehicles/vehicle.h"
#include "game/vehicles/wheeledVehicle.h"

#include <string>

// A slab of ground whose top face is at `top`, colliding as one box.
class Ground : public SceneObject {
    typedef SceneObject Parent;

public:
    explicit Ground(F32 top, U32 type = TerrainObjectType, F32 half = 100.0f) {
        mTypeMask = type;
        mObjBox = Box3F(Point3F(-half, -half, top - 10), Point3F(half, half, top));
    }
    ~Ground() override { mConvexList.nukeList(); }
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;

private:
    Convex mConvexList;
};

// A vehicle with gravity as its only force, colliding with terrain: the base's behaviour without
// a propulsion of its own.
class FallingVehicle : public Vehicle {
    typedef Vehicle Parent;

public:
    DECLARE_CLASS_RECORD(FallingVehicle)
    void updateForces(F32) override { mRigid.force.set(0, 0, sVehicleGravity * mRigid.mass); }
    U32 getCollisionMask() override { return TerrainObjectType; }
};

// A car in the client's scene, as its ghost stands there: it loads its materials and draws.
class RenderCar : public WheeledVehicle {
    typedef WheeledVehicle Parent;

public:
    DECLARE_CLASS_RECORD(RenderCar)
    RenderCar() { mNetFlags |= IsGhost; }
};

namespace rigidtest {

// Once per binary, before the shape tests' own start-up.
void startUp();

class RigidShapeTest : public shapetest::ShapeTest {
protected:
    void SetUp() override;
    void TearDown() override;
    RigidShapeData* makeRigidData(const char* name, const std::string& fields = "");
    RigidShape* makeRigid(RigidShapeData* data, const Point3F& at);
    Ground* makeGround(F32 top = 0.0f, U32 type = TerrainObjectType);
    // Server ticks of the shape; stops early when it was deleted.
    void tick(RigidShape* shape, int ticks = 1);
};

} // namespace rigidtest
