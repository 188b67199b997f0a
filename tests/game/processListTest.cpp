// The process lists on their own clock: tick counts, interpolation, moves of controlled
// objects, objects created and deleted by other objects' ticks, ordering after other objects.
#include "gameTestSupport.h"

#include <algorithm>
#include <memory>

using gametest::GameTest;

namespace {

// Gives each test an empty list and unregistered tickers linked straight into it, so the clock and
// the order can be tested without scripts or datablocks. The tests run the clock by hand in
// milliseconds; a tick lasts 2 ms, so boundaries fall on even times.
class ProcessListTest : public GameTest {
protected:
    ProcessList list;
    std::vector<std::unique_ptr<Ticker>> owned;

    // Links a new ticker at the end of the list. The returned pointer stays good when owned grows,
    // since the vector moves only the owning pointers, but not after that entry is reset.
    Ticker* add(const char* label, bool ghost = false) {
        owned.push_back(std::make_unique<Ticker>());
        Ticker* t = owned.back().get();
        t->label = label;
        (void)ghost;
        list.link(t);
        return t;
    }
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (GameBase* o = list.first(); o; o = ProcessList::next(o))
            out.push_back(static_cast<Ticker*>(o)->label);
        return out;
    }
    void TearDown() override {
        // The tickers go first, while the list they are linked in and the simulation still exist.
        owned.clear();
        GameTest::TearDown();
    }
};

using Log = std::vector<std::string>;

// ---- tick arithmetic ----

struct TickCase {
    const char* name;
    std::vector<U32> deltas;
    std::vector<int> results; // 1 when the advance ran a tick
    U32 ticks;                // ticks of the one object, in all
    U32 lastTick;
    U32 lastTime;
};

// The server runs a tick only when its whole 2 ms have passed, so after T ms it has run T / 2
// ticks, rounded down. At 3 ms that is one tick: the last tick is the boundary at 2, while the
// last time is 3. The extra millisecond is not lost, as one more completes the tick at 4.
TEST_F(ProcessListTest, ServerRunsWholeTicksOnly) {
    const TickCase cases[] = {
        {"3 ms runs one tick and keeps the odd millisecond", {3}, {1}, 1, 2, 3},
        {"the next 1 ms completes the second tick", {3, 1}, {1, 1}, 2, 4, 4},
        {"0 ms runs nothing", {0}, {0}, 0, 0, 0},
        {"1 ms twice: the second reaches the boundary", {1, 1}, {0, 1}, 1, 2, 2},
        {"the capped step of 1024 ms", {1024}, {1}, 512, 1024, 1024},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case starts its clock at 0. The ticker is declared after it and so
        // is destroyed first, while the list still exists.
        ProcessList server;
        Ticker t;
        t.label = "t";
        server.link(&t);
        Ticker::log.clear();
        for (size_t i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(server.advanceServerTime(c.deltas[i]), c.results[i] != 0) << "advance " << i;
        EXPECT_EQ(Ticker::log.size(), c.ticks);
        EXPECT_EQ(server.getLastTick(), c.lastTick);
        EXPECT_EQ(server.getLastTime(), c.lastTime);
    }
}

struct ClientCase {
    const char* name;
    std::vector<U32> deltas;
    std::vector<int> results;
    U32 ticks;
    U32 lastTick;
    U32 lastDelta;
    std::vector<F32> interpolations; // of the last advance
};

// The client rounds up where the server rounds down. At 3 ms it has already run the tick that ends
// at 4, so it is 4 - 3 = 1 ms ahead, and objects are drawn back by 1 / 2 = 0.5 of a tick. At 4 ms
// nothing is left to draw back.
TEST_F(ProcessListTest, ClientTicksToTheBoundaryAtOrAfterItsTimeAndInterpolatesBack) {
    const ClientCase cases[] = {
        {"3 ms runs two ticks, half a tick ahead", {3}, {1}, 2, 4, 1, {0.5f}},
        {"4 ms runs two ticks, at the boundary", {4}, {1}, 2, 4, 0, {0.0f}},
        {"0 ms runs nothing", {0}, {0}, 0, 0, 0, {0.0f}},
        // The first advance is half a tick behind the tick it ran; the second reaches it, puts
        // objects back at the tick (no new tick, so no reset) and interpolates with 0.
        {"1 ms twice", {1, 1}, {1, 0}, 1, 2, 0, {0.0f}},
        // A new tick after an interpolated frame first puts objects back at their last tick.
        {"1 ms, then 2 ms", {1, 2}, {1, 1}, 2, 4, 1, {0.0f, 0.5f}},
    };
    for (const ClientCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessList client;
        Ticker t;
        t.label = "t";
        client.link(&t);
        Ticker::log.clear();
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            // Emptied before each advance, so only the calls of the last one remain to be
            // compared. The advances are kept, which is why the check below looks at their last
            // entry.
            t.interpolations.clear();
            EXPECT_EQ(client.advanceClientTime(c.deltas[i]), c.results[i] != 0) << "advance " << i;
        }
        EXPECT_EQ(Ticker::log.size(), c.ticks);
        EXPECT_EQ(client.getLastTick(), c.lastTick);
        EXPECT_EQ(client.getLastDelta(), c.lastDelta);
        EXPECT_FLOAT_EQ(client.getLastInterpDelta(), F32(c.lastDelta) * 0.5f);
        EXPECT_EQ(t.interpolations, c.interpolations);
        ASSERT_FALSE(t.advances.empty());
        // Deltas enter the list in milliseconds, but advanceTime receives seconds.
        EXPECT_FLOAT_EQ(t.advances.back(), F32(c.deltas.back()) / 1000.0f);
    }
}

TEST_F(ProcessListTest, ObjectsThatDoNotTickAreNeitherTickedNorInterpolatedButStillAdvance) {
    Ticker* a = add("a");
    Ticker* b = add("b");
    b->setProcessTick(false);
    list.advanceClientTime(3);
    EXPECT_EQ(Ticker::log, (Log{"a", "a"}));
    EXPECT_TRUE(b->interpolations.empty());
    // The advance comes once per frame, not once per tick: two ticks ran here, and still there is
    // a single entry.
    EXPECT_EQ(b->advances.size(), 1u);
    EXPECT_EQ(a->interpolations, (std::vector<F32>{0.5f}));
    EXPECT_FLOAT_EQ(a->getLastDelta(), 0.5f);
}

// ---- game connections ----

TEST_F(ProcessListTest, ServerCreditsEveryClientGameConnectionWithItsTickCount) {
    // The list holds no objects, so the credits can only come from the clock. 5 ms runs the ticks
    // at 2 and 4, 0 ms runs none but still reports a 0, and the last millisecond completes the
    // tick at 6.
    auto* con = new TestGameConnection;
    ASSERT_TRUE(con->registerObject());
    Sim::gClientGroup->addObject(con);
    auto* other = new TestGameConnection;
    ASSERT_TRUE(other->registerObject());
    list.advanceServerTime(5);
    list.advanceServerTime(0);
    list.advanceServerTime(1);
    EXPECT_EQ(con->credits, (std::vector<U32>{2, 0, 1}));
    EXPECT_TRUE(other->credits.empty()) << "only the client group is credited";
    con->deleteObject();
    other->deleteObject();
}

TEST_F(ProcessListTest, ControlledObjectTicksOncePerMoveAndNotAtAllWithoutMoves) {
    TestGameConnection con;
    Ticker* pawn = add("pawn");
    add("rook");
    // Control takes both links: the connection names the object and the object names the
    // connection.
    con.control = pawn;
    pawn->setControllingClient(con.asGame());
    con.moves = {{1}, {2}};
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"pawn:1", "pawn:2", "rook"}));
    // Both moves are applied within a single tick, and the connection is told once, with their
    // total.
    EXPECT_EQ(con.clears, (std::vector<U32>{2}));

    Ticker::log.clear();
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"rook"})) << "no moves: the controlled object waits even though it ticks by itself";
}

// The connection's control object stays null, so the link from the pawn alone is not enough: it
// ticks without a move and the pending move is left in place.
TEST_F(ProcessListTest, ObjectWhoseClientIsNotControllingItTicksAlone) {
    TestGameConnection con;
    Ticker* pawn = add("pawn");
    pawn->setControllingClient(con.asGame());
    con.moves = {{1}};
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"pawn"}));
    EXPECT_TRUE(con.clears.empty());
}

TEST_F(ProcessListTest, ControllingClientChangedMidTickStopsTheRemainingMoves) {
    TestGameConnection con;
    Ticker* pawn = add("pawn");
    con.control = pawn;
    pawn->setControllingClient(con.asGame());
    con.moves = {{1}, {2}, {3}};
    pawn->afterTick = [](Ticker* t) {
        // The log already holds the current tick when the hook runs, so a size of 2 means that
        // move 2 has just been applied and move 3 is still to come.
        if (Ticker::log.size() == 2)
            t->setControllingClient(nullptr);
    };
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"pawn:1", "pawn:2"}));
    EXPECT_EQ(con.clears, (std::vector<U32>{2})) << "the client hears only of the moves applied";
}

TEST_F(ProcessListTest, DeletedConnectionLeavesNoControllingClient) {
    auto* con = new TestGameConnection;
    Ticker* pawn = add("pawn");
    con->control = pawn;
    pawn->setControllingClient(con->asGame());
    EXPECT_EQ(pawn->getControllingClient(), con->asGame());
    // The pawn must lose its pointer when the connection dies. It then counts as uncontrolled and
    // ticks without a move, instead of waiting for moves that can no longer come.
    delete con;
    EXPECT_EQ(pawn->getControllingClient(), nullptr);
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"pawn"}));
}

TEST_F(ProcessListTest, ClientCollectsAMovePerTickAndAppliesPendingMovesBetweenTicks) {
    TestGameConnection con;
    NetConnection::setConnectionToServer(&con);
    Ticker* pawn = add("pawn");
    // The pawn is given no controlling client here: on the client the list finds it through the
    // control object of the connection to the server.
    con.control = pawn;
    // Two ticks run, from 0 to 2 and from 2 to 4, which leaves the clock at 3 ms and half a tick
    // ahead.
    list.advanceClientTime(3);
    EXPECT_EQ(con.collects, (std::vector<U32>{0, 2})) << "one move collected before each tick, at its start time";

    // No tick in this frame: the control object applies the pending moves at once, after being
    // put back at its last tick.
    Ticker::log.clear();
    pawn->interpolations.clear();
    con.moves = {{7}, {8}};
    EXPECT_FALSE(list.advanceClientTime(0));
    EXPECT_EQ(Ticker::log, (Log{"pawn:7", "pawn:8"}));
    EXPECT_EQ(con.clears, (std::vector<U32>{2}));
    // The second call draws the pawn back by half a tick again, because the clock still stands at
    // 3 and the last tick at 4.
    EXPECT_EQ(pawn->interpolations, (std::vector<F32>{0.0f, 0.5f}));
}

TEST_F(ProcessListTest, BackloggedConnectionMakesTheClientJumpWithoutTicking) {
    TestGameConnection con;
    NetConnection::setConnectionToServer(&con);
    Ticker* t = add("t");
    con.backlogged = true;
    EXPECT_FALSE(list.advanceClientTime(7));
    EXPECT_EQ(list.getLastTime(), 7u);
    // 7 ms rounds up to the boundary at 8, and the last tick is set there although no tick ran.
    EXPECT_EQ(list.getLastTick(), 8u);
    EXPECT_TRUE(Ticker::log.empty());
    EXPECT_TRUE(t->interpolations.empty());
    EXPECT_TRUE(t->advances.empty());
    EXPECT_TRUE(con.collects.empty());

    con.backlogged = false;
    // The time goes to 9 and the boundary to 10, which is one tick. Had the last tick stayed at 0,
    // the client would now catch up with five.
    EXPECT_TRUE(list.advanceClientTime(2));
    EXPECT_EQ(Ticker::log, (Log{"t"})) << "ticking resumes from the new time";
}

// ---- objects that come and go during a tick ----

TEST_F(ProcessListTest, ObjectCreatedDuringATickFirstTicksInTheNext) {
    Ticker* maker = add("maker");
    add("other");
    maker->afterTick = [this](Ticker* t) {
        // True only in the maker's first tick, when its own entry is alone in the log.
        if (Ticker::log.size() == 1)
            add("new");
        t->afterTick = nullptr;
    };
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"maker", "other"}));
    // It joined the end of the list while "other" still waited in the pass's own ring.
    Ticker::log.clear();
    list.advanceServerTime(2);
    // The maker had gone back to the list before it made the new object, and the other one went
    // back after its own tick. That is why the new object now stands between them.
    EXPECT_EQ(Ticker::log, (Log{"maker", "new", "other"}));
}

TEST_F(ProcessListTest, ObjectDeletedByAnotherTickIsNotProcessedAfterwards) {
    Ticker* killer = add("killer");
    add("victim");
    add("last");
    killer->afterTick = [this](Ticker*) {
        for (auto& o : owned)
            if (o && o->label == "victim")
                o.reset();
    };
    list.advanceClientTime(3);
    EXPECT_EQ(Ticker::log, (Log{"killer", "last", "killer", "last"}));
    EXPECT_EQ(order(), (Log{"killer", "last"}));
}

TEST_F(ProcessListTest, ObjectThatDeletesItselfInItsTickIsDroppedCleanly) {
    add("a");
    Ticker* self = add("self");
    add("b");
    self->afterTick = [this](Ticker* t) {
        // Deleted as a script deletes it: the list still holds it through the tick.
        for (auto& o : owned)
            if (o.get() == t)
                o.release()->deleteObject();
    };
    list.advanceServerTime(4);
    // 4 ms runs two ticks: the object is in the first, and its neighbours carry on without it in
    // the second.
    EXPECT_EQ(Ticker::log, (Log{"a", "self", "b", "a", "b"}));
}

TEST_F(ProcessListTest, ControlledObjectDeletedByItsOwnMoveStopsTheMoves) {
    TestGameConnection con;
    Ticker* pawn = add("pawn");
    con.control = pawn;
    pawn->setControllingClient(con.asGame());
    con.moves = {{1}, {2}};
    pawn->afterTick = [this](Ticker* t) {
        // Deleted as a script deletes it: the list still holds it through the tick.
        for (auto& o : owned)
            if (o.get() == t)
                o.release()->deleteObject();
    };
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"pawn:1"}));
    // The first move was applied before the object went away, so it is still reported; the second
    // stays pending.
    EXPECT_EQ(con.clears, (std::vector<U32>{1}));
}

// ---- order ----

TEST_F(ProcessListTest, ObjectsFollowTheObjectTheyProcessAfter) {
    Ticker* a = add("a");
    Ticker* b = add("b");
    Ticker* c = add("c");
    a->processAfter(c); // a after c, c after b: b c a
    c->processAfter(b);
    // Asks for a reordering, which the next advance does before it ticks. The list was linked as a
    // b c and has to become b c a.
    list.markDirty();
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"b", "c", "a"}));
    EXPECT_FALSE(list.isDirty());

    a->clearProcessAfter();
    EXPECT_EQ(order(), (Log{"b", "c", "a"})) << "clearing keeps the order until the next reordering";
}

TEST_F(ProcessListTest, PairWaitingForEachOtherIsBroken) {
    Ticker* a = add("a");
    Ticker* b = add("b");
    a->processAfter(b);
    b->processAfter(a);
    // The later request wins: when b asks to follow a, the link from a to b is dropped, and b
    // follows a.
    EXPECT_EQ(a->getProcessAfter(), nullptr);
    EXPECT_EQ(b->getProcessAfter(), a);
}

TEST_F(ProcessListTest, ThreeObjectCycleKeepsTickingOncePerTickInAStableOrder) {
    Ticker* a = add("a");
    Ticker* b = add("b");
    Ticker* c = add("c");
    a->processAfter(b);
    b->processAfter(c);
    c->processAfter(a);
    list.markDirty();
    list.advanceServerTime(2);
    Log first = Ticker::log;
    ASSERT_EQ(first.size(), 3u);
    // The reordering starts at a, which waits for b, which waits for c. As c waits for a, where
    // the chain began, the chain ends there and c goes first, then b, then a.
    EXPECT_EQ(first, (Log{"c", "b", "a"}));
    for (int pass = 0; pass < 3; ++pass) {
        Ticker::log.clear();
        list.advanceServerTime(2);
        EXPECT_EQ(Ticker::log, first) << "pass " << pass;
    }
    // Reordering a cycle starts it at another member, and each still ticks once per tick.
    for (int pass = 0; pass < 3; ++pass) {
        Ticker::log.clear();
        list.markDirty();
        list.advanceServerTime(2);
        Log sorted = Ticker::log;
        std::sort(sorted.begin(), sorted.end());
        // Sorted before comparing, because the order may differ with each reordering; what has to
        // hold is that each label appears exactly once.
        EXPECT_EQ(sorted, (Log{"a", "b", "c"})) << "reorder " << pass;
    }
}

TEST_F(ProcessListTest, DeletedAfterObjectLeavesNoDanglingReference) {
    Ticker* a = add("a");
    Ticker* b = add("b");
    a->processAfter(b);
    // Entry 1 is b, since add stores the objects in order. The reordering below would follow a's
    // link into a deleted object if the deletion did not clear it.
    owned[1].reset();
    EXPECT_EQ(a->getProcessAfter(), nullptr);
    list.markDirty();
    list.advanceServerTime(2);
    EXPECT_EQ(Ticker::log, (Log{"a"}));
}

// An object is in one list at a time, so linking it elsewhere takes it out of the first; otherwise
// both lists would tick it.
TEST_F(ProcessListTest, LinkingMovesAnObjectOutOfItsOtherList) {
    Ticker* a = add("a");
    ProcessList other;
    other.link(a);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(other.size(), 1u);
    // Needs no list, as the object's own links are enough. It also takes the object out before the
    // local list ends, which happens earlier than the ticker's own destruction.
    ProcessList::unlink(a);
    EXPECT_FALSE(a->isProcessLinked());
}

} // namespace
