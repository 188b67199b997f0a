/*
 * Exercises a NetConnection's packet traffic, largely by joining two connections inside one
 * process so that checkPacketSend on one end hands its packet to the other. The fixture starts the
 * simulation and sets the rate preferences before a test builds its connections, because a
 * connection takes its maximum rate from them when it is constructed. Tests move the virtual clock
 * themselves, which makes send times, delays and round trips exact. Simulated loss and latency are
 * set on the sending end, and the outcome is read from the connection's getters or from hooks that
 * small recording subclasses override.
 */
#include "net/netConnection.h"
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "platform/platformTime.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A connection class the local pairing may create.
class PairableConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(PairableConnection)
    bool canRemoteCreate() override { return true; }
    void onConnectionEstablished(bool isInitiator) override { initiator = isInitiator ? 1 : 0; }
    // Stays at -1 until the hook runs, which tells an end that was never established from one that
    // answered (0) or started the connection (1).
    int initiator = -1;
};
IMPLEMENT_CLASS_RECORD(PairableConnection);

// Being a global, it takes the class record during static initialisation, ahead of the startUp
// call in SetUp.
NetTestClassRegistrar gPairableClass(&PairableConnection::dynClassRep);

std::vector<std::string>& consoleLines() {
    return netTestConsoleLines();
}

void startUp() {
    netTestStartUp();
}

// Keeps what the connection reports about its own packets.
class RecordingConnection : public NetConnection {
public:
    // A packet is identified by its send time alone, so packets sent at one virtual instant leave
    // equal entries; a test that checks order has to advance the clock between sends.
    void packetReceived(PacketNotify* notify) override { received.push_back(notify->sendTime); }
    void packetDropped(PacketNotify* notify) override {
        dropped.push_back(notify->sendTime);
        if (droppedSink)
            droppedSink->push_back(notify->sendTime);
    }
    std::vector<U32> received;
    std::vector<U32> dropped;
    // Outlives the connection, for what it reports while being removed.
    std::vector<U32>* droppedSink = nullptr;
};

class NetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        startUp();
        Sim::init();
        // Several tests change these three, so each test starts from values set here and not from
        // what the last one left. A client rate of 10 gives the 102 ms delay the tests expect, as
        // 1024 / 10 in whole numbers.
        Con::setIntVariable("pref::Net::PacketRateToServer", 32);
        Con::setIntVariable("pref::Net::PacketRateToClient", 10);
        Con::setIntVariable("pref::Net::PacketSize", 200);
    }
    void TearDown() override {
        // Connections go first, while the simulation is still up.
        TestConnection::deleteAll();
        Sim::shutdown();
    }

    // Two registered connections handing packets to each other.
    template <class A = RecordingConnection, class B = NetConnection> std::pair<A*, B*> makePair() {
        A* a = new A;
        B* b = new B;
        pair(a, b);
        return {a, b};
    }
    // Returns nothing because ASSERT_TRUE leaves the function with a plain return, which compiles
    // only in a void function.
    void pair(NetConnection* a, NetConnection* b) {
        ASSERT_TRUE(a->registerObject());
        ASSERT_TRUE(b->registerObject());
        // Each link serves one direction, so both are needed for a packet to be answered.
        a->setRemoteConnectionObject(b);
        b->setRemoteConnectionObject(a);
    }
    // One packet each way per step.
    void exchange(NetConnection* a, NetConnection* b, int steps) {
        for (int i = 0; i < steps; i++) {
            Platform::advanceTime(32);
            // With a going first, b's packet in the same step already acknowledges it. Both sends
            // are forced, since a step of 32 ms is shorter than the usual update delay.
            a->checkPacketSend(true);
            b->checkPacketSend(true);
        }
    }
};

} // namespace

struct ClampCase {
    const char* pref;
    S32 set;
    S32 expected;
};

class NetConnectionRateClamp : public NetConnectionTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(NetConnectionRateClamp, PrefReadsBackClamped) {
    const ClampCase& c = GetParam();
    Con::setIntVariable(c.pref, c.set);
    NetConnection connection;
    // The limits are applied to the preference itself as well as to the connection, so the clamped
    // value can be read back from the console variable.
    connection.checkMaxRate();
    EXPECT_EQ(Con::getIntVariable(c.pref), c.expected);
    // Worked out from the clamped preference, not from the number set: 40 is held to 32 and gives
    // 1024 / 32 = 32 ms, while 0 is raised to 1 and gives 1024 ms, which also keeps the division
    // away from zero.
    EXPECT_EQ(connection.getMaxRate().updateDelay, U32(1024 / Con::getIntVariable("pref::Net::PacketRateToClient")));
    EXPECT_EQ(connection.getMaxRate().packetSize, U32(Con::getIntVariable("pref::Net::PacketSize")));
}

// The values lie just or far outside each range: 100 to 450 for the packet size, 8 to 32 for the
// rate to the server, 1 to 32 for the rate to the client. The last one is inside its range and has
// to come back unchanged.
INSTANTIATE_TEST_SUITE_P(Prefs, NetConnectionRateClamp,
                         ::testing::Values(ClampCase{"pref::Net::PacketSize", 1000, 450},
                                           ClampCase{"pref::Net::PacketSize", 99, 100},
                                           ClampCase{"pref::Net::PacketRateToServer", 2, 8},
                                           ClampCase{"pref::Net::PacketRateToServer", 33, 32},
                                           ClampCase{"pref::Net::PacketRateToClient", 0, 1},
                                           ClampCase{"pref::Net::PacketRateToClient", 40, 32},
                                           ClampCase{"pref::Net::PacketRateToClient", 20, 20}));

// The agreed rate is the slower of the two offers: the larger delay, max(102, 51) = 102, and the
// smaller packet, min(200, 400) = 200. The server holds these already, so its changed flag stays
// clear and it has nothing to send back.
TEST_F(NetConnectionTest, AnnouncedMaxRateBeyondOursLeavesTheCurrentRate) {
    NetConnection* server = new NetConnection; // max 102 ms, 200 bytes
    Con::setIntVariable("pref::Net::PacketRateToClient", 20); // 51 ms
    Con::setIntVariable("pref::Net::PacketSize", 400);
    NetConnection* client = new NetConnection;
    pair(client, server);
    ASSERT_TRUE(client->getMaxRate().changed);

    exchange(client, server, 1);
    EXPECT_EQ(server->getCurRate().updateDelay, 102u);
    EXPECT_EQ(server->getCurRate().packetSize, 200u);
    EXPECT_FALSE(server->getCurRate().changed);
    server->deleteObject();
    client->deleteObject();
}

// Here the announced rate does bind: fast goes from 102 ms and 200 bytes to 204 ms and 150 bytes,
// and its changed flag makes its next packet carry the result to slow.
TEST_F(NetConnectionTest, SlowerPeerRateIsAgreedAndSentBack) {
    Con::setIntVariable("pref::Net::PacketRateToClient", 5); // 204 ms
    Con::setIntVariable("pref::Net::PacketSize", 150);
    NetConnection* slow = new NetConnection;
    Con::setIntVariable("pref::Net::PacketRateToClient", 10);
    Con::setIntVariable("pref::Net::PacketSize", 200);
    NetConnection* fast = new NetConnection;
    pair(slow, fast);

    // Single sends take the place of exchange so that the flag can be read between fast adopting
    // the rate and its next packet clearing it.
    slow->checkPacketSend(true);
    EXPECT_EQ(fast->getCurRate().updateDelay, 204u);
    EXPECT_EQ(fast->getCurRate().packetSize, 150u);
    EXPECT_TRUE(fast->getCurRate().changed);
    fast->checkPacketSend(true);
    EXPECT_FALSE(fast->getCurRate().changed);
    EXPECT_EQ(slow->getCurRate().updateDelay, 204u);
    EXPECT_EQ(slow->getCurRate().packetSize, 150u);
    slow->deleteObject();
    fast->deleteObject();
}

TEST_F(NetConnectionTest, LostRateChangeIsSentAgain) {
    Con::setIntVariable("pref::Net::PacketRateToClient", 5);
    Con::setIntVariable("pref::Net::PacketSize", 150);
    RecordingConnection* slow = new RecordingConnection;
    Con::setIntVariable("pref::Net::PacketRateToClient", 10);
    Con::setIntVariable("pref::Net::PacketSize", 200);
    NetConnection* fast = new NetConnection;
    pair(slow, fast);

    // Only what slow sends is lost. The packet with its rate never arrives, so fast stays at its
    // own 102 ms.
    slow->setSimulatedNetParams(1, 0);
    exchange(slow, fast, 3);
    EXPECT_EQ(fast->getCurRate().updateDelay, 102u);
    slow->setSimulatedNetParams(0, 0);
    // The first packet that gets through is answered with word that the three before it were lost.
    // Slow then has to announce its rate once more, and the remaining steps leave room for that.
    exchange(slow, fast, 3);
    EXPECT_EQ(slow->dropped.size(), 3u);
    EXPECT_EQ(fast->getCurRate().updateDelay, 204u);
    EXPECT_EQ(fast->getCurRate().packetSize, 150u);
    slow->deleteObject();
    fast->deleteObject();
}

TEST_F(NetConnectionTest, TotalSimulatedLossReportsEveryPacketLost) {
    auto [a, b] = makePair();
    a->setSimulatedNetParams(1, 0);
    // Twenty stays below the send window of 30 packets, so each forced send really goes out and
    // can be counted later.
    exchange(a, b, 20);
    // Nothing reached the peer, so nothing has been acknowledged yet.
    EXPECT_TRUE(a->received.empty());
    EXPECT_TRUE(a->dropped.empty());
    a->setSimulatedNetParams(0, 0);
    // One packet getting through settles all the earlier ones: b's answer in the same step
    // acknowledges it and thereby shows the twenty before it as lost.
    exchange(a, b, 1);
    EXPECT_EQ(a->dropped.size(), 20u);
    EXPECT_EQ(a->received.size(), 1u);
    a->deleteObject();
    b->deleteObject();
}

TEST_F(NetConnectionTest, RoundTripTimeIsSmoothedOverAcknowledgements) {
    auto [a, b] = makePair();
    for (int i = 0; i < 2; i++) {
        // The second packet leaves at the very moment b's first answer arrives, so both measured
        // trips are exactly 20 ms. The average starts from 0, which is why it still lags at 15.
        a->checkPacketSend(true);
        Platform::advanceTime(20);
        b->checkPacketSend(true);
    }
    // Each packet is answered 20 ms later: 0.5 * (0 + 20), then 0.5 * (10 + 20).
    EXPECT_EQ(a->received.size(), 2u);
    EXPECT_FLOAT_EQ(a->getRoundTripTime(), 15.0f);
    a->deleteObject();
    b->deleteObject();
}

TEST_F(NetConnectionTest, RemovalReportsUnacknowledgedPacketsLostOldestFirst) {
    auto [a, b] = makePair();
    // The packets of a do arrive; it is the answers that are lost, so a cannot know and all five
    // stay unacknowledged until it is removed.
    b->setSimulatedNetParams(1, 0);
    std::vector<U32> reported;
    a->droppedSink = &reported;
    std::vector<U32> sendTimes;
    for (int i = 0; i < 5; i++) {
        // The clock moves before each send to give the five packets different send times; without
        // that the comparison could not show their order.
        Platform::advanceTime(10);
        sendTimes.push_back(Platform::getVirtualMilliseconds());
        a->checkPacketSend(true);
        b->checkPacketSend(true);
    }
    EXPECT_TRUE(a->dropped.empty());
    a->deleteObject();
    EXPECT_EQ(reported, sendTimes);
    b->deleteObject();
}

TEST_F(NetConnectionTest, WindowStopsSendingUntilAcknowledged) {
    auto [a, b] = makePair();
    // Whatever b sends is lost, so no acknowledgement can make room in the window while a is
    // sending.
    b->setSimulatedNetParams(1, 0);
    for (int i = 0; i < 40; i++)
        a->checkPacketSend(true);
    // Forcing a send overrides the update delay but not the window: of the 40 attempts 30 go out
    // and the last 10 do nothing.
    EXPECT_TRUE(a->windowFull());
    b->setSimulatedNetParams(0, 0);
    // One answer acknowledges the whole window at once, so a can send again straight after it.
    b->checkPacketSend(true);
    EXPECT_EQ(a->received.size(), 30u);
    EXPECT_FALSE(a->windowFull());
    a->deleteObject();
    b->deleteObject();
}

TEST_F(NetConnectionTest, UnforcedSendWaitsForTheUpdateDelayAndKeepsTheCredit) {
    auto [a, b] = makePair();
    a->checkPacketSend(true); // last update now; delay 102
    const U32 start = Platform::getVirtualMilliseconds();
    Platform::advanceTime(101);
    // One millisecond short of the 102 ms delay, so nothing goes out. The single acknowledgement
    // counted below belongs to the forced packet.
    a->checkPacketSend(false);
    b->checkPacketSend(true);
    EXPECT_EQ(a->received.size(), 1u);
    Platform::advanceTime(9); // 8 ms late
    a->checkPacketSend(false);
    b->checkPacketSend(true);
    EXPECT_EQ(a->received.size(), 2u);
    // The next one goes 8 ms early to make up for it.
    Platform::advanceTime(94);
    // The clock stands at 101 + 9 + 94 = 204, which is twice the delay. The second packet left at
    // 110, so only the 8 ms credit, 110 + 102 - 8, lets this one go now.
    a->checkPacketSend(false);
    b->checkPacketSend(true);
    EXPECT_EQ(a->received.size(), 3u);
    EXPECT_EQ(Platform::getVirtualMilliseconds() - start, 204u);
    a->deleteObject();
    b->deleteObject();
}

TEST_F(NetConnectionTest, SilentNetworkPeerTimesOutAfterItsPings) {
    NetConnection connection;
    const U32 start = Platform::getVirtualMilliseconds();
    EXPECT_FALSE(connection.checkTimeout(start + 100000)); // only network connections time out
    connection.setNetworkConnection(true);
    U32 timedOutAt = 0;
    // The time is handed to checkTimeout as an argument, so the silence is played through without
    // moving the clock. Steps of 1500 ms mean that an interval can be noticed up to 1500 ms late.
    for (U32 t = start; t < start + 200000; t += 1500) {
        if (connection.checkTimeout(t)) {
            timedOutAt = t;
            break;
        }
    }
    EXPECT_EQ(connection.getPingSendCount(), NetConnection::DefaultPingRetryCount);
    // There are sixteen silent intervals, one before each ping and a last one after them. Each
    // takes between 4500 and 6000 ms, which puts the timeout between 72 and 96 seconds.
    EXPECT_GT(timedOutAt - start, 16 * 4500u);
    EXPECT_LE(timedOutAt - start, 16 * 6000u);

    // Sets the ping count back to zero, so a connection that shows life does not carry old pings
    // towards a later timeout.
    connection.keepAlive();
    EXPECT_EQ(connection.getPingSendCount(), 0u);
}

TEST_F(NetConnectionTest, ConnectLocalPairsTwoEstablishedConnections) {
    PairableConnection* client = new PairableConnection;
    ASSERT_TRUE(client->registerObject());
    // An empty string means success; a refusal comes back as its text.
    EXPECT_STREQ(client->connectLocal(), "");

    // The partner is made inside connectLocal. The cast proves it to be of the caller's class, not
    // a plain NetConnection.
    auto* server = dynamic_cast<PairableConnection*>(NetConnection::getLocalClientConnection());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(Sim::findObject("LocalClientConnection"), server);
    EXPECT_EQ(client->getRemoteConnection(), server);
    EXPECT_EQ(server->getRemoteConnection(), client);
    EXPECT_TRUE(server->getTypeFlags() & NetConnection::LocalClientConnection);
    EXPECT_EQ(client->initiator, 1);
    EXPECT_EQ(server->initiator, 0);
    EXPECT_TRUE(client->isEstablished() && server->isEstablished());
    // The server end was established last, so it heads the list.
    EXPECT_EQ(NetConnection::getConnectionList(), server);
    EXPECT_EQ(server->getNext(), client);
    EXPECT_STREQ(Con::evaluatef("return %u.getAddress();", client->getId()), "local");

    // The client is the tail of the list, so its removal must clear the server's next pointer and
    // leave the head alone. Deleting one end does not delete the other.
    client->deleteObject();
    EXPECT_EQ(NetConnection::getConnectionList(), server);
    EXPECT_EQ(server->getNext(), nullptr);
    server->deleteObject();
    EXPECT_EQ(NetConnection::getConnectionList(), nullptr);
}

TEST_F(NetConnectionTest, ConnectLocalRefusedByTheClassDeletesTheCaller) {
    NetConnection* client = new NetConnection;
    ASSERT_TRUE(client->registerObject());
    // The pointer turns null when its object is deleted. After the refusal the raw client pointer
    // dangles and must not be used, not even to delete it.
    SimObjectPtr<NetConnection> watch(client);
    EXPECT_STREQ(client->connectLocal(), "Unknown Error");
    EXPECT_EQ(watch.get(), nullptr);
    EXPECT_EQ(NetConnection::getConnectionList(), nullptr);
}

// A connection already joined to a partner, a server or a handshake keeps it: pairing it again once
// left the old partner established beside the new one, sending to it for good (each with its tables).
TEST_F(NetConnectionTest, ConnectLocalOnAConnectionAlreadyConnectedIsRefusedAndKeepsWhatItHas) {
    // Having a partner is not the only ground for refusal: a client whose partner has gone and one
    // still in a network handshake are turned away as well.
    enum class Caller { PairedClient, ItsServerEnd, ClientWhoseServerEndWent, NetworkHandshake };
    for (const Caller caller :
         {Caller::PairedClient, Caller::ItsServerEnd, Caller::ClientWhoseServerEndWent, Caller::NetworkHandshake}) {
        SCOPED_TRACE(int(caller));
        PairableConnection* client = new PairableConnection;
        ASSERT_TRUE(client->registerObject());
        SimObjectPtr<NetConnection> watchClient(client), watchServer;
        NetConnection* target = client;
        if (caller == Caller::NetworkHandshake) {
            // Setting the state is enough to stand for a handshake; no packet is sent and no
            // partner exists, so watchServer stays null in this case.
            client->setConnectionState(NetConnection::AwaitingChallengeResponse);
        } else {
            ASSERT_STREQ(client->connectLocal(), "");
            watchServer = NetConnection::getLocalClientConnection();
            if (caller == Caller::ItsServerEnd)
                target = watchServer;
            if (caller == Caller::ClientWhoseServerEndWent)
                watchServer->deleteObject();
        }
        // Drops the lines of the setup, so that what remains is one line for each of the three
        // refusals.
        consoleLines().clear();
        for (int again = 0; again < 3; again++)
            EXPECT_STREQ(target->connectLocal(), "Already connected");
        EXPECT_EQ(consoleLines().size(), 3u);
        for (const std::string& line : consoleLines())
            EXPECT_NE(line.find("already connected"), std::string::npos) << line;
        // Unlike a refusal by the class, this one must leave the caller alive.
        ASSERT_TRUE(watchClient);
        if (caller == Caller::PairedClient || caller == Caller::ItsServerEnd) {
            ASSERT_TRUE(watchServer);
            EXPECT_EQ(NetConnection::getLocalClientConnection(), watchServer.get());
            EXPECT_EQ(client->getRemoteConnection(), watchServer.get());
            EXPECT_EQ(watchServer->getRemoteConnection(), client);
        }
        // No partner was made: the established list holds the pair as it was.
        int established = 0;
        for (NetConnection* walk = NetConnection::getConnectionList(); walk; walk = walk->getNext())
            established++;
        // Two for an intact pair, one when the server end was deleted, and none for the handshake,
        // since a connection enters the list only once established.
        EXPECT_EQ(established, caller == Caller::PairedClient || caller == Caller::ItsServerEnd ? 2
                               : caller == Caller::ClientWhoseServerEndWent                     ? 1
                                                                                                : 0);
        client->deleteObject();
        // Null where the server end was never made or is already deleted. The list must be empty
        // again before the next kind of caller is set up.
        if (watchServer)
            watchServer->deleteObject();
        EXPECT_EQ(NetConnection::getConnectionList(), nullptr);
    }
}

TEST_F(NetConnectionTest, ConnectRequestOfAnotherClassGroupIsRefused) {
    NetConnection writer, reader;
    writer.setNetClassGroup(1);
    U8 buffer[16];
    BitStream stream(buffer, sizeof(buffer));
    writer.writeConnectRequest(&stream);
    // Bounded to the bytes written, so a read past the request fails instead of picking up
    // leftovers of the buffer.
    BitStream read(buffer, S32(stream.getPosition()));
    const char* error = nullptr;
    EXPECT_FALSE(reader.readConnectRequest(&read, &error));
    EXPECT_STREQ(error, "CHR_INVALID");

    reader.setNetClassGroup(1);
    BitStream again(buffer, S32(stream.getPosition()));
    EXPECT_TRUE(reader.readConnectRequest(&again, &error));
    // The groups match by now, so only the missing bytes can cause this refusal.
    BitStream cut(buffer, 5);
    EXPECT_FALSE(reader.readConnectRequest(&cut, &error));
}

namespace {
// Notes the simulation time at which each data packet's body is read.
class ArrivalConnection : public NetConnection {
public:
    // The body is left unread, since only the moment of delivery matters.
    void readPacket(BitStream*) override { arrivals.push_back(Sim::getCurrentTime()); }
    std::vector<U32> arrivals;
};
} // namespace

TEST_F(NetConnectionTest, SimulatedLatencyDelaysPacketsInOrder) {
    auto [a, b] = makePair<NetConnection, ArrivalConnection>();
    a->setSimulatedNetParams(0, 100);
    const U32 start = Sim::getCurrentTime();
    std::vector<U32> expected;
    for (int i = 0; i < 5; i++) {
        a->checkPacketSend(true);
        // Sends at 0, 30, 60, 90 and 120 ms after the start are due at 100, 130, 160, 190 and 220.
        expected.push_back(Sim::getCurrentTime() + 100);
        Sim::advanceTime(30);
    }
    // The loop has advanced 150 ms, so early packets may have arrived already, but none before the
    // full latency.
    EXPECT_TRUE(b->arrivals.empty() || b->arrivals.front() >= start + 100);
    Sim::advanceTime(200);
    EXPECT_EQ(b->arrivals, expected);
    a->deleteObject();
    b->deleteObject();
}

// A script's latency passes the one number conversion: held to 0 .. one hour, so a negative or
// huge one never wraps the delivery time into the past; one that is no number is refused.
TEST_F(NetConnectionTest, ScriptLatencyIsHeldToItsRange) {
    // The order matters: "nan" is refused and leaves the latency as it was, so it expects the hour
    // set by the case before it. This also requires one pair of connections for all cases.
    const struct {
        const char* latency;
        U32 delay;
    } cases[] = {
        {"250.7", 250}, {"-5", 0}, {"-1e12", 0}, {"4294967291", 3600000}, {"1e12", 3600000}, {"nan", 3600000},
    };
    auto [a, b] = makePair<NetConnection, ArrivalConnection>();
    const std::string id = std::to_string(a->getId());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency);
        Con::evaluate((id + ".setSimulatedNetParams(0, \"" + c.latency + "\");").c_str(), false, nullptr);
        b->arrivals.clear();
        const U32 sent = Sim::getCurrentTime();
        a->checkPacketSend(true);
        // Without a delay the packet is delivered inside the send itself, so its arrival is
        // checked before any time passes.
        if (c.delay > 0) {
            EXPECT_TRUE(b->arrivals.empty());
            // Stopping one millisecond short and then adding it pins the delivery to the exact
            // time.
            Sim::advanceTime(c.delay - 1);
            EXPECT_TRUE(b->arrivals.empty());
            Sim::advanceTime(1);
        }
        EXPECT_EQ(b->arrivals, std::vector<U32>{sent + c.delay});
    }
    a->deleteObject();
    b->deleteObject();
}

TEST_F(NetConnectionTest, ProtocolLogLinesFollowTheScriptSwitch) {
    auto [a, b] = makePair();
    Con::evaluate("DNetSetLogging(true);");
    consoleLines().clear();
    b->setSimulatedNetParams(1, 0);
    b->checkPacketSend(true); // b's packet 1 is lost
    b->setSimulatedNetParams(0, 0);
    b->checkPacketSend(true);
    a->sendPingPacket();
    Con::evaluate("DNetSetLogging(false);");
    b->checkPacketSend(true);

    // The partner of a local pair handles a packet inside the sender's send, so its lines come
    // before the sender's own line that follows the send.
    const std::vector<std::string> expected = {
        "build hdr 1 0", "build hdr 2 0", "Not recv 1", "Recv 2 DataPacket", "build hdr 0 1", "Recv 0 PingPacket",
        "Ack 1 0",       "Ack 2 1",       "build hdr 2 2", "Recv 2 AckPacket", "send ack 2", "send ping 0"};
    // The second number of a "build hdr" line follows the packet type: 0 data, 1 ping, 2 ack. "Ack
    // 1 0" and "Ack 2 1" are b learning from the ping's header that its packet 1 was lost and its
    // packet 2 arrived. The send after the switch went off adds no line.
    EXPECT_EQ(consoleLines(), expected);
    a->deleteObject();
    b->deleteObject();
}

// The script's latency goes through the one number conversion: a negative one is no delay, not a
// delivery time wrapped into the past, and a huge one is held to an hour, never wrapped to now.
TEST_F(NetConnectionTest, AScriptsLatencyIsClampedNotWrapped) {
    struct Case {
        const char* latency;
        U32 delay; // 0: at once; ~0u: not within a second
    };
    // A pair is made for each case, so no latency carries over from the one before.
    for (const Case& c : {Case{"-5", 0}, Case{"100", 100}, Case{"4294967290", ~0u}}) {
        SCOPED_TRACE(c.latency);
        auto [a, b] = makePair<NetConnection, ArrivalConnection>();
        Con::evaluatef("%u.setSimulatedNetParams(0, \"%s\");", a->getId(), c.latency);
        const U32 start = Sim::getCurrentTime();
        a->checkPacketSend(true);
        if (c.delay == ~0u) {
            // A value wrapped to a small or negative delay would arrive within this second; one
            // held to an hour is still in flight when both ends are deleted.
            Sim::advanceTime(1000);
            EXPECT_TRUE(b->arrivals.empty());
        } else {
            if (c.delay > 0) {
                Sim::advanceTime(c.delay - 1);
                EXPECT_TRUE(b->arrivals.empty());
            }
            Sim::advanceTime(1);
            EXPECT_EQ(b->arrivals, std::vector<U32>{start + c.delay});
        }
        a->deleteObject();
        b->deleteObject();
    }
}
