// Shape objects: packing and unpacking a full update (every section in use), and the CPU cost of
// a frame of 33 shapes - the 2-ms ticks of one 16.7-ms frame plus the frame's time advance and
// the animation of each instance (no rasterising) - to hold against the 16.7-ms frame.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "game/gameBase.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "net/netConnection.h"
#include "net/netStringTable.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class BenchGhost : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(BenchGhost)
    BenchGhost() { mNetFlags |= IsGhost; }
};

ShapeBaseData* gBody = nullptr;
AudioProfile* gHum = nullptr;

void startUp() {
    static bool started = [] {
        startShapeLevelQuietly(&BenchGhost::dynClassRep);
        Sim::init();
        Con::evaluate("datablock ShapeBaseData(Body) { shapeFile = \"sbody.dts\"; maxDamage = 100; };"
                      "datablock AudioDescription(Loop) { isLooping = true; };"
                      "datablock AudioProfile(Hum) { description = Loop; };",
                      false, nullptr);
        gBody = dynamic_cast<ShapeBaseData*>(Sim::findObject("Body"));
        gHum = dynamic_cast<AudioProfile*>(Sim::findObject("Hum"));
        return true;
    }();
    (void)started;
}

ShapeBase* busyShape() {
    ShapeBase* s = new ShapeBase;
    s->setDataBlock(gBody);
    s->registerObject();
    s->setDamageLevel(40);
    s->setThreadSequence(0, 3, true);
    s->setThreadSequence(1, 2, true);
    s->playAudio(0, gHum);
    s->setCloakedState(true);
    s->startFade(1, 0, true);
    s->setShapeName("Queen");
    s->setSkinName("red");
    s->setupInvincibleEffect(2, 0.1f);
    return s;
}

void BM_PackFullUpdate(benchmark::State& state) {
    startUp();
    ShapeBase* s = busyShape();
    NetConnection* con = new NetConnection;
    U8 buffer[1500];
    for (auto _ : state) {
        BitStream stream(buffer, sizeof(buffer));
        benchmark::DoNotOptimize(s->packUpdate(con, 0xFFFFFFFF & ~ShapeBase::FirstUpdateMask, &stream));
    }
    delete con;
    s->deleteObject();
}
BENCHMARK(BM_PackFullUpdate)->Unit(benchmark::kMicrosecond);

void BM_UnpackFullUpdate(benchmark::State& state) {
    startUp();
    ShapeBase* s = busyShape();
    NetConnection* con = new NetConnection;
    U8 buffer[1500];
    BitStream writer(buffer, sizeof(buffer));
    s->packUpdate(con, 0xFFFFFFFF & ~ShapeBase::FirstUpdateMask, &writer);
    BenchGhost* ghost = new BenchGhost;
    for (auto _ : state) {
        BitStream reader(buffer, S32(writer.getPosition()));
        ghost->unpackUpdate(con, &reader);
    }
    delete ghost;
    delete con;
    s->deleteObject();
}
BENCHMARK(BM_UnpackFullUpdate)->Unit(benchmark::kMicrosecond);

// One frame of 33 shapes: 8 server ticks (16.7 ms of 2-ms ticks), the client's time advance and
// the animation of each instance.
void BM_FrameOf33Shapes(benchmark::State& state) {
    startUp();
    std::vector<ShapeBase*> shapes;
    for (int i = 0; i < 33; ++i)
        shapes.push_back(busyShape());
    for (auto _ : state) {
        for (ShapeBase* s : shapes) {
            for (int t = 0; t < 8; ++t)
                s->processTick(nullptr);
            s->advanceTime(1.0f / 60.0f);
            s->getShapeInstance()->animate();
        }
    }
    for (ShapeBase* s : shapes)
        s->deleteObject();
    state.counters["frame_budget_ms"] = 16.7;
}
BENCHMARK(BM_FrameOf33Shapes)->Unit(benchmark::kMillisecond);

// One 2-ms tick of the image slots of 33 shapes, each carrying an image in all four slots with the
// trigger held, so that every slot keeps cycling between its ready and fire states (the server's
// half: timers, transitions, fire counts, state scripts looked up). A 16.7-ms frame holds about 8.
void BM_ImageSlotsTickOf33Shapes(benchmark::State& state) {
    startUp();
    Con::evaluate("datablock ShapeBaseImageData(Tool) { shapeFile = \"simage.dts\"; "
                  "stateName[0] = \"Activate\"; stateTimeoutValue[0] = 0.05; stateTransitionOnTimeout[0] = \"Ready\"; "
                  "stateName[1] = \"Ready\"; stateTransitionOnTriggerDown[1] = \"Fire\"; "
                  "stateName[2] = \"Fire\"; stateFire[2] = true; stateTimeoutValue[2] = 0.02; "
                  "stateTransitionOnTimeout[2] = \"Ready\"; stateSequence[2] = \"fire\"; };",
                  false, nullptr);
    ShapeBaseImageData* tool = dynamic_cast<ShapeBaseImageData*>(Sim::findObject("Tool"));
    std::vector<ShapeBase*> shapes;
    for (int i = 0; i < 33; ++i) {
        ShapeBase* s = new ShapeBase;
        s->setDataBlock(gBody);
        s->registerObject();
        for (U32 slot = 0; slot < ShapeBase::MaxMountedImages; ++slot) {
            StringHandle none;
            s->mountImage(tool, slot, true, none);
            s->setImageTriggerState(slot, true);
        }
        shapes.push_back(s);
    }
    for (auto _ : state)
        for (ShapeBase* s : shapes)
            for (U32 slot = 0; slot < ShapeBase::MaxMountedImages; ++slot)
                s->updateImageState(slot, 0.002f);
    for (ShapeBase* s : shapes)
        s->deleteObject();
    state.counters["frame_budget_us"] = 16700;
    state.counters["ticks_per_frame"] = 8.35;
}
BENCHMARK(BM_ImageSlotsTickOf33Shapes)->Unit(benchmark::kMicrosecond);

} // namespace

IMPLEMENT_NET_CLASS_RECORD(BenchGhost, 1, AbstractClassRep::NetTypeObject, 0);
BENCHMARK_MAIN();
