// Objects that scripts delete during a main-loop pass keep their memory until the event that
// deleted them has returned, unless the script that deleted them made them itself: the list is
// emptied between the events of a pass and at the pass's end. A script that makes and deletes
// objects over many passes leaves the heap as it found it.
#include "appTestSupport.h"

#include "app/appHooks.h"
#include "console/consoleConstructor.h"
#include "platform/event.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace AppTest;

namespace {

// What the deferred list holds now, for scripts.
ConsoleFunction(deferredCount, S32, 1, 1, "()") {
    (void)argc, (void)argv;
    return S32(Sim::getDeferredCount());
}

// A dialog's event loop inside a callback: a time step is posted and the game's events are
// processed from where the script stands.
ConsoleFunction(nestedEventLoop, void, 1, 1, "()") {
    (void)argc, (void)argv;
    TimeEvent step;
    step.elapsedMs = 10;
    Game->postEvent(step);
    Game->processEvents();
}

// What the deferred list held after the pass's events, before its end, and the heap then.
U32 gDeferredMidPass = 0;
size_t gHeapMidPass = 0;

size_t heapInUse() {
    return mallinfo2().uordblks;
}

void recordMidPass() {
    gDeferredMidPass = Sim::getDeferredCount();
    gHeapMidPass = std::max(gHeapMidPass, heapInUse());
}

// One pass in which the scheduled churn runs once.
void churnPass(TestGame& game) {
    eval("schedule(0, 0, churn);");
    advanceClockMs(40);
    game.mainLoopPass();
}

} // namespace

TEST(DeferredReleaseTest, ObjectsDeletedInAPassGoOnceTheirEventReturnsAndTheHeapStaysFlat) {
    static bool hooked = false;
    if (!hooked) {
        AppHooks::add(AppHooks::PassAudio, "deferred count", recordMidPass);
        hooked = true;
    }
    TestGame game;
    eval("function churn() {"
         "  for (%i = 0; %i < 1000; %i++) {"
         "    %o = new ScriptObject() { kept = %i; };"
         "    %o.delete();"
         "  }"
         "  $churned += 1000;"
         "}");
    // A few passes first, so that tables and free lists that grow once have grown.
    for (int i = 0; i < 10; ++i)
        churnPass(game);
    Sim::releaseDeferred();

    eval("$churned = 0;");
    const size_t before = heapInUse();
    gHeapMidPass = 0;
    size_t peak = before;
    for (int pass = 0; pass < 100; ++pass) {
        churnPass(game);
        ASSERT_EQ(gDeferredMidPass, 0u) << "pass " << pass << ": the list is emptied after the event";
        ASSERT_EQ(Sim::getDeferredCount(), 0u) << "pass " << pass;
        peak = std::max(peak, heapInUse());
    }
    const size_t after = heapInUse();
    EXPECT_STREQ(eval("return $churned;"), "100000");
    std::printf("heap in use: %zu bytes before, %zu after 100000 objects over 100 passes; highest between passes "
                "%zu, in a pass before its end %zu\n",
                before, after, peak, gHeapMidPass);
    RecordProperty("heapBefore", std::to_string(before));
    RecordProperty("heapAfter", std::to_string(after));
    RecordProperty("heapPeak", std::to_string(peak));
    RecordProperty("heapMidPass", std::to_string(gHeapMidPass));
    // A hundred thousand objects kept would be megabytes; what may differ is a few dozen bytes of
    // tables that grow by a step now and then, not with each object.
    EXPECT_LT(after - std::min(after, before), size_t(1024));
    EXPECT_LT(peak - before, size_t(1024));
}

// Two events of one pass. What an event deletes but did not make, a frame under it may hold: it
// waits until the event has returned, also through a dialog's loop that the event runs. What an
// execution of script made and deleted itself goes at once: no frame under it can hold that.
TEST(DeferredReleaseTest, WhatAnEventDeletesButDidNotMakeWaitsUntilItReturns) {
    TestGame game;
    eval("function make() { for (%i = 0; %i < 10; %i++) $kept[%i] = new ScriptObject(); }"
         "function first() {"
         "  for (%i = 0; %i < 10; %i++) $kept[%i].delete();"
         "  for (%i = 0; %i < 10; %i++) (new ScriptObject()).delete();"
         "  $inFirst = deferredCount();"
         "  $mine = new ScriptObject();"
         "  nestedEventLoop();"
         "  $afterNestedLoop = deferredCount();"
         "}"
         "function second() { $inSecond = deferredCount(); }"
         "function nested() {"
         "  $mine.delete();"
         "  for (%i = 0; %i < 10; %i++) (new ScriptObject()).delete();"
         "  $inNested = deferredCount();"
         "}");
    eval("make();");
    eval("$inFirst = $inNested = $afterNestedLoop = $inSecond = -1;"
         "schedule(0, 0, first); schedule(5, 0, nested); schedule(30, 0, second);");
    advanceClockMs(40);
    game.mainLoopPass();
    EXPECT_STREQ(eval("return $inFirst;"), "10") << "the objects made before the event wait, its own went";
    EXPECT_STREQ(eval("return $inNested;"), "11") << "the nested loop ran the later event, which released what it made "
                                                     "and nothing of the outer event's";
    EXPECT_STREQ(eval("return $afterNestedLoop;"), "10") << "the outer event's own object went once the loop returned";
    EXPECT_STREQ(eval("return $inSecond;"), "0");
    EXPECT_EQ(Sim::getDeferredCount(), 0u);
}
