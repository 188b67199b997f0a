/*
 * Drives TCPObject and HTTPObject without a network. Fake host hooks record opens, closes and
 * sends in gSockets and hand out plain numbers as sockets, while the tests post the connected,
 * receive, accept and disconnect events themselves. Events are matched to objects by tag, so a
 * test first opens a connection and then feeds that tag. Script callbacks gather their results in
 * $lines and console output lands in gLines; the fixture resets this state before each test.
 */
#include "net/tcpObject.h"

#include "../net_support/netTestStartUp.h"

#include "console/console.h"
#include "net/netConnection.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SocketLog {
    std::vector<std::string> opened;
    std::vector<NetSocket> closed;
    std::vector<std::pair<NetSocket, std::string>> sent;
    // Rises by one with each connect, so right after a connect the newest tag is nextTag - 1.
    // Starting at 300 keeps it apart from the handles 55, 77 and 999 that the tests use directly.
    NetSocket nextTag = 300;
};
SocketLog gSockets;
std::vector<std::string> gLines;

NetSocket fakeConnect(const char* address) {
    gSockets.opened.push_back(address);
    return gSockets.nextTag++;
}
NetSocket fakeListen(U16 port) {
    gSockets.opened.push_back("listen " + std::to_string(port));
    return 77;
}
void fakeClose(NetSocket tag) {
    gSockets.closed.push_back(tag);
}
// Copies exactly size bytes, since the data is not a terminated string and need not outlive the
// call.
Net::Error fakeSend(NetSocket tag, const U8* data, S32 size) {
    gSockets.sent.push_back({tag, std::string(reinterpret_cast<const char*>(data), size_t(size))});
    return Net::NoError;
}
void fakeAddress(const NetAddress* address, char text[256]) {
    std::snprintf(text, 256, "IP:%d.%d.%d.%d:%d", address->netNum[0], address->netNum[1], address->netNum[2],
                  address->netNum[3], address->port);
}
void captureLine(ConsoleLogEntry::Level, const char* text) {
    gLines.push_back(text);
}

} // namespace

// Kept outside the unnamed namespace because httpLoopbackTest.cpp declares and calls it too.
// Whichever fixture runs first installs captureLine; later calls do nothing.
void tcpTestStartUp() {
    netTestStartUp(nullptr, captureLine);
}

namespace {

class TCPObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        tcpTestStartUp();
        Sim::init();
        TCPObject::Host& host = TCPObject::host();
        host.openConnectTo = fakeConnect;
        host.openListenPort = fakeListen;
        host.closeConnectTo = fakeClose;
        host.sendtoSocket = fakeSend;
        host.addressToString = fakeAddress;
        gSockets = SocketLog();
        // Cleared after start-up and Sim::init, so their console output does not count towards a
        // test's lines.
        gLines.clear();
        Con::evaluate("$lines = \"\";"
                      "function TCPObject::onLine(%this, %line) { $lines = $lines @ \"[\" @ %line @ \"]\"; }"
                      "function TCPObject::onDisconnect(%this) { $lines = $lines @ \"<closed>\"; }"
                      "function HTTPObject::onLine(%this, %line) { $lines = $lines @ \"[\" @ %line @ \"]\"; }"
                      "function HTTPObject::onDisconnect(%this) { $lines = $lines @ \"<closed>\"; }");
    }
    void TearDown() override { Sim::shutdown(); }

    static std::string lines() { return Con::getVariable("$lines"); }
    // Delivers the pieces as receive events, whole or one byte per event.
    static void feed(NetSocket tag, const std::vector<std::string>& pieces, bool byteByByte) {
        for (const std::string& piece : pieces) {
            if (!byteByByte) {
                TCPObject::processConnectedReceiveEvent(tag, reinterpret_cast<const U8*>(piece.data()),
                                                        U32(piece.size()));
                continue;
            }
            // Each byte becomes an event of its own, so a parser that keeps no state between
            // events would fail here.
            for (char c : piece)
                TCPObject::processConnectedReceiveEvent(tag, reinterpret_cast<const U8*>(&c), 1);
        }
    }
    // Opens a connection through fakeConnect and returns the object. The check is EXPECT_NE
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    TCPObject* connected(const char* kind = "TCPObject") {
        TCPObject* object = dynamic_cast<TCPObject*>(
            Sim::findObject(Con::evaluatef("$o = new %s(); $o.connect(\"IP:127.0.0.1:80\"); return $o;", kind)));
        EXPECT_NE(object, nullptr);
        return object;
    }
};

// One incoming stream and the $lines text it must give, whether the pieces arrive whole or byte by
// byte. With close set, a Disconnected event follows the last piece.
struct Feed {
    const char* name;
    std::vector<std::string> pieces;
    bool close;
    const char* expected;
};

} // namespace

TEST_F(TCPObjectTest, LineSplittingWholeAndByteByByte) {
    // The NUL case passes the length 4 explicitly, as a string built from the bare literal would
    // stop after "x". In "a\r\r\n" the line feed ends the line and takes one carriage return with
    // it, leaving "a\r".
    const Feed cases[] = {
        {"split across receives", {"ab", "c\r\nd\n"}, false, "[abc][d]"},
        {"carriage return and line feed alone", {"\r\n"}, false, "[]"},
        {"NUL ends a line", {std::string("x\0y\n", 4)}, false, "[x][y]"},
        {"lone line feed", {"\n"}, false, "[]"},
        {"only one carriage return is removed", {"a\r\r\n"}, false, "[a\r]"},
        {"a closing peer delivers the partial line", {"one\ntwo\r\ntail"}, true, "[one][two][tail]<closed>"},
    };
    for (const Feed& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " byte by byte" : ""));
            Con::setVariable("$lines", "");
            TCPObject* object = connected();
            feed(object->getTag(), c.pieces, byteByByte);
            if (c.close)
                TCPObject::processConnectedNotifyEvent(TCPObject::Disconnected, object->getTag());
            EXPECT_EQ(lines(), c.expected);
            object->deleteObject();
        }
    }
}

TEST_F(TCPObjectTest, OverlongLineClosesTheConnectionADecidedDeviation) {
    TCPObject* object = connected();
    const NetSocket tag = object->getTag();
    const std::string block(1000, 'z');
    // 70 blocks of 1000 bytes without a line end make 70000 bytes. The 66th block takes the line
    // to 66000, past the limit of 65536, so blocks are still left to arrive after the close.
    for (int i = 0; i < 70; i++)
        feed(tag, {block}, false);
    EXPECT_EQ(object->getTag(), -1);
    EXPECT_EQ(object->getState(), TCPObject::StateClosed);
    ASSERT_EQ(gSockets.closed.size(), 1u);
    EXPECT_EQ(gSockets.closed[0], tag);
    // When the object itself closes, the script gets neither the collected part of the line nor
    // onDisconnect.
    EXPECT_EQ(lines(), "");
    // The rest of the stream finds no owner.
    ASSERT_FALSE(gLines.empty());
    EXPECT_NE(gLines.front().find("longer than 65536 bytes"), std::string::npos);
    EXPECT_EQ(gLines.back(), "Got bad connected receive event.");
}

TEST_F(TCPObjectTest, SendListenAdoptAndBadEvents) {
    Con::evaluate("$t = new TCPObject(Talker); $t.connect(\"IP:127.0.0.1:23\"); $t.send(\"a\", \"b\");"
                  "function Talker::onConnectRequest(%this, %address, %handle) { $request = %address SPC %handle; }"
                  "$l = new TCPObject(Listener); $l.listen(2323);");
    // Each argument of send goes out as its own block, with no separator or line end added.
    ASSERT_EQ(gSockets.sent.size(), 2u);
    EXPECT_EQ(gSockets.sent[0].second, "a");
    EXPECT_EQ(gSockets.sent[1].second, "b");
    TCPObject* listener = dynamic_cast<TCPObject*>(Sim::findObject("Listener"));
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->getState(), TCPObject::StateListening);
    EXPECT_EQ(listener->getTag(), 77);
    EXPECT_TRUE(Sim::gTCPGroup->isMember(listener));

    // The named object answers in its own namespace; the accept goes to the listener.
    Con::evaluate("function Listener::onConnectRequest(%this, %address, %handle) { $request = %address SPC %handle; }");
    NetAddress peer;
    peer.netNum[0] = 127;
    peer.netNum[3] = 1;
    peer.port = 4000;
    // 77 is the listener's tag, which picks the object; 55 is the new connection's handle, passed
    // to the script as text for it to adopt.
    TCPObject::processConnectedAcceptEvent(77, 55, &peer);
    EXPECT_STREQ(Con::getVariable("$request"), "IP:127.0.0.1:4000 55");
    // A second constructor argument makes the object take over an existing socket, after which
    // find(55) leads to it. A third argument makes construction fail and leaves no object named
    // Bad.
    Con::evaluate("$adopted = new TCPObject(Adopted, 55);");
    EXPECT_EQ(TCPObject::find(55), Sim::findObject("Adopted"));
    Con::evaluate("$bad = new TCPObject(Bad, 1, 2);");
    EXPECT_EQ(Sim::findObject("Bad"), nullptr);

    gLines.clear();
    const U8 stray[] = {'x', '\n'};
    TCPObject::processConnectedReceiveEvent(999, stray, sizeof(stray));
    TCPObject::processConnectedNotifyEvent(TCPObject::Connected, 999);
    TCPObject::processConnectedAcceptEvent(999, 1, &peer);
    // Of the three events for the unknown tag 999 only the receive event is reported; the
    // connected and accept events are dropped silently.
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "Got bad connected receive event.");

    // Disconnect, then destruction: the socket is closed once.
    Con::evaluate("$t.disconnect(); $t.delete();");
    EXPECT_EQ(gSockets.closed.size(), 1u);
}

TEST_F(TCPObjectTest, ScriptDeletingTheObjectFromItsOwnCallbacks) {
    Con::evaluate("$k = new TCPObject(Killer); $k.connect(\"IP:127.0.0.1:1\");"
                  "function Killer::onLine(%this, %line) { $lines = $lines @ %line; %this.delete(); }");
    const NetSocket tag = gSockets.nextTag - 1;
    // Both lines come in one event, so the object is deleted while "second" is still waiting.
    // Parsing has to stop there and not touch the object again.
    feed(tag, {"first\nsecond\n"}, false);
    EXPECT_EQ(lines(), "first");
    EXPECT_EQ(Sim::findObject("Killer"), nullptr);

    Con::evaluate("$h = new HTTPObject(Gone); $h.get(\"host:80\", \"/\");"
                  "function Gone::onLine(%this, %line) { %this.delete(); }"
                  "function Gone::onConnected(%this) { }");
    const NetSocket httpTag = gSockets.nextTag - 1;
    TCPObject::processConnectedNotifyEvent(TCPObject::Connected, httpTag);
    // The body "abc" has no line feed, so onLine is called only when the zero-size chunk ends the
    // body, and the deletion happens inside that last parsing step.
    feed(httpTag, {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, false);
    EXPECT_EQ(Sim::findObject("Gone"), nullptr);
}

TEST_F(TCPObjectTest, PercentEscaping) {
    // Slash, question mark, equals sign and full stop pass unchanged, while the other punctuation,
    // spaces and bytes above 127 become a percent sign and two upper-case hex digits.
    const std::pair<const char*, const char*> cases[] = {
        {"/p q", "/p%20q"},
        {"/a?a=1&b=2", "/a?a=1%26b=2"},
        {"/already%41", "/already%2541"}, // escaped input is escaped again, as specified
        {"-_~.", "%2D%5F%7E."},
        {"\"#$'+", "%22%23%24%27%2B"},
        {"\xe9/", "%E9/"},
    };
    for (const auto& [in, out] : cases) {
        char buffer[64];
        HTTPObject::expandPath(buffer, in, sizeof(buffer));
        EXPECT_STREQ(buffer, out) << in;
    }
    char small[8];
    HTTPObject::expandPath(small, "abcdefghij", sizeof(small));
    // The output stops at five characters although seven would fit beside the terminator. With
    // five written, three bytes are left, too few for an escape such as %20 and the terminator.
    EXPECT_STREQ(small, "abcde");
}

TEST_F(TCPObjectTest, RequestsSent) {
    Con::evaluate("$h = new HTTPObject(); $h.get(\"host:80\", \"/p q\");");
    ASSERT_EQ(gSockets.opened.back(), "host:80");
    const NetSocket tag = gSockets.nextTag - 1;
    TCPObject::processConnectedNotifyEvent(TCPObject::Connected, tag);
    ASSERT_EQ(gSockets.sent.size(), 1u);
    // The port is used for connecting but left out of the Host header.
    EXPECT_EQ(gSockets.sent[0].second, "GET /p%20q HTTP/1.1\r\nHost: host\r\n\r\n");

    // An empty query still adds the question mark in get, whereas the post below leaves it out.
    // Calling get again on the same object opens a new connection, so the tag is taken afresh.
    Con::evaluate("$h.get(\"host\", \"/s\", \"\");");
    TCPObject::processConnectedNotifyEvent(TCPObject::Connected, gSockets.nextTag - 1);
    EXPECT_EQ(gSockets.sent.back().second, "GET /s? HTTP/1.1\r\nHost: host\r\n\r\n");

    Con::evaluate("$h.post(\"host:8080\", \"/form\", \"\", \"a=1\");");
    TCPObject::processConnectedNotifyEvent(TCPObject::Connected, gSockets.nextTag - 1);
    // Content-Length is 3 for the body "a=1", which follows the blank line with no line end of its
    // own.
    EXPECT_EQ(gSockets.sent.back().second,
              "POST /form HTTP/1.1\r\nHost: host\r\nContent-Length: 3\r\n\r\na=1"); // a decided deviation
}

TEST_F(TCPObjectTest, ResponseParsingWholeAndByteByByte) {
    const std::string plainHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    // The capital C checks that the encoding's value is matched without regard to case.
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n";
    // In the second case "hello" (5 bytes) and " wo" (3 bytes) join across the chunk border, and
    // the zero-size chunk delivers the line. Without a space after the colon the header is not
    // recognised, so the size line "3" comes out as body text. A size of "zz" ends the body, and
    // "abc" is dropped.
    const Feed cases[] = {
        {"plain body ends with the connection",
         {plainHead + "line1\nline2\r\ntail"},
         true,
         "[line1][line2][tail]<closed>"},
        {"chunk boundary inside a line",
         {chunkedHead + "5\r\nhel", "lo\r\n", "3\r\n wo\r\n", "0\r\n\r\n"},
         false,
         "[hello wo]"},
        {"chunks holding whole lines", {chunkedHead + "6\r\nab\ncd\n\r\n2\r\nef\r\n0\r\n\r\n"}, false, "[ab][cd][ef]"},
        {"chunk extension ignored", {chunkedHead + "4;name=v\r\nabcd\r\n0\r\n\r\nignored\n"}, false, "[abcd]"},
        {"no space after the colon is not chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n3\r\nabc\r\n"},
         false,
         "[3][abc]"},
        {"malformed chunk size ends the body", {chunkedHead + "zz\r\nabc\n"}, false, ""},
    };
    for (const Feed& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? " byte by byte" : ""));
            Con::setVariable("$lines", "");
            Con::evaluate("$h = new HTTPObject(); $h.get(\"host:80\", \"/\");");
            const NetSocket tag = gSockets.nextTag - 1;
            TCPObject::processConnectedNotifyEvent(TCPObject::Connected, tag);
            feed(tag, c.pieces, byteByByte);
            // Only the plain body needs the close to deliver its tail; the chunked bodies have to
            // end by themselves, so their expected texts lack <closed>.
            if (c.close)
                TCPObject::processConnectedNotifyEvent(TCPObject::Disconnected, tag);
            EXPECT_EQ(lines(), c.expected);
            Con::evaluate("$h.delete();");
        }
    }
}
