// Ghosting joined to the rest of the connection: its messages and ghost-always objects travel as
// the connection's own events, downloads resume loading, demo start blocks carry the ghosts, the
// server pass collapses dirty bits, and the script test objects work through the interpreter.
#include "ghostTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/netInterface.h"
#include "net/simpleNetObject.h"
#include "platform/platformTime.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs either kind of connected pair with script callbacks that only count. A test calls
// makeLocalPair or makeRemotePair first, since exchange uses both pointers unchecked.
class WiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghostTestStartUp();
        Sim::init();
        consoleLines().clear();
        NetConnection::setLastError("%s", "");
        // failAdds is static and would carry over to the next test, so it is reset here and again
        // in TearDown.
        TestGhost::failAdds = 0;
        // Starting $started at -1 tells a callback that never ran from one that was told of 0
        // objects.
        Con::evaluate("$started = -1; $received = 0; $ready = 0;"
                      "function onGhostAlwaysStarted(%n) { $started = %n; }"
                      "function onGhostAlwaysObjectReceived() { $received++; }"
                      "function TestConnection::onGhostAlwaysObjectsReceived(%this) { $ready++; }");
    }
    void TearDown() override {
        TestGhost::failAdds = 0;
        Sim::shutdown();
    }

    // The server end comes from connectLocal and is the local client connection, so
    // activateGhosting hands ghost-always objects straight to the client instead of posting them
    // as events.
    void makeLocalPair() {
        client = new TestConnection;
        ASSERT_TRUE(client->registerObject());
        Sim::getRootGroup()->addObject(client);
        ASSERT_STREQ(client->connectLocal(), "");
        server = static_cast<TestConnection*>(NetConnection::getLocalClientConnection());
        ASSERT_NE(server, nullptr);
        Sim::gClientGroup->addObject(server);
        server->setGhostFrom(true);
        client->setGhostTo(true);
        client->setIsConnectionToServer();
        server->realEvents = client->realEvents = true;
    }
    // Joined by hand, so the server end is not the local client connection and ghost-always
    // objects go out as events.
    void makeRemotePair() {
        server = new TestConnection;
        client = new TestConnection;
        ASSERT_TRUE(server->registerObject());
        ASSERT_TRUE(client->registerObject());
        Sim::getRootGroup()->addObject(client);
        // Each end has to know the other: packets and their answers go both ways.
        server->setRemoteConnectionObject(client);
        client->setRemoteConnectionObject(server);
        client->setIsConnectionToServer();
        Sim::gClientGroup->addObject(server);
        server->setGhostFrom(true);
        client->setGhostTo(true);
        server->realEvents = client->realEvents = true;
    }
    // Makes n ghost-always objects whose field 0 holds 100, 101 and so on, so that a ghost at the
    // wrong index shows up in a comparison. They join the root group, and the collapse at the end
    // settles their first changes before the test makes its own. EXPECT is used because a fatal
    // ASSERT cannot stand in a function that returns a value.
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
    // One step moves the clock by 32 ms, collapses the pending changes and lets the server send
    // before the client. Unlike GNet->processServer, the collapse is done here, so a test of the
    // server's own collapse must not go through this function.
    void exchange(int steps) {
        for (int i = 0; i < steps; i++) {
            Platform::advanceTime(32);
            NetObject::collapseDirtyList();
            server->checkPacketSend(true);
            client->checkPacketSend(true);
        }
    }
    bool printed(const std::string& line) {
        return std::find(consoleLines().begin(), consoleLines().end(), line) != consoleLines().end();
    }

    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
};

TEST_F(WiringTest, GhostAlwaysObjectsAndMessagesTravelAsEvents) {
    makeRemotePair();
    const auto always = makeAlways(3);
    // Changed before activation, so the value 42 has to arrive with the object itself and not as a
    // later update.
    always[1]->setField(2, 42);
    NetObject::collapseDirtyList();
    server->activateGhosting();
    EXPECT_EQ(Con::getIntVariable("$received"), 0); // nothing handed over directly
    // Several steps are needed because the start message, the objects and the client's answer each
    // have to cross before the server ghosts.
    exchange(4);

    EXPECT_EQ(Con::getIntVariable("$started"), 3);
    EXPECT_EQ(Con::getIntVariable("$received"), 3);
    EXPECT_EQ(Con::getIntVariable("$ready"), 1);
    EXPECT_TRUE(server->isGhosting());
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    for (int i = 0; i < 3; i++) {
        // Three objects fill 4093 to 4095 in the order they were made, so index 4093 + i belongs
        // to always[i].
        TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(4093 + i));
        ASSERT_NE(ghost, nullptr);
        EXPECT_TRUE(ghost->isProperlyAdded());
        EXPECT_EQ(ghost->getNetIndex(), 4093 + i);
        // Compares the whole serialised state, which covers the 100 + i of field 0 and the 42 in
        // field 2 of the middle object.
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

TEST_F(WiringTest, GhostAlwaysObjectGoneBeforePackingStillCompletesActivation) {
    makeRemotePair();
    const auto always = makeAlways(2);
    server->activateGhosting();
    always[0]->deleteObject(); // before any packet was written: a placeholder goes instead
    exchange(6);
    // The placeholder counts as a received object: with only one arrival counted, the client would
    // go on waiting for the second and $ready would stay 0.
    EXPECT_EQ(Con::getIntVariable("$received"), 2);
    EXPECT_EQ(Con::getIntVariable("$ready"), 1);
    // The placeholder's deletion follows once ghosting has started.
    EXPECT_EQ(client->resolveGhost(4094), nullptr);
    EXPECT_NE(dynamic_cast<TestGhost*>(client->resolveGhost(4095)), nullptr);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(WiringTest, FinishedDownloadResumesGhostAlwaysLoading) {
    makeRemotePair();
    // One registration is made to fail, so the object stays in the queue. The second try, after
    // the download step, finds the failure used up and succeeds.
    TestGhost::failAdds = 1;
    TestAlwaysGhost* ghost = new TestAlwaysGhost;
    client->processGhostAlwaysObject(ghost, 4095);
    ASSERT_EQ(client->getGhostAlwaysQueue().size(), 1u); // stuck on the failed registration
    NetConnection::setLastError("%s", "");

    // Nothing left to fetch: the segment is complete and loading goes on.
    client->sendNextFileDownloadRequest();
    EXPECT_TRUE(client->getGhostAlwaysQueue().empty());
    // The client keeps the very object it was given, not a copy, so the test does not delete it.
    EXPECT_EQ(client->resolveGhost(4095), ghost);
    EXPECT_TRUE(ghost->isProperlyAdded());
}

TEST_F(WiringTest, MissingFilesOfAGhostAlwaysObjectStartARequest) {
    makeRemotePair();
    client->addMissingFile("shapes/absent.dts");
    // The send sequence number counts posted events; a rise of exactly one shows that a single
    // request was posted for the missing file.
    const S32 before = client->getNextSendEventSeq();
    EXPECT_TRUE(client->requestMissingFiles());
    EXPECT_EQ(client->getNextSendEventSeq(), before + 1);
    exchange(1);
    EXPECT_TRUE(printed("Sending request for file shapes/absent.dts"));
}

TEST_F(WiringTest, DemoStartBlockCarriesTheClientGhosts) {
    makeLocalPair();
    const auto always = makeAlways(2);
    always[1]->setField(3, 9);
    NetObject::collapseDirtyList();
    server->activateGhosting();
    exchange(3);
    ASSERT_NE(client->resolveGhost(4095), nullptr);

    // The block grows as it is written, and the reader below is limited to the bytes written, so
    // reading past the end of the block would be noticed.
    ResizeBitStream block;
    client->writeDemoStartBlock(&block);
    TestConnection* replay = new TestConnection;
    ASSERT_TRUE(replay->registerObject());
    Sim::getRootGroup()->addObject(replay);
    BitStream reader(block.getBuffer(), S32(block.getPosition()));
    ASSERT_TRUE(replay->readDemoStartBlock(&reader));
    // Two objects were made, so their ghosts are at 4094 and 4095. The replay connection has no
    // peer and can know them only from the block.
    for (S32 i = 4094; i < 4096; i++) {
        TestGhost* a = dynamic_cast<TestGhost*>(client->resolveGhost(i));
        TestGhost* b = dynamic_cast<TestGhost*>(replay->resolveGhost(i));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->serialise(), b->serialise());
    }
    EXPECT_EQ(replay->getGhostingSequence(), client->getGhostingSequence());
}

TEST_F(WiringTest, ServerPassCollapsesDirtyBitsBeforeSending) {
    makeLocalPair();
    server->startGhostingByHand();
    TestGhost* plain = new TestGhost;
    ASSERT_TRUE(plain->registerObject());
    Sim::getRootGroup()->addObject(plain);
    NetObject* scope = new NetObject;
    ASSERT_TRUE(scope->registerObject());
    Sim::getRootGroup()->addObject(scope);
    // The plain object is not ghost-always, so it needs the scoping done through this scope object
    // before it is given a ghost index.
    server->setScopeObject(scope);
    exchange(3);
    const S32 index = server->getGhostIndex(plain);
    // A negative index would mean the object was not ghosted, and resolving it on the client would
    // prove nothing.
    ASSERT_GE(index, 0);

    plain->setField(1, 1234);
    GNet->processServer(); // the only collapse between the change and the packet
    TestGhost* ghost = dynamic_cast<TestGhost*>(client->resolveGhost(index));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->fields[1], 1234u);
}

TEST_F(WiringTest, MsgAndSimpleNetObjectThroughTheInterpreter) {
    makeLocalPair();
    Con::evaluate("new SimpleNetObject(Greeter);");
    server->activateGhosting();
    exchange(3);
    EXPECT_TRUE(printed("Got message: Hello World!"));

    // Two texts before the next packet: only the last arrives.
    Con::evaluate("Greeter.setMessage(\"first\"); Greeter.setMessage(\"second\");");
    // Drops the lines printed so far, so that the checks below see only what the next packets
    // bring.
    consoleLines().clear();
    exchange(2);
    EXPECT_TRUE(printed("Got message: second"));
    EXPECT_FALSE(printed("Got message: first"));

    // The connection is named by its id, which is known only at run time, so the script text is
    // put together here.
    char script[128];
    std::snprintf(script, sizeof(script), "msg(%u, \"hello there\");", server->getId());
    Con::evaluate(script);
    exchange(2);
    // The line holds the id of the client end: the message was posted on the server's connection
    // and ran on the other side.
    EXPECT_TRUE(printed("RMSG " + std::to_string(client->getId()) + "  hello there"));

    // Not a connection: nothing is posted.
    const S32 before = server->getNextSendEventSeq();
    Con::evaluate("msg(Greeter, \"lost\"); msg(\"noSuchThing\", \"lost\"); Greeter.setMessage();");
    // Posting an event would raise this number, so an unchanged value covers the two msg calls
    // that name no connection.
    EXPECT_EQ(server->getNextSendEventSeq(), before);

    // Deleting the object on the server leaves both ends error-free.
    Con::evaluate("Greeter.delete();");
    exchange(2);
    EXPECT_TRUE(client->errors.empty());
}

} // namespace
