// The move queue of both ends: collection limits, credit, the move part of a packet, and moves
// over a lossy network applied exactly once and in order.
#include "gameConnTestSupport.h"

#include "core/bitStream.h"
#include "game/processList.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

namespace {

Move forwardMove(F32 y) {
    Move move;
    move.y = y;
    // Clamping comes after y is set, so that it works on the final value.
    move.clamp();
    return move;
}

} // namespace

class MoveQueueTest : public GameConnTest {
protected:
    void SetUp() override {
        GameConnTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // both ends without checking them.
        ASSERT_EQ(connectLocal(), "");
    }
};

TEST_F(MoveQueueTest, ClientCollectsNoMoveWhileMoreThanFortyFiveAreQueued) {
    Move move;
    for (int i = 0; i < 45; i++)
        mClient->pushMove(forwardMove(0));
    // With 45 queued the limit isn't passed yet, so one more is collected. At 46 the client
    // refuses, and the second collectMove() must leave the queue as it was.
    EXPECT_TRUE(mClient->getNextMove(move));
    mClient->collectMove(0);
    EXPECT_EQ(mClient->getMoves().size(), 46u);
    EXPECT_FALSE(mClient->getNextMove(move));
    mClient->collectMove(0);
    EXPECT_EQ(mClient->getMoves().size(), 46u);
    for (U32 i = 0; i < 46; i++)
        EXPECT_EQ(mClient->getMoves()[i].moveIndex, i);
}

TEST_F(MoveQueueTest, ClientListStartsAtTheNextLocalMove) {
    for (int i = 0; i < 5; i++)
        mClient->pushMove(forwardMove(0.5f));
    Move* moves = nullptr;
    U32 count = 0;
    mClient->getMoveList(&moves, &count);
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(mClient->areMovesPending());
    // Five moves have the indices 0 to 4. Clearing three makes the list begin at index 3 with two
    // left, and clearing those two leaves nothing pending.
    mClient->clearMoves(3);
    mClient->getMoveList(&moves, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(moves[0].moveIndex, 3u);
    mClient->clearMoves(2);
    EXPECT_FALSE(mClient->areMovesPending());
    mClient->getMoveList(&moves, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(mClient->isBacklogged());
    for (int i = 0; i < 25; i++)
        mClient->pushMove(forwardMove(0.5f));
    // No packet is exchanged in this test, so by now 30 moves have been used locally and none
    // acknowledged. That counts as a backlog, while the 5 before did not. The server's end queued
    // nothing.
    mClient->clearMoves(25);
    EXPECT_TRUE(mClient->isBacklogged());
    EXPECT_FALSE(mServer->isBacklogged());
}

TEST_F(MoveQueueTest, ServerCreditTable) {
    TestShape* shape = makeShape();
    // Needed before any credit is granted: without a control object incMoveCredit() empties the
    // queue, as the next test shows.
    mServer->setControlObject(shape);
    struct Case {
        U32 queued;
        U32 grant; // before the list is taken
        U32 returned;
        U32 left;
    } cases[] = {
        {30, 0, 30, 0}, // the first 30 moves use the whole credit
        {4, 0, 0, 0},   // credit 0: none returned, the queue emptied
        {8, 5, 5, 0},   // credit 5: 5 returned, the other 3 discarded
        {3, 40, 3, 0},  // credit capped at 30
        {31, 0, 27, 0}, // 27 left of the 30
    };
    // The rows depend on their order because credit carries over from one to the next. The grant
    // of 40 stops at 30, three moves are taken, and so the last row starts with 27 and returns 27
    // of its 31 moves.
    for (const Case& c : cases) {
        for (U32 i = 0; i < c.queued; i++)
            mServer->pushMove(forwardMove(0));
        mServer->incMoveCredit(c.grant);
        Move* moves = nullptr;
        U32 count = 0;
        mServer->getMoveList(&moves, &count);
        EXPECT_EQ(count, c.returned) << c.queued << " " << c.grant;
        // Taking the list already drops the moves that credit doesn't cover. With 8 queued and
        // credit 5 the queue holds 5 here, before clearMoves() is called.
        EXPECT_EQ(mServer->getMoves().size(), c.returned);
        mServer->clearMoves(count);
        EXPECT_EQ(mServer->getMoves().size(), c.left);
    }
}

TEST_F(MoveQueueTest, WithoutControlObjectGrantingCreditEmptiesTheQueue) {
    for (int i = 0; i < 6; i++)
        mServer->pushMove(forwardMove(0));
    // Even a grant of one move drops all six, so old moves can't be applied to an object that is
    // given control later.
    mServer->incMoveCredit(1);
    EXPECT_TRUE(mServer->getMoves().empty());
    EXPECT_FALSE(mServer->areMovesPending());
}

TEST_F(MoveQueueTest, MovePartOfAPacket) {
    // Moves sent four times are skipped, except the newest.
    for (int i = 0; i < 3; i++)
        mClient->pushMove(forwardMove(F32(i) / 4));
    U8 buffer[256];
    // Packets 0 to 3 carry all three moves and bring each to four sends. From packet 4 on only the
    // newest goes out, so the first index becomes 2 and the count 1.
    for (int packet = 0; packet < 6; packet++) {
        BitStream out(buffer, sizeof(buffer));
        mClient->moveWritePacket(&out);
        out.setCurPos(0);
        // The move part starts with the index of its first move in 32 bits and the number of moves
        // in 5 bits.
        const U32 first = U32(out.readInt(32));
        const U32 count = U32(out.readInt(5));
        EXPECT_EQ(first, packet < 4 ? 0u : 2u) << packet;
        EXPECT_EQ(count, packet < 4 ? 3u : 1u) << packet;
    }
    // The newest move was in all six packets, while the oldest stopped at four.
    EXPECT_EQ(mClient->getMoves()[2].timesSent, 6u);
    EXPECT_EQ(mClient->getMoves()[0].timesSent, 4u);
}

TEST_F(MoveQueueTest, PacketCarriesAtMostThirtyMoves) {
    for (int i = 0; i < 40; i++)
        mClient->pushMove(forwardMove(0));
    U8 buffer[512];
    BitStream out(buffer, sizeof(buffer));
    mClient->moveWritePacket(&out);
    // An idle move takes 28 bits, so the whole part is 877 bits long. The ten moves beyond the
    // limit stay out of this packet.
    EXPECT_EQ(out.getCurPos(), 32 + 5 + 30 * 28);
    out.setCurPos(0);
    mServer->moveReadPacket(&out);
    EXPECT_EQ(mServer->getMoves().size(), 30u);
    // The acknowledgement is the index of the next move expected, one past the last one read,
    // which was 29.
    EXPECT_EQ(mServer->getLastMoveAck(), 30u);
}

TEST_F(MoveQueueTest, ServerReadsOnlyMovesItHasNotSeen) {
    // Writes the same layout as moveWritePacket() by hand, so that a packet can begin at any
    // index, including ones a real client would have passed.
    auto packet = [](U32 first, U32 count, BitStream* out) {
        out->writeInt(S32(first), 32);
        out->writeInt(S32(count), 5);
        for (U32 i = 0; i < count; i++)
            forwardMove(F32(first + i) / 64).pack(out);
    };
    struct Case {
        U32 first, count;
        U32 ack;
        U32 firstNewIndex;
        U32 newMoves;
    } cases[] = {
        {0, 3, 3, 0, 3},  // fresh
        {1, 4, 5, 3, 2},  // two already seen
        {0, 2, 5, 0, 0},  // all seen
        {9, 2, 11, 9, 2}, // a gap: every move new, the ack jumps
    };
    // The queue is never emptied between rows, and each row builds on the acknowledgement of the
    // one before. In the second, moves 1 to 4 arrive when 3 is expected: 1 and 2 are dropped, 3
    // and 4 are queued, and the acknowledgement becomes 5.
    for (const Case& c : cases) {
        U8 buffer[256];
        BitStream out(buffer, sizeof(buffer));
        packet(c.first, c.count, &out);
        const size_t before = mServer->getMoves().size();
        out.setCurPos(0);
        mServer->moveReadPacket(&out);
        // Moves already seen must still be read from the stream, or whatever follows them in the
        // packet would be read from the wrong place.
        EXPECT_EQ(out.getCurPos(), 32 + 5 + S32(c.count) * 28);
        EXPECT_EQ(mServer->getLastMoveAck(), c.ack) << c.first;
        ASSERT_EQ(mServer->getMoves().size() - before, c.newMoves);
        for (U32 i = 0; i < c.newMoves; i++)
            EXPECT_EQ(mServer->getMoves()[before + i].moveIndex, c.firstNewIndex + i);
    }
}

// ---- the move stream under loss ----

class MoveStreamTest : public GameConnNetTest, public ::testing::WithParamInterface<double> {
protected:
    // One frame: the server's ticks and packets, then the client's.
    void frame(U32 ms) {
        Platform::advanceTime(ms);
        Sim::advanceTime(ms);
        mNetwork.advance(ms);
        // Each end takes in its datagrams just before its own ticks, so the server's ticks can use
        // moves that arrived in this frame. Unlike step(), this also runs the process lists,
        // without which no move would be collected or applied.
        mServerNet->pump();
        gServerProcessList.advanceServerTime(ms);
        mServerNet->processServer();
        mClientNet->pump();
        gClientProcessList.advanceClientTime(ms);
        mClientNet->processClient();
        mServerNet->checkTimeouts();
        mClientNet->checkTimeouts();
    }
};

TEST_P(MoveStreamTest, MovesArriveOnceInOrderAndTheClientConverges) {
    Con::evaluate("function GameConnection::onConnect(%this) { %this.activateGhosting(); }");
    SimObjectPtr<GameConnection> client(startClient());
    settle();
    ASSERT_TRUE(client);
    GameConnection* server = serverSide();
    ASSERT_NE(server, nullptr);
    TestShape* shape = makeShape();
    server->setControlObject(shape);
    // Sixty frames without loss, 1920 ms, let the shape's ghost reach the client and become its
    // control object before the network gets worse.
    for (int i = 0; i < 60; i++)
        frame(32);
    ASSERT_TRUE(client) << ::testing::PrintToString(gameConnConsoleLines());
    ASSERT_NE(client->getControlObject(), nullptr);

    FakeNetwork::Conditions lossy;
    lossy.loss = GetParam();
    // Longer than one 32 ms frame, so a datagram isn't there yet in the frame after the one that
    // sent it.
    lossy.latencyMs = 40;
    mNetwork.setConditions(lossy);
    for (int i = 0; i < 400; i++) {
        // The input steps through 0, 0.7, 0.3, 1 and so on, reaching all eleven values before it
        // repeats. Neighbouring moves differ, so a move applied twice or out of order would change
        // the state.
        MoveManager::mForwardAction = F32((i * 7) % 11) / 10;
        MoveManager::mTriggerCount[0] = i / 9;
        frame(32);
        // Heavy loss could end the connection, which turns the pointer null; the check after the
        // loop then reports it.
        if (!client)
            break;
    }
    ASSERT_TRUE(client);
    // The server applied every move it got exactly once, in order (a move lost in all its four
    // packets is never applied: the next packet's first index passes it).
    ASSERT_GT(shape->applied.size(), 300u);
    for (size_t i = 1; i < shape->applied.size(); i++)
        ASSERT_GT(shape->applied[i], shape->applied[i - 1]) << i;
    // Without loss nothing may be missing, so the indices must follow each other without a gap.
    // With loss they only have to rise.
    if (GetParam() == 0) {
        for (size_t i = 1; i < shape->applied.size(); i++)
            ASSERT_EQ(shape->applied[i], shape->applied[i - 1] + 1) << i;
    }

    MoveManager::reset();
    mNetwork.setConditions(FakeNetwork::Conditions());
    // Idle moves leave the state alone, so during these 6.4 seconds without loss the server's
    // value stands still and the client can catch up with it.
    for (int i = 0; i < 200; i++)
        frame(32);
    TestShape* ghost = dynamic_cast<TestShape*>(client->getControlObject());
    ASSERT_NE(ghost, nullptr);
    // The client may have applied moves that never reached the server, so equal states mean that
    // the server's value has won.
    EXPECT_EQ(ghost->state, shape->state);
    for (size_t i = 1; i < shape->applied.size(); i++)
        ASSERT_GT(shape->applied[i], shape->applied[i - 1]) << i;
}

// The value is the share of datagrams lost. At 0.5, with independent losses, a move misses all
// four of its packets about once in 16 times, which still leaves well over the 300 applied moves
// asked for.
INSTANTIATE_TEST_SUITE_P(Loss, MoveStreamTest, ::testing::Values(0.0, 0.2, 0.5));
