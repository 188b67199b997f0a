/*
 * Checks the datagrams a game server sends when it is pinged, asked for its info or sending
 * heartbeats to master servers. A fixture swaps the query code's send and address hooks for fakes,
 * so nothing reaches a real network: outgoing datagrams collect in one global list and console
 * lines in another. Tests set server details through console variables, call a handler or advance
 * the simulated clock, then compare those lists with hand-written bytes and text. The last test
 * enters one level higher, through packet processing in the network interface.
 */
#include "../net/fakeNetwork.h"
#include "../net_support/netTestStartUp.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "net/demoNetInterface.h"
#include "net/netConnection.h"
#include "net/serverQuery.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One outgoing datagram. The bytes are copied during the send call, so the record stays valid
// whatever the sender does with its buffer afterwards.
struct Sent {
    std::string to;
    std::vector<U8> bytes;
};
// Globals, because the hooks that fill them are free functions with no link to the fixture. SetUp
// empties both, so indexes and counts in a test start from zero.
std::vector<Sent> gSent;
std::vector<std::string> gLines;

// Always reports success, so these tests exercise no path that follows a failed send.
Net::Error recordSend(const NetAddress* address, const U8* data, S32 size) {
    gSent.push_back({FakeNetwork::addressToString(*address), std::vector<U8>(data, data + size)});
    return Net::NoError;
}
void formatAddress(const NetAddress* address, char text[256]) {
    std::snprintf(text, 256, "%s", FakeNetwork::addressToString(*address).c_str());
}
// Drops the level, so expectations on gLines cover the text and order of lines but not their
// severity.
void captureLine(ConsoleLogEntry::Level, const char* text) {
    gLines.push_back(text);
}

// Two lowercase digits per byte, zero-padded so that byte positions stay fixed: 12 becomes "0c",
// not "c". This lets a golden datagram be written as one string split by field.
std::string hex(const std::vector<U8>& bytes) {
    std::string out;
    char two[4];
    for (U8 b : bytes) {
        std::snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

// A text that does not parse marks the test as failed but does not stop it, since the function
// still has to return a value.
NetAddress address(const char* text) {
    NetAddress out;
    EXPECT_TRUE(FakeNetwork::stringToAddress(text, &out));
    return out;
}

// Each test gets a new instance with the same multiplayer server and one master in slot 0, then
// overrides only the variables it is about.
class ServerQueryReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        netTestStartUp(nullptr, captureLine);
        Sim::init();
        ServerQuery::Host& host = ServerQuery::host();
        host.sendto = recordSend;
        host.stringToAddress = FakeNetwork::stringToAddress;
        host.addressToString = formatAddress;
        // Cleared after start-up so that lines logged there don't count. The script below runs
        // later and must print nothing, since some tests expect gLines to be empty.
        gSent.clear();
        gLines.clear();
        // These values reappear at fixed places in the golden bytes, so changing one here means
        // changing the expected datagrams too. The text returned by onServerInfoQuery ends the
        // info reply.
        Con::evaluate("$Server::ServerType = \"MultiPlayer\"; $Pref::Server::Name = \"Chess Room\";"
                      "$Server::GameType = \"Chess\"; $Server::MissionType = \"Duel\";"
                      "$Server::MissionName = \"Hall\"; $Server::Dedicated = 1; $Pref::Server::Password = \"\";"
                      "$Server::PlayerCount = 2; $Pref::Server::MaxPlayers = 8; $Server::BotCount = 1;"
                      "$Pref::Server::Info = \"hi\"; $Pref::Server::RegionMask = 5; $Server::GuidList = \"\";"
                      "$Pref::Master0 = \"2:IP:10.0.0.9:28002\"; $Pref::Master1 = \"\";"
                      "function onServerInfoQuery() { return \"Playing\"; }");
    }
    void TearDown() override { Sim::shutdown(); }

    // Initialised when the fixture is constructed, before SetUp has installed the hooks. That
    // works because address() calls FakeNetwork directly.
    const NetAddress client = address("IP:192.168.1.20:28000");
};

} // namespace

// Golden datagrams below are written by hand from the packet layout: U8 type, U8 flags,
// U32 key (little-endian), then the payload.

TEST_F(ServerQueryReplyTest, PingReplyWithShortStrings) {
    // The four bytes of the key all differ, so a wrong byte order would show: 0x12345678 must come
    // back as 78 56 34 12.
    ServerQuery::handleGamePingRequest(&client, 0x12345678, ServerQuery::ShortStrings, true);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].to, "IP:192.168.1.20:28000");
    // A short string is one length byte and then the characters: 0a is 10, for "Chess Room".
    // Version 1500 is 0x05dc, sent as dc 05 00 00.
    EXPECT_EQ(hex(gSent[0].bytes), "10"
                                   "02"
                                   "78563412"
                                   "0456455231"               // "VER1"
                                   "0c000000"                 // current protocol 12
                                   "0c000000"                 // minimum protocol 12
                                   "dc050000"                 // version 1500
                                   "0a436865737320526f6f6d"); // "Chess Room"
}

TEST_F(ServerQueryReplyTest, PingReplyWithCompressedStringsReadsBack) {
    Con::setVariable("Pref::Server::Name", "A name much longer than twenty-four characters");
    // Flags of 0 leave out ShortStrings, which selects the compressed form. Its bytes are not
    // practical to write by hand, so the reply is read back field by field in the order it was
    // written.
    ServerQuery::handleGamePingRequest(&client, 7, 0, true);
    ASSERT_EQ(gSent.size(), 1u);
    BitStream in(gSent[0].bytes.data(), S32(gSent[0].bytes.size()));
    U8 type = 0, flags = 0;
    U32 key = 0, current = 0, minimum = 0, version = 0;
    char text[256];
    in.read(&type);
    in.read(&flags);
    in.read(&key);
    in.readString(text);
    EXPECT_STREQ(text, "VER1");
    in.read(&current);
    in.read(&minimum);
    in.read(&version);
    in.readString(text);
    EXPECT_FALSE(in.getError());
    EXPECT_EQ(type, 16);
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(version, 1500u);
    EXPECT_STREQ(text, "A name much longer than "); // the first 24 characters
}

TEST_F(ServerQueryReplyTest, RequestsThatGetNoAnswer) {
    ServerQuery::handleGamePingRequest(&client, 1, ServerQuery::NoAnswer, true);
    ServerQuery::handleGameInfoRequest(&client, 1, ServerQuery::NoAnswer | ServerQuery::ShortStrings, true);
    ServerQuery::handleGamePingRequest(&client, 1, 0, false);
    ServerQuery::handleGameInfoRequest(&client, 1, 0, false);
    // The closed server must give up before it logs. With connections allowed, a master info
    // request from this same address does print a line, and the check on gLines below would fail.
    ServerQuery::handleGameMasterInfoRequest(&client, 1, 0, false);
    // Flags and the last argument would both permit an answer here, so only the server type can
    // hold it back.
    Con::setVariable("Server::ServerType", "singleplayer");
    ServerQuery::handleGamePingRequest(&client, 1, 0, true);
    EXPECT_TRUE(gSent.empty());
    EXPECT_TRUE(gLines.empty());
}

TEST_F(ServerQueryReplyTest, InfoReplyWithShortStrings) {
    // A non-empty password only sets a bit in the status byte: 1 for dedicated plus 2 for password
    // gives 03. The password text itself is not in the reply.
    Con::setVariable("Pref::Server::Password", "secret");
    ServerQuery::handleGameInfoRequest(&client, 0x00020003, ServerQuery::ShortStrings, true);
    ASSERT_EQ(gSent.size(), 1u);
    // Field widths matter here: 350 is 0x015e and takes two bytes, 5e 01, where the master reply
    // uses four. The closing status is a long string with a two-byte length, 07 00, unlike the
    // short strings before it.
    EXPECT_EQ(hex(gSent[0].bytes), "14"
                                   "02"
                                   "03000200"
                                   "054368657373"         // "Chess"
                                   "044475656c"           // "Duel"
                                   "0448616c6c"           // "Hall"
                                   "03"                   // dedicated, password
                                   "02"                   // players
                                   "08"                   // maximum players
                                   "01"                   // bots
                                   "5e01"                 // 350 MHz
                                   "026869"               // "hi"
                                   "0700506c6179696e67"); // long "Playing"
}

TEST_F(ServerQueryReplyTest, MasterInfoReplyPadsMissingPlayerIds) {
    // Three players but one listed id: the reply still carries three four-byte ids, 4660 (0x1234)
    // and then two zeros, so the count byte always matches what follows it.
    Con::setIntVariable("Server::PlayerCount", 3);
    Con::setVariable("Server::GuidList", "4660");
    const NetAddress master = address("IP:10.0.0.9:28002");
    // Flags are 0, yet the expected strings have the short form with a length byte. Unlike the
    // ping reply, this one does not depend on ShortStrings.
    ServerQuery::handleGameMasterInfoRequest(&master, 0x01000002, 0, true);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gLines.back(), "Received info request from a master server [IP:10.0.0.9:28002].");
    EXPECT_EQ(hex(gSent[0].bytes), "0c"
                                   "00"
                                   "02000001"
                                   "054368657373" // "Chess"
                                   "044475656c"   // "Duel"
                                   "08"           // maximum players
                                   "05000000"     // region mask
                                   "dc050000"     // version 1500
                                   "01"           // dedicated
                                   "01"           // bots
                                   "5e010000"     // 350 MHz
                                   "03"           // players
                                   "34120000"     // 4660
                                   "00000000"
                                   "00000000");
}

TEST_F(ServerQueryReplyTest, MasterInfoRequestFromAnotherPortIsNotAnsweredADecidedDeviation) {
    // Same host as the master in slot 0 but a different port. The sender has to match the listed
    // address including its port, otherwise the request is logged as coming from "a machine" and
    // gets no reply.
    const NetAddress sameHost = address("IP:10.0.0.9:5000");
    ServerQuery::handleGameMasterInfoRequest(&sameHost, 1, 0, true);
    ServerQuery::handleGameMasterInfoRequest(&client, 1, 0, true);
    EXPECT_TRUE(gSent.empty());
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[0], "Received info request from a machine [IP:10.0.0.9:5000].");
}

TEST_F(ServerQueryReplyTest, HeartbeatEveryTwoMinutesUntilStopped) {
    // With a second master each beat is two datagrams, so the counts below grow in steps of two.
    Con::setVariable("Pref::Master1", "1:IP:10.0.0.10:28002");
    ServerQuery::startHeartbeat();
    ASSERT_EQ(gSent.size(), 2u);
    // The key has zero in its low half and the ping session in its high half. A session of 0x1234
    // would give the key 0x12340000, sent as 00 00 34 12.
    const std::string beat = "16"
                             "00" +
                             hex({0, 0, U8(ServerQuery::getPingSession()), U8(ServerQuery::getPingSession() >> 8)});
    EXPECT_EQ(hex(gSent[0].bytes), beat);
    EXPECT_EQ(gSent[0].to, "IP:10.0.0.9:28002");
    EXPECT_EQ(gSent[1].to, "IP:10.0.0.10:28002");
    EXPECT_EQ(gLines[0], "Sending heartbeat to master server [IP:10.0.0.9:28002]");
    // One millisecond short of the 120000 interval, so nothing may be sent yet; the next single
    // millisecond completes it.
    Sim::advanceTime(119999);
    EXPECT_EQ(gSent.size(), 2u);
    Sim::advanceTime(1);
    EXPECT_EQ(gSent.size(), 4u);
    // A second start leaves one chain running.
    ServerQuery::startHeartbeat();
    // Starting again beats at once, taking the count from 4 to 6. If the earlier chain were still
    // scheduled, the next interval would add four datagrams and reach 10 instead of 8.
    EXPECT_EQ(gSent.size(), 6u);
    Sim::advanceTime(120000);
    EXPECT_EQ(gSent.size(), 8u);
    ServerQuery::stopHeartbeat();
    Sim::advanceTime(480000);
    EXPECT_EQ(gSent.size(), 8u);
}

TEST_F(ServerQueryReplyTest, StopRightAfterStartSendsOneBeatPerMaster) {
    ServerQuery::startHeartbeat();
    ServerQuery::stopHeartbeat();
    // Three whole intervals pass, so a beat left scheduled by the stop would show up. The one
    // datagram is the beat that start sends immediately.
    Sim::advanceTime(360000);
    EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(ServerQueryReplyTest, StringFormsAndTheirLimits) {
    U8 buffer[1200] = {};
    BitStream out(buffer, sizeof(buffer));
    const std::string longText(300, 'x');
    ServerQuery::writeShortString(&out, longText.c_str()); // cut at 255, not 300 mod 256
    const std::string status(3000, 's');
    U8 big[4000] = {};
    BitStream statusOut(big, sizeof(big));
    ServerQuery::writeLongString(&statusOut, status.c_str());

    // The reader is limited to the bytes actually written, so reading too far would hit the end
    // instead of the zeros behind it.
    BitStream in(buffer, S32(out.getPosition()));
    std::string text;
    ServerQuery::readShortString(&in, text);
    EXPECT_EQ(text.size(), 255u);
    // One length byte plus 255 characters.
    EXPECT_EQ(out.getPosition(), 256u);

    BitStream statusIn(big, S32(statusOut.getPosition()));
    ServerQuery::readLongString(&statusIn, text, 2047);
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_FALSE(statusIn.getError());
    // Two length bytes plus all 3000 characters. Stopping at the 2047 kept ones would leave the
    // position at 2049, and a following field would be read from the middle of this string.
    EXPECT_EQ(statusIn.getPosition(), 3002u); // the rest was skipped, not left behind

    // A length past the datagram's end reads as an error, not past the buffer.
    const U8 cut[] = {10, 'a', 'b'};
    // The length byte promises 10 characters but two follow. The text still holds 2047 characters
    // from the read above, so finding it empty shows that a failed read clears it.
    BitStream cutIn(const_cast<U8*>(cut), sizeof(cut));
    ServerQuery::readShortString(&cutIn, text);
    EXPECT_TRUE(cutIn.getError());
    EXPECT_TRUE(text.empty());
}

// "region:address" entries of Pref::Master0..9: the region is the leading number (1 without
// one); region 0, no colon or an address that does not parse is reported and skipped.
TEST_F(ServerQueryReplyTest, MasterListComesFromThePrefs) {
    struct Case {
        const char* entry;
        int region; // -1: rejected
        // Null where no line is expected. That includes the empty entry, which is skipped without
        // a report.
        const char* error;
    };
    const Case cases[] = {
        {"7:IP:10.1.2.3:99", 7, nullptr},
        {"12:IP:10.1.2.3:99", 12, nullptr},
        {"IP:IP:10.1.2.3:99", 1, nullptr},
        {":IP:10.1.2.3:99", 1, nullptr},
        {"0:IP:10.1.2.3:99", -1, "Bad master server address: 0:IP:10.1.2.3:99"},
        {"not an entry", -1, "Bad master server address: not an entry"},
        {"3:nowhere", -1, "Bad master server address: 3:nowhere"},
        {"", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        gLines.clear();
        // Slot 1 is empty, so an entry in slot 3 also shows that a gap does not end the list.
        Con::setVariable("Pref::Master3", c.entry);
        const auto masters = ServerQuery::getMasterServerList();
        // Slot 0 from SetUp is always accepted and comes first, so a good entry makes two. The
        // assertion stops the test before an index could run past the list.
        ASSERT_EQ(masters.size(), c.region < 0 ? 1u : 2u);
        EXPECT_EQ(masters[0].region, 2u);
        if (c.region >= 0) {
            EXPECT_EQ(masters[1].region, U32(c.region));
            EXPECT_EQ(masters[1].address.port, 99);
        }
        const std::vector<std::string> expected =
            c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(gLines, expected);
    }
    // Nothing usable: both entries reported, then the empty list.
    gLines.clear();
    Con::setVariable("Pref::Master0", "0:IP:10.0.0.9:28002");
    Con::setVariable("Pref::Master3", "");
    EXPECT_TRUE(ServerQuery::getMasterServerList().empty());
    // The rejected slot 0 gives the first line, and having no master left gives the second. The
    // emptied slot 3 adds none.
    EXPECT_EQ(gLines,
              (std::vector<std::string>{"Bad master server address: 0:IP:10.0.0.9:28002", "No master servers found"}));
}

// Requests reach the replies through the program's network interface, which reads the flags and
// key after the type and passes its own allows-connections flag.
TEST_F(ServerQueryReplyTest, NetworkInterfaceRoutesRequestsToReplies) {
    struct Case {
        const char* name;
        U8 type;
        const char* from;
        bool allow;
        int expectedType; // -1: no answer
    };
    // Closing the server is the only change between the two ping requests, and the sender the only
    // one between the two master info requests. The last case sends a response type, which must
    // not itself be answered.
    const Case cases[] = {
        {"ping", ServerQuery::GamePingRequest, "IP:192.168.1.20:28000", true, ServerQuery::GamePingResponse},
        {"info", ServerQuery::GameInfoRequest, "IP:192.168.1.20:28000", true, ServerQuery::GameInfoResponse},
        {"master info from the master", ServerQuery::GameMasterInfoRequest, "IP:10.0.0.9:28002", true,
         ServerQuery::GameMasterInfoResponse},
        {"master info from anyone else", ServerQuery::GameMasterInfoRequest, "IP:192.168.1.20:28000", true, -1},
        {"ping while closed", ServerQuery::GamePingRequest, "IP:192.168.1.20:28000", false, -1},
        {"other info type", ServerQuery::GamePingResponse, "IP:192.168.1.20:28000", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSent.clear();
        DemoNetInterface netInterface;
        netInterface.setAllowsConnections(c.allow);
        // The smallest full request: type, flags, then the key 0x12345678 with its low byte first.
        const U8 datagram[] = {c.type, 0, 0x78, 0x56, 0x34, 0x12};
        const NetAddress from = address(c.from);
        netInterface.processPacket(&from, datagram, sizeof(datagram));
        if (c.expectedType < 0) {
            EXPECT_TRUE(gSent.empty());
            continue;
        }
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].to, c.from);
        // Guards the iterators below, which need the six header bytes to exist.
        ASSERT_GE(gSent[0].bytes.size(), 6u);
        EXPECT_EQ(gSent[0].bytes[0], U8(c.expectedType));
        // Bytes 2 to 5 hold the key, which must come back unchanged.
        EXPECT_EQ(hex({gSent[0].bytes.begin() + 2, gSent[0].bytes.begin() + 6}), "78563412");
    }
    // A request cut before its key is dropped.
    gSent.clear();
    DemoNetInterface netInterface;
    // Type, flags and only one of the four key bytes.
    const U8 shortPing[] = {ServerQuery::GamePingRequest, 0, 1};
    const NetAddress from = address("IP:192.168.1.20:28000");
    netInterface.processPacket(&from, shortPing, sizeof(shortPing));
    EXPECT_TRUE(gSent.empty());
}
