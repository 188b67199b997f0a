// Connect request and acceptance, on a local pair and over the fake network, and the
// connection's script callbacks through the interpreter.
#include "gameConnTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <algorithm>
#include <iterator>

namespace {

// One way of asking for a connection and the answer expected. Both the local test and the network
// test walk the same table, so a new row is checked on either path and must hold for both.
struct RequestCase {
    const char* name;
    // Changes a request that already holds the default values, so a row states just what differs
    // from a plain one. The lambdas capture nothing, which is what lets them convert to this plain
    // function pointer.
    void (*setUp)(CraftedConnection::Request& request);
    const char* serverPassword;
    // What the script's onConnectRequest returns. An empty answer lets the client in; other text
    // becomes the reason for the refusal, as the "Server is full" row shows.
    const char* scriptAnswer;
    const char* reason; // empty: accepted
};

// The rows pin the limits from both sides. Protocol 12 is agreed on, so a current version of 11 is
// too low and a lowest version of 13 too high, while a current version of 13 with the default
// lowest still passes. Sixteen arguments pass and seventeen do not. Passwords compare by case:
// "Rook" fails against "rook".
const RequestCase kRequestCases[] = {
    {"plain request", [](CraftedConnection::Request&) {}, "", "", ""},
    {"wrong game string", [](CraftedConnection::Request& r) { r.gameString = "Malvex Game Engine Dem"; }, "", "",
     "CHR_GAME"},
    {"current version 11", [](CraftedConnection::Request& r) { r.current = 11; }, "", "", "CHR_PROTOCOL_LESS"},
    {"lowest version 13", [](CraftedConnection::Request& r) { r.lowest = 13; }, "", "", "CHR_PROTOCOL_GREATER"},
    {"current version 13", [](CraftedConnection::Request& r) { r.current = 13; }, "", "", ""},
    {"no server password, any join password", [](CraftedConnection::Request& r) { r.password = "anything"; }, "", "",
     ""},
    {"matching password", [](CraftedConnection::Request& r) { r.password = "rook"; }, "rook", "", ""},
    {"wrong password", [](CraftedConnection::Request& r) { r.password = "Rook"; }, "rook", "", "CHR_PASSWORD"},
    {"empty password", [](CraftedConnection::Request&) {}, "rook", "", "CHR_PASSWORD"},
    {"16 arguments", [](CraftedConnection::Request& r) { r.argCount = 16; }, "", "", ""},
    {"17 arguments", [](CraftedConnection::Request& r) { r.argCount = 17; }, "", "", "CR_INVALID_ARGS"},
    {"script refuses", [](CraftedConnection::Request& r) { r.argCount = 2; }, "", "Server is full", "Server is full"},
    {"acceptance version 13", [](CraftedConnection::Request& r) { r.acceptVersion = 13; }, "", "", "CHR_PROTOCOL"},
};

// Defines the script callbacks and blanks the variables they write, so a value found afterwards
// comes from the current attempt. It has to run before the connection is made. The bracketed %a16
// shows whether a seventeenth argument slipped through to the script.
void defineRequestScripts(const char* answer) {
    Con::setVariable("$answer", answer);
    Con::setVariable("$request", "");
    Con::setVariable("$connected", "");
    Con::setVariable("$rejected", "");
    Con::evaluate(R"(
        function GameConnection::onConnectRequest(%this, %address, %a0, %a1, %a2, %a3, %a4, %a5, %a6, %a7, %a8,
                                                  %a9, %a10, %a11, %a12, %a13, %a14, %a15, %a16) {
            $request = %address SPC %a0 SPC %a15 SPC "[" @ %a16 @ "]";
            return $answer;
        }
        function GameConnection::onConnect(%this, %a0, %a1, %a2, %a3, %a4, %a5, %a6, %a7, %a8, %a9, %a10, %a11,
                                           %a12, %a13, %a14, %a15) {
            $connected = %a0 SPC %a15;
        }
        function GameConnection::onConnectRequestRejected(%this, %reason) {
            $rejected = %reason;
        }
    )");
}

} // namespace

class ConnectRequestTest : public GameConnTest {};

TEST_F(ConnectRequestTest, LocalPairAnswersEveryRequestAsTheTableSays) {
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(c.name);
        // The request is static and outlives the round, so it returns to its defaults before the
        // row makes its change. Otherwise a version or password from an earlier row would leak
        // into this one.
        CraftedConnection::request = CraftedConnection::Request();
        c.setUp(CraftedConnection::request);
        Con::setVariable("Pref::Server::Password", c.serverPassword);
        defineRequestScripts(c.scriptAnswer);
        gameConnConsoleLines().clear();
        // An accepted round deletes both ends, which leaves these pointers dangling. Clearing them
        // also means that the null check below can pass only through this round's connection.
        mClient = mServer = nullptr;

        const std::string reason = connectLocal("CraftedConnection");
        EXPECT_EQ(reason, c.reason);
        // The callback writes at least the address and the brackets, so a variable that is still
        // blank means the script was not called.
        const bool scriptAsked = std::string(Con::getVariable("$request")) != "";
        // The script is asked only when everything before it passed.
        const std::string refusedBefore[] = {"CHR_GAME", "CHR_PROTOCOL_LESS", "CHR_PROTOCOL_GREATER", "CHR_PASSWORD",
                                             "CR_INVALID_ARGS"};
        // "CHR_PROTOCOL" is missing from the list on purpose: a wrong acceptance version is
        // noticed after the server's script has already agreed, so the script was asked in that
        // row too.
        const bool askable =
            std::find(std::begin(refusedBefore), std::end(refusedBefore), c.reason) == std::end(refusedBefore);
        EXPECT_EQ(scriptAsked, askable);
        if (scriptAsked) {
            EXPECT_EQ(std::string(Con::getVariable("$request")).substr(0, 6), "local ");
        }
        if (reason.empty()) {
            ASSERT_NE(mClient, nullptr);
            EXPECT_TRUE(mClient->isConnectionToServer());
            EXPECT_EQ(mServer->getProtocolVersion(), 12u);
            EXPECT_EQ(NetConnection::getConnectionToServer(), mClient);
            EXPECT_TRUE(gameConnConsoleHas("Connection established " + std::to_string(mClient->getId())));
            EXPECT_EQ(mServer->getGroup(), Sim::gClientGroup);
            // Both ends must go before the next row, because a refused row expects the connection
            // list to be empty.
            mClient->deleteObject();
            mServer->deleteObject();
        } else {
            EXPECT_EQ(NetConnection::getConnectionList(), nullptr);
        }
        // The password never reaches the console.
        for (const std::string& line : gameConnConsoleLines())
            EXPECT_EQ(line.find("rook"), std::string::npos) << line;
    }
}

// The upper limit of the argument count: arg0 and arg15 arrive in the first and last slot, and the
// empty brackets show that nothing follows them.
TEST_F(ConnectRequestTest, SixteenArgumentsReachTheScriptsAfterTheAddress) {
    CraftedConnection::request.argCount = 16;
    defineRequestScripts("");
    ASSERT_EQ(connectLocal("CraftedConnection"), "");
    EXPECT_STREQ(Con::getVariable("$request"), "local arg0 arg15 []");
    EXPECT_STREQ(Con::getVariable("$connected"), "arg0 arg15");
    EXPECT_EQ(mServer->getConnectArgCount(), 16u);
}

TEST_F(ConnectRequestTest, ScriptConnectArgsAndPasswordTravel) {
    defineRequestScripts("");
    Con::setVariable("Pref::Server::Password", "bishop");
    Con::evaluate(R"(
        $c = new GameConnection();
        $c.setJoinPassword("bishop");
        $c.setConnectArgs("white", "Ana");
        $result = $c.connectLocal();
    )");
    EXPECT_STREQ(Con::getVariable("$result"), "");
    // Only two arguments were set, so %a15 is empty and the separator alone remains after "white".
    EXPECT_STREQ(Con::getVariable("$connected"), "white ");
    EXPECT_TRUE(std::string(Con::getVariable("$request")).rfind("local white", 0) == 0);
}

// Cuts a valid request at each byte length from 0 up to one short of the whole. Wherever the cut
// falls, the reader must refuse, name an error and keep no arguments, not even those it could read
// before the data ran out.
TEST_F(ConnectRequestTest, RequestCutShortIsRefused) {
    GameConnection writer;
    writer.setConnectArgs(2, std::vector<const char*>{"a", "b"}.data());
    U8 buffer[256];
    BitStream full(buffer, sizeof(buffer));
    writer.writeConnectRequest(&full);
    const U32 bytes = full.getPosition();
    for (U32 cut = 0; cut < bytes; cut++) {
        GameConnection reader;
        ASSERT_TRUE(reader.registerObject());
        BitStream stream(buffer, S32(cut));
        const char* error = nullptr;
        EXPECT_FALSE(reader.readConnectRequest(&stream, &error)) << cut;
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(reader.getConnectArgCount(), 0u);
        // The reader lives on the stack, so it is unregistered rather than deleted; the end of the
        // loop body destroys it.
        reader.unregisterObject();
    }
}

class ConnectOverNetworkTest : public GameConnNetTest {};

// Runs the table again with the packets going through the fake network, where the answer arrives
// only as time is stepped. The reason is therefore read from the rejection callback instead of
// from a return value.
TEST_F(ConnectOverNetworkTest, EveryRequestIsAnsweredAsOnTheLocalPair) {
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(c.name);
        CraftedConnection::request = CraftedConnection::Request();
        c.setUp(CraftedConnection::request);
        Con::setVariable("Pref::Server::Password", c.serverPassword);
        defineRequestScripts(c.scriptAnswer);
        // A refused client is deleted while the network settles. This pointer turns null when that
        // happens, where a raw one would dangle.
        SimObjectPtr<GameConnection> client(startClient("CraftedConnection"));
        settle();
        if (std::string(c.reason).empty()) {
            ASSERT_TRUE(client);
            EXPECT_TRUE(client->isEstablished());
            GameConnection* server = serverSide();
            ASSERT_NE(server, nullptr);
            EXPECT_EQ(server->getProtocolVersion(), 12u);
            EXPECT_TRUE(std::string(Con::getVariable("$request")).rfind("IP:10.0.0.2:28001", 0) == 0);
            // Deleting the client's end alone is enough here: once the network settles, the
            // server's end must be gone as well.
            client->deleteObject();
            settle();
            EXPECT_EQ(serverSide(), nullptr);
        } else {
            EXPECT_FALSE(client);
            EXPECT_STREQ(Con::getVariable("$rejected"), c.reason);
            // A refused acceptance leaves the server's end to its time-out.
            if (GameConnection* server = serverSide()) {
                // Only a bad acceptance version may leave a server end behind, since there the
                // server had accepted before the client turned the answer down. It is deleted by
                // hand so that the next row starts without it.
                EXPECT_EQ(CraftedConnection::request.acceptVersion, 13u);
                server->deleteObject();
            }
        }
        step(1000);
    }
}
