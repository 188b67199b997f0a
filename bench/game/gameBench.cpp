// One frame's server and client steps of the process lists (16 ms: eight 2-ms ticks on each
// side) for the chess scene's 35 game objects and the stress counts of 400 and 4,096, against
// the 16.7 ms of a 60 Hz frame. Each object integrates a position per tick and interpolates per
// frame, so the figure is the lists' own cost plus a small, fixed amount of object work.
#include <benchmark/benchmark.h>

#include "core/stringTable.h"
#include "game/gameBase.h"
#include "game/processList.h"

#include <memory>
#include <vector>

namespace {

class BenchObject : public GameBase {
public:
    Point3F pos{0, 0, 0};
    Point3F vel{1, 0.5f, 0};
    Point3F renderPos{0, 0, 0};
    void processTick(const Move* move) override {
        GameBase::processTick(move);
        pos += vel * ProcessList::TickSec;
    }
    void interpolateTick(F32 delta) override {
        GameBase::interpolateTick(delta);
        renderPos = pos - vel * (delta * ProcessList::TickSec);
    }
};

void BM_ServerAndClientStep(benchmark::State& state) {
    if (!StringTable)
        _StringTable::create();
    const U32 count = U32(state.range(0));
    ProcessList server, client;
    std::vector<std::unique_ptr<BenchObject>> objects;
    for (U32 i = 0; i < 2 * count; ++i) {
        objects.push_back(std::make_unique<BenchObject>());
        (i < count ? server : client).link(objects.back().get());
    }
    // A chain of pieces processed after the board, as mounted objects are.
    for (U32 i = 1; i < count; i += 4)
        objects[i]->processAfter(objects[0].get());
    server.markDirty();
    for (auto _ : state) {
        benchmark::DoNotOptimize(server.advanceServerTime(16));
        benchmark::DoNotOptimize(client.advanceClientTime(16));
    }
    state.counters["objects per side"] = count;
}

BENCHMARK(BM_ServerAndClientStep)->Arg(35)->Arg(400)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_OrderList(benchmark::State& state) {
    if (!StringTable)
        _StringTable::create();
    const U32 count = U32(state.range(0));
    ProcessList list;
    std::vector<std::unique_ptr<BenchObject>> objects;
    for (U32 i = 0; i < count; ++i) {
        objects.push_back(std::make_unique<BenchObject>());
        list.link(objects.back().get());
    }
    for (U32 i = 1; i < count; ++i)
        objects[i]->processAfter(objects[(i * 7) % i].get());
    for (auto _ : state)
        list.orderList();
}

BENCHMARK(BM_OrderList)->Arg(35)->Arg(400)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
