// Objects that scripts delete during a main-loop pass keep their memory to the end of that pass,
// and a script that makes and deletes objects over many passes leaves the heap as it found it.
#include "appTestSupport.h"

#include "app/appHooks.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace AppTest;

namespace {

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

TEST(DeferredReleaseTest, ObjectsDeletedInAPassGoAtItsEndAndTheHeapStaysFlat) {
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
        ASSERT_EQ(gDeferredMidPass, 1000u) << "pass " << pass;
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
