// The connection's events as its scripts meet them: transcripts of what the console prints and
// what the callbacks receive, including callbacks that delete the connection or its control object.
#include "gameConnTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

namespace {

// Every callback echoes its name and arguments; $deleteIn names the one that deletes %this.
void defineTranscriptScripts() {
    // Both globals are reset here, and CallbackTest runs this before each test, so a delete armed
    // by one test does not carry into the next.
    Con::setVariable("$deleteIn", "");
    Con::setVariable("$deleteControlIn", "");
    // note compares the first word of the line with the armed name: for "onDrop Quit" getWord
    // gives onDrop. It echoes before deleting, so the transcript holds the line even when the
    // callback removes its connection, and it deletes the control object first because it needs a
    // living %this to find it.
    Con::evaluate(R"(
        function note(%this, %what) {
            echo(%what);
            if ($deleteControlIn $= getWord(%what, 0) && isObject(%this.getControlObject()))
                %this.getControlObject().delete();
            if ($deleteIn $= getWord(%what, 0))
                %this.delete("deleted in " @ getWord(%what, 0));
        }
        function GameConnection::onConnectionAccepted(%this) { note(%this, "onConnectionAccepted"); }
        function GameConnection::onConnect(%this, %a) { note(%this, "onConnect" SPC %a); }
        function GameConnection::onConnectionTimedOut(%this) { note(%this, "onConnectionTimedOut"); }
        function GameConnection::onConnectionDropped(%this, %r) { note(%this, "onConnectionDropped" SPC %r); }
        function GameConnection::onConnectRequestRejected(%this, %r) { note(%this, "onConnectRequestRejected" SPC %r); }
        function GameConnection::onConnectRequestTimedOut(%this) { note(%this, "onConnectRequestTimedOut"); }
        function GameConnection::onConnectionError(%this, %r) { note(%this, "onConnectionError" SPC %r); }
        function GameConnection::onDrop(%this, %r) { note(%this, "onDrop" SPC %r); }
    )");
}

// rfind with position 0 matches only at the start of a line, which makes it a prefix test. Lines
// keep their console order, and nothing is cleared, so a caller that wants only new lines clears
// the console lines beforehand.
std::vector<std::string> transcript() {
    std::vector<std::string> out;
    for (const std::string& line : gameConnConsoleLines())
        if (line.rfind("on", 0) == 0 || line.rfind("Connection", 0) == 0 || line.rfind("Client", 0) == 0)
            out.push_back(line);
    return out;
}

std::string id(SimObject* object) {
    return std::to_string(object->getId());
}

} // namespace

class CallbackTest : public GameConnNetTest {
protected:
    void SetUp() override {
        GameConnNetTest::SetUp();
        defineTranscriptScripts();
    }
    // Leaves a settled connection with both ends watched. The ids are stored as text because
    // expected lines name an end that may be deleted by then, and the console lines are cleared
    // last so that a transcript starts after the handshake.
    void connectPair() {
        mClientWatch = startClient();
        settle();
        ASSERT_TRUE(mClientWatch);
        mServerWatch = serverSide();
        ASSERT_TRUE(mServerWatch);
        mClientId = id(mClientWatch);
        mServerId = id(mServerWatch);
        gameConnConsoleLines().clear();
    }
    SimObjectPtr<GameConnection> mClientWatch, mServerWatch;
    std::string mClientId, mServerId;
};

TEST_F(CallbackTest, EstablishedOnBothEnds) {
    SimObjectPtr<GameConnection> client(startClient());
    client->setConnectArgs(1, std::vector<const char*>{"white"}.data());
    settle();
    EXPECT_EQ(transcript(), (std::vector<std::string>{"onConnect white", "Connection established " + id(client),
                                                      "onConnectionAccepted"}));
    EXPECT_EQ(NetConnection::getConnectionToServer(), client.get());
    EXPECT_TRUE(client->isGhostingTo());
    EXPECT_FALSE(client->isGhostingFrom());
    EXPECT_TRUE(serverSide()->isGhostingFrom());
}

TEST_F(CallbackTest, ClientTimesOutOnTheInjectedClock) {
    connectPair();
    // The server goes silent: only the client's side runs.
    for (int i = 0; i < 200 && mClientWatch; i++) {
        // Both clocks move by 500 a round, up to 100000 in all, and the loop stops as soon as the
        // client is gone. Only mClientNet checks its timeouts, so nothing answers for the server.
        Platform::advanceTime(500);
        Sim::advanceTime(500);
        mClientNet->checkTimeouts();
    }
    EXPECT_FALSE(mClientWatch);
    EXPECT_EQ(transcript(), (std::vector<std::string>{"Connection to server timed out", "onConnectionTimedOut"}));
}

TEST_F(CallbackTest, ServerEndTimesOutAndDropsWithTheReason) {
    connectPair();
    for (int i = 0; i < 200 && mServerWatch; i++) {
        Platform::advanceTime(500);
        Sim::advanceTime(500);
        mServerNet->checkTimeouts();
    }
    EXPECT_FALSE(mServerWatch);
    EXPECT_EQ(transcript(), (std::vector<std::string>{"Client " + mServerId + " timed out.", "onDrop TimedOut"}));
}

TEST_F(CallbackTest, ServerDeletingTheClientDropsItWithTheReason) {
    connectPair();
    Con::evaluate(("$s = " + mServerId + "; $s.delete(\"Kicked by the host\");").c_str());
    settle();
    EXPECT_FALSE(mServerWatch);
    EXPECT_FALSE(mClientWatch);
    // The text passed to delete appears at both ends: first in the server's onDrop, then, once
    // things have settled, in the client's onConnectionDropped.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"onDrop Kicked by the host", "Connection with server lost.",
                                                      "onConnectionDropped Kicked by the host"}));
}

TEST_F(CallbackTest, ClientLeavingIsAServerDisconnect) {
    connectPair();
    // The reason has to be set before deleteObject, as it travels with the disconnect and becomes
    // the argument of the server's onDrop. The leaving client gets no callback of its own.
    mClientWatch->setDisconnectReason("Quit");
    mClientWatch->deleteObject();
    settle();
    EXPECT_FALSE(mServerWatch);
    EXPECT_EQ(transcript(), (std::vector<std::string>{"Client " + mServerId + " disconnected.", "onDrop Quit"}));
}

TEST_F(CallbackTest, PacketErrorDeletesTheConnectionAfterTheCallback) {
    connectPair();
    // A data packet whose game part names a control ghost the client does not have.
    mServerWatch->setLastError("%s", "");
    U8 buffer[64] = {};
    BitStream bad(buffer, sizeof(buffer));
    bad.writeFlag(false); // rates
    bad.writeFlag(false);
    bad.writeInt(0, 32);  // acknowledgement
    bad.writeFlag(false); // screen effects
    bad.writeFlag(true);  // control object
    bad.writeFlag(true);  // its state
    bad.writeInt(77, 12);
    // Writing and reading share one position, 49 bits in by now. Without the rewind the handler
    // would start behind the fields just written.
    bad.setCurPos(0);
    mClientWatch->handlePacket(&bad);
    EXPECT_FALSE(mClientWatch);
    EXPECT_EQ(transcript(),
              (std::vector<std::string>{"Connection error: Invalid packet..", "onConnectionError Invalid packet."}));
}

TEST_F(CallbackTest, ServerPacketErrorSetsTheReason) {
    connectPair();
    U8 buffer[64] = {};
    // The stream is given 1 of the 64 bytes, so the packet runs out after 8 bits. onDrop receives
    // "Packet Error." as its reason, not the detail printed on the console.
    BitStream bad(buffer, 1);
    mServerWatch->handlePacket(&bad);
    EXPECT_FALSE(mServerWatch);
    EXPECT_EQ(transcript(), (std::vector<std::string>{"Client " + mServerId + " packet error: Invalid packet..",
                                                      "onDrop Packet Error."}));
}

// Each callback deletes its own connection; nothing may touch it afterwards (ASan build).
TEST_F(CallbackTest, CallbacksMayDeleteTheirOwnConnection) {
    // onConnect deletes the server's end, onConnectionAccepted the client's, so only the second
    // round can insist that client is gone.
    for (const char* callback : {"onConnect", "onConnectionAccepted"}) {
        SCOPED_TRACE(callback);
        Con::setVariable("$deleteIn", callback);
        SimObjectPtr<GameConnection> client(startClient());
        settle();
        step(200);
        settle();
        if (std::string(callback) == "onConnectionAccepted") {
            EXPECT_FALSE(client);
        }
        // Each deletion takes the connection out of the list, so the loop asks for the head again
        // instead of stepping on from a deleted object. The check after it catches a client that
        // was not in the list.
        while (NetConnection* c = NetConnection::getConnectionList())
            c->deleteObject();
        if (client)
            client->deleteObject();
        settle();
    }
    for (const char* callback : {"onConnectionDropped", "onDrop"}) {
        SCOPED_TRACE(callback);
        // The name armed by the round before must go first: onConnectionAccepted, left from the
        // loop above, would delete the client while connectPair is still connecting.
        Con::setVariable("$deleteIn", "");
        connectPair();
        Con::setVariable("$deleteIn", callback);
        // One deletion sets off both callbacks, onDrop here and onConnectionDropped at the client
        // after settling. In the onDrop round the script calls delete on a connection whose
        // deletion is already under way.
        mServerWatch->deleteObject();
        settle();
        EXPECT_FALSE(mServerWatch);
        EXPECT_FALSE(mClientWatch);
    }
    {
        Con::setVariable("$deleteIn", "");
        connectPair();
        Con::setVariable("$deleteIn", "onConnectionError");
        U8 buffer[16] = {};
        BitStream bad(buffer, 2);
        mClientWatch->handlePacket(&bad);
        EXPECT_FALSE(mClientWatch);
        EXPECT_EQ(transcript(), (std::vector<std::string>{"Connection error: Invalid packet..",
                                                          "onConnectionError Invalid packet."}));
    }
}

TEST_F(CallbackTest, RejectedAndTimedOutRequestsMayDeleteThemselves_RefusedServerEndGetsNoDrop) {
    Con::setVariable("Pref::Server::Password", "queen");
    for (const char* deleteIn : {"", "onConnectRequestRejected"}) {
        Con::setVariable("$deleteIn", deleteIn);
        gameConnConsoleLines().clear();
        SimObjectPtr<GameConnection> client(startClient());
        settle();
        EXPECT_FALSE(client);
        // One line is the whole transcript, so the server's end of a refused request runs no
        // onDrop, and a delete inside the callback does not make it run again.
        EXPECT_EQ(transcript(), std::vector<std::string>{"onConnectRequestRejected CHR_PASSWORD"});
    }
    for (const char* deleteIn : {"", "onConnectRequestTimedOut"}) {
        Con::setVariable("$deleteIn", deleteIn);
        gameConnConsoleLines().clear();
        GameConnection* client = new GameConnection;
        ASSERT_TRUE(client->registerObject());
        client->setNetInterface(mClientNet.get());
        NetAddress nowhere;
        // Nothing in this test answers at that address, so the request can end only by timing out;
        // the loop below allows 40 steps of 1000 for it.
        FakeNetwork::stringToAddress("IP:10.9.9.9:1", &nowhere);
        SimObjectPtr<GameConnection> watch(client);
        client->connect(&nowhere);
        for (int i = 0; i < 40 && watch; i++)
            step(1000);
        EXPECT_FALSE(watch);
        EXPECT_EQ(transcript(), std::vector<std::string>{"onConnectRequestTimedOut"});
    }
}

class LocalCallbackTest : public GameConnTest {};

TEST_F(LocalCallbackTest, LocalPairCallbacksMayDeleteEitherEnd) {
    Con::evaluate(R"(
        function GameConnection::onConnectRequest(%this, %address) { if ($kill $= "request") %this.delete(); }
        function GameConnection::onConnect(%this) { if ($kill $= "connect") %this.delete("kicked"); }
        function GameConnection::onConnectionAccepted(%this) { if ($kill $= "accepted") %this.delete(); }
        function GameConnection::onDrop(%this, %reason) { echo("drop " @ %reason); }
    )");
    // clientLives is the state straight after connectLocal. onConnectRequest and onConnect belong
    // to the server's end: deleting it at the request takes the client too, while deleting it in
    // onConnect leaves the client standing at that point. onConnectionAccepted deletes the client
    // itself.
    struct Case {
        const char* kill;
        bool clientLives;
    } cases[] = {{"request", false}, {"connect", true}, {"accepted", false}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kill);
        Con::setVariable("$kill", c.kill);
        GameConnection* client = new GameConnection;
        ASSERT_TRUE(client->registerObject());
        SimObjectPtr<GameConnection> watch(client);
        client->connectLocal();
        EXPECT_EQ(bool(watch), c.clientLives);
        exchange(3);
        while (NetConnection* connection = NetConnection::getConnectionList())
            connection->deleteObject();
        if (watch)
            watch->deleteObject();
    }
}

TEST_F(LocalCallbackTest, ServerConnectionLookupFromScripts) {
    gameConnConsoleLines().clear();
    Con::evaluate("$none = GameConnection::getServerConnection();");
    EXPECT_STREQ(Con::getVariable("$none"), "-1");
    EXPECT_TRUE(gameConnConsoleHas("GameConnection::getServerConnection - no connection available."));
    ASSERT_EQ(connectLocal(), "");
    Con::evaluate("$found = GameConnection::getServerConnection();");
    // Script values are text, so the id is compared in decimal form. The lookup gives the client's
    // end, though both ends live in this process.
    EXPECT_EQ(std::string(Con::getVariable("$found")), std::to_string(mClient->getId()));
}

// A packet error on either end of a local pair drops the pair: the end that met it is told as
// on a network, and the other end hears the drop as a network peer hears the disconnect packet
// (it once heard nothing, and stayed with no other end).
TEST_F(LocalCallbackTest, APacketErrorOnEitherEndOfALocalPairDropsBothEndsWithTheirHandlers) {
    for (const bool serverEnd : {true, false}) {
        SCOPED_TRACE(serverEnd ? "server end" : "client end");
        defineTranscriptScripts();
        ASSERT_EQ(connectLocal(), "");
        SimObjectPtr<GameConnection> client(mClient), server(mServer);
        const std::string serverId = id(mServer);
        gameConnConsoleLines().clear();
        U8 buffer[64] = {};
        BitStream bad(buffer, 1);
        (serverEnd ? server : client)->handlePacket(&bad);
        EXPECT_FALSE(client);
        EXPECT_FALSE(server);
        // When the server's end fails, its reason "Packet Error." reaches the client's
        // onConnectionDropped; when the client's end fails, the server's onDrop gets no reason.
        // That line still ends in a space, because SPC adds one before the missing text.
        const std::vector<std::string> expected =
            serverEnd
                ? std::vector<std::string>{"Client " + serverId + " packet error: Invalid packet..",
                                           "onDrop Packet Error.", "Connection with server lost.",
                                           "onConnectionDropped Packet Error."}
                : std::vector<std::string>{"Connection error: Invalid packet..", "onConnectionError Invalid packet.",
                                           "Client " + serverId + " disconnected.", "onDrop "};
        EXPECT_EQ(transcript(), expected);
        // Both ends were deleted by the packet error, so the fixture's pointers are dropped before
        // the next round or the tear-down can use them.
        mClient = mServer = nullptr;
    }
}
