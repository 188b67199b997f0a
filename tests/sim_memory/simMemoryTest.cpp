// Deleted objects and pending script calls measured in the engine's heaps: a deleted object gives
// back its fields at once, a pending call costs what it carries, and a call the heaps cannot hold
// is refused with a console error while the script goes on.
#include "console/console.h"
#include "platform/platformMemory.h"
#include "sdk/mem/mem.h"
#include "sim/array.h"
#include "sim/mathTypes.h"
#include "sim/scriptObject.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

#if BRASK_SYSTEM_MALLOC
#define SKIP_WITH_SYSTEM_MALLOC() GTEST_SKIP() << "allocation goes to the host malloc in this build"
#else
#define SKIP_WITH_SYSTEM_MALLOC()
#endif

std::vector<std::string>& errors() {
    static std::vector<std::string> lines;
    return lines;
}

void capture(ConsoleLogEntry::Level level, const char* text) {
    if (level == ConsoleLogEntry::Error)
        errors().push_back(text);
}

// Free bytes of both console heaps and of the unit heaps.
U64 freeBytes() {
    U64 total = U64(MEMGetTotalFreeSizeForExpHeap(kioGetMem1Heap())) + MEMGetTotalFreeSizeForExpHeap(kioGetMem2Heap());
    for (U32 cls = 0; cls < kUnitHeapClasses; ++cls)
        if (MEMHeapHandle heap = kioGetUnitHeap(cls))
            total += U64(MEMCountFreeBlockForUnitHeap(heap)) * g_unitHeapBlockSize[cls];
    return total;
}

const char* eval(const std::string& script) {
    return Con::evaluate(script.c_str());
}

class SimMemoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        Con::addConsumer(capture);
        Con::init();
        Sim::initializeClassRegistry();
    }
    void SetUp() override {
        Sim::init();
        errors().clear();
        // A 16 KiB text in $big.
        Con::setVariable("$big", std::string(16384, 'x').c_str());
        eval("$ticks = 0;");
        ASSERT_STREQ(eval("return strlen($big);"), "16384");
    }
    void TearDown() override {
        eval("$big = \"\";");
        Sim::shutdown();
    }
};

TEST_F(SimMemoryTest, ALoopOfObjectsWith16KiBFieldsMadeAndDeletedInOneCallEndsWhereItBegan) {
    SKIP_WITH_SYSTEM_MALLOC();
    const char* loop = "function churn(%n) {"
                       "  for (%i = 0; %i < %n; %i++) {"
                       "    %o = new ScriptObject() { payload = $big; };"
                       "    %o.more = $big;"
                       "    %o.delete();"
                       "    $churned++;"
                       "  }"
                       "}";
    eval(loop);
    // Once first, so that tables and buffers that grow once have grown.
    eval("churn(10);");
    Sim::releaseDeferred();
    const U64 before = freeBytes();

    eval("$churned = 0; churn(8000);");
    EXPECT_STREQ(eval("return $churned;"), "8000");
    // 8,000 objects with two 16 KiB fields each would be 250 MiB; the shells alone stay.
    const U64 midLoop = before - std::min(before, freeBytes());
    EXPECT_EQ(Sim::getDeferredCount(), 8000u);
    EXPECT_LT(midLoop, U64(8000) * 1024) << "what the deleted objects still hold before the list is emptied";
    Sim::releaseDeferred();
    const U64 after = freeBytes();
    std::printf("free bytes %llu before, %llu after; the 8000 shells held %llu bytes (%llu each)\n",
                (unsigned long long)before, (unsigned long long)after, (unsigned long long)midLoop,
                (unsigned long long)(midLoop / 8000));
    std::printf("sizeof: SimObject %zu, ScriptObject %zu, SimSet %zu, SimGroup %zu, Array %zu\n", sizeof(SimObject),
                sizeof(ScriptObject), sizeof(SimSet), sizeof(SimGroup), sizeof(Array));
    RecordProperty("shellBytes", std::to_string(midLoop / 8000));
    EXPECT_LE(before - std::min(before, after), U64(1024)) << "heap use after the loop";
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// A pending call costs its event and its texts: one block of the heaps, its place in the queue's
// heap and in the hash of handles.
TEST_F(SimMemoryTest, APendingScheduleCostsOneBlockSizedToTheCall) {
    SKIP_WITH_SYSTEM_MALLOC();
    eval("function tick() { $ticks++; }"
         "function post(%n) { for (%i = 0; %i < %n; %i++) $h[%i] = schedule(100000, 0, tick); }"
         "function cancelAll(%n) { for (%i = 0; %i < %n; %i++) cancel($h[%i]); }");
    const U32 calls = 20000;
    const std::string count = std::to_string(calls);
    // Once first, so that the queue's tables and the handles' variables have grown to the size.
    eval("post(" + count + "); cancelAll(" + count + ");");
    const U64 before = freeBytes();
    eval("post(" + count + ");");
    const U64 during = freeBytes();
    const U64 perCall = (before - during) / calls;
    std::printf("%u pending schedule calls take %llu bytes, %llu each\n", calls, (unsigned long long)(before - during),
                (unsigned long long)perCall);
    RecordProperty("bytesPerPendingCall", std::to_string(perCall));
    EXPECT_LE(perCall, U64(128));
    Sim::advanceTime(100000);
    EXPECT_STREQ(eval("return $ticks;"), std::to_string(calls).c_str());
    EXPECT_STREQ(eval("return isEventPending($h[0]) + isEventPending($h[" + std::to_string(calls - 1) + "]);"), "0");
    EXPECT_LE(before - std::min(before, freeBytes()), U64(1024)) << "an empty queue gives its tables back";
}

TEST_F(SimMemoryTest, TwoHundredThousandPendingSchedulesFitOrAreRefusedWithAnError) {
    eval("function tick() { $ticks++; }"
         "function post(%n) { for (%i = 0; %i < %n; %i++) if (!schedule(1000, 0, tick)) $refused++; }");
    const U64 before = freeBytes();
    eval("$refused = 0; post(200000); $after = 1;");
    const U64 during = freeBytes();
    EXPECT_STREQ(eval("return $after;"), "1") << "the script goes on";
    const int refused = atoi(eval("return $refused;"));
    if (refused) {
        ASSERT_FALSE(errors().empty());
    }
    for (const std::string& line : errors())
        EXPECT_NE(line.find("not enough memory for"), std::string::npos) << line;
    Sim::advanceTime(1000);
    EXPECT_EQ(atoi(eval("return $ticks;")), 200000 - refused);
    std::printf("200000 schedule calls: %d refused; the pending ones took %llu bytes\n", refused,
                (unsigned long long)(before - std::min(before, during)));
    RecordProperty("bytesFor200000PendingCalls", std::to_string(before - std::min(before, during)));
}

// With the heaps nearly full, a call too large for what is left answers 0 with an error naming it,
// and the script carries on; the same call fits again once memory is back.
TEST_F(SimMemoryTest, AScheduleTheHeapsCannotHoldAnswersZeroWithAnError) {
    SKIP_WITH_SYSTEM_MALLOC();
    eval("function tick(%text) { $tickLength = strlen(%text); }");
    Con::setVariable("$huge", std::string(512 * 1024, 'y').c_str());
    // Once first, so that the string stack has grown to carry the argument.
    eval("cancel(schedule(10, 0, tick, $huge));");
    std::vector<void*> taken;
    // Everything but some small room for the console and the interpreter's own steps.
    for (U64 largest = Memory::largestFreeBlock(); largest > 256 * 1024; largest = Memory::largestFreeBlock()) {
        void* block = dTryMalloc(largest - 128 * 1024);
        ASSERT_NE(block, nullptr);
        taken.push_back(block);
    }
    const char* handle = eval("$went = schedule(10, 0, tick, $huge); $after = 1; return $went;");
    const std::string answer = handle;
    for (void* block : taken)
        dFree(block);
    EXPECT_EQ(answer, "0");
    EXPECT_STREQ(eval("return $after;"), "1");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("schedule: not enough memory for a pending call to tick"), std::string::npos)
        << errors()[0];
    EXPECT_STRNE(eval("return schedule(10, 0, tick, $huge);"), "0");
    Sim::advanceTime(10);
    EXPECT_STREQ(eval("return $tickLength;"), "524288");
}

} // namespace
