// The simulation: start-up with its named sets and groups, datablocks, the event queue and
// scheduled script calls, and calls handed over from other threads.
#include "simTestSupport.h"

#include "console/consoleConstructor.h"
#include "sim/simDataBlock.h"
#include "sim/simEvent.h"
#include "sim/simObjectModel.h"
#include "testClasses.h"

#include <thread>

namespace {

// Script-visible functions for the scenarios: each prints what it received.
ConsoleFunction(testPrint, void, 1, 0, "") {
    // argv[0] is the function's own name, so the printed arguments start at 1. The time at the end
    // is the simulation time of the run, not of the scheduling.
    std::string line = "testPrint";
    for (S32 i = 1; i < argc; i++)
        line += std::string(" ") + argv[i];
    Con::printf("%s @%u", line.c_str(), unsigned(Sim::getCurrentTime()));
}

// argv[0] and argv[1] are taken up by the method and the object, so the optional argument is
// argv[2] and a dash stands in when it is absent. The "pong" result is what the thread test reads
// back.
ConsoleMethod(SimObject, testPing, const char*, 2, 3, "") {
    Con::printf("ping %s %s @%u", object->getName() ? object->getName() : "", argc > 2 ? argv[2] : "-",
                unsigned(Sim::getCurrentTime()));
    return "pong";
}

const char* call(std::vector<const char*> argv) {
    return Con::execute(S32(argv.size()), argv.data());
}

// The log is borrowed and must outlive the event if it is to run. A null log is acceptable only
// for an event that is destroyed without being processed.
class LogEvent : public SimEvent {
public:
    std::vector<std::string>* log;
    std::string tag;
    LogEvent(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
    void process(SimObject*) override { log->push_back(tag + "@" + std::to_string(Sim::getCurrentTime())); }
};

// Posts another event, for a time inside the running advance, from inside one.
class ChainEvent : public LogEvent {
public:
    using LogEvent::LogEvent;
    // The new event is due at the very time being processed, so it has to run within the same
    // advance and ahead of anything due later.
    void process(SimObject* object) override {
        LogEvent::process(object);
        Sim::postEvent(object, new LogEvent(log, "chained"), Sim::getCurrentTime());
    }
};

} // namespace

class SimStartTest : public simtest::SimTest {};

TEST_F(SimStartTest, NamedSetsAndGroupsHaveTheirIds) {
    const char* names[] = {"ActiveActionMapSet",
                           "GhostAlwaysSet",
                           "LightSet",
                           "WayPointSet",
                           "fxReplicatorSet",
                           "fxFoliageSet",
                           "ActionMapGroup",
                           "ClientGroup",
                           "GuiGroup",
                           "ScriptClassGroup",
                           "GuiDataGroup",
                           "TCPGroup",
                           "ClientConnectionGroup",
                           "ChunkFileGroup",
                           "BehaviorSet",
                           "DataBlockGroup",
                           "lkMissionLightingFilterSet"};
    // The array order matters: ids run without a gap from 1091 for the first name to 1107 for the
    // last, which leaves 1108 as the next free id.
    for (U32 i = 0; i < 17; i++) {
        SimObject* object = Sim::findObject(names[i]);
        ASSERT_NE(object, nullptr) << names[i];
        EXPECT_EQ(object->getId(), 1091 + i) << names[i];
        EXPECT_EQ(object->getGroup(), Sim::getRootGroup());
    }
    EXPECT_STREQ(Sim::findObject("DataBlockGroup")->getClassName(), "SimGroup");
    EXPECT_STREQ(Sim::findObject("ClientGroup")->getClassName(), "SimGroup");
    EXPECT_STREQ(Sim::findObject("LightSet")->getClassName(), "SimSet");
    EXPECT_EQ(Sim::findObject("RootGroup"), Sim::getRootGroup());
    EXPECT_EQ(Sim::getRootGroup()->getId(), 0xFFFFFFFFu);
    EXPECT_EQ(Sim::gNextObjectId, 1108u);
    EXPECT_EQ(Sim::getChunkFileGroup(), Sim::findObject("ChunkFileGroup"));
}

TEST_F(SimStartTest, DatablockIdsAndKeys) {
    // assignId comes before registerObject so that the block registers under an id from the
    // datablock range instead of a general one.
    auto block = [] {
        SimDataBlock* b = new SimDataBlock;
        EXPECT_TRUE(b->assignId());
        EXPECT_TRUE(b->registerObject());
        return b;
    };
    SimDataBlock* first = block();
    SimDataBlock* second = block();
    EXPECT_EQ(first->getId(), 3u);
    EXPECT_EQ(second->getId(), 4u);
    EXPECT_EQ(first->getModifiedKey(), 1u);
    EXPECT_EQ(second->getModifiedKey(), 2u);
    EXPECT_EQ(first->getGroup(), Sim::getDataBlockGroup());
    // A field change takes the counter's current value, then moves it on.
    first->setDataField(Con::intern("internalName"), nullptr, "changed");
    EXPECT_EQ(first->getModifiedKey(), 2u);
    EXPECT_EQ(SimDataBlock::getNextModifiedKey(), 3u);

    // Sorting by key happens once per change.
    Sim::getDataBlockGroup()->sort();
    // Puts the order out by hand without touching a key. The next sort finds no change and must
    // leave the second block in front.
    Sim::getDataBlockGroup()->reOrder(second, first);
    Sim::getDataBlockGroup()->sort();
    EXPECT_EQ(Sim::getDataBlockGroup()->first(), second);

    // An id of its own outside the range: registered, but not in the group.
    SimDataBlock* outside = new SimDataBlock;
    ASSERT_TRUE(outside->registerObject(2000));
    EXPECT_EQ(outside->getGroup(), nullptr);
    outside->deleteObject();

    // Deleting the datablocks also starts their ids over, so the block made next gets 3 again.
    call({"deleteDataBlocks"});
    EXPECT_TRUE(Sim::getDataBlockGroup()->empty());
    EXPECT_EQ(block()->getId(), 3u);
}

TEST_F(SimStartTest, DatablockRangeIsNotOverrun) {
    // Jumps straight to the end of the range instead of creating a block for each id. The first
    // assignId takes 1026 and the next must fail, leave the id at 0 and print one line.
    SimDataBlock::sNextObjectId = Sim::DataBlockObjectIdLast;
    SimDataBlock* last = new SimDataBlock;
    EXPECT_TRUE(last->assignId());
    EXPECT_EQ(last->getId(), 1026u);
    SimDataBlock* over = new SimDataBlock;
    simtest::clearLines();
    EXPECT_FALSE(over->assignId());
    EXPECT_EQ(over->getId(), 0u);
    EXPECT_EQ(simtest::lines().size(), 1u);
    // Neither block was registered, so both are deleted directly.
    delete over;
    delete last;
}

TEST_F(SimStartTest, EventsRunInTimeOrder) {
    std::vector<std::string> log;
    SimObject* target = Sim::getRootGroup();
    // Posted out of time order on purpose of the check: 20 must run before 50, and the two events
    // at 20 in the order they were posted. Afterwards the clock stands at the end of the advance,
    // 100, not at the last event.
    Sim::postEvent(target, new LogEvent(&log, "fifty"), 50);
    Sim::postEvent(target, new LogEvent(&log, "twentyA"), 20);
    Sim::postEvent(target, new ChainEvent(&log, "twentyB"), 20);
    Sim::advanceTime(100);
    EXPECT_EQ(log, (std::vector<std::string>{"twentyA@20", "twentyB@20", "chained@20", "fifty@50"}));
    EXPECT_EQ(Sim::getCurrentTime(), 100u);
    EXPECT_EQ(Sim::getTargetTime(), 100u);
    // A null destination destroys the event and answers 0.
    EXPECT_EQ(Sim::postEvent(nullptr, new LogEvent(&log, "lost"), 10), 0u);
}

TEST_F(SimStartTest, EventQueries) {
    std::vector<std::string> log;
    Sim::advanceTime(1000);
    // Posted at 1000 for the absolute time 1500. After 200 more the clock is at 1200, so 300 is
    // left, the whole span is 500 and 200 has passed.
    U32 seq = Sim::postEvent(Sim::getRootGroup(), new LogEvent(&log, "x"), 1500);
    EXPECT_GE(seq, 1u);
    Sim::advanceTime(200);
    EXPECT_TRUE(Sim::isEventPending(seq));
    EXPECT_EQ(Sim::getEventTimeLeft(seq), 300);
    EXPECT_EQ(Sim::getScheduleDuration(seq), 500);
    EXPECT_EQ(Sim::getTimeSinceStart(seq), 200);
    Sim::advanceTime(300);
    EXPECT_FALSE(Sim::isEventPending(seq));
    EXPECT_EQ(Sim::getEventTimeLeft(seq), 0);
    // Cancelling an event that has already run, or the number 0, must do nothing.
    Sim::cancelEvent(seq);
    Sim::cancelEvent(0);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(SimStartTest, ScheduledCallsTranscript) {
    SimObject* piece = new SimObject;
    ASSERT_TRUE(piece->registerObject("Piece"));
    SimObject* doomed = new SimObject;
    ASSERT_TRUE(doomed->registerObject("Doomed"));

    // The results are copied into strings because they are needed after further script calls.
    // Delay and target come first, and a target of "0" means no object.
    std::string a = call({"schedule", "50", "0", "testPrint", "late"});
    // A negative delay counts as no delay, so this call runs at time 0. The unknown object in the
    // next call schedules nothing and answers "0".
    std::string b = call({"schedule", "-5", "Piece", "testPrint", "now"});
    std::string c = call({"schedule", "10", "NoSuchObject", "testPrint", "never"});
    std::string d = call({"schedule", "30", "Doomed", "testPrint", "cancelled by deletion"});
    std::string e = call({"schedule", "40", "Piece", "testPrint", "cancelled"});
    EXPECT_EQ(c, "0");
    EXPECT_EQ(call({"isEventPending", e.c_str()}), std::string("1"));
    call({"cancel", e.c_str()});
    EXPECT_EQ(call({"isEventPending", e.c_str()}), std::string("0"));
    // Deleting the target drops its pending call, so nothing from it appears in the transcript.
    doomed->deleteObject();

    // The method form: the method name and the object swap into call order.
    const char* method[] = {"schedule", "", "20", "testPing", "arg"};
    Con::execute(piece, 5, method);

    // Advances add up: the first reaches 10 and runs just the immediate call, the second reaches
    // 110 and covers those due at 20 and 50.
    Sim::advanceTime(10);
    Sim::advanceTime(100);
    EXPECT_EQ(simtest::transcript(), "testPrint now @0\n"
                                     "ping Piece arg @20\n"
                                     "testPrint late @50\n");
    EXPECT_NE(a, "0");
    EXPECT_NE(b, "0");
    EXPECT_NE(d, "0");
    piece->deleteObject();
}

TEST_F(SimStartTest, CallsFromOtherThreadsRunOnTheMainThread) {
    SimObject* piece = new SimObject;
    ASSERT_TRUE(piece->registerObject("Runner"));
    Con::ObjectModel* model = Con::getObjectModel();
    std::string answer;
    std::thread worker([&] {
        const char* argv[] = {"testPing", "Runner", "threaded"};
        // The final true makes the worker wait for the result, so the local argv stays valid
        // during the call. The answer is read only after the join.
        answer = model->executeOnMainThread(3, argv, true);
    });
    // The main thread serves the queue until the call has run.
    while (simtest::lines().empty())
        Sim::advanceTime(1);
    worker.join();
    EXPECT_EQ(answer, "pong");

    // A caller whose target dies before the call runs is released with the empty text.
    std::string dropped = "unset";
    std::thread second([&] {
        const char* argv[] = {"testPing", "Runner", "too late"};
        dropped = model->executeOnMainThread(3, argv, true);
    });
    // Waits until the call is queued, looking at the first three event numbers. Time is not
    // advanced here, so the call cannot run before its target is deleted.
    while (!Sim::isEventPending(1) && !Sim::isEventPending(2) && !Sim::isEventPending(3))
        std::this_thread::yield();
    // The deletion must come before the join: the worker is blocked until its call is dropped, and
    // joining first would wait forever.
    piece->deleteObject();
    second.join();
    EXPECT_EQ(dropped, "");
}

TEST_F(SimStartTest, ShutdownTakesEverythingDown) {
    SimGroup* group = new SimGroup;
    ASSERT_TRUE(group->registerObject("Leftovers"));
    Sim::gGuiGroup->addObject(group);
    group->addObject(new SimObject);
    // The null log would be dereferenced if this event ran, so shutdown has to discard it
    // unprocessed.
    Sim::postEvent(group, new LogEvent(nullptr, "never"), 10);
    Sim::shutdown();
    EXPECT_EQ(Sim::getRootGroup(), nullptr);
    EXPECT_EQ(Sim::findObject("Leftovers"), nullptr);
    // Starting again must hand out the same fixed ids as the first start; GuiGroup is ninth in the
    // list, 1091 + 8 = 1099.
    Sim::init();
    EXPECT_EQ(Sim::findObject("GuiGroup")->getId(), 1099u);
}
