/*
 * Checks how ITickable turns elapsed milliseconds into fixed ticks of 2 ms for the objects in its
 * process list. Each Recorder appends its calls to a shared log, and the tests compare that log
 * with the exact sequence expected. Within one advanceTime, every tick goes round all ticking
 * objects before the next tick starts, then come the interpolations and last the advanceTime calls
 * in seconds. The clock and the list are static, so the fixture resets the clock and each test
 * must destroy its objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iTickable.h"

namespace {

// One log for all objects, so the order of calls between objects can be compared as well.
std::vector<std::string> gLog;

class Recorder : public ITickable {
public:
    // With ticks off, an object stays in the list and still gets advanceTime, but neither ticks
    // nor interpolation.
    explicit Recorder(const char* name, bool ticks = true) : mName(name) { setProcessTicks(ticks); }
    void interpolateTick(F32 delta) override { gLog.push_back(mName + ".interp(" + std::to_string(delta) + ")"); }
    void processTick() override { gLog.push_back(mName + ".tick"); }
    void advanceTime(F32 dt) override { gLog.push_back(mName + ".advance(" + std::to_string(dt) + ")"); }

private:
    std::string mName;
};

class TickListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A remainder left by an earlier test would shift the tick count, so the clock starts from
        // 0 each time.
        ITickable::smLastTick = ITickable::smLastTime = ITickable::smLastDelta = 0;
        gLog.clear();
    }
    static int count(const std::string& entry) {
        int n = 0;
        for (const std::string& e : gLog)
            n += e == entry;
        return n;
    }
};

} // namespace

TEST_F(TickListTest, CatchUpAndInterpolation) {
    Recorder a("a");
    // Time 5 is rounded up to the next tick boundary, 6, which gives three ticks. The clock is
    // then 1 ms short of the tick state, and 1 / 2 is the 0.5 passed to interpolateTick.
    EXPECT_TRUE(ITickable::advanceTime(5u));
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"a.tick", "a.tick", "a.tick", "a.interp(0.500000)", "a.advance(0.005000)"}));
    EXPECT_EQ(ITickable::smLastTick, 6u);
    EXPECT_EQ(ITickable::smLastDelta, 1u);

    gLog.clear();
    // Time reaches 6, which has already been ticked, so no tick runs and the result is false.
    EXPECT_FALSE(ITickable::advanceTime(1u));
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.interp(0.000000)", "a.advance(0.001000)"}));

    // An odd delta again: the ticks start from the exact last tick state.
    gLog.clear();
    EXPECT_TRUE(ITickable::advanceTime(3u));
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.tick", "a.tick", "a.interp(0.500000)", "a.advance(0.003000)"}));
    gLog.clear();
    // The last call left time 9 with ticks up to 10, so the objects stand at an interpolated
    // state. They are put back with interpolateTick(0) before the tick to 12 runs; time 11 then
    // gives 0.5 again.
    EXPECT_TRUE(ITickable::advanceTime(2u));
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"a.interp(0.000000)", "a.tick", "a.interp(0.500000)", "a.advance(0.002000)"}));

    gLog.clear();
    EXPECT_FALSE(ITickable::advanceTime(0u));
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.interp(0.500000)", "a.advance(0.000000)"}));
}

TEST_F(TickListTest, LongStallRunsEveryTick) {
    Recorder a("a");
    EXPECT_TRUE(ITickable::advanceTime(1024u));
    // 1024 ms make 1024 / 2 = 512 ticks, with no upper limit cutting them short.
    EXPECT_EQ(count("a.tick"), 512);
    EXPECT_EQ(ITickable::smLastTick, 1024u);
}

TEST_F(TickListTest, OrderSwitchAndRemoval) {
    Recorder a("a");
    // Created on the heap so that it can be destroyed between two advances; its destructor takes
    // it out of the list.
    auto* b = new Recorder("b");
    Recorder c("c", false);
    ITickable::advanceTime(4u);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.tick", "b.tick", "a.tick", "b.tick", "a.interp(0.000000)",
                                              "b.interp(0.000000)", "a.advance(0.004000)", "b.advance(0.004000)",
                                              "c.advance(0.004000)"}));
    delete b;
    gLog.clear();
    ITickable::advanceTime(2u);
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"a.tick", "a.interp(0.000000)", "a.advance(0.002000)", "c.advance(0.002000)"}));
    Vector<ITickable*>& list = ITickable::getProcessList();
    // The non-ticking c is counted too, and the remaining objects keep their order.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[1], &c);
}

// An object destroyed by a tick, its own or another's, leaves the walk without costing any other
// object a tick; one destroyed before its turn is not called.
TEST_F(TickListTest, DestroyingDuringTheWalkIsSafe) {
    struct Killer : Recorder {
        Killer(const char* name, ITickable** victim) : Recorder(name), victim(victim) {}
        void processTick() override {
            Recorder::processTick();
            // The pointer is cleared before the delete, since the victim may be this very object
            // and no member may be touched afterwards. On the second tick it is null, and deleting
            // null does nothing.
            ITickable* v = *victim;
            *victim = nullptr;
            delete v;
        }
        // Points to the caller's variable, because the victim is picked only after all three
        // objects have been built.
        ITickable** victim;
    };
    struct Case {
        const char* what;
        int victim; // 0: the first, 1: the killer itself, 2: the last
        std::vector<std::string> log;
    } cases[] = {
        {"an earlier one",
         0,
         {"a.tick", "k.tick", "c.tick", "k.tick", "c.tick", "k.advance(0.004000)", "c.advance(0.004000)"}},
        {"itself", 1, {"a.tick", "k.tick", "c.tick", "a.tick", "c.tick", "a.advance(0.004000)", "c.advance(0.004000)"}},
        {"a later one", 2, {"a.tick", "k.tick", "a.tick", "k.tick", "a.advance(0.004000)", "k.advance(0.004000)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run inside one test, so the clock and log are reset by hand for each.
        SetUp();
        ITickable* victim = nullptr;
        ITickable* a = new Recorder("a");
        ITickable* k = new Killer("k", &victim);
        ITickable* last = new Recorder("c");
        ITickable* all[3] = {a, k, last};
        victim = all[c.victim];
        // 4 ms make two ticks. If the killer removes itself in the first, it is missing from the
        // second, while a and c still get both.
        ITickable::advanceTime(4u);
        std::vector<std::string> seen;
        // Interpolation entries are left out, as the expected logs list only ticks and advances.
        for (const std::string& e : gLog)
            if (e.find("interp") == std::string::npos)
                seen.push_back(e);
        EXPECT_EQ(seen, c.log);
        // The victim is already gone, so only the two survivors are deleted; the list must then be
        // empty for the next case.
        for (ITickable* t : all)
            if (t != all[c.victim])
                delete t;
        EXPECT_EQ(ITickable::getProcessList().size(), 0u);
    }
}
