// Costs of the messaging and input paths: dispatch through a queue, event-manager posts,
// action-map dispatch of injected input events, and string units on long text.
#include "console/console.h"
#include "platform/event.h"
#include "sim/actionMap.h"
#include "sim/dispatcher.h"
#include "sim/eventManager.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/stringUnit.h"

#include <benchmark/benchmark.h>

#include <memory>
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

class NativeListener : public Dispatcher::IMessageListener {
public:
    bool onMessageReceived(StringTableEntry, const char*, const char*) override {
        mCount++;
        return true;
    }
    bool onMessageObjectReceived(StringTableEntry, Message*) override { return true; }
    U64 mCount = 0;
};

// A text message through a queue of N native listeners, all of which are called.
void BM_DispatchNative(benchmark::State& state) {
    startUp();
    std::vector<std::unique_ptr<NativeListener>> listeners;
    for (int i = 0; i < state.range(0); i++) {
        listeners.push_back(std::make_unique<NativeListener>());
        Dispatcher::registerMessageListener("BenchQueue", listeners.back().get());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Dispatcher::dispatchMessage("BenchQueue", "move", "e2e4"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Dispatcher::unregisterMessageQueue("BenchQueue");
}
BENCHMARK(BM_DispatchNative)->Arg(1)->Arg(8)->Arg(64);

// The same through script listeners whose callback answers true.
void BM_DispatchScript(benchmark::State& state) {
    startUp();
    Con::evaluate("function BenchListener::onMessageReceived(%this, %q, %e, %d) { return true; }");
    for (int i = 0; i < state.range(0); i++)
        Con::evaluate("registerMessageListener(\"ScriptQueue\", new ScriptMsgListener() { class = BenchListener; });");
    for (auto _ : state)
        benchmark::DoNotOptimize(Dispatcher::dispatchMessage("ScriptQueue", "move", "e2e4"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Dispatcher::unregisterMessageQueue("ScriptQueue");
}
BENCHMARK(BM_DispatchScript)->Arg(1)->Arg(8);

// An event posted on a manager with N subscribers, each running an empty script method.
void BM_EventManagerPost(benchmark::State& state) {
    startUp();
    Con::evaluate("function BenchSubscriber::onMove(%this, %data) {}");
    EventManager* manager = new EventManager;
    manager->registerObject();
    manager->setMessageQueue("EventQueue");
    manager->registerEvent("Move");
    manager->registerEvent("Take");
    std::vector<SimObject*> subscribers;
    for (int i = 0; i < state.range(0); i++) {
        SimObject* subscriber =
            Sim::findObject(Con::evaluate("return new ScriptObject() { class = BenchSubscriber; };"));
        manager->subscribe(subscriber, "Move");
        subscribers.push_back(subscriber);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->postEvent("Move", "e2e4"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->deleteObject();
    for (SimObject* subscriber : subscribers)
        subscriber->deleteObject();
}
BENCHMARK(BM_EventManagerPost)->Arg(1)->Arg(8)->Arg(64);

// A post that no subscriber hears: the manager's own cost on top of the dispatcher's.
void BM_EventManagerPostUnheard(benchmark::State& state) {
    startUp();
    EventManager* manager = new EventManager;
    manager->registerObject();
    manager->setMessageQueue("QuietQueue");
    manager->registerEvent("Move");
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->postEvent("Move", "e2e4"));
    manager->deleteObject();
}
BENCHMARK(BM_EventManagerPostUnheard);

InputEvent keyEvent(U8 action, U16 code, F32 value) {
    InputEvent event;
    event.deviceType = KeyboardDeviceType;
    event.objectType = SI_KEY;
    event.objectCode = code;
    event.action = action;
    event.value = value;
    return event;
}

// A press and its release through the global map and the active maps, as the application passes
// them; the bound script function is empty. Every letter key is bound.
void BM_ActionMapDispatch(benchmark::State& state) {
    startUp();
    Con::evaluate("function onBenchKey(%value) {}"
                  "new ActionMap(BenchGlobal); BenchGlobal.push();"
                  "new ActionMap(BenchMap); BenchMap.push();");
    for (char key = 'a'; key <= 'z'; key++)
        Con::evaluate(("BenchMap.bind(keyboard, " + std::string(1, key) + ", onBenchKey);").c_str());
    const InputEvent press = keyEvent(SI_MAKE, 40, 1.0f), release = keyEvent(SI_BREAK, 40, 0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ActionMap::handleEventGlobal(&press) || ActionMap::handleEvent(&press));
        benchmark::DoNotOptimize(ActionMap::handleEventGlobal(&release) || ActionMap::handleEvent(&release));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    Con::evaluate("BenchMap.delete(); BenchGlobal.delete();");
}
BENCHMARK(BM_ActionMapDispatch);

// An event that no binding takes: the cost of looking through the maps.
void BM_ActionMapUnbound(benchmark::State& state) {
    startUp();
    Con::evaluate("new ActionMap(BenchMap); BenchMap.push();");
    for (char key = 'a'; key <= 'z'; key++)
        Con::evaluate(("BenchMap.bind(keyboard, " + std::string(1, key) + ", onBenchKey);").c_str());
    const InputEvent press = keyEvent(SI_MAKE, 90, 1.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(ActionMap::handleEventGlobal(&press) || ActionMap::handleEvent(&press));
    Con::evaluate("BenchMap.delete();");
}
BENCHMARK(BM_ActionMapUnbound);

// Text of N words separated by single blanks.
std::string longText(int words) {
    std::string text;
    for (int i = 0; i < words; i++) {
        if (i)
            text += ' ';
        text += "word" + std::to_string(i);
    }
    return text;
}

void BM_StringUnitGetLast(benchmark::State& state) {
    const std::string text = longText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUnit::getUnit(text.c_str(), U32(state.range(0) - 1), " "));
    state.SetBytesProcessed(state.iterations() * S64(text.size()));
}
BENCHMARK(BM_StringUnitGetLast)->Arg(100)->Arg(10000);

void BM_StringUnitCount(benchmark::State& state) {
    const std::string text = longText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUnit::getUnitCount(text.c_str(), " \t\n"));
    state.SetBytesProcessed(state.iterations() * S64(text.size()));
}
BENCHMARK(BM_StringUnitCount)->Arg(100)->Arg(10000);

void BM_StringUnitSetMiddle(benchmark::State& state) {
    const std::string text = longText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUnit::setUnit(text.c_str(), U32(state.range(0) / 2), "e2e4", " "));
    state.SetBytesProcessed(state.iterations() * S64(text.size()));
}
BENCHMARK(BM_StringUnitSetMiddle)->Arg(100)->Arg(10000);

void BM_StringUnitGetUnits(benchmark::State& state) {
    const std::string text = longText(int(state.range(0)));
    const S32 count = S32(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUnit::getUnits(text.c_str(), count / 4, count * 3 / 4, " "));
    state.SetBytesProcessed(state.iterations() * S64(text.size()));
}
BENCHMARK(BM_StringUnitGetUnits)->Arg(100)->Arg(10000);

// Past the end of the text: the padding that setUnit adds is bounded by the request.
void BM_StringUnitSetFarPastEnd(benchmark::State& state) {
    const std::string text = longText(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUnit::setUnit(text.c_str(), 10000, "x", " "));
}
BENCHMARK(BM_StringUnitSetFarPastEnd);

} // namespace

BENCHMARK_MAIN();
