// Datablock streaming on the local pair: from connectLocal to the client's "onDataBlocksDone"
// for 50, 200 and 1,024 datablocks. The time is the CPU cost of the whole exchange; "frames"
// counts the 16-ms steps it took (each one a server and a client network step), so frames x
// 16.7 ms is what a player waits, held against the one-second goal.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "game/connection/gameConnection.h"
#include "game/connection/gameConnectionEvents.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "net/netConnection.h"
#include "net/netInterface.h"
#include "platform/platformTime.h"
#include "scene/sceneObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

S32 gCreated = 0;

void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        audioRegisterDataBlocks();
        SceneObject::registerClass();
        GameBase::registerClasses();
        registerGameConnectionClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        Con::evaluate("function GameConnection::onConnect(%this) { %this.transmitDataBlocks(1); }"
                      "function GameConnection::onDataBlocksDone(%this, %seq) { $benchDone = true; }",
                      false, nullptr);
        return true;
    }();
    (void)started;
}

// Datablocks are kept between runs; the sizes run in rising order and each tops the group up.
void createDataBlocks(S32 count) {
    for (; gCreated < count; gCreated++) {
        const std::string script = "datablock AudioDescription(BenchDescription" + std::to_string(gCreated) +
                                   ") { volume = 0.5; isLooping = true; };";
        Con::evaluate(script.c_str(), false, nullptr);
    }
}

void step(U32 ms) {
    Platform::advanceTime(ms);
    Sim::advanceTime(ms);
    gServerProcessList.advanceServerTime(ms);
    GNet->processServer();
    gClientProcessList.advanceClientTime(ms);
    GNet->processClient();
}

void BM_ConnectLocalToDataBlocksDone(benchmark::State& state) {
    startUp();
    createDataBlocks(S32(state.range(0)));
    S64 frames = 0;
    S64 runs = 0;
    bool failed = false;
    for (auto _ : state) {
        Con::setBoolVariable("$benchDone", false);
        GameConnection* client = new GameConnection;
        client->registerObject();
        if (const char* reason = client->connectLocal(); reason && *reason) {
            failed = true;
            break;
        }
        S32 count = 0;
        while (!Con::getBoolVariable("$benchDone") && count < 100000) {
            step(16);
            count++;
        }
        frames += count;
        runs++;
        state.PauseTiming();
        while (NetConnection* connection = NetConnection::getConnectionList())
            connection->deleteObject();
        state.ResumeTiming();
    }
    if (failed)
        state.SkipWithError("connectLocal refused");
    state.counters["datablocks"] = double(state.range(0));
    state.counters["frames"] = runs ? double(frames) / double(runs) : 0.0;
    state.counters["waited ms"] = runs ? 16.7 * double(frames) / double(runs) : 0.0;
}
BENCHMARK(BM_ConnectLocalToDataBlocksDone)->Arg(50)->Arg(200)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
