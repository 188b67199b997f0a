/*
 * Checks the connection handshake, its MD5 digest and datagram dispatch by running a server, a
 * client and a stranger in one process over a fake network. Tests either start a real
 * TestConnection, which goes through challenge request, challenge response, connect request and
 * accept, or write the datagrams by hand and send them from the stranger's address. Nothing moves
 * until the network is advanced and the adapters are pumped, so each test decides when a message
 * arrives or is lost. Results are read back from the log of sent datagrams, the shared connection
 * list and the events that TestConnection records.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "core/memStream.h"
#include "net/netInterface.h"
#include "platform/event.h"
#include "platform/game/gameInterface.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// md5sum of a 64-byte file through the block transform alone: the message block, then the
// padding block for a 512-bit message, with the standard initial values.
std::string md5OfBlock(const std::vector<U8>& bytes) {
    U32 state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    U32 block[16];
    // Words are packed low byte first: bytes 01 02 03 04 become 0x04030201. Indexing runs up to
    // byte 63, so the caller must have checked that the input holds 64 bytes.
    for (int i = 0; i < 16; i++)
        block[i] = U32(bytes[size_t(4 * i)]) | U32(bytes[size_t(4 * i + 1)]) << 8 |
                   U32(bytes[size_t(4 * i + 2)]) << 16 | U32(bytes[size_t(4 * i + 3)]) << 24;
    netMD5Transform(state, block);
    // The marker byte 0x80 directly follows the message, and packed low byte first it is the value
    // 0x80 in word 0. The remaining words start as zero.
    U32 padding[16] = {0x80};
    // The message length in bits, 64 * 8, goes in the low length word; the high word, 15, stays
    // zero.
    padding[14] = 512;
    // Runs on the state left by the first block, so the two calls can't be swapped.
    netMD5Transform(state, padding);
    std::string hex;
    char digits[3];
    for (U32 word : state)
        for (int b = 0; b < 4; b++) {
            // Digest bytes also come out low byte first, so a word 0x67452301 would print as
            // 01234567. Three chars hold two digits and the terminator.
            std::snprintf(digits, sizeof(digits), "%02x", (word >> (8 * b)) & 0xFF);
            hex += digits;
        }
    return hex;
}

// A file that can't be opened yields an empty vector, not an error, so callers must check the
// size.
std::vector<U8> readFixture(const std::string& name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/net/" + name, std::ios::binary);
    return std::vector<U8>(std::istreambuf_iterator<char>(in), {});
}

class NetInterfaceTest : public LocalPairTest {
protected:
    void SetUp() override {
        LocalPairTest::SetUp();
        mServerNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.1:28000");
        mClientNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.2:28001");
        mStrangerNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.3:28002");
    }
    // Delivers everything in flight, answering as it goes, until the network is quiet.
    void settle() {
        // A fixed number of rounds, not a test for quiet. A handshake is four messages, each
        // needing an advance before the receiver's pump sees it, so eight rounds leave room to
        // spare. Advancing by 0 delivers without letting time pass.
        for (int i = 0; i < 8; i++) {
            mNetwork.advance(0);
            mServerNet->pump();
            mClientNet->pump();
            mStrangerNet->pump();
        }
    }
    // Moves the platform clock, the simulation and the network by the same amount. Answers are
    // settled before timeouts are checked, so a reply that arrives within this step counts before
    // a resend is considered.
    void step(U32 ms) {
        Platform::advanceTime(ms);
        Sim::advanceTime(ms);
        mNetwork.advance(ms);
        settle();
        mServerNet->checkTimeouts();
        mClientNet->checkTimeouts();
    }
    // Returns a raw pointer that dangles if the connection is later deleted by a rejection or
    // timeout. Tests that expect that build the client themselves and hold a SimObjectPtr.
    TestConnection* startClient(FakeNetAdapter* net) {
        TestConnection* client = new TestConnection;
        EXPECT_TRUE(client->registerObject());
        client->setNetInterface(net);
        client->connect(&mServerNet->address());
        return client;
    }
    // The handshake types sent from one address, in order.
    std::vector<int> typesFrom(const FakeNetAdapter& from) const {
        // A set low bit in the first byte marks a datagram that is not a handshake message, and
        // those are skipped. The log also holds datagrams the network dropped, so a lost accept is
        // still listed.
        std::vector<int> types;
        for (const FakeNetwork::Datagram& d : mNetwork.sent())
            if (FakeNetwork::compareAddresses(d.from, from.address()) && !(d.data[0] & 1))
                types.push_back(d.data[0]);
        return types;
    }
    U32 serverConnectionCount() {
        U32 count = 0;
        // Both ends live in one process and share this list, so client connections are filtered
        // out by their interface.
        for (NetConnection* c = NetConnection::getConnectionList(); c; c = c->getNext())
            count += c->getNetInterface() == mServerNet.get() ? 1 : 0;
        return count;
    }
    // A connect request as a client at `from` would send it.
    void sendRequest(FakeNetAdapter* from, U32 sequence, const char* className, bool goodDigest = true, U32 group = 0) {
        U8 buffer[512];
        BitStream out(buffer, sizeof(buffer));
        U32 digest[4];
        // The digest is asked of the server's own interface because it depends on that interface's
        // secret. This spares the stranger from parsing a challenge response. Flipping one bit of
        // one word is enough to spoil it.
        mServerNet->computeNetMD5(&from->address(), sequence, digest);
        if (!goodDigest)
            digest[2] ^= 1;
        // The write order is the wire layout: type, sequence, four digest words, class name, class
        // group, then the CRC of that group's classes.
        out.write(U8(NetInterface::ConnectRequest));
        out.write(sequence);
        for (U32 word : digest)
            out.write(word);
        out.writeString(className);
        out.write(group);
        out.write(AbstractClassRep::getClassCRC(group));
        from->sendto(&mServerNet->address(), buffer, S32(out.getPosition()));
        settle();
    }
    void sendChallengeRequest(FakeNetAdapter* from, U32 sequence) {
        U8 buffer[16];
        BitStream out(buffer, sizeof(buffer));
        out.write(U8(NetInterface::ConnectChallengeRequest));
        out.write(sequence);
        from->sendto(&mServerNet->address(), buffer, S32(out.getPosition()));
        settle();
    }
    // The sequence decides whether the server obeys; the text "bye" is the reason that shows up in
    // the recorded event.
    void sendDisconnect(FakeNetAdapter* from, U32 sequence) {
        U8 buffer[64];
        BitStream out(buffer, sizeof(buffer));
        out.write(U8(NetInterface::Disconnect));
        out.write(sequence);
        out.writeString("bye");
        from->sendto(&mServerNet->address(), buffer, S32(out.getPosition()));
        settle();
    }

    // Declared before the adapters, which hold a pointer to it, so that it is destroyed after
    // them.
    FakeNetwork mNetwork;
    std::unique_ptr<FakeNetAdapter> mServerNet, mClientNet, mStrangerNet;
};

} // namespace

TEST(NetMD5, BlockTransformMatchesMd5sum) {
    std::ifstream sums(std::string(BRASK_TEST_DATA) + "/net/md5-blocks.md5");
    std::string line;
    int checked = 0;
    while (std::getline(sums, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string hex, name;
        fields >> hex >> name;
        const std::vector<U8> bytes = readFixture(name);
        // Stops the test here, since md5OfBlock would read past the end of a shorter vector.
        ASSERT_EQ(bytes.size(), 64u) << name;
        EXPECT_EQ(md5OfBlock(bytes), hex) << name;
        checked++;
    }
    // Without this count a missing list file would pass, because the loop would simply not run.
    EXPECT_EQ(checked, 2);
}

TEST_F(NetInterfaceTest, DigestDependsOnEveryInput) {
    NetAddress address;
    ASSERT_TRUE(FakeNetwork::stringToAddress("IP:192.168.1.20:28000", &address));
    mServerNet->initRandomData();
    U32 base[4], again[4];
    mServerNet->computeNetMD5(&address, 77, base);
    mServerNet->computeNetMD5(&address, 77, again);
    EXPECT_EQ(std::memcmp(base, again, sizeof(base)), 0);

    // The address is taken by value and every case starts again from the original, so each
    // comparison with base changes a single input: type, last host byte (20 to 21), port, sequence
    // or secret.
    auto differs = [&](NetAddress changed, U32 sequence, NetInterface* net) {
        U32 digest[4];
        net->computeNetMD5(&changed, sequence, digest);
        return std::memcmp(base, digest, sizeof(base)) != 0;
    };
    NetAddress other = address;
    other.type = 1;
    EXPECT_TRUE(differs(other, 77, mServerNet.get()));
    other = address;
    other.netNum[3] = 21;
    EXPECT_TRUE(differs(other, 77, mServerNet.get()));
    other = address;
    other.port = 28001;
    EXPECT_TRUE(differs(other, 77, mServerNet.get()));
    EXPECT_TRUE(differs(address, 78, mServerNet.get()));
    mClientNet->mNextRandom = 99;
    mClientNet->initRandomData();
    EXPECT_TRUE(differs(address, 77, mClientNet.get()));
}

TEST_F(NetInterfaceTest, ChallengeSecretIsReplayedFromTheJournal) {
    class JournalGame : public GameInterface {};
    // The buffer outlives both scopes below and carries the recorded bytes from the first game to
    // the second.
    std::vector<U8> journal(256);
    NetAddress address;
    FakeNetwork::stringToAddress("IP:1.2.3.4:5", &address);
    U32 recorded[4], replayed[4];
    {
        JournalGame game;
        MemStream stream(U32(journal.size()), journal.data());
        ASSERT_TRUE(game.recordJournal(&stream));
        mServerNet->mNextRandom = 4242;
        mServerNet->initRandomData();
        mServerNet->computeNetMD5(&address, 1, recorded);
    }
    {
        JournalGame game;
        MemStream stream(U32(journal.size()), journal.data());
        ASSERT_TRUE(game.playJournal(&stream, false));
        // A different random value from the 4242 used while recording. The digests can match only
        // if the secret is read from the journal and not drawn afresh.
        mClientNet->mNextRandom = 1;
        mClientNet->initRandomData();
        mClientNet->computeNetMD5(&address, 1, replayed);
    }
    EXPECT_EQ(std::memcmp(recorded, replayed, sizeof(recorded)), 0);
}

// Decided: the secret's words come from the system's random source, so two taken at the same
// moment of the clock differ (a clash has odds of one in four billion a pair).
TEST_F(NetInterfaceTest, SecretWordsComeFromTheRandomSourceNotTheClockByDecision) {
    // A plain interface is used because the fake adapter's random values are set by the tests.
    NetInterface plain;
    std::vector<U32> words;
    for (int i = 0; i < 4; i++)
        words.push_back(plain.secureRandomWord());
    // std::unique finds only neighbouring duplicates, so the words are sorted first. It returns
    // the end iterator when none were removed.
    std::sort(words.begin(), words.end());
    EXPECT_EQ(std::unique(words.begin(), words.end()), words.end());
}

TEST_F(NetInterfaceTest, HandshakeEstablishesBothEnds) {
    TestConnection* client = startClient(mClientNet.get());
    settle();
    EXPECT_TRUE(client->isEstablished());
    EXPECT_TRUE(client->isNetworkConnection());
    EXPECT_TRUE(client->isConnectionToServer());
    EXPECT_EQ(mClientNet->getPendingConnectionCount(), 0u);
    EXPECT_EQ(typesFrom(*mClientNet),
              (std::vector<int>{NetInterface::ConnectChallengeRequest, NetInterface::ConnectRequest}));
    EXPECT_EQ(typesFrom(*mServerNet),
              (std::vector<int>{NetInterface::ConnectChallengeResponse, NetInterface::ConnectAccept}));
    // The server's end is found by the client's address on the server's interface. Both ends must
    // carry the sequence the client chose.
    NetConnection* server = NetConnection::lookup(&mClientNet->address(), mServerNet.get());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->getSequence(), client->getSequence());
    // The server is established when it accepts, before the client has received the accept, which
    // fixes this order.
    EXPECT_EQ(TestConnection::events, (std::vector<std::string>{"established server", "established client"}));
    EXPECT_TRUE(netTestConsoleHas("Got Connect challenge Request from IP:10.0.0.2:28001"));

    // Packets now flow: a data packet each way is acknowledged.
    for (int i = 0; i < 3; i++) {
        mServerNet->processServer();
        mClientNet->processClient();
        settle();
    }
    // Three rounds of traffic would leave more waiting if nothing were acknowledged; one is
    // allowed for the last packet sent.
    EXPECT_LE(client->getNotifyQueueLength(), 1u);
    EXPECT_LE(server->getNotifyQueueLength(), 1u);
}

TEST_F(NetInterfaceTest, EachAttemptGetsItsOwnSequence) {
    // Both attempts come from the same address, so the sequence is what tells them apart.
    TestConnection* first = startClient(mClientNet.get());
    TestConnection* second = startClient(mClientNet.get());
    EXPECT_NE(first->getSequence(), second->getSequence());
}

TEST_F(NetInterfaceTest, LostAcceptIsSentAgainWithoutASecondConnection) {
    TestConnection* client = startClient(mClientNet.get());
    // Challenge request and response go through; the accept is lost.
    mNetwork.advance(0);
    mServerNet->pump();
    mNetwork.advance(0);
    mClientNet->pump();
    FakeNetwork::Conditions lossy;
    lossy.loss = 1.0;
    // The connect request is delivered before loss is switched on. Only what the server sends
    // during the next pump, the accept, is dropped.
    mNetwork.advance(0);
    mNetwork.setConditions(lossy);
    mServerNet->pump();
    mNetwork.setConditions({});
    settle();
    EXPECT_FALSE(client->isEstablished());
    EXPECT_EQ(serverConnectionCount(), 1u);

    // Allows up to 40 steps of 100 ms, four seconds, for the client to repeat its request.
    for (int i = 0; i < 40 && !client->isEstablished(); i++)
        step(100);
    EXPECT_TRUE(client->isEstablished());
    EXPECT_EQ(serverConnectionCount(), 1u);
    // Two accepts are the lost one and its repeat. The repeated request must find the existing
    // connection instead of making another.
    EXPECT_EQ(typesFrom(*mServerNet), (std::vector<int>{NetInterface::ConnectChallengeResponse,
                                                        NetInterface::ConnectAccept, NetInterface::ConnectAccept}));
}

// Against a connection with sequence 100, an older request (50) is ignored, a newer one with a bad
// digest (150) is ignored, and a newer valid one (200) replaces it.
TEST_F(NetInterfaceTest, RequestsFromTheSameAddressByAge) {
    sendChallengeRequest(mStrangerNet.get(), 100);
    sendRequest(mStrangerNet.get(), 100, "TestConnection");
    SimObjectPtr<NetConnection> first = NetConnection::lookup(&mStrangerNet->address(), mServerNet.get());
    ASSERT_TRUE(first);

    sendRequest(mStrangerNet.get(), 50, "TestConnection");
    EXPECT_EQ(NetConnection::lookup(&mStrangerNet->address(), mServerNet.get()), first.get());
    sendRequest(mStrangerNet.get(), 150, "TestConnection", false);
    EXPECT_EQ(NetConnection::lookup(&mStrangerNet->address(), mServerNet.get()), first.get());

    sendRequest(mStrangerNet.get(), 200, "TestConnection");
    // The SimObjectPtr turns null when its object is deleted, which shows that the old connection
    // is gone and not merely hidden from lookup.
    EXPECT_FALSE(first);
    NetConnection* replacement = NetConnection::lookup(&mStrangerNet->address(), mServerNet.get());
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->getSequence(), 200u);
    EXPECT_EQ(serverConnectionCount(), 1u);
}

// The digest is valid in every request, so the class name alone is the cause of refusal: two
// classes that aren't connections, the base class, and an unknown name. The server stays silent
// and sends no reject.
TEST_F(NetInterfaceTest, OnlyRemotelyCreatableConnectionClassesAreMade_DecidedDeviation) {
    sendChallengeRequest(mStrangerNet.get(), 5);
    for (const char* className : {"SimObject", "SimGroup", "NetConnection", "NoSuchClass"})
        sendRequest(mStrangerNet.get(), 5, className);
    EXPECT_EQ(serverConnectionCount(), 0u);
    EXPECT_EQ(typesFrom(*mServerNet), std::vector<int>{NetInterface::ConnectChallengeResponse});
}

TEST_F(NetInterfaceTest, RefusedRequestIsRejectedWithTheConnectionsReason) {
    TestConnection* client = new TestConnection;
    ASSERT_TRUE(client->registerObject());
    client->setNetInterface(mClientNet.get());
    client->setNetClassGroup(1);
    // Taken before connecting, because the rejection deletes the client and the raw pointer must
    // not be used after settle.
    SimObjectPtr<NetConnection> watch(client);
    client->connect(&mServerNet->address());
    settle();
    EXPECT_FALSE(watch);
    EXPECT_EQ(serverConnectionCount(), 0u);
    EXPECT_EQ(TestConnection::events, (std::vector<std::string>{"rejected CHR_INVALID"}));
}

TEST_F(NetInterfaceTest, DisconnectNeedsTheConnectionsSequence) {
    sendChallengeRequest(mStrangerNet.get(), 300);
    sendRequest(mStrangerNet.get(), 300, "TestConnection");
    SimObjectPtr<NetConnection> server = NetConnection::lookup(&mStrangerNet->address(), mServerNet.get());
    ASSERT_TRUE(server);
    // Zero and the neighbouring 301 must both leave the connection with sequence 300 alive.
    sendDisconnect(mStrangerNet.get(), 0);
    sendDisconnect(mStrangerNet.get(), 301);
    EXPECT_TRUE(server);
    sendDisconnect(mStrangerNet.get(), 300);
    EXPECT_FALSE(server);
    EXPECT_EQ(TestConnection::events.back(), "disconnect bye");
}

TEST_F(NetInterfaceTest, NoAnswerWhileConnectionsAreNotAllowed) {
    mServerNet->setAllowsConnections(false);
    TestConnection* client = startClient(mClientNet.get());
    settle();
    sendChallengeRequest(mStrangerNet.get(), 9);
    // This request carries a valid digest, so skipping the challenge step doesn't draw an answer
    // either.
    sendRequest(mStrangerNet.get(), 9, "TestConnection");
    EXPECT_TRUE(typesFrom(*mServerNet).empty());
    EXPECT_FALSE(client->isEstablished());
}

TEST_F(NetInterfaceTest, LateChallengeResponseIsIgnored) {
    TestConnection* client = startClient(mClientNet.get());
    mNetwork.advance(0);
    // The server's answer is now the last datagram in the log, which is where the copy below is
    // taken from.
    mServerNet->pump();
    // A copy of the response arrives after the first was answered.
    const FakeNetwork::Datagram response = mNetwork.sent().back();
    mNetwork.advance(0);
    mClientNet->pump();
    // The client has to be past the challenge step already, or the copy would count as the first
    // response.
    ASSERT_EQ(client->getConnectionState(), U32(NetConnection::AwaitingConnectResponse));
    mServerNet->sendto(&mClientNet->address(), response.data.data(), S32(response.data.size()));
    mNetwork.advance(0);
    mClientNet->pump();
    // A second ConnectRequest here would mean that the copy had been answered.
    EXPECT_EQ(typesFrom(*mClientNet),
              (std::vector<int>{NetInterface::ConnectChallengeRequest, NetInterface::ConnectRequest}));
}

TEST_F(NetInterfaceTest, UnansweredHandshakeStepTimesOutAfterFiveSends) {
    TestConnection* client = new TestConnection;
    ASSERT_TRUE(client->registerObject());
    client->setNetInterface(mClientNet.get());
    SimObjectPtr<NetConnection> watch(client);
    NetAddress nowhere;
    // No adapter has this address, so nothing can reply.
    FakeNetwork::stringToAddress("IP:10.9.9.9:1", &nowhere);
    client->connect(&nowhere);
    // At most 20 simulated seconds; the loop ends early once the timeout deletes the client and
    // watch turns null.
    for (int i = 0; i < 200 && watch; i++)
        step(100);
    EXPECT_FALSE(watch);
    // Parentheses matter here: they make five copies of the type, where braces would make a list
    // of two values.
    EXPECT_EQ(typesFrom(*mClientNet), std::vector<int>(5, NetInterface::ConnectChallengeRequest));
    EXPECT_EQ(TestConnection::events, (std::vector<std::string>{"connect timed out"}));
    EXPECT_EQ(mClientNet->getPendingConnectionCount(), 0u);
}

TEST_F(NetInterfaceTest, ScriptConnectRefusesBadAddresses) {
    TestConnection* client = new TestConnection;
    // Registered under a name so that the script text can refer to it.
    ASSERT_TRUE(client->registerObject("scriptClient"));
    client->setNetInterface(mClientNet.get());
    Con::evaluate("scriptClient.connect(\"not an address\");");
    EXPECT_TRUE(netTestConsoleHas("NetConnection::connect: invalid address - not an address"));
    // The same object connects after the refusal, so a bad address must leave it usable.
    Con::evaluate("scriptClient.connect(\"IP:10.0.0.1:28000\");");
    settle();
    EXPECT_TRUE(client->isEstablished());
    EXPECT_EQ(std::string(Con::evaluate("return scriptClient.getAddress();")), "IP:10.0.0.1:28000");
}

TEST_F(NetInterfaceTest, ReceivedDatagramEventsAreDispatched) {
    // A challenge request arriving as the platform's packet event is answered; a record whose
    // size does not fit the event is dropped.
    PacketReceiveEvent event;
    // The event stores its source as raw bytes, so the whole NetAddress is copied in.
    std::memcpy(event.sourceAddress, &mStrangerNet->address(), sizeof(NetAddress));
    BitStream out(event.data, sizeof(event.data));
    out.write(U8(NetInterface::ConnectChallengeRequest));
    out.write(U32(11));
    // The valid size is 20 bytes ahead of the data plus 5 of payload (one type byte, four sequence
    // bytes), so 25. The other two are one above the maximum and a record with no payload. One
    // response in total shows that two were dropped.
    for (U32 size : {U32(MaxEventSize + 1), U32(20), U32(20 + out.getPosition())}) {
        event.size = U16(size);
        mServerNet->processPacketReceiveEvent(&event);
    }
    EXPECT_EQ(typesFrom(*mServerNet), std::vector<int>{NetInterface::ConnectChallengeResponse});
}
