// Deleted objects and pending script calls measured in the engine's heaps: a deleted object gives
// back its fields at once, a pending call costs what it carries, and a call the heaps cannot hold
// is refused with a console error while the script goes on.
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformMemory.h"
#include "sdk/mem/mem.h"
#include "sim/array.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/scriptObject.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"

#include "../support/loadSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// An object whose registration allocates what its fields say: `bytes` in one block, and `parts`
// small blocks more, each a separate allocation of the load.
class SizedObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(SizedObject)
    static void initPersistFields() {
        Parent::initPersistFields();
        addField("bytes", TypeS32, FIELD_OFFSET(mBytes, SizedObject));
        addField("parts", TypeS32, FIELD_OFFSET(mParts, SizedObject));
        addField("joins", TypeString, FIELD_OFFSET(mJoins, SizedObject));
    }
    // `joins` names a group that the object enters itself from onAdd, as engine classes enter
    // the engine's own groups.
    bool onAdd() override {
        if (!Parent::onAdd())
            return false;
        mBlock.resize(size_t(std::max(mBytes, 0)));
        for (S32 i = 0; i < mParts; ++i)
            mNames.emplace_back(size_t(100), char('a' + i % 26));
        SimGroup* group = nullptr;
        if (mJoins && *mJoins && Sim::findObject(mJoins, group))
            group->addObject(this);
        return true;
    }
    void onRemove() override {
        std::vector<U8>().swap(mBlock);
        std::vector<std::string>().swap(mNames);
        Parent::onRemove();
    }

    S32 mBytes = 0;
    S32 mParts = 0;
    const char* mJoins = nullptr;
    std::vector<U8> mBlock;
    std::vector<std::string> mNames;
};
IMPLEMENT_CLASS_RECORD(SizedObject);

// An object that an engine frame reads after running script, as a walk reads what it walks.
class ProbeObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(ProbeObject)
    static void initPersistFields() {
        Parent::initPersistFields();
        addField("mark", TypeS32, FIELD_OFFSET(mMark, ProbeObject));
    }
    S32 mMark = 7;
};
IMPLEMENT_CLASS_RECORD(ProbeObject);

// Runs the script, then reads the probe's mark through the pointer it found before, holding
// nothing.
ConsoleFunction(markAfter, S32, 3, 3, "(probe, script)") {
    (void)argc;
    ProbeObject* probe = nullptr;
    if (!Sim::findObject(argv[1], probe))
        return -1;
    Con::evaluate(argv[2]);
    return probe->mMark;
}

class SimMemoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MathTypes::registerTypes();
        AbstractClassRep::registerClassRep(&SizedObject::dynClassRep);
        AbstractClassRep::registerClassRep(&ProbeObject::dynClassRep);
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
    // 8,000 objects with two 16 KiB fields each would be 250 MiB; the script that made them has
    // freed their shells too, before the list is emptied.
    const U64 midLoop = before - std::min(before, freeBytes());
    EXPECT_EQ(Sim::getDeferredCount(), 0u);
    EXPECT_LT(midLoop, U64(1024)) << "what the deleted objects still hold before the list is emptied";
    Sim::releaseDeferred();
    const U64 after = freeBytes();
    std::printf("free bytes %llu before, %llu after; %llu bytes held after the loop\n", (unsigned long long)before,
                (unsigned long long)after, (unsigned long long)midLoop);
    std::printf("sizeof: SimObject %zu, ScriptObject %zu, SimSet %zu, SimGroup %zu, Array %zu\n", sizeof(SimObject),
                sizeof(ScriptObject), sizeof(SimSet), sizeof(SimGroup), sizeof(Array));
    RecordProperty("bytesHeldAfterLoop", std::to_string(midLoop));
    EXPECT_LE(before - std::min(before, after), U64(1024)) << "heap use after the loop";
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// The heaps' free bytes, for scripts that watch them while they run.
ConsoleFunction(heapFreeBytes, S32, 1, 1, "()") {
    (void)argc, (void)argv;
    return S32(std::min<U64>(freeBytes(), 0x7fffffff));
}

// More rounds than the shells of one event once filled the heaps with (about 270,000): each shell
// goes at the next object the loop makes, so the heaps stay where they were all along.
TEST_F(SimMemoryTest, ThreeHundredThousandObjectsMadeAndDeletedInOneExecutionRunInFlatMemory) {
    SKIP_WITH_SYSTEM_MALLOC();
    eval("function churn(%n) {"
         "  for (%i = 0; %i < %n; %i++) {"
         "    %o = new ScriptObject() { kept = %i; };"
         "    %o.delete();"
         "    if (%i % 10000 == 0 && heapFreeBytes() < $lowest) $lowest = heapFreeBytes();"
         "  }"
         "  return %i;"
         "}");
    eval("$lowest = 2147483647; churn(100);");
    Sim::releaseDeferred();
    const U64 before = freeBytes();
    EXPECT_STREQ(eval("$lowest = 2147483647; return churn(300000);"), "300000");
    const U64 lowest = U64(atoi(eval("return $lowest;")));
    const U64 after = freeBytes();
    std::printf("free bytes %llu before, lowest %llu in the loop, %llu after 300000 rounds in one execution\n",
                (unsigned long long)before, (unsigned long long)lowest, (unsigned long long)after);
    RecordProperty("bytesTakenAtMostInTheLoop", std::to_string(before - std::min(before, lowest)));
    EXPECT_LT(before - std::min(before, lowest), U64(4096));
    EXPECT_LT(before - std::min(before, after), U64(1024));
    EXPECT_EQ(Sim::getDeferredCount(), 0u);
}

// Which deleted objects an execution of script frees before its event ends: those it made itself
// (in its own frames or in calls that have returned), never one that a frame under it may hold.
TEST_F(SimMemoryTest, AnExecutionFreesWhatItMadeAndDeletedAndNothingAFrameUnderItMayHold) {
    eval("function makeOne() { return new ScriptObject(); }"
         "function dropOne(%o) { %o.delete(); }"
         "function ProbeObject::dropSelf(%this) { %this.delete(); }");
    struct {
        const char* name;
        const char* before; // run first, in an execution of its own
        const char* script; // returns what it checks
        const char* expected;
        U32 waiting; // shells still on the list after the script
    } cases[] = {
        {"made by a call, deleted by another", "", "for (%i = 0; %i < 50; %i++) dropOne(makeOne()); return 1;", "1", 0},
        {"made by an earlier execution", "for (%i = 0; %i < 50; %i++) $old[%i] = new ScriptObject();",
         "for (%i = 0; %i < 50; %i++) { $old[%i].delete(); (new ScriptObject()).delete(); } return 1;", "1", 50},
        {"a script method deletes its own object", "",
         "for (%i = 0; %i < 50; %i++) { %p = new ProbeObject(); %p.dropSelf(); } return 1;", "1", 0},
        {"script that an engine frame runs deletes the frame's object and makes more", "",
         "%p = new ProbeObject();"
         "return markAfter(%p, %p @ \".delete();"
         "  for ($j = 0; $j < 50; $j++) (new ProbeObject() { mark = 0; }).delete();\");",
         "7", 0},
    };
    // Each in a function of its own: locals need a frame.
    for (auto& c : cases) {
        eval(std::string("function before() {") + c.before + "} before();");
        eval(std::string("function body() {") + c.script + "}");
        EXPECT_STREQ(eval("return body();"), c.expected) << c.name;
        EXPECT_EQ(Sim::getDeferredCount(), c.waiting) << c.name;
        Sim::releaseDeferred();
    }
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

// The captured error lines are heap memory too: they are read and let go before the heaps are
// compared. True when every line held the text.
bool takeErrorsAllWith(const char* text, size_t* count = nullptr) {
    bool all = true;
    for (const std::string& line : errors())
        all = all && line.find(text) != std::string::npos;
    if (count)
        *count = errors().size();
    std::vector<std::string>().swap(errors());
    return all;
}

bool isObjectNamed(const char* name) {
    return Sim::findObject(name) != nullptr;
}

// A script's `new` of an object whose registration the heaps cannot hold answers 0, says which
// object by class and name, and leaves nothing behind: no object of that name, the heaps as they
// were, also after a hundred such refusals in a row. (Before, the allocation in onAdd halted the
// game.)
TEST_F(SimMemoryTest, ANewObjectTheHeapsCannotHoldAnswersZeroByName) {
    eval("function makeBig(%bytes) { return new SizedObject(BigOne) { bytes = %bytes; parts = 2; }; }"
         "function refuseMany(%n) { for (%i = 0; %i < %n; %i++) if (makeBig(400000000)) $wrong++; }");
    eval("$made = makeBig(16); $made.delete(); $wrong = 0; refuseMany(1);");
    Con::executef(2, "makeBig", "400000000");
    Sim::releaseDeferred();
    takeErrorsAllWith("");
    // Called as the engine calls script, so that no compile of the caller's text is measured.
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_STREQ(Con::executef(2, "makeBig", "400000000"), "0");
    Sim::releaseDeferred();
    size_t count = 0;
    EXPECT_TRUE(takeErrorsAllWith("SizedObject BigOne: not enough memory for a block of 400000000 bytes", &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Memory::heapFigures(), before);

    // A hundred in a row, after a first hundred that leaves what a first run of the loop makes.
    Con::executef(2, "refuseMany", "100");
    Sim::releaseDeferred();
    takeErrorsAllWith("");
    const Memory::HeapFigures warm = Memory::heapFigures();
    Con::executef(2, "refuseMany", "100");
    Sim::releaseDeferred();
    EXPECT_TRUE(takeErrorsAllWith("SizedObject BigOne: not enough memory for a block of", &count));
    EXPECT_EQ(count, 100u);
    const Memory::HeapFigures after = Memory::heapFigures();
    EXPECT_STREQ(eval("return $wrong;"), "0");
    EXPECT_EQ(after, warm);
    std::printf("100 refused news in a row: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu, unit blocks free "
                "%u/%u/%u/%u -> %u/%u/%u/%u, live %llu -> %llu\n",
                (unsigned long long)warm.mem1Free, (unsigned long long)after.mem1Free,
                (unsigned long long)warm.mem2Free, (unsigned long long)after.mem2Free, warm.unitFree[0],
                warm.unitFree[1], warm.unitFree[2], warm.unitFree[3], after.unitFree[0], after.unitFree[1],
                after.unitFree[2], after.unitFree[3], (unsigned long long)warm.hostLive,
                (unsigned long long)after.hostLive);
    EXPECT_STREQ(eval("return isObject(BigOne);"), "0");
    // The same declaration with a size that fits is made as usual.
    EXPECT_STRNE(eval("return makeBig(4096);"), "0");
    EXPECT_STREQ(eval("$n = BigOne.getId(); BigOne.delete(); return isObject($n);"), "0");
}

// Failure injection: each allocation of a script's `new` whose onAdd allocates fails in turn.
// Every run answers 0 or makes the object, and the heaps end where they began.
TEST_F(SimMemoryTest, SweepOfAScriptNewWhoseRegistrationAllocates) {
    eval("function makeSized() { return new SizedObject() { bytes = 4096; parts = 3; }; }");
    U32 made = 0;
    bool messagesNamed = true;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            made = U32(atoi(Con::executef(1, "makeSized")));
            Sim::releaseDeferred();
            messagesNamed = takeErrorsAllWith("SizedObject: not enough memory for a block of") && messagesNamed;
            return made != 0;
        },
        [&] {
            if (SimObject* object = Sim::findObject(made))
                object->deleteObject();
            Sim::releaseDeferred();
        });
    std::printf("script new of an object whose onAdd allocates: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    RecordProperty("sweepAllocations", std::to_string(r.allocations));
    EXPECT_GE(r.refused, 4u);
    EXPECT_TRUE(messagesNamed);
}

// Failure injection over objects joining groups as a mission file makes them: inside a group's
// braces, and from an object's own onAdd into a group (as a GUI profile enters the engine's). Each
// group is new, so its first named member also makes its name table. A refused member is in no
// group's list: a group never counts more members than there are objects. (Before, a refused name
// table left the object listed but not owned, and deleting the group later reached it after its
// memory was gone.)
TEST_F(SimMemoryTest, SweepOfMembersJoiningNewGroupsLeavesNoRefusedMemberListed) {
    eval("function makeTree() {"
         "   new SimGroup(Tree) { new SizedObject(Leaf) { bytes = 256; parts = 1; }; };"
         "   new SimGroup(Side);"
         "   new SizedObject(Joiner) { bytes = 64; joins = \"Side\"; };"
         "}"
         "function countsAreTrue() {"
         "   return Tree.getCount() == isObject(Leaf) && Side.getCount() == isObject(Joiner)"
         "      && (!isObject(Joiner) || Joiner.getGroup() == Side.getId());"
         "}"
         "function dropTree() { if (isObject(Tree)) Tree.delete(); if (isObject(Side)) Side.delete();"
         "   if (isObject(Joiner)) Joiner.delete(); }");
    bool countsTrue = true;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            Con::executef(1, "makeTree");
            takeErrorsAllWith("");
            const bool whole = atoi(eval("return isObject(Leaf) && isObject(Joiner) && isObject(Tree) "
                                         "&& isObject(Side);")) != 0;
            if (isObjectNamed("Tree") && isObjectNamed("Side"))
                countsTrue = atoi(Con::executef(1, "countsAreTrue")) != 0 && countsTrue;
            if (whole)
                return true;
            Con::executef(1, "dropTree");
            Sim::releaseDeferred();
            takeErrorsAllWith("");
            return false;
        },
        [&] {
            Con::executef(1, "dropTree");
            Sim::releaseDeferred();
            takeErrorsAllWith("");
        });
    std::printf("members joining new groups: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    EXPECT_TRUE(countsTrue);
    EXPECT_GE(r.refused, 6u);
}

// A flood of schedules is refused with its message while the reserve is still free, so the next
// ordinary allocation (a frame's, a message box's) is met. (Before, schedule refused only when
// the heaps were full, and the next allocation anywhere halted.)
TEST_F(SimMemoryTest, AFloodOfSchedulesStopsShortOfTheReserve) {
    SKIP_WITH_SYSTEM_MALLOC();
    eval("function tick(%text) { $ticks++; }"
         "function flood() { for ($flooded = 0; $flooded < 1000000; $flooded++) "
         "if (!schedule(100000, 0, tick, $big)) return $flooded; return -1; }");
    const S32 posted = atoi(eval("return flood();"));
    ASSERT_GT(posted, 0) << "the heaps held a million 16 KiB calls";
    ASSERT_FALSE(errors().empty());
    EXPECT_NE(errors().back().find("schedule: not enough memory for a pending call to tick"), std::string::npos)
        << errors().back();
    // What the reserve keeps: a megabyte from the halting entry point, and script that runs.
    void* frame = dMalloc(1 << 20);
    ASSERT_NE(frame, nullptr);
    std::memset(frame, 1, 1 << 20);
    dFree(frame);
    EXPECT_STREQ(eval("$after = 1 + 1; return $after;"), "2");
    std::printf("%d pending calls of 16 KiB before schedule refused\n", posted);
    Sim::advanceTime(100000);
    EXPECT_EQ(atoi(eval("return $ticks;")), posted);
}

// 200,000 objects, about what the heaps hold, made by a script in a group and deleted with it.
// Joining, leaving and teardown cost O(1) an object: this took about 50 s with lists that looked
// for every member; bench/sim has the timing.
TEST_F(SimMemoryTest, TwoHundredThousandObjectsInAGroupComeAndGoWithIt) {
    eval("function makeMany(%n) { %g = new SimGroup(ManyGroup); for (%i = 0; %i < %n; %i++) "
         "%g.add(new ScriptObject()); return %g.getCount(); }");
    const U64 before = freeBytes();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_STREQ(eval("return makeMany(200000);"), "200000");
    const auto made = std::chrono::steady_clock::now();
    eval("ManyGroup.delete();");
    Sim::releaseDeferred();
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_STREQ(eval("return isObject(ManyGroup);"), "0");
    EXPECT_LE(before - std::min(before, freeBytes()), U64(1) << 20);
    std::printf("200000 objects: made in a group in %.2f s, deleted with it in %.2f s\n",
                std::chrono::duration<double>(made - start).count(),
                std::chrono::duration<double>(gone - made).count());
}

} // namespace
