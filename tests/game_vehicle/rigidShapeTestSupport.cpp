/*
 * Builds the world the rigid shape tests run in. The fixture's SetUp registers the engine and test
 * classes, and the helpers then make datablocks through script and put shapes and ground into the
 * simulation's root group. Ground answers collision queries with one box and rays with the plane
 * of its top face. Each maker returns null on failure, so a test can assert on the pointer before
 * it calls tick.
 */
#include "rigidShapeTestSupport.h"

#include "../net_support/netTestStartUp.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "game/fx/particleEngine.h"
#include "game/gameBase.h"
#include "game/items/item.h"
#include "game/mission/missionArea.h"
#include "game/mission/trigger.h"
#include "game/player/player.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tablero.h"
#include "game/shapes/tsStatic.h"
#include "game/vehicles/flyingVehicle.h"
#include "game/vehicles/hoverVehicle.h"
#include "game/vehicles/klodVehicle.h"
#include "game/vehicles/vehicleBlocker.h"
#include "game/vehicles/wheeledVehicle.h"
#include "gfx/materialPropertyMap.h"
#include "scene/container.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_NET_CLASS_RECORD(FallingVehicle, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(RenderCar, 1, AbstractClassRep::NetTypeObject, 0);

// Adds the slab to the querying convex's working list as a single box, or does nothing when the
// query box misses the world box.
void Ground::buildConvex(const Box3F& box, Convex* convex) {
    mConvexList.collectGarbage();
    if (!getWorldBox().isOverlapped(box))
        return;
    CollisionWorkingList& wl = convex->getWorkingList();
    // A convex keeps its working list between queries, so a slab already in it is left alone;
    // otherwise each repeated query would add another box.
    for (CollisionWorkingList* e = wl.wLink.next; e != &wl; e = e->wLink.next)
        if (e->convex->getObject() == this)
            return;
    BoxConvex* piece = new BoxConvex;
    piece->init(this);
    piece->center = mObjBox.getCenter();
    // BoxConvex takes half extents: the default slab, 200 wide and 10 deep, gives (100, 100, 5).
    piece->size = (mObjBox.max - mObjBox.min) * 0.5f;
    // mConvexList holds the piece from here on, and the destructor empties that list.
    mConvexList.registerObject(piece);
    convex->addToWorkingList(piece);
}

// Only heights are compared, so x and y do not limit the hit, and a ray from below hits as well,
// with the same upward normal.
bool Ground::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    const F32 top = mObjBox.max.z;
    // A positive product means both ends lie on one side of the top. A level ray is refused too,
    // as it would divide by zero below.
    if ((start.z - top) * (end.z - top) > 0 || start.z == end.z)
        return false;
    // Fraction of the way from start to end: with top 0, a ray from z = 3 to z = -1 gives 3 / 4 =
    // 0.75.
    info->t = (start.z - top) / (start.z - end.z);
    info->normal.set(0, 0, 1);
    info->object = this;
    info->point = start + (end - start) * info->t;
    return true;
}

namespace rigidtest {

void startUp() {
    netTestStartUp(
        [] {
            AbstractClassRep::registerSimClasses();
            AbstractClassRep::registerClassRep(&TestConnection::dynClassRep);
            audioRegisterDataBlocks();
            SceneObject::registerClass();
            GameBase::registerClasses();
            ShapeBase::registerClasses();
            StaticShape::registerClasses();
            Tablero::registerClasses();
            TSStatic::registerClasses();
            Trigger::registerClasses();
            Item::registerClasses();
            RigidShape::registerClasses();
            Vehicle::registerClasses();
            WheeledVehicle::registerClasses();
            KLODVehicle::registerClasses();
            VehicleBlocker::registerClasses();
            FlyingVehicle::registerClasses();
            HoverVehicle::registerClasses();
            // Players too: the rate clamps cover their datablock.
            Player::registerClasses();
            MissionArea::registerClasses();
            ParticleEngine::registerClasses();
            MaterialPropertyMap::registerClass();
            AbstractClassRep::registerClassRep(&FallingVehicle::dynClassRep);
            AbstractClassRep::registerClassRep(&RenderCar::dynClassRep);
            AbstractClassRep::registerClassRep(&GhostShape::dynClassRep);
            AbstractClassRep::registerClassRep(&AimShape::dynClassRep);
            // The second callback collects console lines in the shape tests' log, where a test can
            // read them.
            AbstractClassRep::registerClassRep(&Probe::dynClassRep);
        },
        [](ConsoleLogEntry::Level, const char* text) { shapetest::log().push_back(text); });
    installSceneCollisionHooks();
}

void RigidShapeTest::SetUp() {
    startUp();
    ShapeTest::SetUp();
}

void RigidShapeTest::TearDown() {
    ShapeTest::TearDown();
}

// Extra fields are pasted in as script, so each needs its own semicolon, as in "mass = 2;". The
// result is null if no object of that name exists or it is of another class.
RigidShapeData* RigidShapeTest::makeRigidData(const char* name, const std::string& fields) {
    const std::string script = std::string("datablock RigidShapeData(") + name +
                               ") { category = \"test\"; shapeFile = \"rbox.dts\"; " + fields + "};";
    Con::evaluate(script.c_str(), false, nullptr);
    return dynamic_cast<RigidShapeData*>(Sim::findObject(name));
}

RigidShape* RigidShapeTest::makeRigid(RigidShapeData* data, const Point3F& at) {
    RigidShape* shape = new RigidShape;
    shape->setDataBlock(data);
    MatrixF mat(true);
    mat.setPosition(at);
    // Placed before registration, so the shape already stands at its position when it is
    // registered.
    shape->setTransform(mat);
    if (!shape->registerObject()) {
        delete shape;
        return nullptr;
    }
    Sim::getRootGroup()->addObject(shape);
    return shape;
}

Ground* RigidShapeTest::makeGround(F32 top, U32 type) {
    Ground* ground = new Ground(top, type);
    if (!ground->registerObject()) {
        delete ground;
        return nullptr;
    }
    Sim::getRootGroup()->addObject(ground);
    // Ground has no onAdd of its own to do this, so it is put into the scene here.
    ground->addToScene();
    return ground;
}

void RigidShapeTest::tick(RigidShape* shape, int ticks) {
    // The guard turns null when a tick deletes the shape, which ends the loop before the dead
    // pointer is used.
    SimObjectPtr<RigidShape> guard(shape);
    for (int i = 0; i < ticks && guard; i++)
        guard->processTick(nullptr);
}

} // namespace rigidtest
