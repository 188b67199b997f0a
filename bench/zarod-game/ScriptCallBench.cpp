// The cost of the scripts' calls into the controller, beside a plain script function call in the
// same run: a script loop of 10,000 calls per iteration, the loop's own cost measured alone.
#include "console/console.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "zarod/game/CBrask.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 10000;

void startScripts() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        CBrask::registerClass();
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        Con::evaluate("function plain(%x) { return 0; }"
                      "function loopEmpty(%n) { for (%i = 0; %i < %n; %i++) {} }"
                      "function loopPlain(%n) { for (%i = 0; %i < %n; %i++) plain(%i); }"
                      "function loopQuery(%b, %n) { for (%i = 0; %i < %n; %i++) %b.GetPly(); }"
                      "function loopPoll(%b, %n) { for (%i = 0; %i < %n; %i++) %b.GetMove(); }"
                      "new CBrask(BenchBoard); BenchBoard.SetTimeMode(2); BenchBoard.Init();");
        return true;
    }();
    (void)started;
}

void runLoop(benchmark::State& state, const char* call) {
    startScripts();
    for (auto _ : state)
        Con::evaluate(call);
    state.SetItemsProcessed(S64(state.iterations()) * kCalls);
}

void BM_ScriptLoopAlone(benchmark::State& state) {
    runLoop(state, "loopEmpty(10000);");
}
BENCHMARK(BM_ScriptLoopAlone);

void BM_ScriptFunctionCall(benchmark::State& state) {
    runLoop(state, "loopPlain(10000);");
}
BENCHMARK(BM_ScriptFunctionCall);

void BM_ControllerQueryCall(benchmark::State& state) {
    runLoop(state, "loopQuery(BenchBoard, 10000);");
}
BENCHMARK(BM_ControllerQueryCall);

// GetMove polled while the computer thinks (a deep search that the benchmark stops at the end).
void BM_ControllerGetMovePoll(benchmark::State& state) {
    startScripts();
    Con::evaluate("BenchBoard.SetDepth(60); BenchBoard.SetPly(0); BenchBoard.GetMove();");
    for (auto _ : state)
        Con::evaluate("loopPoll(BenchBoard, 10000);");
    state.SetItemsProcessed(S64(state.iterations()) * kCalls);
    Con::evaluate("BenchBoard.StopAnalyse(); BenchBoard.SetDepth(1); BenchBoard.Quit();");
}
BENCHMARK(BM_ControllerGetMovePoll);

} // namespace
