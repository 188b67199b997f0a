// Wheeled vehicles: microseconds per 2-ms tick of the generated car (wcar.json) on a field of
// 1,000 ground triangles (wgrid.json), standing and driving. Eight ticks fall in each 16.7-ms
// frame: a car costs its tick time times eight of the frame, against the 2 ms the tick stands for.
// A client frame of the standing car is measured on its own.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "game/shapes/tsStatic.h"
#include "game/vehicles/wheeledVehicle.h"
#include "scene/container.h"
#include "sim/simSet.h"

#include <benchmark/benchmark.h>

namespace {

class BenchGhost : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(BenchGhost)
};

void startUp() {
    static bool started = [] {
        WheeledVehicle::registerClasses();
        TSStatic::registerClasses();
        startShapeLevelQuietly(&BenchGhost::dynClassRep);
        installSceneCollisionHooks();
        Sim::init();
        Con::evaluate("datablock WheeledVehicleTire(Tyre) { shapeFile = \"wtire.dts\"; staticFriction = 4; "
                      "kineticFriction = 1.25; lateralForce = 6000; lateralDamping = 400; longitudinalForce = 6000; "
                      "longitudinalDamping = 400; };"
                      "datablock WheeledVehicleSpring(Coil) { length = 0.5; force = 800; damping = 400; };"
                      "datablock WheeledVehicleData(Car) { shapeFile = \"wcar.dts\"; mass = 40; "
                      "massCenter = \"0 0 0.5\"; engineTorque = 200; brakeTorque = 400; maxWheelSpeed = 30; "
                      "drag = 0; };"
                      "new TSStatic(Field) { shapeName = \"wgrid.dts\"; };",
                      false, nullptr);
        return true;
    }();
    (void)started;
}

// The car on its tyres and springs at `at`, settled for a second of game time.
WheeledVehicle* settledCar(const MatrixF& at) {
    startUp();
    WheeledVehicle* car = new WheeledVehicle;
    car->setDataBlock(dynamic_cast<WheeledVehicleData*>(Sim::findObject("Car")));
    car->setTransform(at);
    car->registerObject();
    for (S32 i = 0; i < car->getWheelCount(); i++) {
        car->setWheelTire(i, dynamic_cast<WheeledVehicleTire*>(Sim::findObject("Tyre")));
        car->setWheelSpring(i, dynamic_cast<WheeledVehicleSpring*>(Sim::findObject("Coil")));
    }
    for (int i = 0; i < 500; i++)
        car->processTick(nullptr);
    return car;
}

void tickCar(benchmark::State& state, bool driving) {
    MatrixF at(true);
    at.setPosition(Point3F(0, -40, 0.2f));
    WheeledVehicle* car = settledCar(at);
    Move go = NullMove;
    go.y = driving ? 1.0f : 0.0f;
    U32 ticks = 0;
    for (auto _ : state) {
        car->processTick(&go);
        // Back to the start of the field every four seconds of game time.
        if (driving && ++ticks % 2000 == 0) {
            state.PauseTiming();
            car->setTransform(at);
            state.ResumeTiming();
        }
    }
    car->deleteObject();
}

void BM_WheeledVehicleStanding(benchmark::State& s) {
    tickCar(s, false);
}
void BM_WheeledVehicleDriving(benchmark::State& s) {
    tickCar(s, true);
}

// A client frame of the standing car drawn where its body stands (a frame that falls on a tick):
// spinning, sounds, spring and steering animation and the tyre dust's ground.
void BM_WheeledVehicleFrameOnATick(benchmark::State& state) {
    MatrixF at(true);
    at.setPosition(Point3F(0, -40, 0.2f));
    WheeledVehicle* car = settledCar(at);
    car->interpolateTick(0);
    for (auto _ : state)
        car->advanceTime(1.0f / 60);
    car->deleteObject();
}

BENCHMARK(BM_WheeledVehicleStanding)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WheeledVehicleDriving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WheeledVehicleFrameOnATick)->Unit(benchmark::kMicrosecond);

} // namespace

IMPLEMENT_NET_CLASS_RECORD(BenchGhost, 1, AbstractClassRep::NetTypeObject, 0);
BENCHMARK_MAIN();
