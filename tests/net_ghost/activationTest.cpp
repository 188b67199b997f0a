/*
 * Drives two TestConnection ends, a server and a client, through the start, running and end of
 * ghosting, and checks their tables, messages and script callbacks. A local pair has its
 * ghost-always objects registered on the client inside activateGhosting, while a pair joined by
 * hand gets them as posted objects. Posted items wait in the sender's outbox until
 * TestConnection::deliver moves them, so a test can inspect or alter them first; after useEvents
 * they travel in the packets that exchange sends. Tests that activate ghosting join the pair and
 * create their objects beforehand.
 */
#include "ghostTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/netInterface.h"
#include "platform/platformTime.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghostTestStartUp();
        Sim::init();
        consoleLines().clear();
        NetConnection::setLastError("%s", "");
        // $started begins at -1 so that "never called" differs from a start announcing zero
        // objects. $receivedAtStart copies $received at the moment of the start callback, which
        // lets a test prove which of the two came first.
        Con::evaluate("$started = -1; $received = 0; $ready = 0;"
                      "function onGhostAlwaysStarted(%n) { $started = %n; $receivedAtStart = $received; }"
                      "function onGhostAlwaysObjectReceived() { $received++; }"
                      "function TestConnection::onGhostAlwaysObjectsReceived(%this) { $ready++; }");
    }
    void TearDown() override {
        // failAdds is static and shared by all TestGhost instances, so a count left over from one
        // test would make registrations fail in the next.
        TestGhost::failAdds = 0;
        Sim::shutdown();
    }

    // A local pair made the way scripts make it; the server end ghosts to the client end.
    void makeLocalPair() {
        client = new TestConnection;
        ASSERT_TRUE(client->registerObject());
        Sim::getRootGroup()->addObject(client);
        ASSERT_STREQ(client->connectLocal(), "");
        // connectLocal makes the other end itself, so the server is fetched here instead of being
        // created. The cast is unchecked and relies on that end being a TestConnection too.
        server = static_cast<TestConnection*>(NetConnection::getLocalClientConnection());
        ASSERT_NE(server, nullptr);
        Sim::gClientGroup->addObject(server);
        server->setGhostFrom(true);
        client->setGhostTo(true);
        client->setIsConnectionToServer();
    }
    // Paired by hand: the server end is not the local client connection, so ghost-always
    // objects travel as posted objects.
    void makeRemotePair() {
        server = new TestConnection;
        client = new TestConnection;
        ASSERT_TRUE(server->registerObject());
        ASSERT_TRUE(client->registerObject());
        Sim::getRootGroup()->addObject(client);
        // Each end has to be told about the other separately; connectLocal is not involved, so
        // nothing else joins them.
        server->setRemoteConnectionObject(client);
        client->setRemoteConnectionObject(server);
        Sim::gClientGroup->addObject(server);
        server->setGhostFrom(true);
        client->setGhostTo(true);
    }
    // Gives object i the value 100 + i in field 0, so three objects hold 100, 101 and 102 and
    // serialise() tells them apart when a test checks which ghost landed at which index.
    // Collapsing the dirty list at the end settles the bits setField raised before ghosting
    // starts. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<TestAlwaysGhost*> makeAlways(int n) {
        std::vector<TestAlwaysGhost*> out;
        for (int i = 0; i < n; i++) {
            out.push_back(new TestAlwaysGhost);
            out.back()->setField(0, U32(100 + i));
            EXPECT_TRUE(out.back()->registerObject());
            Sim::getRootGroup()->addObject(out.back());
        }
        NetObject::collapseDirtyList();
        return out;
    }
    // An ordinary object, and a scope object that puts every such object in scope.
    TestGhost* addPlainObjectInScope() {
        TestGhost* plain = new TestGhost;
        EXPECT_TRUE(plain->registerObject());
        Sim::getRootGroup()->addObject(plain);
        NetObject* scope = new NetObject;
        EXPECT_TRUE(scope->registerObject());
        Sim::getRootGroup()->addObject(scope);
        server->setScopeObject(scope);
        return plain;
    }
    // One step is a full round trip: the server sends and its outbox is delivered, then the client
    // does the same, so a reply the client posts on delivery reaches the server within the same
    // step. Dirty bits are collapsed before the server sends, so that a field changed just before
    // the call can go out in this step's packet. With useEvents the outboxes stay empty and the
    // deliver calls move nothing.
    void exchange(int steps = 1) {
        for (int i = 0; i < steps; i++) {
            Platform::advanceTime(32);
            NetObject::collapseDirtyList();
            server->checkPacketSend(true);
            TestConnection::deliver(server, client);
            client->checkPacketSend(true);
            TestConnection::deliver(client, server);
        }
    }

    // Ghosting's messages and ghost-always objects go as the connections' own events.
    void useEvents() {
        // The post overrides read this flag at the moment of posting, so this has to run before
        // activateGhosting; anything posted earlier would sit in the outbox.
        server->realEvents = client->realEvents = true;
        // makeRemotePair does not mark the client as a connection to the server, so it is done
        // here; for a local pair this repeats what is already set.
        client->setIsConnectionToServer();
    }
    static bool printed(const std::string& line) {
        // Matches whole lines only, so the expected text must include everything printed on that
        // line.
        return std::find(consoleLines().begin(), consoleLines().end(), line) != consoleLines().end();
    }

    // Both are null until makeLocalPair or makeRemotePair has run. The other helpers use them
    // without a check, so a pair has to be made first.
    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
};

} // namespace

TEST_F(ActivationTest, LocalPairRegistersGhostAlwaysObjectsDuringActivation) {
    makeLocalPair();
    const auto always = makeAlways(3);
    server->activateGhosting();

    // Registered on the client already, highest indexes in set order.
    EXPECT_EQ(Con::getIntVariable("$received"), 3);
    // The objects are on the client although the start message is still waiting in the server's
    // outbox, so the start callback has not run yet.
    EXPECT_EQ(Con::getIntVariable("$started"), -1);
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    for (int i = 0; i < 3; i++) {
        // Ghost-always objects fill the top of the table: three of them take 4093, 4094 and 4095,
        // with always[0] at the lowest.
        TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(4093 + i));
        ASSERT_NE(ghost, nullptr);
        EXPECT_TRUE(ghost->isProperlyAdded());
        EXPECT_TRUE(ghost->isGhost());
        EXPECT_EQ(ghost->getNetIndex(), 4093 + i);
        EXPECT_EQ(ghost->serialise(), always[i]->serialise());
        EXPECT_EQ(ghost->getServerObject(), always[i]);
    }
    EXPECT_FALSE(server->isGhosting());
    EXPECT_EQ(server->getGhostIndex(always[0]), 4093); // delivered, so reported at once

    // Only the two messages were posted. Had the objects been posted as well, as for a remote
    // pair, there would be five entries.
    ASSERT_EQ(server->outbox.size(), 2u);
    EXPECT_EQ(server->outbox[0].a, U32(NetConnection::GhostAlwaysBegin));
    EXPECT_EQ(server->outbox[0].c, 3u);
    EXPECT_EQ(server->outbox[1].a, U32(NetConnection::GhostAlwaysComplete));
    TestConnection::deliver(server, client);
    EXPECT_EQ(Con::getIntVariable("$started"), 3);
    // All three objects were in place before the start callback ran, because the local hand-over
    // does not wait for the message.
    EXPECT_EQ(Con::getIntVariable("$receivedAtStart"), 3);
    ASSERT_EQ(client->outbox.size(), 1u);
    EXPECT_EQ(client->outbox[0].a, U32(NetConnection::ClientGhostsReady));
    // The client sends back the sequence it was given, and the server compares it with its current
    // one before it starts ghosting.
    EXPECT_EQ(client->outbox[0].b, server->getGhostingSequence());

    TestConnection::deliver(client, server);
    EXPECT_TRUE(server->isGhosting());
    EXPECT_EQ(Con::getIntVariable("$ready"), 1);
    EXPECT_EQ(consoleLines().back(), "Ghost Always objects received.");
    EXPECT_EQ(server->getGhostIndex(always[0]), 4093);
    // Activation leaves no update pending, so the change made below is the only reason for a
    // ghost-always object to be sent.
    EXPECT_EQ(server->getGhostUpdateCount(), 0u);

    // Ordinary objects count up from 0; ghost-always objects take updates as usual.
    TestGhost* plain = addPlainObjectInScope();
    // always[1] has index 4093 + 1 = 4094, which is the ghost read back below.
    always[1]->setField(3, 77);
    exchange(2);
    EXPECT_EQ(server->getGhostIndex(plain), 0);
    EXPECT_EQ(dynamic_cast<TestGhost*>(client->resolveGhost(4094))->fields[3], 77u);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(ActivationTest, ReadyWithAnotherSequenceIsIgnored) {
    makeLocalPair();
    makeAlways(2);
    server->activateGhosting();
    TestConnection::deliver(server, client);
    ASSERT_EQ(client->outbox.size(), 1u);
    // b holds the sequence in a posted message, so adding one makes the reply look as if it
    // belonged to another activation.
    client->outbox[0].b += 1;
    TestConnection::deliver(client, server);
    EXPECT_FALSE(server->isGhosting());
    EXPECT_EQ(Con::getIntVariable("$ready"), 0);
    // The right sequence is still accepted after the wrong one, which shows that the ignored reply
    // did not disturb the activation in progress.
    server->ghostHandleConnectionMessage(NetConnection::ClientGhostsReady, server->getGhostingSequence(), 0);
    EXPECT_TRUE(server->isGhosting());
}

TEST_F(ActivationTest, PostedObjectsArriveInOrderAndADeletedOneAsAPlaceholder) {
    makeRemotePair();
    const auto always = makeAlways(3);
    server->activateGhosting();
    // Begin, three objects (highest priority first: the walk runs from the last position),
    // Complete.
    ASSERT_EQ(server->outbox.size(), 5u);
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    // A posted entry holds just the object's id and index, and the object is looked up when
    // deliver packs it. Deleting it now therefore leaves an entry with nothing behind it.
    // always[1] dangles from here on, so only elements 0 and 2 are used below.
    always[1]->deleteObject(); // before its object is packed
    TestConnection::deliver(server, client);
    // The placeholder counts as received too; otherwise the client would wait for a third object
    // and never report ready.
    EXPECT_EQ(Con::getIntVariable("$received"), 3);
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    NetObject* placeholder = client->resolveGhost(4094);
    ASSERT_NE(placeholder, nullptr);
    // The placeholder occupies index 4093 + 1 = 4094 but is not a TestGhost, so the cast gives
    // null while resolveGhost does not.
    EXPECT_EQ(dynamic_cast<TestGhost*>(placeholder), nullptr);
    EXPECT_EQ(placeholder->getNetIndex(), 4094);
    EXPECT_EQ(dynamic_cast<TestGhost*>(client->resolveGhost(4093))->serialise(), always[0]->serialise());
    EXPECT_EQ(dynamic_cast<TestGhost*>(client->resolveGhost(4095))->serialise(), always[2]->serialise());
    TestConnection::deliver(client, server);
    EXPECT_TRUE(server->isGhosting());
}

TEST_F(ActivationTest, GhostingEndedClearsTheClient) {
    makeLocalPair();
    makeAlways(2);
    server->activateGhosting();
    TestConnection::deliver(server, client);
    TestConnection::deliver(client, server);
    TestGhost* plain = addPlainObjectInScope();
    exchange(2);
    // The count expected is 1, for the ordinary object, although two ghost-always objects were
    // registered on this client as well. It is therefore not the number of occupied table entries.
    EXPECT_EQ(client->getGhostsActive(), 1);
    const U32 sequence = server->getGhostingSequence();

    server->resetGhosting();
    EXPECT_FALSE(server->isGhosting());
    // Raising the sequence on reset means that a ready reply to the ended activation no longer
    // matches.
    EXPECT_EQ(server->getGhostingSequence(), sequence + 1);
    EXPECT_EQ(server->getGhostInUseCount(), 0u);
    EXPECT_EQ(plain->getFirstGhostInfo(), nullptr);
    // The server's own table is empty as soon as resetGhosting returns, but the client keeps its
    // ghosts until this message reaches it.
    TestConnection::deliver(server, client);
    EXPECT_EQ(client->getGhostsActive(), 0);
    EXPECT_STREQ(Con::evaluatef("return %u.getGhostsActive();", client->getId()), "0");
    for (S32 i = 0; i < S32(NetConnection::MaxGhostCount); i++)
        ASSERT_EQ(client->resolveGhost(i), nullptr);

    // A second activation starts over with a new sequence.
    server->activateGhosting();
    TestConnection::deliver(server, client);
    TestConnection::deliver(client, server);
    EXPECT_TRUE(server->isGhosting());
    // Two ghost-always objects take 4094 and 4095, so a ghost at 4095 shows that the table was
    // filled again from the top.
    EXPECT_NE(client->resolveGhost(4095), nullptr);
}

TEST_F(ActivationTest, GhostingMessagesAtAServerEndAreInvalid) {
    makeLocalPair();
    for (U32 message : {0u, 2u, 3u}) {
        NetConnection::setLastError("%s", "");
        // The return value says whether the message number belongs to ghosting, not whether it was
        // acceptable: these return true and set the error. Message 4 below returns false and
        // leaves the error empty, so that another handler can take it.
        EXPECT_TRUE(server->ghostHandleConnectionMessage(message, 1, 0));
        EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
    }
    NetConnection::setLastError("%s", "");
    EXPECT_FALSE(server->ghostHandleConnectionMessage(4, 1, 0)); // not ghosting's
    EXPECT_STREQ(NetConnection::getLastError(), "");
}

TEST_F(ActivationTest, BadGhostAlwaysObjectsAreInvalidPackets) {
    makeRemotePair();
    struct Case {
        const char* name;
        std::vector<std::pair<U32, U32>> fields;
    };
    // Each pair is a value and its width in bits. The second case adds up to 12 + 1 + 2 + 1 = 16
    // bits, exactly two bytes, so nothing is left to read after the last flag.
    const Case cases[] = {
        {"class id out of range", {{5, 12}, {1, 1}, {3, 2}}},
        {"state cut short", {{5, 12}, {1, 1}, {0, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        U8 buffer[16] = {};
        const BitStreamFields packed = packFields(buffer, sizeof(buffer), c.fields);
        // The reader is given only the bytes that were written. With the whole zeroed buffer, the
        // missing state would be read as zeros instead of running off the end.
        BitStream reader(packed.buffer, packed.bytes);
        // Cleared for each case, so that the error left by one case cannot satisfy the check of
        // the next.
        NetConnection::setLastError("%s", "");
        U32 index = 0;
        bool valid = true;
        EXPECT_EQ(client->unpackGhostAlwaysObject(&reader, &index, &valid), nullptr);
        EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
    }
    // A ghost-always object for an end without a ghost table.
    NetConnection::setLastError("%s", "");
    server->setGhostAlwaysObject(new TestGhost, 7);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
}

TEST_F(ActivationTest, DemoStartBlockRecreatesTheClientGhosts) {
    makeLocalPair();
    const auto always = makeAlways(3);
    always[2]->setField(2, 5);
    NetObject::collapseDirtyList();
    server->activateGhosting();
    TestConnection::deliver(server, client);
    ResizeBitStream block;
    client->ghostWriteStartBlock(&block);
    const S32 size = S32(block.getPosition());

    // This connection has no other end. Whatever ghosts it holds afterwards can only have come
    // from the block.
    TestConnection* replay = new TestConnection;
    ASSERT_TRUE(replay->registerObject());
    Sim::getRootGroup()->addObject(replay);
    BitStream reader(block.getBuffer(), size);
    ASSERT_TRUE(replay->ghostReadStartBlock(&reader));
    EXPECT_EQ(replay->getGhostingSequence(), client->getGhostingSequence());
    // Here the count covers the three ghost-always objects, since all of them are rebuilt from the
    // block.
    EXPECT_EQ(replay->getGhostsActive(), 3);
    for (S32 i = 4093; i < 4096; i++) {
        TestGhost* a = dynamic_cast<TestGhost*>(client->resolveGhost(i));
        TestGhost* b = dynamic_cast<TestGhost*>(replay->resolveGhost(i));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isProperlyAdded());
        EXPECT_EQ(a->serialise(), b->serialise());
    }

    // Cut short: fails cleanly and keeps no half-made ghost.
    TestConnection* broken = new TestConnection;
    ASSERT_TRUE(broken->registerObject());
    Sim::getRootGroup()->addObject(broken);
    // Reads the same block with its last eight bytes withheld, into a fresh connection so that the
    // ghosts made above play no part.
    BitStream shortReader(block.getBuffer(), size - 8);
    NetConnection::setLastError("%s", "");
    EXPECT_FALSE(broken->ghostReadStartBlock(&shortReader));
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
}

// ---- ghosting joined to the connection's events, downloads, demos and the server pass ----

TEST_F(ActivationTest, GhostAlwaysObjectsAndMessagesTravelAsEvents) {
    makeRemotePair();
    useEvents();
    const auto always = makeAlways(3);
    always[1]->setField(2, 42);
    NetObject::collapseDirtyList();
    server->activateGhosting();
    EXPECT_EQ(Con::getIntVariable("$received"), 0); // nothing handed over directly
    // Both directions now need packets: the messages and objects go to the client, and its ready
    // reply has to come back before $ready can change.
    exchange(4);

    EXPECT_EQ(Con::getIntVariable("$started"), 3);
    EXPECT_EQ(Con::getIntVariable("$received"), 3);
    EXPECT_EQ(Con::getIntVariable("$ready"), 1);
    EXPECT_TRUE(server->isGhosting());
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    for (int i = 0; i < 3; i++) {
        TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(4093 + i));
        ASSERT_NE(ghost, nullptr);
        EXPECT_TRUE(ghost->isProperlyAdded());
        EXPECT_EQ(ghost->getNetIndex(), 4093 + i);
        EXPECT_EQ(ghost->serialise(), always[i]->serialise());
    }
    EXPECT_TRUE(client->errors.empty());
    EXPECT_TRUE(server->errors.empty());

    // Ending ghosting reaches the client as a message too.
    server->resetGhosting();
    exchange(2);
    EXPECT_EQ(client->resolveGhost(4093), nullptr);
    EXPECT_EQ(client->getGhostsActive(), 0);
}

TEST_F(ActivationTest, GhostAlwaysObjectGoneBeforePackingStillCompletesActivation) {
    makeRemotePair();
    useEvents();
    const auto always = makeAlways(2);
    server->activateGhosting();
    // With two objects always[0] has index 4094, so that is where the placeholder goes and
    // always[1] stays at 4095.
    always[0]->deleteObject(); // before any packet was written: a placeholder goes instead
    // More steps than a plain activation uses, because the placeholder's removal can only be sent
    // after the ready reply has turned ghosting on.
    exchange(6);
    EXPECT_EQ(Con::getIntVariable("$received"), 2);
    EXPECT_EQ(Con::getIntVariable("$ready"), 1);
    // The placeholder's deletion follows once ghosting has started.
    EXPECT_EQ(client->resolveGhost(4094), nullptr);
    EXPECT_NE(dynamic_cast<TestGhost*>(client->resolveGhost(4095)), nullptr);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(ActivationTest, FinishedDownloadResumesGhostAlwaysLoading) {
    makeRemotePair();
    useEvents();
    // Makes the next registration fail once. The object then stays at the head of the queue, as it
    // would while waiting for a file, and the next attempt succeeds because onAdd has counted
    // failAdds down to zero.
    TestGhost::failAdds = 1;
    TestAlwaysGhost* ghost = new TestAlwaysGhost;
    client->processGhostAlwaysObject(ghost, 4095);
    ASSERT_EQ(client->getGhostAlwaysQueue().size(), 1u); // stuck on the failed registration
    NetConnection::setLastError("%s", "");

    // Nothing left to fetch: the segment is complete and loading goes on.
    client->sendNextFileDownloadRequest();
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    // Comparing pointers shows that the queued object itself was registered, not a new one made in
    // its place.
    EXPECT_EQ(client->resolveGhost(4095), ghost);
    EXPECT_TRUE(ghost->isProperlyAdded());
}

TEST_F(ActivationTest, MissingFilesOfAGhostAlwaysObjectStartARequest) {
    makeRemotePair();
    useEvents();
    client->addMissingFile("shapes/absent.dts");
    const S32 before = client->getNextSendEventSeq();
    EXPECT_TRUE(client->requestMissingFiles());
    // The request is a single event, and it is numbered as soon as it is posted, before any packet
    // is sent.
    EXPECT_EQ(client->getNextSendEventSeq(), before + 1);
    exchange(1);
    EXPECT_TRUE(printed("Sending request for file shapes/absent.dts"));
}

TEST_F(ActivationTest, DemoStartBlockCarriesTheClientGhosts) {
    makeLocalPair();
    useEvents();
    const auto always = makeAlways(2);
    always[1]->setField(3, 9);
    NetObject::collapseDirtyList();
    server->activateGhosting();
    exchange(3);
    ASSERT_NE(client->resolveGhost(4095), nullptr);

    ResizeBitStream block;
    // Writes the whole connection's start block, where the earlier demo test wrote the ghosting
    // part alone; the ghosts have to survive being embedded in it.
    client->writeDemoStartBlock(&block);
    TestConnection* replay = new TestConnection;
    ASSERT_TRUE(replay->registerObject());
    Sim::getRootGroup()->addObject(replay);
    BitStream reader(block.getBuffer(), S32(block.getPosition()));
    ASSERT_TRUE(replay->readDemoStartBlock(&reader));
    for (S32 i = 4094; i < 4096; i++) {
        TestGhost* a = dynamic_cast<TestGhost*>(client->resolveGhost(i));
        TestGhost* b = dynamic_cast<TestGhost*>(replay->resolveGhost(i));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->serialise(), b->serialise());
    }
    EXPECT_EQ(replay->getGhostingSequence(), client->getGhostingSequence());
}

TEST_F(ActivationTest, ServerPassCollapsesDirtyBitsBeforeSending) {
    makeLocalPair();
    useEvents();
    // Skips the activation handshake, which this test does not need, and turns on scoping and
    // ghosting directly.
    server->startGhostingByHand();
    TestGhost* plain = new TestGhost;
    ASSERT_TRUE(plain->registerObject());
    Sim::getRootGroup()->addObject(plain);
    NetObject* scope = new NetObject;
    ASSERT_TRUE(scope->registerObject());
    Sim::getRootGroup()->addObject(scope);
    server->setScopeObject(scope);
    // Lets the object's creation reach the client first, so that the change below travels as an
    // update to an existing ghost.
    exchange(3);
    const S32 index = server->getGhostIndex(plain);
    ASSERT_GE(index, 0);

    plain->setField(1, 1234);
    GNet->processServer(); // the only collapse between the change and the packet
    // No exchange or deliver follows the server pass: between local ends the packet has been read
    // by the client when processServer returns.
    TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(index));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->fields[1], 1234u);
}

TEST_F(ActivationTest, MsgAndSimpleNetObjectThroughTheInterpreter) {
    makeLocalPair();
    useEvents();
    Con::evaluate("new SimpleNetObject(Greeter);");
    server->activateGhosting();
    exchange(3);
    EXPECT_TRUE(printed("Got message: Hello World!"));

    // Two texts before the next packet: only the last arrives.
    Con::evaluate("Greeter.setMessage(\"first\"); Greeter.setMessage(\"second\");");
    consoleLines().clear();
    exchange(2);
    EXPECT_TRUE(printed("Got message: second"));
    EXPECT_FALSE(printed("Got message: first"));

    char script[128];
    std::snprintf(script, sizeof(script), "msg(%u, \"hello there\");", server->getId());
    Con::evaluate(script);
    exchange(2);
    // The line carries the client's id although the script named the server's, so it was printed
    // by the receiving end.
    EXPECT_TRUE(printed("RMSG " + std::to_string(client->getId()) + "  hello there"));

    // Not a connection: nothing is posted.
    const S32 before = server->getNextSendEventSeq();
    // Covers an object that is not a connection, a name that finds nothing, and setMessage without
    // its argument. An unchanged event sequence proves that none of them posted an event.
    Con::evaluate("msg(Greeter, \"lost\"); msg(\"noSuchThing\", \"lost\"); Greeter.setMessage();");
    EXPECT_EQ(server->getNextSendEventSeq(), before);

    // Deleting the object on the server leaves both ends error-free.
    Con::evaluate("Greeter.delete();");
    exchange(2);
    EXPECT_TRUE(client->errors.empty());
}

// A script that resets or restarts ghosting from a callback of the ghosting it is in: the walk
// that called it stops, and the ghost table is left as the reset or the new start made it.
namespace {

// The script commands are plain functions and have no access to the fixture, so the test hands
// them its server through this pointer. While it is null they do nothing.
NetConnection* gResetTarget = nullptr;

void resetGhostingFromScript(SimObject*, S32, const char**) {
    if (gResetTarget)
        gResetTarget->resetGhosting();
}

void activateGhostingFromScript(SimObject*, S32, const char**) {
    if (gResetTarget)
        gResetTarget->activateGhosting();
}

struct ResetFromCallbackCase {
    const char* name;
    const char* script;
    bool ghostingAfter; // the server ghosts once every message has been delivered
};

class ResetFromCallbackTest : public ActivationTest, public ::testing::WithParamInterface<ResetFromCallbackCase> {};

} // namespace

TEST_P(ResetFromCallbackTest, WalkStopsAndTheTableStaysWhole) {
    Con::addCommand("testResetGhosting", resetGhostingFromScript, "()", 1, 1);
    Con::addCommand("testActivateGhosting", activateGhostingFromScript, "()", 1, 1);
    makeLocalPair();
    gResetTarget = server;
    makeAlways(3);
    // Replaces the callback that SetUp defined. It must come before activateGhosting, because a
    // local pair runs the object callback from inside that call.
    Con::evaluate(GetParam().script);
    server->activateGhosting();
    // deliver empties an outbox before handling its items, so anything posted meanwhile waits for
    // a later call. Several rounds leave room for a reset or restart and the replies it causes.
    for (int i = 0; i < 4; i++) {
        TestConnection::deliver(server, client);
        TestConnection::deliver(client, server);
    }
    // From here on the script commands have no effect, so the checks and the later start run
    // undisturbed.
    gResetTarget = nullptr;

    // Records with updates pending are a part of those in use, and there can be no more of those
    // than the three objects. A walk that carried on after the nested reset would add records to a
    // table already emptied or refilled, and break one of these bounds.
    EXPECT_LE(server->getGhostUpdateCount(), server->getGhostInUseCount());
    EXPECT_LE(server->getGhostInUseCount(), 3u);
    // Visits the whole table, used records or not, since a stale order position could sit in a
    // free one; the streamed i names the record on failure.
    for (U32 i = 0; i < NetConnection::MaxGhostCount; i++)
        ASSERT_LT(server->getGhostRecord(i)->orderPos, NetConnection::MaxGhostCount) << i;
    EXPECT_EQ(server->isGhosting(), GetParam().ghostingAfter);
    EXPECT_TRUE(client->errors.empty());

    // A later start runs whole.
    Con::evaluate("function onGhostAlwaysObjectReceived() {}"
                  "function TestConnection::onGhostAlwaysObjectsReceived(%this) {}");
    server->activateGhosting();
    for (int i = 0; i < 4; i++) {
        TestConnection::deliver(server, client);
        TestConnection::deliver(client, server);
    }
    EXPECT_TRUE(server->isGhosting());
    // Exactly three: each object has one record, with none lost or left over from the interrupted
    // walk.
    EXPECT_EQ(server->getGhostInUseCount(), 3u);
}

// The restart needs its $done check because activateGhosting calls the same callback again from
// within it, and without a stop the calls would nest endlessly. The last case resets when the
// client's ready reply arrives, after the objects have been walked.
INSTANTIATE_TEST_SUITE_P(
    ActivationTest, ResetFromCallbackTest,
    ::testing::Values(
        ResetFromCallbackCase{
            "ResetFromObjectReceived",
            "function onGhostAlwaysObjectReceived() { if (!$done) { $done = 1; testResetGhosting(); } }", false},
        ResetFromCallbackCase{
            "RestartFromObjectReceived",
            "function onGhostAlwaysObjectReceived() { if (!$done) { $done = 1; testActivateGhosting(); } }", true},
        ResetFromCallbackCase{"ResetFromObjectsReceived",
                              "function TestConnection::onGhostAlwaysObjectsReceived(%this) { testResetGhosting(); }",
                              false}),
    [](const ::testing::TestParamInfo<ResetFromCallbackCase>& info) { return std::string(info.param.name); });
