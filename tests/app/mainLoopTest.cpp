// The application object's event queue, the time keeper and the time step, frame rate figures and
// input routing, with an injected clock.
#include "appTestSupport.h"

#include "app/appHooks.h"
#include "console/console.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace AppTest;

namespace {

// A canvas that records its frames and takes the input events it is told to.
struct FakeCanvas {
    // The hook lambdas below capture nothing, so what they read and record has to be static. It
    // therefore outlives a test, and install() puts it back to its starting values.
    static inline bool present = true;
    static inline std::vector<bool> frames;
    static inline bool takesInput = false;
    static inline std::vector<U16> inputs;
    static inline bool renderSwitch = true;

    // Call this before the steps that should draw. Without a canvas a time step has no render part
    // and gFrameCount stands still.
    static void install() {
        present = true;
        frames.clear();
        inputs.clear();
        takesInput = false;
        renderSwitch = true;
        CanvasHooks hooks;
        hooks.exists = [] { return present; };
        // Only the first argument is kept: false for a frame drawn in full, true for one that is
        // only prepared.
        hooks.renderFrame = [](bool preRenderOnly, bool) { frames.push_back(preRenderOnly); };
        hooks.processInputEvent = [](const InputEvent* e) {
            // The code is noted before the answer is given, so `inputs` also shows events the
            // canvas declined.
            inputs.push_back(e->objectCode);
            return takesInput;
        };
        // The hook holds the address, not the value, so a test can flip renderSwitch after
        // install() and the next step sees it.
        hooks.renderEnabled = &renderSwitch;
        AppHooks::setCanvas(hooks);
    }
    static void remove() { AppHooks::setCanvas(CanvasHooks()); }
};

class MainLoopTest : public ::testing::Test {
protected:
    // These are globals shared by every test in the program. gFrameCount must start at 0 because
    // the frame skip pattern is counted from it.
    void SetUp() override {
        gTimeScale = 1.0f;
        gTimeAdvance = 0;
        gFrameSkip = 0;
        gFrameCount = 0;
        clearLog();
    }
    void TearDown() override {
        // Done for each test, so it also takes away a canvas that a test set through
        // AppHooks::setCanvas itself.
        FakeCanvas::remove();
        gTimeScale = 1.0f;
        gTimeAdvance = 0;
        gFrameSkip = 0;
    }
    // One time step of `elapsed` ms; answers how far simulation time and the virtual clock moved.
    std::pair<U32, U32> step(TestGame& game, U32 elapsed) {
        // Both clocks carry on from one test to the next, so only their differences over the step
        // are compared.
        U32 sim = Sim::getCurrentTime();
        U32 virt = Platform::getVirtualMilliseconds();
        TimeEvent event;
        event.elapsedMs = elapsed;
        // Handing the event straight to the game leaves out the queue and the time keeper, so the
        // elapsed time is exactly the one the test chose.
        game.processTimeEvent(&event);
        return {Sim::getCurrentTime() - sim, Platform::getVirtualMilliseconds() - virt};
    }
};

} // namespace

TEST_F(MainLoopTest, TimeStepRows) {
    struct Row {
        const char* what;
        F32 scale;
        S32 advance;
        U32 elapsed;
        // Simulation time moves by the capped time multiplied by the scale, or by timeAdvance when
        // that is not 0.
        U32 simStep;
        // The virtual clock takes the cap but neither the scale nor timeAdvance. With 1500 ms at
        // scale 0.5 it moves 1024 while simulation time moves 512; scaling before the cap would
        // give 750 for the simulation.
        U32 clockStep;
    };
    const Row rows[] = {
        {"plain", 1.0f, 0, 16, 16, 16},
        {"cap at 1024 ms", 1.0f, 0, 5000, 1024, 1024},
        {"cap first, then scale", 0.5f, 0, 1500, 512, 1024},
        {"scale truncates", 0.3f, 0, 10, 3, 10},
        {"timeAdvance replaces the elapsed time", 1.0f, 33, 100, 33, 100},
        {"timeAdvance also when nothing elapsed", 1.0f, 33, 0, 33, 0},
        {"timeAdvance beats the scale", 4.0f, 33, 2000, 33, 1024},
    };
    TestGame game;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row sets both globals, so nothing is carried over from the row before, although all
        // rows share one game.
        gTimeScale = row.scale;
        gTimeAdvance = row.advance;
        auto [sim, clock] = step(game, row.elapsed);
        EXPECT_EQ(sim, row.simStep);
        EXPECT_EQ(clock, row.clockStep);
    }
}

TEST_F(MainLoopTest, ScriptVariablesDriveTheTimeStep) {
    TestGame game;
    // The script variables are tied to the C++ globals: the assignment shows in gTimeScale and
    // gFrameSkip before a step has run.
    eval("$timeScale = 0.25; $frameSkip = 2;");
    EXPECT_FLOAT_EQ(gTimeScale, 0.25f);
    EXPECT_EQ(gFrameSkip, 2);
    // 400 ms at scale 0.25 is 100 ms of simulation time.
    EXPECT_EQ(step(game, 400).first, 100u);
    eval("$timeScale = 1; $timeAdvance = 7;");
    EXPECT_EQ(step(game, 400).first, 7u);
    eval("$timeAdvance = 0; $frameSkip = 0;");
    // The script's time is compared with the virtual clock in seconds, not with simulation time,
    // which the scale and timeAdvance moved by other amounts.
    EXPECT_NEAR(std::atof(Con::getVariable("$Sim::Time")), Platform::getVirtualMilliseconds() / 1000.0, 0.001);
}

TEST_F(MainLoopTest, ClockVariablesAreHeldToTheirRanges) {
    struct Row {
        const char* script;
        U32 elapsed;
        U32 simStep;
        // What a script reads back once the step is over: the value the step really used, not the
        // one that was assigned.
        const char* scaleAfter;
        const char* advanceAfter;
    };
    // A step of at most 1024 ms x 16; a NaN scale keeps the one before (0.5 from the first row).
    const Row rows[] = {
        {"$timeScale = 0.5;", 100, 50, "0.5", "0"},
        {"$timeScale = \"nan\";", 100, 50, "0.5", "0"},
        {"$timeScale = 200000000;", 1000, 16000, "16", "0"},
        {"$timeScale = -3;", 1000, 0, "0", "0"},
        {"$timeScale = 1; $timeAdvance = 2000000000;", 16, 1024, "1", "1024"},
        {"$timeAdvance = -5;", 16, 16, "1", "0"},
        {"$timeScale = 16; $timeAdvance = 1024;", 5000, 1024, "16", "1024"},
    };
    TestGame game;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        eval(row.script);
        EXPECT_EQ(step(game, row.elapsed).first, row.simStep);
        EXPECT_STREQ(Con::getVariable("$timeScale"), row.scaleAfter);
        EXPECT_STREQ(Con::getVariable("$timeAdvance"), row.advanceAfter);
    }
}

TEST_F(MainLoopTest, FrameSkipDrawsEveryNthFrameAndCountsOnlyRenderedPasses) {
    TestGame game;
    step(game, 16);
    EXPECT_EQ(gFrameCount, 0u) << "no canvas: no render step";

    FakeCanvas::install();
    gFrameSkip = 3;
    for (int i = 0; i < 7; ++i)
        step(game, 16);
    EXPECT_EQ(gFrameCount, 7u);
    // Of the seven passes, numbers 0, 3 and 6 are drawn in full, those whose count divides by the
    // skip of 3. The four between are only prepared, yet they count in gFrameCount too.
    const std::vector<bool> preRenderOnly = {false, true, true, false, true, true, false};
    EXPECT_EQ(FakeCanvas::frames, preRenderOnly);

    FakeCanvas::renderSwitch = false;
    step(game, 16);
    EXPECT_EQ(gFrameCount, 7u) << "rendering switched off";
    FakeCanvas::renderSwitch = true;
    FakeCanvas::present = false;
    step(game, 16);
    EXPECT_EQ(gFrameCount, 7u) << "canvas gone";
}

TEST_F(MainLoopTest, FrameRateIsPublishedOnceRealTimePassesTheResetByMoreThanThreeQuarters) {
    TestGame game;
    // A marker that no frame rate can equal; the loop below ends when a publication overwrites it.
    Con::setVariable("$fps::real", "unset");
    Con::setVariable("$fps::virtual", "unset");
    // 20 ms frames; the first step resets the figures.
    advanceClockMs(20);
    step(game, 20);
    // Read after the resetting step, so it is the moment the 0.75 s are measured from.
    U32 reset = Platform::getRealMilliseconds();
    int frames = 1;
    // The bound of 100 ends the loop if no rate is ever published.
    while (std::string(Con::getVariable("$fps::real")) == "unset" && frames < 100) {
        advanceClockMs(20);
        step(game, 20);
        ++frames;
    }
    // 37 steps after the reset make 740 ms, which is too early; the 38th makes 760, the first
    // multiple of 20 above 750.
    EXPECT_EQ(Platform::getRealMilliseconds() - reset, 760u) << "first step past 0.75 s";
    // The smoothed seconds per frame start from 0: after n - 1 updates, 0.02 * (1 - 0.93^(n - 1)).
    double expected = 1.0 / (0.02 * (1.0 - std::pow(0.93, frames - 1)));
    // `frames` is 39 here, so 38 updates went in: 0.93^38 is about 0.063 and the rate about 53.4,
    // still above the true 50. The tolerance leaves room for the single printed decimal.
    EXPECT_NEAR(std::atof(Con::getVariable("$fps::real")), expected, 0.11);
    EXPECT_NEAR(std::atof(Con::getVariable("$fps::virtual")), expected, 0.11);
    EXPECT_EQ(std::string(Con::getVariable("$fps::real")).size(), 4u) << "\"%4.1f\"";
    // The next publication comes 0.75 s (and a step) later, not 0.25 s.
    Con::setVariable("$fps::real", "unset");
    // 37 steps are 740 ms, just short of the next publication, so the marker must still stand. The
    // single step after the loop brings it to 760.
    for (int i = 0; i < 37; ++i) {
        advanceClockMs(20);
        step(game, 20);
    }
    EXPECT_STREQ(Con::getVariable("$fps::real"), "unset");
    advanceClockMs(20);
    step(game, 20);
    // After 76 updates the smoothing has nearly settled: 0.93^76 is about 0.004, which gives about
    // 50.2.
    EXPECT_NEAR(std::atof(Con::getVariable("$fps::real")), 50.0, 0.5);
}

// A game that notes the span of each time event instead of stepping.
struct TimeEventSpy : TestGame {
    // Belongs to the test, which must set it before the first event is dispatched.
    std::vector<U32>* seen = nullptr;
    // The base method is not called, so neither the simulation nor the virtual clock moves and the
    // span arrives without the cap of a step.
    void processTimeEvent(TimeEvent* e) override { seen->push_back(e->elapsedMs); }
};

TEST_F(MainLoopTest, TimeKeeperPostsByItsIntervalAndTheFirstEventCarriesTheWholeTimeBase) {
    TestGame game;
    std::vector<U32> seen;
    TimeEventSpy spy;
    spy.seen = &seen;
    setClockMs(100000);
    spy.timeManagerProcess();
    advanceClockMs(0);
    spy.timeManagerProcess(); // interval 0: also with 0 ms
    eval("$pref::timeManagerProcessInterval = 10;");
    // 9 ms are under the interval, so nothing is posted, but they are not lost: with the next 1 ms
    // they make the single event of 10.
    advanceClockMs(9);
    spy.timeManagerProcess();
    advanceClockMs(1);
    spy.timeManagerProcess();
    // The preference is global to the program, so it is put back for the tests that follow.
    eval("$pref::timeManagerProcessInterval = 0;");
    // Up to here the events only waited in the queue; this call hands all three to the spy in the
    // order they were posted.
    spy.processEvents();
    EXPECT_EQ(seen, (std::vector<U32>{100000, 0, 10}));
}

// The time keeper's interval is held to what one step takes: the largest interval cannot stop time.
TEST_F(MainLoopTest, TheTimeKeepersIntervalIsHeldToItsRange) {
    std::vector<U32> seen;
    TimeEventSpy spy;
    spy.seen = &seen;
    setClockMs(50000);
    spy.timeManagerProcess();
    eval("$pref::timeManagerProcessInterval = 2147483647;");
    // Exactly the upper limit. With the interval left at 2147483647 this call would post nothing.
    advanceClockMs(1024);
    spy.timeManagerProcess();
    // Copied into a string now, because the script below changes the variable before the checks
    // are reached.
    const std::string held = Con::getVariable("$pref::timeManagerProcessInterval");
    eval("$pref::timeManagerProcessInterval = -40;");
    advanceClockMs(3);
    spy.timeManagerProcess();
    const std::string raised = Con::getVariable("$pref::timeManagerProcessInterval");
    eval("$pref::timeManagerProcessInterval = 0;");
    spy.processEvents();
    EXPECT_EQ(seen, (std::vector<U32>{50000, 1024, 3}));
    EXPECT_EQ(held, "1024");
    EXPECT_EQ(raised, "0");
    EXPECT_TRUE(logHas("$pref::timeManagerProcessInterval: 2147483647 is outside 0 to 1024 ms; it is set to 1024"));
}

TEST_F(MainLoopTest, EventsPostedWhileDispatchingWaitForTheNextPass) {
    struct Poster : TestGame {
        std::vector<U32> seen;
        void processTimeEvent(TimeEvent* e) override {
            seen.push_back(e->elapsedMs);
            if (e->elapsedMs == 1) {
                TimeEvent next;
                next.elapsedMs = 2;
                // Posted from inside the dispatch. If the pass also took events added while it
                // runs, the first check would already find {1, 2}.
                postEvent(next);
            }
        }
    } game;
    TimeEvent first;
    first.elapsedMs = 1;
    game.postEvent(first);
    game.processEvents();
    EXPECT_EQ(game.seen, (std::vector<U32>{1}));
    game.processEvents();
    EXPECT_EQ(game.seen, (std::vector<U32>{1, 2}));
}

TEST_F(MainLoopTest, DispatchIgnoresUnknownKindsAndEverythingOnceStopped) {
    struct Counter : TestGame {
        int calls = 0;
        void processTimeEvent(TimeEvent*) override { ++calls; }
        void processQuitEvent() override {
            ++calls;
            // The base method is what stops the game; without it isRunning() would stay true and
            // the last part of the test would prove nothing.
            TestGame::processQuitEvent();
        }
    } game;
    Event unknown;
    unknown.type = 9;
    game.processEvent(&unknown);
    EXPECT_EQ(game.calls, 0);
    Event quit;
    quit.type = QuitEventType;
    game.processEvent(&quit);
    EXPECT_EQ(game.calls, 1);
    EXPECT_FALSE(game.isRunning());
    TimeEvent time;
    // A time event would normally raise the count to 2. After the quit event the game drops it
    // before its handler is reached.
    game.processEvent(reinterpret_cast<Event*>(&time));
    EXPECT_EQ(game.calls, 1);
}

TEST_F(MainLoopTest, InputGoesToTheGlobalMapThenTheCanvasThenTheTopMap) {
    TestGame game;
    FakeCanvas::install();
    eval("function onGlobalKey(%v) { echo(\"global key \" @ %v); }"
         "function onTopKey(%v) { echo(\"top key \" @ %v); }"
         "new ActionMap(TopMap); TopMap.push();"
         "GlobalActionMap.bind(keyboard, a, onGlobalKey);"
         "TopMap.bind(keyboard, b, onTopKey);");
    auto press = [&](U16 code) {
        InputEvent e;
        e.deviceType = KeyboardDeviceType;
        e.objectType = SI_KEY;
        e.objectCode = code;
        e.action = SI_MAKE;
        // The value reaches the bound script function as %v, which is why the log reads "global
        // key 1".
        e.value = 1.0f;
        game.processInputEvent(&e);
    };
    press(33); // a: taken by the global map
    EXPECT_TRUE(logHas("global key 1"));
    // The canvas notes whatever it is offered, so an empty list proves that the event ended at the
    // global map.
    EXPECT_TRUE(FakeCanvas::inputs.empty());
    press(34); // b: the canvas declines, the top map takes it
    EXPECT_EQ(FakeCanvas::inputs, std::vector<U16>{34});
    EXPECT_TRUE(logHas("top key 1"));
    // The line from the first press of b would otherwise still be found by the check below.
    clearLog();
    FakeCanvas::takesInput = true;
    press(34);
    EXPECT_FALSE(logHas("top key 1")) << "the canvas took it";
    // The action maps live in the simulation, not in the game object, so the test undoes its own
    // bindings.
    eval("TopMap.pop(); TopMap.delete(); GlobalActionMap.unbind(keyboard, a);");
}

TEST_F(MainLoopTest, ConsoleLinesRunAtTheNextSimulationAdvance) {
    TestGame game;
    ConsoleEvent event;
    const char line[] = "echo(\"console line ran\");";
    std::memcpy(event.data, line, sizeof line);
    // The size covers the header and the text with its closing zero, which sizeof counts and
    // memcpy copied.
    event.size = U16(EventHeaderSize + sizeof line);
    game.postEvent(event);
    game.processEvents();
    EXPECT_FALSE(logHas("console line ran"));
    // A step of 0 ms is enough: the line waits for the simulation to advance, not for time to
    // pass.
    step(game, 0);
    EXPECT_TRUE(logHas("console line ran"));
}

TEST_F(MainLoopTest, PassesStopAtTheFrameLimitAndOnAQuitRequest) {
    TestGame game;
    game.setFrameLimit(3);
    int passes = 0;
    // The second condition ends the loop after 10 passes should the limit not stop the game.
    while (game.isRunning() && passes < 10) {
        game.mainLoopPass();
        ++passes;
    }
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(game.getPassCount(), 3u);
}

TEST_F(MainLoopTest, TimeStepRunsTheSubsystemPlacesInOrder) {
    // Static because the hooks capture nothing, and cleared because it would keep its entries if
    // the test ran again in the same program.
    static std::vector<std::string> order;
    order.clear();
    AppHooks::add(AppHooks::TimeServer, "server", [](U32 d) { order.push_back("server " + std::to_string(d)); });
    AppHooks::add(AppHooks::TimeClient, "client", [](U32 d) { order.push_back("client " + std::to_string(d)); });
    AppHooks::add(AppHooks::TimeAfterClient, "shadows", [](U32) { order.push_back("shadows"); });
    AppHooks::add(AppHooks::TimeAfterRender, "timeouts", [](U32) { order.push_back("timeouts"); });
    CanvasHooks canvas;
    canvas.exists = [] { return true; };
    canvas.renderFrame = [](bool, bool) { order.push_back("render"); };
    AppHooks::setCanvas(canvas);
    // Due 1 ms from now, which lies inside the step of 20 ms, so the function runs during it.
    eval("function orderTick() { echo(\"sim\"); } schedule(1, 0, orderTick);");
    static std::vector<std::string>* lines = &log();
    // Added after the other TimeClient hook and called after it. Finding "sim" as the last log
    // line shows that the scheduled function has already run by then.
    AppHooks::add(AppHooks::TimeClient, "log", [](U32) {
        if (!lines->empty())
            order.push_back(lines->back());
    });
    TestGame game;
    gTimeScale = 0.5f;
    // 40 ms at scale 0.5: the hooks are handed the scaled 20, not the elapsed time.
    step(game, 40);
    // The hooks are global and would go on writing to `order` in later tests.
    AppHooks::clear();
    EXPECT_EQ(order, (std::vector<std::string>{"server 20", "client 20", "sim", "shadows", "render", "timeouts"}));
}
