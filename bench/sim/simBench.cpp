// Costs of the object model's hot paths: look-ups by name, id and path, registration and
// deletion, dynamic fields and the event queue.
#include "console/console.h"
#include "sim/sim.h"
#include "sim/simEvent.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void startUp() {
    static bool started = false;
    if (started)
        return;
    started = true;
    Sim::installObjectModel();
    Con::init();
    Sim::initializeClassRegistry();
    Sim::init();
}

// A group of `count` named members under the root group.
SimGroup* makeBoard(int count, std::vector<std::string>& names) {
    SimGroup* board = new SimGroup;
    board->registerObject();
    Sim::getRootGroup()->addObject(board);
    for (int i = 0; i < count; i++) {
        names.push_back("Square" + std::to_string(i));
        SimObject* object = new SimObject;
        object->registerObject(names.back().c_str());
        board->addObject(object);
    }
    return board;
}

void BM_FindObjectByName(benchmark::State& state) {
    startUp();
    std::vector<std::string> names;
    SimGroup* board = makeBoard(int(state.range(0)), names);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sim::findObject(names[i].c_str()));
        i = (i + 1) % names.size();
    }
    board->deleteObject();
}
BENCHMARK(BM_FindObjectByName)->Arg(100)->Arg(10000);

void BM_FindObjectById(benchmark::State& state) {
    startUp();
    std::vector<std::string> names;
    SimGroup* board = makeBoard(10000, names);
    std::vector<std::string> ids;
    for (SimObject* o : *board)
        ids.push_back(o->getIdString());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sim::findObject(ids[i].c_str()));
        i = (i + 1) % ids.size();
    }
    board->deleteObject();
}
BENCHMARK(BM_FindObjectById);

void BM_FindObjectByPath(benchmark::State& state) {
    startUp();
    std::vector<std::string> names;
    SimGroup* board = makeBoard(1000, names);
    board->assignName("PathBoard");
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back("/PathBoard/" + name);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sim::findObject(paths[i].c_str()));
        i = (i + 1) % paths.size();
    }
    board->deleteObject();
}
BENCHMARK(BM_FindObjectByPath);

void BM_RegisterAndDelete(benchmark::State& state) {
    startUp();
    SimGroup* group = Sim::gGuiGroup;
    for (auto _ : state) {
        SimObject* object = new SimObject;
        object->registerObject("Transient");
        group->addObject(object);
        object->deleteObject();
    }
}
BENCHMARK(BM_RegisterAndDelete);

void BM_DynamicFieldSetGet(benchmark::State& state) {
    startUp();
    SimObject* object = new SimObject;
    object->registerObject();
    const char* slots[] = {Con::intern("square"), Con::intern("colour"), Con::intern("moves"), Con::intern("score")};
    int i = 0;
    for (auto _ : state) {
        object->setDataField(slots[i & 3], nullptr, "e4");
        benchmark::DoNotOptimize(object->getDataField(slots[(i + 1) & 3], nullptr));
        i++;
    }
    object->deleteObject();
}
BENCHMARK(BM_DynamicFieldSetGet);

class NopEvent : public SimEvent {
public:
    void process(SimObject*) override {}
};

// Posting a batch of events spread over 100 ms and running them all.
void BM_EventQueue(benchmark::State& state) {
    startUp();
    SimObject* target = Sim::getRootGroup();
    const int count = int(state.range(0));
    for (auto _ : state) {
        U32 now = Sim::getCurrentTime();
        for (int i = 0; i < count; i++)
            Sim::postEvent(target, new NopEvent, now + U32((i * 7919) % 100));
        Sim::advanceTime(100);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EventQueue)->Arg(100)->Arg(1000);

// As many pending schedules as a script loop makes (each a little later than the one before,
// the case where every posting passes all the earlier ones), then all of them run.
void BM_ManyPendingSchedules(benchmark::State& state) {
    startUp();
    SimObject* target = Sim::getRootGroup();
    const int count = int(state.range(0));
    for (auto _ : state) {
        const U32 now = Sim::getCurrentTime();
        for (int i = 0; i < count; i++)
            Sim::postEvent(target, new NopEvent, now + 1 + U32(i / 4));
        Sim::advanceTime(U32(count / 4 + 2));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ManyPendingSchedules)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// A script makes N objects in a group of their own, then deletes the group with them: joining,
// teardown and the release of their memory, which cost O(N) in all.
void BM_GroupOfScriptObjects(benchmark::State& state) {
    startUp();
    Con::evaluate("function makeMany(%n) { %g = new SimGroup(); for (%i = 0; %i < %n; %i++) "
                  "%g.add(new ScriptObject()); return %g; }");
    const std::string make = "return makeMany(" + std::to_string(state.range(0)) + ");";
    for (auto _ : state) {
        SimObject* group = Sim::findObject(Con::evaluate(make.c_str()));
        group->deleteObject();
        Sim::releaseDeferred();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupOfScriptObjects)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Members of a set of N deleted one by one from the front, as a script emptying it would.
void BM_SetEmptiedFromTheFront(benchmark::State& state) {
    startUp();
    const int count = int(state.range(0));
    for (auto _ : state) {
        SimSet* set = new SimSet;
        set->registerObject();
        for (int i = 0; i < count; i++) {
            SimObject* object = new SimObject;
            object->registerObject();
            set->addObject(object);
        }
        while (!set->empty())
            set->first()->deleteObject();
        set->deleteObject();
        Sim::releaseDeferred();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetEmptiedFromTheFront)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
