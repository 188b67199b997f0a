// Rigid shapes: microseconds per 2-ms tick of a cube resting on the ground, sliding along it and
// tumbling on it, with one and with four integration sub-steps. Eight ticks fall in each 16.7-ms
// frame, so a shape costs its tick time times eight of the frame. The CPU column is the time
// of one tick.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "collision/boxConvex.h"
#include "game/vehicles/rigidShape.h"
#include "scene/container.h"
#include "sim/simSet.h"

#include <benchmark/benchmark.h>

namespace {

// No object of this class is created here; startUp only hands its class record to
// startShapeLevelQuietly.
class BenchGhost : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(BenchGhost)
};

// A slab whose top face is at z = 0, colliding as one box.
class Slab : public SceneObject {
public:
    Slab() {
        mTypeMask = TerrainObjectType;
        mObjBox = Box3F(Point3F(-500, -500, -10), Point3F(500, 500, 0));
    }
    ~Slab() override { mPieces.nukeList(); }
    // Gives each working list at most one piece for the slab. Pieces are registered with mPieces,
    // which the destructor empties.
    void buildConvex(const Box3F& box, Convex* convex) override {
        mPieces.collectGarbage();
        if (!getWorldBox().isOverlapped(box))
            return;
        CollisionWorkingList& wl = convex->getWorkingList();
        // Walks the circular list until it is back at its head; a piece of this slab already there
        // means nothing is to be added.
        for (CollisionWorkingList* e = wl.wLink.next; e != &wl; e = e->wLink.next)
            if (e->convex->getObject() == this)
                return;
        BoxConvex* piece = new BoxConvex;
        piece->init(this);
        piece->center = mObjBox.getCenter();
        // Half extents, not full size: centre (0, 0, -5) with (500, 500, 5) puts the top face at z
        // = 0.
        piece->size = (mObjBox.max - mObjBox.min) * 0.5f;
        mPieces.registerObject(piece);
        convex->addToWorkingList(piece);
    }

private:
    Convex mPieces;
};

void startUp() {
    // Runs once per process, so all six benchmarks share one slab. The classes are registered
    // before the script declares their datablocks. Cube1 and Cube4 differ only in integration, so
    // their figures can be compared directly.
    static bool started = [] {
        RigidShape::registerClasses();
        startShapeLevelQuietly(&BenchGhost::dynClassRep);
        installSceneCollisionHooks();
        Sim::init();
        Con::evaluate("datablock RigidShapeData(Cube1) { shapeFile = \"rbox.dts\"; dragForce = 0.01; "
                      "bodyFriction = 0.2; bodyRestitution = 0.3; integration = 1; };"
                      "datablock RigidShapeData(Cube4) { shapeFile = \"rbox.dts\"; dragForce = 0.01; "
                      "bodyFriction = 0.2; bodyRestitution = 0.3; integration = 4; };",
                      false, nullptr);
        Slab* slab = new Slab;
        slab->registerObject();
        // Slab has no onAdd of its own to enter the scene, so it is added by hand.
        slab->addToScene();
        return true;
    }();
    (void)started;
}

enum Motion { Resting, Sliding, Tumbling };

// Drops a cube from just above the slab, lets it settle for 500 untimed ticks (one second), gives
// it the push for its motion, then times single ticks.
void tickShape(benchmark::State& state, const char* data, Motion motion) {
    startUp();
    RigidShape* s = new RigidShape;
    s->setDataBlock(dynamic_cast<RigidShapeData*>(Sim::findObject(data)));
    MatrixF at(true);
    at.setPosition(Point3F(0, 0, 0.55f));
    s->setTransform(at);
    s->registerObject();
    for (int i = 0; i < 500; i++)
        s->processTick(nullptr);
    // Impulses are scaled by mass, so the change in speed does not depend on the cube's mass:
    // sliding adds 20 units per second along x. The tumbling push acts 0.5 above the centre of
    // mass, so it also turns the cube, with an angular impulse of (-1.5, 4, 0) times the mass.
    // Resting gets no push.
    auto kick = [&] {
        Rigid& r = s->getRigid();
        if (motion == Sliding)
            s->applyImpulse(r.worldCenterOfMass, Point3F(20 * r.mass, 0, 0));
        else if (motion == Tumbling)
            s->applyImpulse(r.worldCenterOfMass + Point3F(0, 0, 0.5f), Point3F(8 * r.mass, 3 * r.mass, 6 * r.mass));
    };
    kick();
    U32 ticks = 0;
    for (auto _ : state) {
        s->processTick(nullptr);
        // Keep it moving: a fresh push every half second of game time.
        if (motion != Resting && ++ticks % 250 == 0) {
            state.PauseTiming();
            // The cube goes back before the push, since kick reads the centre of mass at the
            // moment it is called. Coming back every 250 ticks also keeps it far from the slab's
            // edges: at 20 units per second it covers about 10 units.
            MatrixF back(true);
            back.setPosition(Point3F(0, 0, 0.55f));
            s->setTransform(back);
            kick();
            state.ResumeTiming();
        }
    }
    s->deleteObject();
}

// BENCHMARK registers a function that takes only the state, so each pairing of datablock and
// motion has its own wrapper.
void BM_RigidShapeResting1(benchmark::State& s) {
    tickShape(s, "Cube1", Resting);
}
void BM_RigidShapeSliding1(benchmark::State& s) {
    tickShape(s, "Cube1", Sliding);
}
void BM_RigidShapeTumbling1(benchmark::State& s) {
    tickShape(s, "Cube1", Tumbling);
}
void BM_RigidShapeResting4(benchmark::State& s) {
    tickShape(s, "Cube4", Resting);
}
void BM_RigidShapeSliding4(benchmark::State& s) {
    tickShape(s, "Cube4", Sliding);
}
void BM_RigidShapeTumbling4(benchmark::State& s) {
    tickShape(s, "Cube4", Tumbling);
}

BENCHMARK(BM_RigidShapeResting1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RigidShapeSliding1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RigidShapeTumbling1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RigidShapeResting4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RigidShapeSliding4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RigidShapeTumbling4)->Unit(benchmark::kMicrosecond);

} // namespace

IMPLEMENT_NET_CLASS_RECORD(BenchGhost, 1, AbstractClassRep::NetTypeObject, 0);
BENCHMARK_MAIN();
