// The querying side over the host seam: every datagram the query sends is recorded with the
// simulation time it left at; replies are written from the packet layout and handed to the
// program's network interface as the socket layer would. The clock is the simulation's, moved
// by the test.
#include "../net/fakeNetwork.h"
#include "../net_support/netTestStartUp.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/demoNetInterface.h"
#include "net/serverQuery.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

// The host clock reads 100000 when simulation time is 0. Code that mixed the two clocks would give
// ping times far from the expected ones.
constexpr U32 ClockBase = 100000;

// One datagram as the query handed it to the host. Requests begin with a six-byte header: type,
// flags, then a four-byte key, lowest byte first. Both accessors give 0 for data too short to hold
// their field.
struct Sent {
    std::string to;
    std::vector<U8> bytes;
    U32 time;
    U8 type() const { return bytes.empty() ? 0 : bytes[0]; }
    U32 key() const {
        // For example, key bytes 34 12 05 00 in hex give 0x00051234. The casts to U32 come before
        // the shifts, so a high top byte is not shifted into the sign of an int.
        return bytes.size() < 6 ? 0 : U32(bytes[2]) | U32(bytes[3]) << 8 | U32(bytes[4]) << 16 | U32(bytes[5]) << 24;
    }
};
std::vector<Sent> gSent;
std::vector<std::string> gLines;

U32 testClock() {
    return ClockBase + Sim::getCurrentTime();
}
// Stands in for the socket: nothing leaves the process and the send succeeds every time. The bytes
// are copied because the caller's buffer need not outlive the call. The time kept is simulation
// time, without ClockBase.
Net::Error recordSend(const NetAddress* address, const U8* data, S32 size) {
    gSent.push_back({FakeNetwork::addressToString(*address), std::vector<U8>(data, data + size), Sim::getCurrentTime()});
    return Net::NoError;
}
// The fake network's syntax, plus the broadcast form of a local-network query.
bool parseAddress(const char* text, NetAddress* address) {
    unsigned port;
    char tail;
    // The extra %c catches trailing text: "IP:BROADCAST:28000" converts one item and matches,
    // while "IP:BROADCAST:28000x" converts two and falls through to the ordinary syntax.
    if (std::sscanf(text, "IP:BROADCAST:%u%c", &port, &tail) == 1) {
        *address = NetAddress{};
        std::memset(address->netNum, 255, 4);
        address->port = U16(port);
        return true;
    }
    return FakeNetwork::stringToAddress(text, address);
}
// The text is cut to fit the caller's 256 bytes, ending zero included.
void formatAddress(const NetAddress* address, char text[256]) {
    std::snprintf(text, 256, "%s", FakeNetwork::addressToString(*address).c_str());
}
void captureLine(ConsoleLogEntry::Level, const char* text) {
    gLines.push_back(text);
}

// The value of one script call.
std::string eval(const char* call) {
    // The call is appended as it stands, so it must bring its own semicolon, as in
    // "getServerCount();". The result passes through a script variable and comes back as text, so
    // numbers are compared as strings.
    Con::evaluate((std::string("$callResult = ") + call).c_str());
    return Con::getVariable("callResult");
}

// Fails the test when the text does not parse. Expects a literal address in one of the forms
// parseAddress takes.
NetAddress address(const char* text) {
    NetAddress out;
    EXPECT_TRUE(parseAddress(text, &out));
    return out;
}

// Reply builders, written from the packet layout.
struct Packet {
    U8 buffer[4096] = {};
    BitStream out{buffer, sizeof(buffer)};
    Packet(U8 type, U32 key, U8 flags = 0) { ServerQuery::writeHeader(&out, type, flags, key); }
    // Returns only the bytes written so far, not the whole 4096-byte buffer, so the size of a
    // reply is exact and cutting one byte off its end really shortens it.
    std::vector<U8> bytes() { return std::vector<U8>(buffer, buffer + out.getPosition()); }
};

// The order of the writes is the packet layout and must match what the query reads: version text,
// three numbers, then the name. The defaults describe a server that every filter on version
// accepts; the tests change the version text or the last number to have it refused. The key must
// be that of the request being answered.
std::vector<U8> pingReply(U32 key, const char* name = "Board", const char* version = "VER1", U32 current = 12,
                          U32 minimum = 12, U32 number = 1500) {
    Packet p(ServerQuery::GamePingResponse, key);
    p.out.writeString(version);
    p.out.write(current);
    p.out.write(minimum);
    p.out.write(number);
    p.out.writeString(name);
    return p.bytes();
}

// What a server says about itself in an info reply. In status, bit 0 marks a dedicated server and
// bit 1 one with a password, so 1 is dedicated and open to all, and 3 is dedicated and locked.
struct Info {
    const char* gameType = "Chess";
    const char* missionType = "Duel";
    const char* missionName = "arena.mis";
    U8 status = 1;
    U8 players = 2;
    U8 maxPlayers = 8;
    U8 bots = 0;
    U16 cpu = 350;
    const char* info = "hello";
    std::string state = "Playing";
};

std::vector<U8> infoReply(U32 key, const Info& info) {
    Packet p(ServerQuery::GameInfoResponse, key);
    p.out.writeString(info.gameType);
    p.out.writeString(info.missionType);
    p.out.writeString(info.missionName);
    p.out.write(info.status);
    p.out.write(info.players);
    p.out.write(info.maxPlayers);
    p.out.write(info.bots);
    p.out.write(info.cpu);
    p.out.writeString(info.info);
    // The state goes last and through the long-string writer, since a test sends 3000 characters
    // here, more than a one-byte length could announce.
    ServerQuery::writeLongString(&p.out, info.state.c_str());
    return p.bytes();
}

// Builds one packet of a master's list. The index counts from 0 while the console counts from 1,
// so index 1 of total 3 is reported as packet 2 of 3. Each host takes six bytes, four of address
// and two of port, and the server count before them must agree with what follows.
std::vector<U8> listReply(U32 key, U8 index, U8 total, const std::vector<std::array<U8, 4>>& hosts, U16 port = 28000) {
    Packet p(ServerQuery::MasterServerListResponse, key);
    p.out.write(index);
    p.out.write(total);
    p.out.write(U16(hosts.size()));
    for (const auto& h : hosts) {
        for (U8 b : h)
            p.out.write(b);
        p.out.write(port);
    }
    return p.bytes();
}

// Puts the recording functions in place of the host's network and clock, and collects console
// lines and status callbacks. A test starts a query, answers the requests found in gSent with
// deliver, and moves time with advance; scheduled sends and timeouts happen only during advance.
// Several tests run TearDown and SetUp between their cases, so the two must leave nothing behind.
class ServerQueryClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        netTestStartUp(nullptr, captureLine);
        Sim::init();
        ServerQuery::Host& host = ServerQuery::host();
        // The four functions are replaced together, before any query starts, so no request can
        // reach a real socket or read a real clock.
        host.sendto = recordSend;
        host.stringToAddress = parseAddress;
        host.addressToString = formatAddress;
        host.virtualMilliseconds = testClock;
        ServerQuery::clearServerList();
        gSent.clear();
        gLines.clear();
        // Each status callback appends one line of the form state|message|progress, such as
        // "start|Querying LAN servers|0". Masters, region mask and favourites are reset as well,
        // since script variables would otherwise carry over from the test before.
        Con::evaluate("$statusLog = \"\";"
                      "function onServerQueryStatus(%s, %m, %p) { $statusLog = $statusLog @ %s @ \"|\" @ %m @ \"|\" @ %p @ \"\\n\"; }"
                      "$Pref::Master0 = \"\"; $Pref::Master1 = \"\"; $pref::Net::RegionMask = 0;"
                      "$pref::Client::ServerFavoriteCount = 0;");
    }
public:
    // The query is cancelled while the simulation and the replaced host functions are still there;
    // the host's own functions are put back last.
    void TearDown() override {
        ServerQuery::cancelServerQuery();
        ServerQuery::clearServerList();
        Sim::shutdown();
        ServerQuery::host() = ServerQuery::Host();
    }

    // Runs the events scheduled up to the new time, including retries and timeouts. It is public,
    // like the helpers after it, because the case tables call them through a reference to the
    // fixture.
    void advance(U32 ms) { Sim::advanceToTime(Sim::getCurrentTime() + ms); }
    // Plays the socket layer: the type byte is read off first and passed separately, so the
    // handler finds the stream standing at the flags. The bytes are copied because the stream
    // takes a buffer it may write to.
    void deliver(const char* from, const std::vector<U8>& bytes) {
        std::vector<U8> copy = bytes;
        BitStream in(copy.data(), S32(copy.size()));
        U8 type = 0;
        in.read(&type);
        const NetAddress source = address(from);
        mInterface.handleInfoPacket(&source, type, &in);
    }
    // Searches from the newest record back and returns null when nothing matches; an empty address
    // matches any. The pointer leads into gSent, so the next recorded send may move the record and
    // clearing the list destroys it. Take the key out before doing anything that sends.
    const Sent* last(U8 type, const std::string& to = "") const {
        for (size_t i = gSent.size(); i-- > 0;)
            if (gSent[i].type() == type && (to.empty() || gSent[i].to == to))
                return &gSent[i];
        return nullptr;
    }
    // Times are simulation milliseconds in the order of sending. They are copies, so unlike the
    // result of last they stay good when gSent changes.
    std::vector<U32> sendTimes(U8 type, const std::string& to = "") const {
        std::vector<U32> times;
        for (const Sent& s : gSent)
            if (s.type() == type && (to.empty() || s.to == to))
                times.push_back(s.time);
        return times;
    }
    // Compares whole lines, so a longer line that merely contains the text does not count.
    bool hasLine(const std::string& line) const {
        for (const std::string& l : gLines)
            if (l == line)
                return true;
        return false;
    }
    std::string statusLog() const { return Con::getVariable("statusLog"); }
    std::string lastStatus() const {
        std::string log = statusLog();
        if (log.empty())
            return "";
        // Drops the final newline so that rfind finds the one before the last entry. With a single
        // entry there is none: rfind gives npos, adding 1 wraps to 0, and the whole text is
        // returned.
        log.pop_back();
        return log.substr(log.rfind('\n') + 1);
    }

    // A master query with one master whose first list packet names the given hosts.
    void masterQuery(U8 filterFlags = 0, const char* gameType = "any", const char* missionType = "any",
                     U8 minPlayers = 0, U8 maxPlayers = 255, U8 maxBots = 16, U32 maxPing = 0, U16 minCPU = 0) {
        // The number before the first colon is the master's region; the rest is its address.
        Con::setVariable("Pref::Master0", "1:IP:10.0.0.9:28002");
        ServerQuery::queryMasterServer(0, gameType, missionType, minPlayers, maxPlayers, maxBots, 0xFFFFFFFF, maxPing,
                                       minCPU, filterFlags, 0, nullptr);
    }

    DemoNetInterface mInterface;
};

TEST_F(ServerQueryClientTest, LanQueryFindsTwoServersThroughPingThenInfo) {
    Con::evaluate("queryLanServers(28000, 0, \"\", \"\", 0, 255, 16, -1, 0, 0, 0);");
    ASSERT_EQ(gSent.size(), 1u);
    // The broadcast is the only request so far, and with no payload it is just the six header
    // bytes.
    EXPECT_EQ(gSent[0].to, "IP:255.255.255.255:28000");
    EXPECT_EQ(gSent[0].type(), ServerQuery::GamePingRequest);
    EXPECT_EQ(gSent[0].bytes.size(), 6u);
    EXPECT_EQ(gSent[0].bytes[1], 0);
    const U32 broadcastKey = gSent[0].key();
    // The upper 16 bits of the key hold the ping session, which lets replies from an earlier
    // session be told apart.
    EXPECT_EQ(broadcastKey >> 16, ServerQuery::getPingSession());

    // Both servers answer the broadcast; each then gets a direct ping of its own.
    deliver("IP:192.168.1.5:28000", pingReply(broadcastKey, "North"));
    deliver("IP:192.168.1.6:28000", pingReply(broadcastKey, "South"));
    // The answers only add the servers; their direct pings leave on this step, each with a key of
    // its own.
    advance(1);
    const Sent* north = last(ServerQuery::GamePingRequest, "IP:192.168.1.5:28000");
    const Sent* south = last(ServerQuery::GamePingRequest, "IP:192.168.1.6:28000");
    ASSERT_TRUE(north && south);
    EXPECT_NE(north->key(), south->key());
    advance(20);
    // A reply to an older request is not taken.
    deliver("IP:192.168.1.5:28000", pingReply(broadcastKey, "Stale"));
    // Answering the broadcast was not enough to be listed either: a server enters the list only
    // with a reply to its direct ping.
    EXPECT_TRUE(ServerQuery::getServerList().empty());
    deliver("IP:192.168.1.5:28000", pingReply(north->key(), "North"));
    deliver("IP:192.168.1.6:28000", pingReply(south->key(), "South"));
    ASSERT_EQ(ServerQuery::getServerList().size(), 2u);
    // The time runs from the direct request and not from the broadcast, so it is 20 and leaves out
    // the millisecond before that request.
    EXPECT_EQ(ServerQuery::getServerList()[0].ping, 20u);

    // Info requests wait for the broadcast ping to run out.
    advance(100);
    // Only 121 ms have passed since the broadcast, so its ping still counts as outstanding. The
    // next 800 ms bring it to 921 and past its end.
    EXPECT_EQ(last(ServerQuery::GameInfoRequest), nullptr);
    advance(800);
    const Sent* northInfo = last(ServerQuery::GameInfoRequest, "IP:192.168.1.5:28000");
    const Sent* southInfo = last(ServerQuery::GameInfoRequest, "IP:192.168.1.6:28000");
    ASSERT_TRUE(northInfo && southInfo);
    Info info;
    deliver("IP:192.168.1.5:28000", infoReply(northInfo->key(), info));
    // The second reply reuses the first one's values except for these two fields, so the server
    // shown later can be recognised by them.
    info.gameType = "Draughts";
    info.players = 5;
    deliver("IP:192.168.1.6:28000", infoReply(0x12345678, info)); // the key of info replies is not compared
    advance(1);
    EXPECT_EQ(lastStatus(), "done|2 servers found.|1");
    EXPECT_EQ(statusLog().substr(0, statusLog().find('\n')), "start|Querying LAN servers|0");

    EXPECT_EQ(eval("getServerCount();"), "2");
    // Fills the ServerInfo variables from entry 1, the second server. Valid indices here are 0 and
    // 1; the calls at the end with -1 and 2 return 0.
    EXPECT_EQ(eval("setServerInfo(1);"), "1");
    EXPECT_STREQ(Con::getVariable("ServerInfo::Address"), "IP:192.168.1.6:28000");
    EXPECT_STREQ(Con::getVariable("ServerInfo::Name"), "South");
    EXPECT_STREQ(Con::getVariable("ServerInfo::GameType"), "Draughts");
    // The server sent "arena.mis"; the extension is taken off before scripts see the name.
    EXPECT_STREQ(Con::getVariable("ServerInfo::MissionName"), "arena");
    EXPECT_STREQ(Con::getVariable("ServerInfo::MissionType"), "Duel");
    EXPECT_STREQ(Con::getVariable("ServerInfo::State"), "Playing");
    EXPECT_STREQ(Con::getVariable("ServerInfo::Info"), "hello");
    EXPECT_EQ(Con::getIntVariable("ServerInfo::PlayerCount"), 5);
    EXPECT_EQ(Con::getIntVariable("ServerInfo::MaxPlayers"), 8);
    EXPECT_EQ(Con::getIntVariable("ServerInfo::CPUSpeed"), 350);
    EXPECT_EQ(Con::getIntVariable("ServerInfo::Version"), 1500);
    // Joins the Responded flag, set by the client when the info reply came, with the dedicated bit
    // from the reply's own status byte.
    EXPECT_EQ(Con::getIntVariable("ServerInfo::Status"), S32(ServerQuery::Responded | ServerQuery::Dedicated));
    EXPECT_TRUE(Con::getBoolVariable("ServerInfo::Dedicated"));
    EXPECT_FALSE(Con::getBoolVariable("ServerInfo::Password"));
    EXPECT_FALSE(Con::getBoolVariable("ServerInfo::Favorite"));
    EXPECT_EQ(eval("setServerInfo(-1);"), "0");
    EXPECT_EQ(eval("setServerInfo(2);"), "0");
}

// Send times of each request kind, relative to the first, for a peer that never answers.
TEST_F(ServerQueryClientTest, RetrySchedule) {
    // One request kind: how to provoke it, which datagrams to pick out of gSent, the expected send
    // times relative to the first, and the line printed at giving up, or null where no line is
    // checked.
    struct Case {
        const char* name;
        std::function<void(ServerQueryClientTest&)> start;
        U8 type;
        const char* to;
        std::vector<U32> offsets;
        const char* finalLine;
    };
    // A ping or info request goes out four times, 801 ms apart, and a master request three times,
    // 2001 ms apart. A missing list packet is asked for four times, 1020 ms apart, which is 34
    // rounds of its 30 ms timer. The broadcast is sent once and not repeated.
    const std::vector<Case> cases = {
        {"ping", [](ServerQueryClientTest&) { Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0);"); },
         ServerQuery::GamePingRequest, "IP:10.1.1.1:28000", {0, 801, 1602, 2403},
         "Ping to server IP:10.1.1.1:28000 timed out."},
        {"broadcast ping",
         [](ServerQueryClientTest&) { Con::evaluate("queryLanServers(28000, 0, \"\", \"\", 0, 255, 16, -1, 0, 0, 0);"); },
         ServerQuery::GamePingRequest, "IP:255.255.255.255:28000", {0}, nullptr},
        {"info request",
         [](ServerQueryClientTest& t) {
             Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0);");
             // The ping has to be answered first, as an info request is made only for a server
             // that replied; the 5 ms then let it leave.
             t.deliver("IP:10.1.1.1:28000", pingReply(gSent.back().key()));
             t.advance(5);
         },
         ServerQuery::GameInfoRequest, "IP:10.1.1.1:28000", {0, 801, 1602, 2403},
         "Query to server IP:10.1.1.1:28000 timed out."},
        {"master list request",
         [](ServerQueryClientTest& t) {
             Con::setVariable("Pref::Master1", "1:IP:10.0.0.8:28002");
             t.masterQuery();
         },
         ServerQuery::MasterServerListRequest, "IP:10.0.0.9:28002", {0, 2001, 4002},
         "Server list request to IP:10.0.0.9:28002 timed out."},
        {"missing list packet",
         [](ServerQueryClientTest& t) {
             t.masterQuery();
             t.deliver("IP:10.0.0.9:28002", listReply(gSent.back().key(), 0, 2, {}));
             // The first list request has the same type and address as the re-requests and would
             // be taken as time 0, so it is dropped from the record.
             gSent.clear();
             t.advance(10);
         },
         ServerQuery::MasterServerListRequest, "IP:10.0.0.9:28002", {0, 1020, 2040, 3060},
         "Server list packet #2 timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh simulation and an empty query. The test framework runs
        // TearDown once more after the last case, which balances the last SetUp.
        TearDown();
        SetUp();
        c.start(*this);
        // Longer than the slowest schedule: the last re-request leaves at 3060 ms and times out
        // 1020 ms later, so any send beyond the expected ones would be recorded too.
        advance(12000);
        std::vector<U32> times = sendTimes(c.type, c.to);
        ASSERT_FALSE(times.empty());
        const U32 first = times[0];
        for (U32& t : times)
            t -= first;
        EXPECT_EQ(times, c.offsets);
        if (c.finalLine) {
            EXPECT_TRUE(hasLine(c.finalLine));
        }
    }
}

TEST_F(ServerQueryClientTest, UnansweredMasterIsReplacedThenTheQueryGivesUp) {
    Con::setVariable("Pref::Master1", "1:IP:10.0.0.8:28002");
    masterQuery();
    advance(20000);
    // Both masters are asked three times, 2001 ms apart, so a master takes about 6 seconds to give
    // up and two fit well within the 20.
    EXPECT_EQ(sendTimes(ServerQuery::MasterServerListRequest, "IP:10.0.0.9:28002").size(), 3u);
    EXPECT_EQ(sendTimes(ServerQuery::MasterServerListRequest, "IP:10.0.0.8:28002").size(), 3u);
    const std::string log = statusLog();
    EXPECT_NE(log.find("update|Retrying the master server...|0"), std::string::npos);
    EXPECT_NE(log.find("update|Switching master servers...|0"), std::string::npos);
    // The status text and the console line differ: scripts hear that no master was found, the
    // console that none is left to try.
    EXPECT_EQ(lastStatus(), "done|No master servers found.|0");
    EXPECT_TRUE(hasLine("There are no more master servers to try!"));
}

// A status callback may cancel the query it reports on: the master query then ends quietly, with
// no "no more masters" report and no further request.
TEST_F(ServerQueryClientTest, MasterQueryCancelledFromItsStatusCallbackEndsQuietly) {
    // Covers both places where the master query reports to scripts before it goes on: ahead of a
    // repeated request and ahead of the change to the next master.
    for (const char* state : {"Retrying the master server...", "Switching master servers..."}) {
        SCOPED_TRACE(state);
        Con::setVariable("Pref::Master1", "1:IP:10.0.0.8:28002");
        Con::setVariable("cancelOn", state);
        // The callback logs before it cancels, so the log still shows the report that caused the
        // cancel. It compares the message with $cancelOn, set anew on each round.
        Con::evaluate("function onServerQueryStatus(%s, %m, %p) {"
                      "  $statusLog = $statusLog @ %s @ \"|\" @ %m @ \"|\" @ %p @ \"\\n\";"
                      "  if (%m $= $cancelOn) cancelServerQuery(); }");
        masterQuery();
        advance(20000);
        EXPECT_TRUE(hasLine("Server query canceled."));
        EXPECT_FALSE(ServerQuery::isQueryActive());
        EXPECT_FALSE(hasLine("There are no more master servers to try!"));
        // A "done" entry would tell scripts that a query they had just cancelled had completed.
        // The log is printed when the check fails.
        EXPECT_EQ(statusLog().find("done|"), std::string::npos) << statusLog();
        // A second long wait on an empty record shows that no retry was left scheduled by the
        // cancel.
        gSent.clear();
        advance(20000);
        EXPECT_TRUE(gSent.empty());
        // This loop does not rebuild the fixture, so lines and status log are emptied by hand;
        // otherwise the cancel line of the first round would satisfy the second.
        gLines.clear();
        Con::setVariable("statusLog", "");
    }
}

// A ping that times out reports progress; a callback that cancels the query there ends the walk:
// nothing more is sent for it and no "done" follows the cancel.
TEST_F(ServerQueryClientTest, APingWalkCancelledFromItsProgressCallbackEndsQuietly) {
    // The "start" report is let through, so the ping really goes out; the first progress report,
    // "ping" or "query", cancels.
    Con::evaluate("function onServerQueryStatus(%s, %m, %p) {"
                  "  $statusLog = $statusLog @ %s @ \"|\" @ %m @ \"|\" @ %p @ \"\\n\";"
                  "  if (%s $= \"query\" || %s $= \"ping\") cancelServerQuery(); }");
    Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0);");
    advance(12000);
    EXPECT_TRUE(hasLine("Server query canceled."));
    EXPECT_FALSE(ServerQuery::isQueryActive());
    EXPECT_EQ(statusLog().find("done|"), std::string::npos) << statusLog();
    gSent.clear();
    advance(5000);
    EXPECT_TRUE(gSent.empty());
}

TEST_F(ServerQueryClientTest, MasterOfTheSameRegionIsChosen) {
    Con::evaluate("$Pref::Master0 = \"2:IP:10.0.0.2:28002\"; $Pref::Master1 = \"1:IP:10.0.0.1:28002\";"
                  "$pref::Net::RegionMask = 1;");
    ServerQuery::queryMasterServer(0, "any", "any", 0, 255, 16, 0xFFFFFFFF, 0, 0, 0, 0, nullptr);
    ASSERT_NE(last(ServerQuery::MasterServerListRequest), nullptr);
    // The matching master is the second one configured, so taking the first of the list would fail
    // here.
    EXPECT_EQ(last(ServerQuery::MasterServerListRequest)->to, "IP:10.0.0.1:28002");
    EXPECT_TRUE(hasLine("Found master server IP:10.0.0.1:28002 in same region."));
}

TEST_F(ServerQueryClientTest, MasterListRequestCarriesTheFilter) {
    Con::setVariable("Pref::Master0", "1:IP:10.0.0.9:28002");
    ServerQuery::queryMasterServer(3, "Chess", "Duel", 2, 9, 4, 0x0102, 0, 300, 0x81, 0, nullptr);
    const Sent* request = last(ServerQuery::MasterServerListRequest);
    ASSERT_NE(request, nullptr);
    // Byte 6 is the packet index, 255 when the whole list is wanted. The texts carry a length byte
    // each: 5 for Chess, 4 for Duel. Then come the player bounds 2 and 9, the region mask 0x0102
    // as 02 01 00 00, the version number 1500 as dc 05 00 00, the filter flags 0x81, at most 4
    // bots, and the CPU speed 300 as 2c 01.
    const std::vector<U8> expected = {6, 3, 0, 0, 0, 0, // key filled in below
                                      255, 5, 'C', 'h', 'e', 's', 's', 4, 'D', 'u', 'e', 'l', 2, 9,
                                      0x02, 0x01, 0, 0, 0xdc, 0x05, 0, 0, 0x81, 4, 0x2c, 0x01, 0};
    std::vector<U8> bytes = request->bytes;
    ASSERT_EQ(bytes.size(), expected.size());
    // The key changes from run to run, so its four bytes are blanked before the comparison.
    std::memset(bytes.data() + 2, 0, 4);
    EXPECT_EQ(bytes, expected);
}

TEST_F(ServerQueryClientTest, MasterListSplitOverPackets) {
    masterQuery();
    // Copied out as a number, because later sends may move the record it comes from.
    const U32 masterKey = last(ServerQuery::MasterServerListRequest)->key();
    // From another address, or with another key: ignored.
    deliver("IP:10.0.0.7:28002", listReply(masterKey, 1, 3, {{10, 2, 0, 1}}));
    deliver("IP:10.0.0.9:28002", listReply(masterKey + 1, 1, 3, {{10, 2, 0, 1}}));
    EXPECT_TRUE(sendTimes(ServerQuery::GamePingRequest).empty());
    gSent.clear();
    // The middle packet arrives first: it sets the total to 3 and leaves indices 0 and 2 to be
    // asked for again.
    deliver("IP:10.0.0.9:28002", listReply(masterKey, 1, 3, {{10, 2, 0, 1}, {10, 2, 0, 2}}));
    EXPECT_TRUE(hasLine("Received server list packet 2 of 3 from the master server (2 servers)."));
    EXPECT_TRUE(sendTimes(ServerQuery::GamePingRequest).empty()); // pings wait for the whole list
    advance(1020); // the missing-packet timer runs every 30 ms
    std::vector<const Sent*> rerequests;
    for (const Sent& s : gSent)
        if (s.type() == ServerQuery::MasterServerListRequest)
            rerequests.push_back(&s);
    ASSERT_EQ(rerequests.size(), 2u);
    // A one-packet re-request: that index, empty texts, every filter field 0.
    const std::vector<U8> zeroFilter = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rerequests[0]->bytes[6], 0);
    EXPECT_EQ(rerequests[1]->bytes[6], 2);
    EXPECT_EQ(std::vector<U8>(rerequests[0]->bytes.begin() + 7, rerequests[0]->bytes.end()), zeroFilter);
    EXPECT_TRUE(hasLine("Rerequesting server list packet #1..."));
    EXPECT_TRUE(hasLine("Rerequesting server list packet #3..."));
    // Each re-request has a key of its own. Both are read now, while the records still stand;
    // clearing gSent below would leave the collected pointers dangling.
    const U32 key0 = rerequests[0]->key();
    const U32 key2 = rerequests[1]->key();
    // The master key no longer fits a re-requested index.
    deliver("IP:10.0.0.9:28002", listReply(masterKey, 0, 3, {{10, 2, 0, 3}}));
    deliver("IP:10.0.0.9:28002", listReply(key0, 0, 3, {{10, 2, 0, 3}}));
    deliver("IP:10.0.0.9:28002", listReply(key2, 2, 3, {{10, 2, 0, 4}, {10, 2, 0, 1}}));
    gSent.clear();
    advance(40);
    std::vector<std::string> pinged;
    for (const Sent& s : gSent)
        if (s.type() == ServerQuery::GamePingRequest)
            pinged.push_back(s.to);
    // Pings follow the order in which the hosts arrived, not the order of the packet indices, and
    // they leave on the step after the list became whole.
    EXPECT_EQ(pinged, (std::vector<std::string>{"IP:10.2.0.1:28000", "IP:10.2.0.2:28000", "IP:10.2.0.3:28000",
                                                "IP:10.2.0.4:28000"}));
    EXPECT_EQ(sendTimes(ServerQuery::MasterServerListRequest).size(), 0u);
}

// A master query whose list names one server; the server answers the ping after `pingDelay` ms
// and then the info request.
TEST_F(ServerQueryClientTest, Filters) {
    // One filter setting and one server to judge by it. The fields up to minCPU go to masterQuery,
    // pingDelay to the clock, and the rest describe the server's two replies.
    struct Case {
        const char* name;
        U8 filterFlags;
        const char* gameType;
        const char* missionType;
        U8 minPlayers, maxPlayers, maxBots;
        U32 maxPing;
        U16 minCPU;
        U32 pingDelay;
        const char* version;
        U32 versionNumber;
        Info info;
        const char* line; // nullptr: the server is kept
        bool keptTimedOut;
    };
    // The variants below differ from this one in a single field, so when a case is refused, only
    // the filter under test can be the cause.
    Info plain;
    Info open = plain;
    open.status = 0;
    Info locked = plain;
    locked.status = 3;
    Info few = plain;
    few.players = 1;
    Info many = plain;
    many.players = 7;
    Info bots = plain;
    bots.bots = 5;
    Info slow = plain;
    slow.cpu = 200;
    Info other = plain;
    other.gameType = "Draughts";
    Info otherMission = plain;
    otherMission.missionType = "Team";
    Info chessCase = plain;
    chessCase.gameType = "CHESS";
    // Bounds are inclusive: 7 players pass a maximum of 7, and a ping of 500 passes a maximum of
    // 500 while 600 does not. Type names are compared without regard to case, and both "any" and
    // an empty text take every type. A different version text is refused without any flag, a
    // different version number only with flag 0x80.
    const std::vector<Case> cases = {
        {"accepted", 0, "any", "any", 0, 255, 16, 0, 0, 0, "VER1", 1500, plain, nullptr, false},
        {"game type", 0, "Chess", "any", 0, 255, 16, 0, 0, 0, "VER1", 1500, other,
         "Server IP:10.2.0.1:28000 filtered out by rules set. (Chess:Draughts)", false},
        {"game type ignores case", 0, "chess", "any", 0, 255, 16, 0, 0, 0, "VER1", 1500, chessCase, nullptr, false},
        {"no filter texts take every type", 0, "", "", 0, 255, 16, 0, 0, 0, "VER1", 1500, other, nullptr, false},
        {"mission type", 0, "any", "Duel", 0, 255, 16, 0, 0, 0, "VER1", 1500, otherMission,
         "Server IP:10.2.0.1:28000 filtered out by mission type. (Duel:Team)", false},
        {"dedicated only", 0x01, "any", "any", 0, 255, 16, 0, 0, 0, "VER1", 1500, open,
         "Server IP:10.2.0.1:28000 filtered out by dedicated flag.", false},
        {"no password only", 0x02, "any", "any", 0, 255, 16, 0, 0, 0, "VER1", 1500, locked,
         "Server IP:10.2.0.1:28000 filtered out by no-password flag.", false},
        {"too few players", 0, "any", "any", 2, 6, 16, 0, 0, 0, "VER1", 1500, few,
         "Server IP:10.2.0.1:28000 filtered out by player count.", false},
        {"too many players", 0, "any", "any", 2, 6, 16, 0, 0, 0, "VER1", 1500, many,
         "Server IP:10.2.0.1:28000 filtered out by player count.", false},
        {"players at the bounds", 0, "any", "any", 2, 7, 16, 0, 0, 0, "VER1", 1500, many, nullptr, false},
        {"too many bots", 0, "any", "any", 0, 255, 4, 0, 0, 0, "VER1", 1500, bots,
         "Server IP:10.2.0.1:28000 filtered out by maximum bot count.", false},
        {"slow CPU", 0, "any", "any", 0, 255, 16, 0, 300, 0, "VER1", 1500, slow,
         "Server IP:10.2.0.1:28000 filtered out by minimum CPU speed.", false},
        {"ping too long", 0, "any", "any", 0, 255, 16, 500, 0, 600, "VER1", 1500, plain,
         "Server IP:10.2.0.1:28000 filtered out by maximum ping.", false},
        {"ping within", 0, "any", "any", 0, 255, 16, 500, 0, 500, "VER1", 1500, plain, nullptr, false},
        {"other version number", 0x80, "any", "any", 0, 255, 16, 0, 0, 0, "VER1", 1499, plain,
         "Server IP:10.2.0.1:28000 filtered out by version number.", false},
        {"other version number unfiltered", 0, "any", "any", 0, 255, 16, 0, 0, 0, "VER1", 1499, plain, nullptr,
         false},
        {"other version text", 0, "any", "any", 0, 255, 16, 0, 0, 0, "VER2", 1500, plain,
         "Server IP:10.2.0.1:28000 is a different version.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        masterQuery(c.filterFlags, c.gameType, c.missionType, c.minPlayers, c.maxPlayers, c.maxBots, c.maxPing,
                    c.minCPU);
        // A list of one packet is whole as soon as it arrives, so the ping is already recorded on
        // the next line without moving the clock.
        deliver("IP:10.0.0.9:28002", listReply(last(ServerQuery::MasterServerListRequest)->key(), 0, 1, {{10, 2, 0, 1}}));
        const Sent* ping = last(ServerQuery::GamePingRequest, "IP:10.2.0.1:28000");
        ASSERT_NE(ping, nullptr);
        // The longest delay, 600 ms, stays below the 801 ms after which a second ping would go out
        // with its own time.
        advance(c.pingDelay);
        deliver("IP:10.2.0.1:28000", pingReply(ping->key(), "Board", c.version, 12, 12, c.versionNumber));
        advance(1);
        // A server refused on its ping reply, for its version or ping time, is never sent an info
        // request, so there may be nothing to answer.
        if (const Sent* query = last(ServerQuery::GameInfoRequest, "IP:10.2.0.1:28000"))
            deliver("IP:10.2.0.1:28000", infoReply(query->key(), c.info));
        advance(1);
        if (c.line) {
            EXPECT_TRUE(hasLine(c.line));
            EXPECT_TRUE(ServerQuery::getServerList().empty());
            // A refused server is taken off the list and still counts as finished: the query ends
            // with progress 1.
            EXPECT_EQ(lastStatus(), "done|No servers found.|1");
        } else {
            ASSERT_EQ(ServerQuery::getServerList().size(), 1u);
            EXPECT_TRUE(ServerQuery::getServerList()[0].status & ServerQuery::Responded);
            EXPECT_EQ(lastStatus(), "done|One server found.|1");
        }
    }
}

TEST_F(ServerQueryClientTest, LanQueryAppliesNoFilter) {
    // Each limit would refuse this server in a master query: 5 to 6 players against 2, no bots
    // against 9, a ping of 500 against 600, a CPU speed of 1000 against 350. The flags 0x83 ask
    // for dedicated, no password and the same version number, while the server is not dedicated,
    // has a password and reports version 1.
    ServerQuery::queryLanServers(28000, 0, "", "", 5, 6, 0, 0, 500, 1000, 0x83);
    deliver("IP:192.168.1.5:28000", pingReply(gSent.back().key()));
    advance(1);
    const Sent* ping = last(ServerQuery::GamePingRequest, "IP:192.168.1.5:28000");
    advance(600);
    deliver("IP:192.168.1.5:28000", pingReply(ping->key(), "Board", "VER1", 12, 12, 1));
    // Brings the time since the broadcast to 901 ms, past its end, so the info phase has begun.
    advance(300);
    Info info;
    info.status = 2;
    info.bots = 9;
    deliver("IP:192.168.1.5:28000", infoReply(0, info));
    ASSERT_EQ(ServerQuery::getServerList().size(), 1u);
    EXPECT_EQ(ServerQuery::getServerList()[0].ping, 600u);
}

TEST_F(ServerQueryClientTest, FavouriteKeepsItsName) {
    // A favourite is a name, a tab and an address. Of these four only the first is usable: the
    // others have an empty name, no tab, or an address that does not parse, and they are skipped
    // without a ping.
    Con::evaluate("$pref::Client::ServerFavoriteCount = 4;"
                  "$Pref::Client::ServerFavorite0 = \"Home\\tIP:10.3.0.1:28000\";"
                  "$Pref::Client::ServerFavorite1 = \"\\tIP:10.3.0.2:28000\";"
                  "$Pref::Client::ServerFavorite2 = \"NoTab\";"
                  "$Pref::Client::ServerFavorite3 = \"Bad\\tnowhere\";");
    ServerQuery::queryFavoriteServers(0);
    ASSERT_EQ(ServerQuery::getServerList().size(), 1u);
    EXPECT_EQ(sendTimes(ServerQuery::GamePingRequest).size(), 1u);
    deliver("IP:10.3.0.1:28000", pingReply(last(ServerQuery::GamePingRequest)->key(), "Another"));
    // The server called itself "Another", but the name the player stored wins.
    EXPECT_EQ(ServerQuery::getServerList()[0].name, "Home");
    EXPECT_TRUE(ServerQuery::getServerList()[0].isFavorite);
    EXPECT_NE(statusLog().find("start|Query favorites...|0"), std::string::npos);
}

TEST_F(ServerQueryClientTest, MalformedRepliesAreIgnored) {
    Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0);");
    ASSERT_FALSE(gSent.empty());
    const U32 key = gSent.back().key();
    // Cut short anywhere: no entry.
    std::vector<U8> good = pingReply(key);
    // The sizes run from the bare six-byte header to a reply lacking only its last byte. None may
    // list the server, not even when just the end of the name is missing.
    for (size_t size : {size_t(6), size_t(8), size_t(15), good.size() - 1}) {
        SCOPED_TRACE(size);
        deliver("IP:10.1.1.1:28000", std::vector<U8>(good.begin(), good.begin() + S32(size)));
        EXPECT_TRUE(ServerQuery::getServerList().empty());
    }
    // The whole reply is still accepted with the same key, so the cut ones did not use up the
    // request.
    deliver("IP:10.1.1.1:28000", good);
    ASSERT_EQ(ServerQuery::getServerList().size(), 1u);
    advance(1);
    const Sent* request = last(ServerQuery::GameInfoRequest);
    ASSERT_NE(request, nullptr) << "missing request record";
    const U32 queryKey = request->key();
    Info info;
    // At 3000 characters this is over the 2047 that the client keeps, and well within the 4096
    // bytes of the reply buffer.
    info.state = std::string(3000, 's');
    std::vector<U8> reply = infoReply(queryKey, info);
    for (size_t size : {size_t(6), size_t(20), reply.size() - 1}) {
        SCOPED_TRACE(size);
        deliver("IP:10.1.1.1:28000", std::vector<U8>(reply.begin(), reply.begin() + S32(size)));
        // The entry exists since the ping reply, so what must not happen here is that a cut info
        // reply marks it as having responded.
        EXPECT_EQ(ServerQuery::getServerList()[0].status & ServerQuery::Responded, 0u);
    }
    // A status text over 2,047 bytes is cut there.
    deliver("IP:10.1.1.1:28000", reply);
    ASSERT_EQ(ServerQuery::getServerList().size(), 1u);
    EXPECT_EQ(ServerQuery::getServerList()[0].statusString, std::string(2047, 's'));

    // List replies whose server count runs past the datagram, or whose index is not below the
    // total, name no server.
    TearDown();
    SetUp();
    // A fresh query after the rebuilt fixture: the key and the records of the first half are gone.
    masterQuery();
    const Sent* listRequest = last(ServerQuery::MasterServerListRequest);
    ASSERT_NE(listRequest, nullptr) << "missing request record";
    const U32 masterKey = listRequest->key();
    std::vector<U8> list = listReply(masterKey, 0, 1, {{10, 2, 0, 1}, {10, 2, 0, 2}});
    // The packet announces two servers but lacks the last byte of the second port. The whole
    // packet is dropped, including the first server, which did arrive complete.
    deliver("IP:10.0.0.9:28002", std::vector<U8>(list.begin(), list.end() - 1));
    // The index counts from 0, so a list of one packet has only index 0, and index 1 is out of
    // range.
    deliver("IP:10.0.0.9:28002", listReply(masterKey, 1, 1, {{10, 2, 0, 1}}));
    EXPECT_TRUE(sendTimes(ServerQuery::GamePingRequest).empty());
    EXPECT_FALSE(hasLine("Received server list packet 1 of 1 from the master server (2 servers)."));
}

TEST_F(ServerQueryClientTest, GameTypesFromAConfiguredMasterOnly) {
    // The four callbacks write one string, so a single comparison checks both the names and the
    // order of the calls: G and M mark the clearing of each list, and a plus sign goes before each
    // added name.
    Con::evaluate("$Pref::Master0 = \"1:IP:10.0.0.9:28002\"; $types = \"\";"
                  "function onClearGameTypes() { $types = $types @ \"G\"; }"
                  "function onAddGameType(%n) { $types = $types @ \"+\" @ %n; }"
                  "function onClearMissionTypes() { $types = $types @ \"M\"; }"
                  "function onAddMissionType(%n) { $types = $types @ \"+\" @ %n; }");
    ServerQuery::queryMasterGameTypes();
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].type(), ServerQuery::MasterServerGameTypesRequest);
    Packet p(ServerQuery::MasterServerGameTypesResponse, 0);
    // A count byte comes before each group: two game types, then one mission type.
    p.out.write(U8(2));
    ServerQuery::writeShortString(&p.out, "Chess");
    ServerQuery::writeShortString(&p.out, std::string(300, 'x').c_str()); // cut at 255 by the writer
    p.out.write(U8(1));
    ServerQuery::writeShortString(&p.out, "Duel");
    const std::vector<U8> bytes = p.bytes();
    // This sender is not among the configured masters, so its well-formed reply must change
    // nothing.
    deliver("IP:10.0.0.5:28002", bytes);
    EXPECT_STREQ(Con::getVariable("types"), "");
    // Without its last byte the reply calls no callback at all, not even the clearing ones: it is
    // read to the end before scripts hear of it, and a bad reply cannot leave them with half a
    // list.
    deliver("IP:10.0.0.9:28002", std::vector<U8>(bytes.begin(), bytes.end() - 1));
    EXPECT_STREQ(Con::getVariable("types"), "");
    deliver("IP:10.0.0.9:28002", bytes);
    EXPECT_EQ(std::string(Con::getVariable("types")), "G+Chess+" + std::string(255, 'x') + "M+Duel");
}

TEST_F(ServerQueryClientTest, CancelAndStop) {
    // Cancel: servers still pinged or queried time out unless they answered.
    Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0);");
    // The ping is answered but the info request is not, so the server is listed without having
    // responded when the cancel comes.
    deliver("IP:10.1.1.1:28000", pingReply(gSent.back().key()));
    Con::evaluate("cancelServerQuery();");
    EXPECT_TRUE(hasLine("Server query canceled."));
    EXPECT_FALSE(ServerQuery::isQueryActive());
    ASSERT_EQ(ServerQuery::getServerList().size(), 1u);
    EXPECT_EQ(ServerQuery::getServerList()[0].status, U32(ServerQuery::TimedOut));
    gSent.clear();
    advance(5000);
    EXPECT_TRUE(gSent.empty());

    // Stop during pinging: the servers that answered are still queried, then "done"; a second
    // stop cancels.
    Con::evaluate("queryLanServers(28000, 0, \"\", \"\", 0, 255, 16, -1, 0, 0, 0);");
    // Direct pings leave only on the advance below, so the newest record is still the broadcast
    // for both replies.
    deliver("IP:192.168.1.5:28000", pingReply(gSent.back().key()));
    deliver("IP:192.168.1.6:28000", pingReply(gSent.back().key()));
    advance(1);
    // Only this server answers its direct ping; the other is still being pinged when the stop
    // comes.
    deliver("IP:192.168.1.5:28000", pingReply(last(ServerQuery::GamePingRequest, "IP:192.168.1.5:28000")->key()));
    Con::evaluate("stopServerQuery();");
    // The stop ends the pinging at once, so the info request leaves without waiting for the
    // broadcast to run out.
    advance(1);
    const Sent* query = last(ServerQuery::GameInfoRequest, "IP:192.168.1.5:28000");
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(last(ServerQuery::GameInfoRequest, "IP:192.168.1.6:28000"), nullptr);
    deliver("IP:192.168.1.5:28000", infoReply(query->key(), Info()));
    advance(1);
    EXPECT_EQ(lastStatus(), "done|One server found.|1");
    // The first half of the test printed the same cancel line, which would satisfy the check
    // below.
    gLines.clear();
    Con::evaluate("stopServerQuery();");
    EXPECT_TRUE(hasLine("Server query canceled."));
    EXPECT_FALSE(ServerQuery::isQueryActive());
}

TEST_F(ServerQueryClientTest, ProgressMessages) {
    Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0); querySingleServer(\"IP:10.1.1.2:28000\", 0);");
    const Sent* first = last(ServerQuery::GamePingRequest, "IP:10.1.1.1:28000");
    const Sent* second = last(ServerQuery::GamePingRequest, "IP:10.1.1.2:28000");
    // The keys are copied out before the replies are delivered, since a later send could move the
    // records.
    ASSERT_TRUE(first && second) << "missing request record";
    const U32 firstKey = first->key();
    const U32 secondKey = second->key();
    // The second refresh reset the counters: one counted ping, two outstanding.
    deliver("IP:10.1.1.2:28000", pingReply(secondKey));
    EXPECT_EQ(lastStatus(), "ping|Pinging servers: 1 left...|0");
    deliver("IP:10.1.1.1:28000", pingReply(firstKey));
    // Pinging fills the first half of the progress and the info phase the second: 0.5 when all
    // pings are done, then 0.75 when one of two servers has sent its info.
    EXPECT_EQ(lastStatus(), "query|Querying servers: 2 left...|0.5");
    advance(1);
    deliver("IP:10.1.1.1:28000", infoReply(0, Info()));
    EXPECT_EQ(lastStatus(), "query|Querying servers: 1 left...|0.75");
}

// A refresh does not wait for a master list when no master is being asked: after a master
// query that was cancelled, found no master, or had every master give up.
TEST_F(ServerQueryClientTest, RefreshAfterAnEndedMasterQueryCompletes) {
    // A way to bring a master query to its end, after which a single-server refresh must still run
    // through.
    struct Case {
        const char* name;
        std::function<void(ServerQueryClientTest&)> before;
    };
    const std::vector<Case> cases = {
        {"cancelled",
         [](ServerQueryClientTest& t) {
             t.masterQuery();
             ServerQuery::cancelServerQuery();
         }},
        {"cancelled, with no filter texts",
         [](ServerQueryClientTest& t) {
             t.masterQuery(0, "", "");
             ServerQuery::cancelServerQuery();
         }},
        {"no master configured",
         [](ServerQueryClientTest&) {
             ServerQuery::queryMasterServer(0, "any", "any", 0, 255, 16, 0xFFFFFFFF, 0, 0, 0, 0, nullptr);
         }},
        {"every master gave up",
         [](ServerQueryClientTest& t) {
             t.masterQuery();
             // The only master is asked at 0, 2001 and 4002 ms and gives up about 2 seconds after
             // the last request, so 7000 ms is past the end of the query.
             t.advance(7000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.before(*this);
        Con::evaluate("querySingleServer(\"IP:10.1.1.1:28000\", 0);");
        const Sent* ping = last(ServerQuery::GamePingRequest, "IP:10.1.1.1:28000");
        ASSERT_NE(ping, nullptr);
        deliver("IP:10.1.1.1:28000", pingReply(ping->key()));
        // Waiting for a master list would hold the query here: the ping is answered, and it has to
        // move on to the info phase by itself.
        EXPECT_EQ(lastStatus(), "query|Querying servers: 1 left...|0.5");
        advance(1);
        const Sent* query = last(ServerQuery::GameInfoRequest, "IP:10.1.1.1:28000");
        ASSERT_NE(query, nullptr) << "missing request record";
        deliver("IP:10.1.1.1:28000", infoReply(query->key(), Info()));
        advance(1);
        EXPECT_EQ(lastStatus(), "done|One server found.|1");
    }
}

TEST_F(ServerQueryClientTest, ScriptFunctionsWithWrongArguments) {
    // Too few arguments, too many, and an address that does not parse. The eleven arguments used
    // elsewhere are the full set for queryLanServers, so the second call has one too many.
    const char* calls[] = {
        "queryLanServers(28000);",
        "queryLanServers(28000, 0, \"\", \"\", 0, 255, 16, -1, 0, 0, 0, 9);",
        "queryMasterServer(0, \"any\");",
        "querySingleServer(\"IP:10.1.1.1:28000\");",
        "querySingleServer(\"not an address\", 0);",
        "cancelServerQuery(1);",
        "stopServerQuery(1);",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        Con::evaluate(call);
        // Nothing is reset between the calls, so a query, datagram or status report from one of
        // them would also show in the rounds after it.
        EXPECT_FALSE(ServerQuery::isQueryActive());
        EXPECT_TRUE(gSent.empty());
        EXPECT_EQ(statusLog(), "");
    }
    // A call with the wrong number of arguments gives an empty text, while a valid call on the
    // empty list gives 0.
    EXPECT_EQ(eval("getServerCount(1);"), "");
    EXPECT_EQ(eval("setServerInfo();"), "");
    EXPECT_EQ(eval("setServerInfo(0);"), "0");
    EXPECT_EQ(eval("getServerCount();"), "0");
}

TEST_F(ServerQueryClientTest, MasterQueryWithoutMasters) {
    Con::evaluate("queryMasterServer(0, \"any\", \"any\", 0, 255, 16, -1, 0, 0, 0);");
    // Two separate lines are expected, with and without the exclamation mark; hasLine compares
    // whole lines, so one cannot stand in for the other.
    EXPECT_TRUE(hasLine("No master servers found"));
    EXPECT_TRUE(hasLine("No master servers found!"));
    // Compares the whole log: the start is reported, and no "done" entry follows when there is no
    // master to ask.
    EXPECT_EQ(statusLog(), "start|Querying master server|0\n");
    EXPECT_TRUE(gSent.empty());
}

} // namespace
