// The event queue's order and handles: events run by time and, at one time, in the order they
// were posted (checked against a stable sort of what was posted), also when events post and
// cancel others while they run; cancelled events and those of deleted objects never run.
#include "simTestSupport.h"

#include "sim/simEvent.h"
#include "sim/simObject.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<int>& ranOrder() {
    static std::vector<int> order;
    return order;
}

class TaggedEvent : public SimEvent {
public:
    explicit TaggedEvent(int tag) : mTag(tag) {}
    void process(SimObject*) override { ranOrder().push_back(mTag); }
    int mTag;
};

struct Posted {
    U32 time;
    int tag;
};

class SimEventQueueTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ranOrder().clear();
        target = new SimObject;
        ASSERT_TRUE(target->registerObject());
    }
    void TearDown() override {
        if (target)
            target->deleteObject();
        SimTest::TearDown();
    }
    // The order a stable sort by time gives: the order the queue must keep.
    static std::vector<int> expectedOrder(std::vector<Posted> posted) {
        std::stable_sort(posted.begin(), posted.end(),
                         [](const Posted& a, const Posted& b) { return a.time < b.time; });
        std::vector<int> tags;
        for (const Posted& p : posted)
            tags.push_back(p.tag);
        return tags;
    }
    SimObject* target = nullptr;
};

TEST_F(SimEventQueueTest, EventsRunByTimeAndInPostingOrderAtOneTime) {
    std::mt19937 rng(11);
    const U32 now = Sim::getCurrentTime();
    std::vector<Posted> posted;
    // Few distinct times, so that most events share theirs with many others.
    for (int i = 0; i < 3000; ++i) {
        const U32 time = now + U32(rng() % 40);
        posted.push_back({time, i});
        ASSERT_NE(Sim::postEvent(target, new TaggedEvent(i), time), 0u);
    }
    Sim::advanceTime(19);
    std::vector<int> want = expectedOrder(posted);
    const auto firstLater =
        std::stable_partition(posted.begin(), posted.end(), [&](const Posted& p) { return p.time <= now + 19; });
    const size_t early = size_t(firstLater - posted.begin());
    ASSERT_EQ(ranOrder().size(), early);
    EXPECT_TRUE(std::equal(ranOrder().begin(), ranOrder().end(), want.begin()));
    // Events posted now for times already passed or reached run before the later ones, in order.
    for (int i = 0; i < 5; ++i)
        Sim::postEvent(target, new TaggedEvent(5000 + i), now + 19 - U32(i % 2));
    const std::vector<int> late = {5001, 5003, 5000, 5002, 5004};
    want.insert(want.begin() + std::ptrdiff_t(early), late.begin(), late.end());
    Sim::advanceTime(100);
    EXPECT_EQ(ranOrder(), want);
}

TEST_F(SimEventQueueTest, CancelledEventsNeverRunAndTheRestKeepTheirOrder) {
    const U32 now = Sim::getCurrentTime();
    SimObject* other = new SimObject;
    ASSERT_TRUE(other->registerObject());
    std::vector<Posted> kept;
    std::vector<U32> handles;
    for (int i = 0; i < 300; ++i) {
        const U32 time = now + 5 + U32((i * 7) % 13);
        SimObject* to = i % 5 == 0 ? other : target;
        handles.push_back(Sim::postEvent(to, new TaggedEvent(i), time));
        if (i % 3 != 0 && to == target)
            kept.push_back({time, i});
    }
    for (int i = 0; i < 300; i += 3)
        Sim::cancelEvent(handles[size_t(i)]);
    Sim::cancelEvent(handles[0]); // twice: nothing more happens
    Sim::cancelEvent(0);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(Sim::isEventPending(handles[size_t(i)]), i % 3 != 0) << i;
    EXPECT_EQ(Sim::getEventTimeLeft(handles[1]), 5 + 7);
    EXPECT_EQ(Sim::getScheduleDuration(handles[2]), 5 + 14 % 13);
    EXPECT_EQ(Sim::getEventTimeLeft(handles[0]), 0) << "a cancelled event has no time left";
    other->deleteObject();
    for (int i = 0; i < 300; i += 5)
        EXPECT_FALSE(Sim::isEventPending(handles[size_t(i)])) << i;
    Sim::advanceTime(50);
    EXPECT_EQ(ranOrder(), expectedOrder(kept));
    for (U32 h : handles)
        EXPECT_FALSE(Sim::isEventPending(h));
}

// Runs, then cancels the event it was told of and posts another at the current time.
class MeddlingEvent : public SimEvent {
public:
    explicit MeddlingEvent(SimObject* target) : mTarget(target) {}
    void process(SimObject*) override {
        ranOrder().push_back(-1);
        Sim::cancelEvent(mVictim);
        Sim::postEvent(mTarget, new TaggedEvent(99), Sim::getCurrentTime());
    }
    U32 mVictim = 0;
    SimObject* mTarget;
};

TEST_F(SimEventQueueTest, EventsPostAndCancelOthersWhileTheyRun) {
    const U32 now = Sim::getCurrentTime();
    Sim::postEvent(target, new TaggedEvent(1), now + 10);
    auto* meddler = new MeddlingEvent(target);
    Sim::postEvent(target, meddler, now + 10);
    // 2 is posted after the meddler at its time: cancelled before its turn. 99 is queued at the
    // same time, behind 3.
    meddler->mVictim = Sim::postEvent(target, new TaggedEvent(2), now + 10);
    Sim::postEvent(target, new TaggedEvent(3), now + 10);
    Sim::postEvent(target, new TaggedEvent(4), now + 11);
    Sim::advanceTime(20);
    EXPECT_EQ(ranOrder(), (std::vector<int>{1, -1, 3, 99, 4}));
}

} // namespace

// An object out of the simulation takes no new event: one posted after its deletion (its memory
// waits for the pass's end) or after it was unregistered is refused, and none runs.
TEST_F(SimEventQueueTest, ObjectsOutOfTheSimulationTakeNoNewEvents) {
    SimObject* unregistered = new SimObject;
    ASSERT_TRUE(unregistered->registerObject());
    unregistered->unregisterObject();
    target->deleteObject();
    for (SimObject* object : {target, unregistered}) {
        const U32 sequence = Sim::postEvent(object, new TaggedEvent(1), Sim::getCurrentTime() + 1);
        EXPECT_EQ(sequence, 0u);
        EXPECT_FALSE(Sim::isEventPending(sequence));
    }
    Sim::advanceTime(10);
    EXPECT_TRUE(ranOrder().empty());
    target = nullptr;
    delete unregistered;
}
