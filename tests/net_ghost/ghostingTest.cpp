/*
 * A server connection ghosts objects to a client connection within one process, and the tests
 * compare what the two ends hold: ghost tables, record flags and the bits of the packets between
 * them. The fixture's makePair builds both ends and has to run before a test touches server or
 * client. A changed object only marks itself, so the dirty list must be collapsed before a send
 * for the change to reach the ghost records. The client's next packet then tells the server what
 * arrived and what was lost. Tests either run whole exchanges through step, send one packet at a
 * time to hold an in-between state, or write and read a ghost section directly on a BitStream.
 */
#include "../net/fakeNetwork.h"
#include "ghostTestSupport.h"

#include "core/bitStream.h"
#include "math/mRandom.h"
#include "platform/platformTime.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Scopes exactly the objects in its list.
class ListScope : public NetObject {
public:
    // Called back while the server writes a ghost section. An object this query does not name
    // loses its scope, which the deletion tests use by emptying the list.
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (NetObject* object : objects)
            connection->objectInScope(object);
    }
    // Plain pointers that are not owned here. An object has to leave the list before it is
    // deleted, or the next query passes on a dangling pointer.
    std::vector<NetObject*> objects;
};

class GhostingTest : public ::testing::Test {
protected:
    // Also called by hand from the index width test, so it has to work more than once in a
    // process. The fixed seed makes draws from gRandGen repeat between runs, and the emptied last
    // error lets a later check see only what its own test caused.
    void SetUp() override {
        ghostTestStartUp();
        Sim::init();
        gRandGen.setSeed(4321);
        NetConnection::setLastError("%s", "");
    }
    void TearDown() override {
        // The connections hold plain pointers to the network's interfaces, so the network goes
        // after the sim they are registered in. For a direct pair the reset does nothing.
        Sim::shutdown();
        network.reset();
    }

    // A server end ghosting to a client end, paired directly or over the fake network.
    void makePair(bool overFakeNetwork = false, F32 loss = 0, U32 seed = 1) {
        server = new TestConnection;
        ASSERT_TRUE(server->registerObject());
        Sim::gClientGroup->addObject(server);
        // Both calls are needed: setGhostFrom alone leaves an end that writes a single bit in
        // place of a section, as the test with the idle connection shows.
        server->setGhostFrom(true);
        server->startGhostingByHand();
        client = new TestConnection;
        ASSERT_TRUE(client->registerObject());
        Sim::getRootGroup()->addObject(client);
        client->setIsConnectionToServer();
        client->setGhostTo(true);
        if (overFakeNetwork) {
            // The seed decides which packets the network loses, so a failing case can be repeated.
            network = std::make_unique<FakeNetwork>(seed);
            FakeNetwork::Conditions conditions;
            conditions.loss = loss;
            // Longer than the 16 that step advances the network by, so a packet is still under way
            // when the step that sent it ends.
            conditions.latencyMs = 20;
            network->setConditions(conditions);
            serverInterface = network->addInterface("IP:10.0.0.1:28000");
            clientInterface = network->addInterface("IP:10.0.0.2:28001");
            // Each end sends from its own interface to the address of the other. The same two
            // interfaces are what step later drains with pump.
            server->fakeInterface = serverInterface;
            server->peer = clientInterface->address();
            client->fakeInterface = clientInterface;
            client->peer = serverInterface->address();
        } else {
            // A direct pair delivers within the send itself, which is why tests can look at the
            // client right after the server's checkPacketSend. Loss is set on both ends so that
            // acknowledgements get lost as well as ghost data.
            server->setRemoteConnectionObject(client);
            client->setRemoteConnectionObject(server);
            server->setSimulatedNetParams(loss, 0);
            client->setSimulatedNetParams(loss, 0);
        }
        // With a plain NetObject as the scope object, what makeObject creates comes into scope
        // without being listed. Tests that need to choose replace it through useListScope.
        scope = new NetObject;
        ASSERT_TRUE(scope->registerObject());
        Sim::getRootGroup()->addObject(scope);
        server->setScopeObject(scope);
    }

    // Takes over as the server's scope object with an empty list, so nothing is in scope until the
    // test adds to it. EXPECT is used because gtest's ASSERT macros cannot stand in a function
    // that returns a value.
    ListScope* useListScope() {
        ListScope* list = new ListScope;
        EXPECT_TRUE(list->registerObject());
        Sim::getRootGroup()->addObject(list);
        server->setScopeObject(list);
        return list;
    }

    // Only registers the object. It has no ghost index yet: that needs a server packet that scopes
    // and sends it and a client packet that acknowledges it.
    TestGhost* makeObject() {
        TestGhost* object = new TestGhost;
        EXPECT_TRUE(object->registerObject());
        Sim::getRootGroup()->addObject(object);
        return object;
    }

    // Drains the interface until recv reports something other than NoError, so several packets
    // that came due together are handled in one step, in the order received. Each gets its own
    // stream, limited to the bytes that arrived.
    static void pump(FakeNetInterface* face, NetConnection* connection) {
        U8 buffer[10000];
        S32 size = 0;
        NetAddress from;
        while (face->recv(buffer, sizeof(buffer), &size, &from) == Net::NoError) {
            BitStream stream(buffer, size);
            connection->processRawPacket(&stream);
        }
    }

    // One packet each way, the way the frame's network steps send them.
    void step() {
        // The order matters. The collapse moves this step's changes to the records before the
        // server writes, and the client sends second so that, on a direct pair, its packet already
        // acknowledges the server's. One lossless step thus carries a creation and its
        // acknowledgement.
        Platform::advanceTime(32);
        NetObject::collapseDirtyList();
        server->checkPacketSend(true);
        client->checkPacketSend(true);
        if (network) {
            network->advance(16);
            pump(serverInterface, server);
            pump(clientInterface, client);
        }
    }

    // Goes by the server's index, so the result is null while the creation is unacknowledged, even
    // if the client already holds the ghost. Callers outside a settled state must check for null.
    TestGhost* ghostOf(NetObject* object) {
        return dynamic_cast<TestGhost*>(client->resolveGhost(server->getGhostIndex(object)));
    }

    bool converged(const std::vector<TestGhost*>& live) {
        // The count catches ghosts of deleted objects that linger on the client, which the loop
        // below cannot see because it only visits live ones.
        if (client->getGhostsActive() != S32(live.size()))
            return false;
        for (TestGhost* object : live) {
            TestGhost* ghost = ghostOf(object);
            if (!ghost || ghost->serialise() != object->serialise())
                return false;
        }
        return true;
    }

    // Yields one line for each object, its index followed by its state, in the same form as
    // clientState. Sorting as text puts 10 before 2, which is harmless because both sides sort
    // alike.
    std::vector<std::string> serverState(const std::vector<TestGhost*>& live) {
        std::vector<std::string> out;
        for (TestGhost* object : live)
            out.push_back(std::to_string(server->getGhostIndex(object)) + " " + object->serialise());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Walks the whole table rather than asking for known indexes, so a ghost in a slot the server
    // does not use shows up as an extra line.
    std::vector<std::string> clientState() {
        std::vector<std::string> out;
        for (S32 i = 0; i < S32(NetConnection::MaxGhostCount); i++)
            if (TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(i)))
                out.push_back(std::to_string(i) + " " + ghost->serialise());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Set by makePair and left untouched by TearDown. A test that calls TearDown by hand needs a
    // new makePair before it uses these again.
    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
    NetObject* scope = nullptr;
    // Null for a direct pair, which is how step tells the two kinds apart. The interface pointers
    // below are set only together with it.
    std::unique_ptr<FakeNetwork> network;
    FakeNetInterface* serverInterface = nullptr;
    FakeNetInterface* clientInterface = nullptr;
};

} // namespace

// ---- the bits of a ghost section ----

TEST_F(GhostingTest, EmptySectionIsSixBits) {
    makePair();
    U8 buffer[64];
    BitStream stream(buffer, sizeof(buffer));
    NetConnection::PacketNotify notify;
    server->ghostWritePacket(&stream, &notify);
    // One flag for the section, four bits for the index width less 3, and one flag that ends the
    // list: 1 + 4 + 1 = 6.
    EXPECT_EQ(stream.getCurPos(), 6);
    stream.setCurPos(0);
    EXPECT_TRUE(stream.readFlag());
    EXPECT_EQ(stream.readInt(4), 0);
    EXPECT_FALSE(stream.readFlag());
    // No ghost was written, so there is no update reference to settle when the packet is
    // acknowledged or lost.
    EXPECT_EQ(notify.ghostList, nullptr);
}

TEST_F(GhostingTest, SectionWithoutGhostingIsOneBitAndNoTableWritesNothing) {
    makePair();
    U8 buffer[64];
    BitStream stream(buffer, sizeof(buffer));
    NetConnection::PacketNotify notify;
    client->ghostWritePacket(&stream, &notify); // no record table
    EXPECT_EQ(stream.getCurPos(), 0);
    // Ghosting is allowed but was not started here, unlike on the client above, where it was not
    // even allowed. The stream is shared and still at 0, so position 1 means this call wrote one
    // bit.
    TestConnection idle;
    idle.setGhostFrom(true);
    idle.ghostWritePacket(&stream, &notify);
    EXPECT_EQ(stream.getCurPos(), 1);
}

// The header stores the width less 3, and that width holds for the indexes in the section. Index 7
// fits in 3 bits and gives 0, index 8 needs 4 and gives 1, and index 4095 needs 12 and gives 9.
TEST_F(GhostingTest, IndexWidthFollowsTheLargestIndex) {
    struct Case {
        U32 alwaysCount; // ghost-always records push the first index to 4096 - count
        U32 objects;
        U32 widthField;
        U32 firstIndex;
    };
    const Case cases[] = {
        {0, 1, 0, 0},    // index 0: 3 bits
        {0, 8, 0, 0},    // indexes up to 7: still 3 bits
        {0, 9, 1, 0},    // index 8 needs 4
        {1, 1, 9, 4095}, // index 4095 needs 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        // Every row starts from a new sim and an unused table, since indexes left over from the
        // row before would change the width.
        TearDown();
        SetUp();
        makePair();
        // Starts again with this row's count, replacing the start without one in makePair.
        server->startGhostingByHand(c.alwaysCount);
        ListScope* list = useListScope();
        // The objects are listed before they are registered, which works because the list is not
        // read until the section is written below. The cast gives the two branches a common type.
        for (U32 i = 0; i < c.objects; i++)
            list->objects.push_back(c.alwaysCount ? static_cast<NetObject*>(new TestAlwaysGhost) : new TestGhost);
        for (NetObject* object : list->objects) {
            ASSERT_TRUE(object->registerObject());
            Sim::getRootGroup()->addObject(object);
        }
        // Large enough for the nine objects of the longest row to go into one section.
        static U8 buffer[10000];
        BitStream stream(buffer, sizeof(buffer));
        NetConnection::PacketNotify notify;
        server->ghostWritePacket(&stream, &notify);
        stream.setCurPos(0);
        EXPECT_TRUE(stream.readFlag());
        EXPECT_EQ(U32(stream.readInt(4)), c.widthField);
        EXPECT_TRUE(stream.readFlag());
        const U32 width = c.widthField + 3;
        const U32 index = U32(stream.readInt(S32(width)));
        // Which of several new objects goes first is left open, so those rows check only that the
        // index is in range. The ghost-always row has a single candidate.
        if (c.alwaysCount)
            EXPECT_EQ(index, c.firstIndex);
        else
            EXPECT_LT(index, c.objects);
        // This section was not sent anywhere. Reporting it as dropped settles the update
        // references that hang on notify.
        server->ghostPacketDropped(&notify);
    }
}

// ---- convergence under loss ----

struct LossCase {
    // True sends over FakeNetwork, false joins the two connections directly.
    bool overFakeNetwork;
    // A fraction, not a percentage: 0.2 loses about one packet in five, in both directions.
    F32 loss;
};

class GhostingConvergence : public GhostingTest, public ::testing::WithParamInterface<LossCase> {};

// Runs in two phases: changes while packets are lost, then quiet steps until the ends agree. Both
// seeds are fixed, so the same script of changes meets each kind of link and rate of loss.
TEST_P(GhostingConvergence, ThreeHundredObjectsReachTheServerState) {
    const LossCase& c = GetParam();
    makePair(c.overFakeNetwork, c.loss, 7);
    std::mt19937 random(99);
    std::vector<TestGhost*> live;
    for (int i = 0; i < 300; i++)
        live.push_back(makeObject());

    // Changes, deletions and new objects while packets come and go.
    for (int round = 0; round < 80; round++) {
        // Picks may repeat, so an object can change again while an earlier update is still in
        // flight, and that is where resend masks are easiest to get wrong.
        for (int k = 0; k < 20; k++) {
            TestGhost* object = live[random() % live.size()];
            object->setField(random() % TestGhost::FieldCount, U32(random()));
        }
        // Happens in rounds 0, 4 and so on up to 76, giving 20 deletions and 20 creations, so live
        // stays at 300.
        if (round % 4 == 0) {
            const size_t victim = random() % live.size();
            // The object may be at any stage, even with its creation still in flight. It leaves
            // live at once because the comparisons would otherwise read a deleted object.
            live[victim]->deleteObject();
            live.erase(live.begin() + long(victim));
            live.push_back(makeObject());
            live.back()->setField(1, U32(round));
        }
        step();
    }
    int steps = 0;
    // The limit turns a failure to converge into failed expectations instead of an endless loop.
    while (!converged(live) && steps < 2000) {
        step();
        steps++;
    }
    // Repeats what converged found, but as full lists, so a failure prints which index differs and
    // how.
    EXPECT_EQ(serverState(live), clientState());
    EXPECT_EQ(client->getGhostsActive(), S32(live.size()));
    EXPECT_TRUE(client->errors.empty());
    // Equal states are not enough: the server must also have nothing left to send and no record
    // still held for a deleted object.
    EXPECT_EQ(server->getGhostUpdateCount(), 0u);
    EXPECT_EQ(server->getGhostInUseCount(), live.size());
    if (!c.overFakeNetwork) {
        // Ghosts of a local pair know the object they mirror.
        for (TestGhost* object : live)
            ASSERT_EQ(ghostOf(object)->getServerObject(), object);
    }
}

INSTANTIATE_TEST_SUITE_P(Loss, GhostingConvergence,
                         ::testing::Values(LossCase{false, 0}, LossCase{false, 0.2f}, LossCase{false, 0.5f},
                                           LossCase{true, 0}, LossCase{true, 0.2f}, LossCase{true, 0.5f}),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                             // gtest wants unique names of letters and digits, so the fraction
                             // becomes a whole number. Adding 0.5 before the cut rounds it: 0.2f
                             // gives 20 even if the product falls just short, and the name
                             // LocalPair20Percent.
                             return std::string(info.param.overFakeNetwork ? "FakeNetwork" : "LocalPair") +
                                    std::to_string(int(info.param.loss * 100 + 0.5f)) + "Percent";
                         });

// ---- single packets lost on purpose ----

TEST_F(GhostingTest, LostCreationIsResentWholeAndNoUpdateGoesBeforeIt) {
    makePair();
    TestGhost* object = makeObject();
    object->setField(0, 11);
    // The packets are sent one by one here, without step, so the collapse has to be done by hand
    // before each send that should carry a change.
    NetObject::collapseDirtyList();
    // The next packet the server sends is lost, and later ones get through again.
    server->dropCount = 1;
    server->checkPacketSend(true); // the creation, lost
    EXPECT_EQ(server->getGhostIndex(object), -1);

    // Changed while the creation is in flight. Sent alone, it would reach a client that has no
    // ghost to apply it to.
    object->setField(2, 99);
    NetObject::collapseDirtyList();
    server->checkPacketSend(true); // creation in flight: nothing for this ghost
    EXPECT_EQ(client->getGhostsActive(), 0);
    client->checkPacketSend(true); // reports the first packet lost
    EXPECT_EQ(server->getGhostIndex(object), -1);
    server->checkPacketSend(true); // the creation again, with everything

    // Looked up by number because ghostOf would still get -1 from the server. The first object in
    // an unused table has index 0.
    TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(0));
    ASSERT_NE(ghost, nullptr);
    // A single read with the bits of fields 0 to 3 set (0xF) shows that the late change to field 2
    // travelled inside the repeated creation and not as an update after it.
    EXPECT_EQ(ghost->readCount, 1u);
    EXPECT_EQ(ghost->firstReadBits, 0xFu);
    EXPECT_EQ(ghost->serialise(), object->serialise());
    client->checkPacketSend(true);
    EXPECT_EQ(server->getGhostIndex(object), 0);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(GhostingTest, LostUpdateResendsOnlyBitsNoLaterPacketCarried) {
    makePair();
    TestGhost* object = makeObject();
    // Gets the creation across and acknowledged, so that what follows is sent as plain updates.
    for (int i = 0; i < 3; i++)
        step();
    TestGhost* ghost = ghostOf(object);
    ASSERT_NE(ghost, nullptr);

    object->setField(0, 1);
    object->setField(1, 1);
    NetObject::collapseDirtyList();
    server->dropCount = 1;
    server->checkPacketSend(true); // fields 0 and 1, lost
    // Makes field 1 newer than the copy in the lost packet. Sending it again on account of that
    // loss would be wasted.
    object->setField(1, 2);
    NetObject::collapseDirtyList();
    server->checkPacketSend(true); // field 1 again
    EXPECT_EQ(ghost->lastReadBits, 0x2u);
    client->checkPacketSend(true);
    // The lost packet carried 0x3 and the one after it 0x2. When the loss is reported, the bits
    // sent since are taken out: 0x3 without 0x2 leaves 0x1.
    GhostInfo* info = object->getFirstGhostInfo();
    EXPECT_EQ(info->pendingMask, 0x1u); // field 1 went in the newer packet
    server->checkPacketSend(true);
    EXPECT_EQ(ghost->lastReadBits, 0x1u);
    EXPECT_EQ(ghost->serialise(), object->serialise());
}

TEST_F(GhostingTest, LostDeletionIsResent) {
    makePair();
    ListScope* list = useListScope();
    TestGhost* object = makeObject();
    list->objects.push_back(object);
    for (int i = 0; i < 3; i++)
        step();
    ASSERT_EQ(client->getGhostsActive(), 1);
    EXPECT_EQ(server->getGhostIndex(object), 0);

    list->objects.clear(); // leaves scope once it next has something to send
    object->setField(3, 5);
    NetObject::collapseDirtyList();
    server->dropCount = 1;
    server->checkPacketSend(true); // the deletion, lost
    // The record is detached from the object as soon as the deletion goes out, so the object has
    // no index although the client still shows the ghost.
    EXPECT_EQ(server->getGhostIndex(object), -1);
    EXPECT_EQ(client->getGhostsActive(), 1);
    // Fetched by index, since the object no longer leads to it.
    GhostInfo* record = server->getGhostRecord(0);
    EXPECT_TRUE(record->flags & GhostInfo::KillInFlight);
    // The loss is known once the client acknowledges a later packet.
    server->checkPacketSend(true);
    client->checkPacketSend(true);
    // The report of the loss turns the deletion from in flight back to pending, so the next packet
    // repeats it.
    EXPECT_TRUE(record->flags & GhostInfo::KillPending);
    EXPECT_FALSE(record->flags & GhostInfo::KillInFlight);
    server->checkPacketSend(true);
    EXPECT_EQ(client->getGhostsActive(), 0);
    EXPECT_EQ(client->resolveGhost(0), nullptr);
    // The record stays in use until this acknowledgement, so its index cannot go to another object
    // while the client may still hold the old ghost.
    client->checkPacketSend(true);
    EXPECT_EQ(server->getGhostInUseCount(), 0u);
}

TEST_F(GhostingTest, ObjectLeavingScopeBeforeItsCreationCostsNoBits) {
    makePair();
    useListScope(); // scopes nothing
    TestGhost* object = makeObject();
    // Takes a record directly, before a scope query has run. The query inside ghostWritePacket
    // then fails to name the object.
    server->objectInScope(object);
    ASSERT_EQ(server->getGhostInUseCount(), 1u);
    U8 buffer[256];
    BitStream stream(buffer, sizeof(buffer));
    NetConnection::PacketNotify notify;
    server->ghostWritePacket(&stream, &notify); // not in the list: detached, then freed unsent
    // The same six bits as an empty section: the client has not heard of the object, so no
    // deletion needs to be sent.
    EXPECT_EQ(stream.getCurPos(), 6);
    EXPECT_EQ(server->getGhostInUseCount(), 0u);
    EXPECT_EQ(object->getFirstGhostInfo(), nullptr);
}

TEST_F(GhostingTest, TheObjectPastTheTableIsSilentlyNotGhosted) {
    makePair();
    std::vector<TestGhost*> objects;
    // One object more than there are slots. Which one goes without is not fixed, so the test
    // counts them instead of naming one.
    for (U32 i = 0; i < NetConnection::MaxGhostCount + 1; i++)
        objects.push_back(makeObject());
    // So many creations need several packets. The loop ends early once the client's table is full,
    // and the limit of 40 ends it if that does not happen.
    for (int i = 0; i < 40 && client->getGhostsActive() < S32(NetConnection::MaxGhostCount); i++)
        step();
    EXPECT_EQ(client->getGhostsActive(), S32(NetConnection::MaxGhostCount));
    EXPECT_EQ(server->getGhostInUseCount(), NetConnection::MaxGhostCount);
    const auto unghosted =
        std::count_if(objects.begin(), objects.end(), [](TestGhost* o) { return o->getFirstGhostInfo() == nullptr; });
    EXPECT_EQ(unghosted, 1);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(GhostingTest, FullPacketStopsBeforeTheGhostThatDoesNotFit) {
    makePair();
    for (int i = 0; i < 40; i++)
        makeObject();
    // Room for the header and a few ghosts only.
    U8 buffer[100];
    // 100 bytes are 800 bits, too few for 40 creations, so the writer has to stop by itself
    // without running the stream into an error.
    BitStream stream(buffer, sizeof(buffer));
    NetConnection::PacketNotify notify;
    server->ghostWritePacket(&stream, &notify);
    EXPECT_FALSE(stream.getError());
    U32 written = 0;
    // Each ghost written leaves one reference on the notify's list, so its length is the number of
    // ghosts in the section.
    for (GhostUpdateRef* ref = notify.ghostList; ref; ref = ref->nextInPacket)
        written++;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 40u);
    // Written creations wait idle for their acknowledgement; the rest stay pending.
    EXPECT_EQ(server->getGhostUpdateCount(), 40u - written);
    U32 inFlight = 0;
    // 40 objects in an unused table take records 0 to 39.
    for (U32 i = 0; i < 40; i++)
        inFlight += (server->getGhostRecord(i)->flags & GhostInfo::CreateInFlight) ? 1 : 0;
    EXPECT_EQ(inFlight, written);

    // The client reads exactly those ghosts, and the end flag.
    stream.setCurPos(0);
    // Reading back shows that a ghost that did not fit left no partial bits behind: the reader
    // finds the written ones and then a proper end.
    client->ghostReadPacket(&stream);
    EXPECT_STREQ(NetConnection::getLastError(), "");
    EXPECT_EQ(client->getGhostsActive(), S32(written));
    // The section was read by hand, so its acknowledgement is given by hand as well.
    server->ghostPacketReceived(&notify);
}

TEST_F(GhostingTest, GhostIndexIsReportedOnlyBetweenAcknowledgedCreationAndDeletion) {
    makePair();
    TestGhost* object = makeObject();
    EXPECT_EQ(server->getGhostIndex(object), -1);
    // A step would carry the creation and its acknowledgement together and hide the state in
    // between, so the two packets are sent apart.
    NetObject::collapseDirtyList();
    server->checkPacketSend(true);
    EXPECT_EQ(server->getGhostIndex(object), -1); // in flight
    client->checkPacketSend(true);
    EXPECT_EQ(server->getGhostIndex(object), 0);
    EXPECT_EQ(client->getGhostIndex(ghostOf(object)), 0); // a client answers the ghost's own index
    object->clearScopeAlways();                           // detaches its records
    EXPECT_EQ(server->getGhostIndex(object), -1);
}

TEST_F(GhostingTest, GhostDeletedOnTheClientTakesNoUpdatesButItsDeletion) {
    makePair();
    TestGhost* object = makeObject();
    TestGhost* other = makeObject();
    for (int i = 0; i < 3; i++)
        step();
    ASSERT_EQ(client->getGhostsActive(), 2);
    // Deleted on the client alone. The server is not told and keeps its record.
    ghostOf(other)->deleteObject();
    EXPECT_EQ(client->getGhostsActive(), 1);
    // The slot is empty by now, yet the deletion must pass. That differs from a deletion for a
    // slot that never held a ghost, which the malformed sections below expect to be refused.
    other->deleteObject(); // the server's deletion is accepted
    for (int i = 0; i < 3; i++)
        step();
    EXPECT_TRUE(client->errors.empty());
    ghostOf(object)->deleteObject();
    object->setField(0, 3); // an update for a slot that is gone cannot be read
    step();
    // Asserted, not expected, because the next line reads the first element.
    ASSERT_EQ(client->errors.size(), 1u);
    EXPECT_EQ(client->errors[0], "Invalid packet.");
}

// ---- malformed sections ----

TEST_F(GhostingTest, MalformedSectionsAreInvalidPackets) {
    makePair();
    struct Case {
        const char* name;
        // Read in order: section flag, width less 3, flag that a ghost follows, index, deletion
        // flag, then the class id of a new ghost. In the first row 15 stands for a width of 18
        // bits, enough to write 5000, and in the second 10 stands for 13 bits, enough for 4096.
        std::vector<std::pair<U32, U32>> fields; // (value, bits)
    };
    // The row that is cut short has 1 + 4 + 1 + 2 = 8 bits, exactly one byte. No padding is left
    // that could pass for the third bit of its index.
    const Case cases[] = {
        {"index past the table", {{1, 1}, {15, 4}, {1, 1}, {5000, 18}, {0, 1}}},
        {"index 4096", {{1, 1}, {10, 4}, {1, 1}, {4096, 13}, {1, 1}}},
        {"deletion of an empty slot", {{1, 1}, {0, 4}, {1, 1}, {3, 3}, {1, 1}}},
        {"class id out of range", {{1, 1}, {0, 4}, {1, 1}, {0, 3}, {0, 1}, {3, 2}}},
        {"section cut short", {{1, 1}, {0, 4}, {1, 1}, {5, 2}}},
        {"creation with truncated state", {{1, 1}, {0, 4}, {1, 1}, {0, 3}, {0, 1}, {0, 2}, {1, 1}, {7, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        U8 buffer[32] = {};
        // Only the bytes written are readable.
        const BitStreamFields packed = packFields(buffer, sizeof(buffer), c.fields);
        BitStream reader(packed.buffer, packed.bytes);
        // Emptied for each row, or the message of the row before would satisfy the check.
        NetConnection::setLastError("%s", "");
        client->ghostReadPacket(&reader);
        EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
        // A creation that fails halfway must not leave its ghost in the table either.
        EXPECT_EQ(client->getGhostsActive(), 0);
    }
}

// ---- the script's view of ghost indexes ----

TEST_F(GhostingTest, AGhostOfTheLocalPairKnowsItsServerObjectWhileItIsAdded) {
    // As a ghost-always object does: an onAdd that forgives the local pair what the server has
    // (a water block's missing texture) once saw no server object and ended the connection.
    makePair();
    // Static, so a value left by an earlier test has to be cleared before this ghost is added.
    TestGhost::serverObjectSeenInAdd = nullptr;
    TestGhost* object = makeObject();
    for (int i = 0; i < 3; i++)
        step();
    ASSERT_NE(ghostOf(object), nullptr);
    // The value comes from the time of the add, so it shows that the link was set before then. The
    // line after it would also hold if the link had come later.
    EXPECT_EQ(TestGhost::serverObjectSeenInAdd, object);
    EXPECT_EQ(ghostOf(object)->getServerObject(), object);
}

TEST_F(GhostingTest, ScriptResolvesGhostIndexesOnBothEnds) {
    makePair();
    TestGhost* object = makeObject();
    TestGhost* gone = makeObject();
    for (int i = 0; i < 3; i++)
        step();
    ASSERT_NE(ghostOf(object), nullptr);
    const S32 index = server->getGhostIndex(object);
    ASSERT_GE(index, 0);
    // The argument is pasted into the script as source text. That lets one helper pass a number, a
    // bare name, a quoted string, nothing at all, or two arguments through a comma.
    auto call = [](NetConnection* connection, const std::string& method, const std::string& argument) {
        return std::string(Con::evaluatef("return %u.%s(%s);", connection->getId(), method.c_str(), argument.c_str()));
    };
    const std::string ghostId = std::to_string(ghostOf(object)->getId());
    const std::string objectId = std::to_string(object->getId());
    const std::string at = std::to_string(index);

    // A deleted ghost leaves an empty slot on the client.
    const S32 goneIndex = server->getGhostIndex(gone);
    // The index was taken first, while the ghost was still there. The server is not told, so its
    // record stays.
    ghostOf(gone)->deleteObject();
    struct Case {
        NetConnection* connection;
        const char* method;
        std::string argument;
        std::string expected;
    };
    // Results are compared as the text script sees, with 0 for no object. The indexes cover both
    // edges: 4095 is the last slot and unused, 4096 is the first past the table, and negative or
    // huge values must not be looked up.
    const Case cases[] = {
        {client, "resolveGhostID", at, ghostId},
        {client, "resolveGhostID", std::to_string(goneIndex), "0"},
        {client, "resolveGhostID", "-1", "0"},
        {client, "resolveGhostID", "4096", "0"},
        {client, "resolveGhostID", "99999999", "0"},
        {server, "resolveGhostID", at, "0"}, // the server holds no ghosts
        {server, "resolveObjectFromGhostIndex", at, objectId},
        {server, "resolveObjectFromGhostIndex", "4095", "0"},
        {server, "resolveObjectFromGhostIndex", "4096", "0"},
        {server, "resolveObjectFromGhostIndex", "-7", "0"},
        {client, "resolveObjectFromGhostIndex", at, "0"}, // the client holds no records
        {server, "getGhostID", objectId, at},
        {client, "getGhostID", ghostId, at}, // a ghost answers its own index
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.connection, c.method, c.argument), c.expected) << c.method << "(" << c.argument << ")";

    // Names work as ids do; anything that is no replicated object is an error.
    object->assignName("Knight");
    EXPECT_EQ(call(server, "getGhostID", "Knight"), at);
    for (const std::string& notAnObject :
         {std::string("\"NoSuchObject\""), std::to_string(server->getId()), std::string("0")}) {
        // Cleared for each argument so that the comparison below holds exactly one line.
        consoleLines().clear();
        EXPECT_EQ(call(server, "getGhostID", notAnObject), "-1") << notAnObject;
        EXPECT_EQ(consoleLines(),
                  (std::vector<std::string>{"NetConnection::serverToGhostID - could not find specified object"}))
            << notAnObject;
    }
    // Argument counts are checked (the complaint and the usage line).
    consoleLines().clear();
    EXPECT_EQ(call(client, "resolveGhostID", ""), "");
    EXPECT_EQ(call(server, "getGhostID", objectId + ", 1"), "");
    // Two calls with a wrong number of arguments, two lines each.
    EXPECT_EQ(consoleLines().size(), 4u);
}

// The count of ghost records read is a script variable, which script may set to anything: at the
// largest whole number it wraps as a 32-bit counter does (the address checks' build stopped on
// the overflow of a signed count).
TEST_F(GhostingTest, TheGhostRecordCountWrapsFromWhereScriptSetsIt) {
    makePair();
    TestGhost* object = makeObject();
    object->setField(0, 11);
    // The largest 32-bit signed value, so a single further record makes the count wrap.
    gNetGhostUpdates = 2147483647;
    step();
    // By now the ghost is acknowledged and unchanged, so this step must read no further record.
    // Only the creation counts.
    step();
    ASSERT_NE(ghostOf(object), nullptr);
    // 2147483647 + 1 wraps to -2147483648. It is written as a subtraction because 2147483648 does
    // not fit an int before the minus sign applies.
    EXPECT_EQ(gNetGhostUpdates, S32(-2147483647 - 1));
    // A global that outlives the fixture, so it is put back for later tests.
    gNetGhostUpdates = 0;
}
