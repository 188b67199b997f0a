/*
 * Joins a server and a client connection inside one process and checks how SimpleNetObject texts
 * and ghost-always objects get from one to the other while scripts create, change and delete the
 * objects. The fixture builds the pair; the tests that ghost then call activateGhosting on the
 * server end and move packets by hand, with exchange or deliver. Outcomes are read from captured
 * console lines and from the ghosts the client resolves by index. Script callbacks run in the
 * middle of these calls and may delete an object or a connection, so the pointers held here are
 * good only while their objects live.
 */
#include "ghostTestSupport.h"

#include "console/console.h"
#include "net/simpleNetObject.h"
#include "platform/platformTime.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Scripts drive a local pair through the interpreter, as a disc would.
class SimpleNetObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ghostTestStartUp();
        Sim::init();
        NetConnection::setLastError("%s", "");
        // Script functions outlive a test; each starts with quiet callbacks.
        Con::evaluate("function onGhostAlwaysObjectReceived() {}"
                      "function onGhostAlwaysStarted(%n) {}"
                      "function TestConnection::onGhostAlwaysObjectsReceived(%this) {}");
        client = new TestConnection;
        // The name matters: a test script passes ServerConnection to scopeToClient.
        ASSERT_TRUE(client->registerObject("ServerConnection"));
        Sim::getRootGroup()->addObject(client);
        ASSERT_STREQ(client->connectLocal(), "");
        // connectLocal made the server end, so it can be fetched only after that call. The cast is
        // unchecked and relies on that end being a TestConnection.
        server = static_cast<TestConnection*>(NetConnection::getLocalClientConnection());
        Sim::gClientGroup->addObject(server);
        server->setGhostFrom(true);
        client->setGhostTo(true);
        consoleLines().clear();
    }
    void TearDown() override { Sim::shutdown(); }

    void exchange(int steps = 1) {
        for (int i = 0; i < steps; i++) {
            Platform::advanceTime(32);
            // Gathers the changes made since the last step before the server writes its packet;
            // several changes to one text then go out as one update.
            NetObject::collapseDirtyList();
            // A script callback can delete the server end, which would leave the server pointer
            // dangling, so each step looks it up by name first.
            if (!Sim::findObject("LocalClientConnection"))
                return;
            server->checkPacketSend(true);
            TestConnection::deliver(server, client);
            client->checkPacketSend(true);
            TestConnection::deliver(client, server);
        }
    }
    static long count(const std::string& line) {
        return std::count(consoleLines().begin(), consoleLines().end(), line);
    }

    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
};

} // namespace

TEST_F(SimpleNetObjectTest, TextReachesTheClientAndOnlyTheLastChangeIsSent) {
    Con::evaluate("new SimpleNetObject(Greeter);");
    server->activateGhosting();
    // The local pair hands ghost-always objects over inside activateGhosting, so the text is
    // printed before any packet has moved.
    EXPECT_EQ(count("Got message: Hello World!"), 1);
    exchange();
    ASSERT_TRUE(server->isGhosting());

    Con::evaluate("Greeter.setMessage(\"first\"); Greeter.setMessage(\"second\");");
    exchange(2);
    EXPECT_EQ(count("Got message: first"), 0);
    EXPECT_EQ(count("Got message: second"), 1);
    // Ghost-always objects take the top indices below 4096: a single one gets 4095, two get 4094
    // and 4095.
    SimpleNetObject* ghost = dynamic_cast<SimpleNetObject*>(client->resolveGhost(4095));
    ASSERT_NE(ghost, nullptr);
    EXPECT_STREQ(ghost->getMessage(), "second");

    // A text longer than the buffer arrives cut to 255 characters.
    Con::evaluate("$t = \"\"; for ($i = 0; $i < 30; $i++) $t = $t @ \"0123456789\"; Greeter.setMessage($t);");
    exchange(2);
    // Thirty rounds of ten digits make 300 characters, of which the ghost keeps 255.
    EXPECT_EQ(std::string(ghost->getMessage()).size(), 255u);
}

TEST_F(SimpleNetObjectTest, WrongCallsAreRefusedWithoutHarm) {
    Con::evaluate("new SimpleNetObject(Greeter); new ScriptObject(NotNet);");
    consoleLines().clear();
    // In order: a missing text, a target that is no connection, a caller that is no net object, a
    // connection asked to set a message, and a clear aimed at a non-connection.
    Con::evaluate("Greeter.setMessage();"
                  "Greeter.scopeToClient(NotNet);"
                  "NotNet.scopeToClient(ServerConnection);"
                  "LocalClientConnection.setMessage(\"x\");"
                  "Greeter.clearScopeToClient(Greeter);");
    EXPECT_EQ(count("NetObject::scopeToClient: Couldn't find connection NotNet"), 1);
    EXPECT_EQ(count("NetObject::clearScopeToClient: Couldn't find connection Greeter"), 1);
    SimpleNetObject* greeter = dynamic_cast<SimpleNetObject*>(Sim::findObject("Greeter"));
    ASSERT_NE(greeter, nullptr);
    EXPECT_STREQ(greeter->getMessage(), "Hello World!");
    EXPECT_EQ(greeter->getFirstGhostInfo(), nullptr);
}

TEST_F(SimpleNetObjectTest, ScriptsDeletingObjectsFromGhostingCallbacks) {
    // The first arrival deletes the other ghost-always object before it is handed over, and
    // the server end deletes itself when told the client is ready.
    Con::evaluate("new SimpleNetObject(A); new SimpleNetObject(B);"
                  "function onGhostAlwaysObjectReceived() { if (isObject(A)) A.delete(); }"
                  "function TestConnection::onGhostAlwaysObjectsReceived(%this) { %this.delete(); }");
    server->activateGhosting();
    // A sits at 4094 and is deleted before its turn, yet its index is still filled, by an object
    // of another class.
    NetObject* placeholder = client->resolveGhost(4094);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(dynamic_cast<SimpleNetObject*>(placeholder), nullptr);
    ASSERT_NE(dynamic_cast<SimpleNetObject*>(client->resolveGhost(4095)), nullptr);

    // Delivered by hand, one way each: the second call lets the server end delete itself, and the
    // server pointer must not be used after it.
    TestConnection::deliver(server, client);
    TestConnection::deliver(client, server);
    EXPECT_EQ(Sim::findObject("LocalClientConnection"), nullptr);
    EXPECT_EQ(count("Ghost Always objects received."), 0);
}

TEST_F(SimpleNetObjectTest, DeletedGhostAlwaysObjectIsRemovedFromTheClientOnceGhostingStarts) {
    Con::evaluate("new SimpleNetObject(A); new SimpleNetObject(B);"
                  "function onGhostAlwaysObjectReceived() { if (isObject(A)) A.delete(); }");
    server->activateGhosting();
    ASSERT_NE(client->resolveGhost(4094), nullptr);
    // Index 4094 is still filled after activation; these steps start ghosting and then carry the
    // removal to the client.
    exchange(3);
    EXPECT_TRUE(server->isGhosting());
    EXPECT_EQ(client->resolveGhost(4094), nullptr);
    EXPECT_NE(client->resolveGhost(4095), nullptr);
    EXPECT_TRUE(client->errors.empty());
}
