#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iTickable.h"

namespace {

std::vector<std::string> gLog;

class Recorder : public ITickable {
public:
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
    EXPECT_TRUE(ITickable::advanceTime(5u));
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"a.tick", "a.tick", "a.tick", "a.interp(0.500000)", "a.advance(0.005000)"}));
    EXPECT_EQ(ITickable::smLastTick, 6u);
    EXPECT_EQ(ITickable::smLastDelta, 1u);

    gLog.clear();
    EXPECT_FALSE(ITickable::advanceTime(1u));
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.interp(0.000000)", "a.advance(0.001000)"}));

    // An odd delta again: the ticks start from the exact last tick state.
    gLog.clear();
    EXPECT_TRUE(ITickable::advanceTime(3u));
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.tick", "a.tick", "a.interp(0.500000)", "a.advance(0.003000)"}));
    gLog.clear();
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
    EXPECT_EQ(count("a.tick"), 512);
    EXPECT_EQ(ITickable::smLastTick, 1024u);
}

TEST_F(TickListTest, OrderSwitchAndRemoval) {
    Recorder a("a");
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
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[1], &c);
}

TEST_F(TickListTest, DestroyingDuringTheWalkIsSafe) {
    struct SelfDestruct : Recorder {
        SelfDestruct() : Recorder("s") {}
        void processTick() override {
            Recorder::processTick();
            delete this;
        }
    };
    Recorder a("a");
    new SelfDestruct;
    Recorder c("c");
    ITickable::advanceTime(4u);
    EXPECT_EQ(count("s.tick"), 1);
    EXPECT_EQ(count("a.tick"), 2);
    EXPECT_GE(count("c.tick"), 1);
}
