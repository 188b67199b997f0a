/*
 * Checks that network events keep their promises: ordered ones run once and in sequence,
 * guaranteed ones run once, and unguaranteed ones may vanish but never run twice. The direct tests
 * write an event section with eventWritePacket, feed it to another connection's eventReadPacket,
 * and then report the packet's fate to the sender through eventPacketReceived or
 * eventPacketDropped. The scenario tests instead run two complete connections over a local pair or
 * a fake network with loss and latency. Both ends live in one process, so the events record what
 * ran and what was reported in the shared gLog, which must be cleared before each use.
 */
#include "netTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "math/mRandom.h"
#include "net/netEvent.h"
#include "net/netInterface.h"
#include "platform/platformTime.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// What the receiving ends ran, and what the sending ends were told.
struct EventLog {
    // A plain list, because for ordered events the sequence itself is under test; a repeated or
    // early run would show up in it.
    std::vector<U32> ordered;
    // Counts the runs for each number, so a duplicate shows as 2 while the size of the map still
    // gives the number of distinct events.
    std::map<U32, int> guaranteed;
    std::map<U32, int> unguaranteed;
    // Filled on the sending side, in the order of the reports; the flag is false for an event
    // given up as lost.
    std::vector<std::pair<U32, bool>> delivered;
    void clear() { *this = EventLog(); }
};
EventLog gLog;

// An event of any guarantee carrying a number; its kind travels with it.
class NumberEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(NumberEvent)
    NumberEvent() = default;
    NumberEvent(GuaranteeType type, U32 number) : mNumber(number) { mGuaranteeType = type; }
    void write(NetConnection* c, BitStream* s) override { pack(c, s); }
    void pack(NetConnection*, BitStream* s) override {
        // The receiver builds the event with the default constructor, so the guarantee has to
        // travel in the body for process to pick the right log.
        s->writeInt(mGuaranteeType, 2);
        s->write(mNumber);
    }
    void unpack(NetConnection*, BitStream* s) override {
        mGuaranteeType = GuaranteeType(s->readInt(2));
        s->read(&mNumber);
    }
    // Runs at the receiving end, once the connection lets the event through; for an ordered event
    // that may be later than the packet it came in.
    void process(NetConnection*) override {
        if (mGuaranteeType == GuaranteedOrdered)
            gLog.ordered.push_back(mNumber);
        else if (mGuaranteeType == Guaranteed)
            gLog.guaranteed[mNumber]++;
        else
            gLog.unguaranteed[mNumber]++;
    }
    void notifyDelivered(NetConnection*, bool delivered) override { gLog.delivered.emplace_back(mNumber, delivered); }
    U32 mNumber = 0;
};
IMPLEMENT_CO_NETEVENT(NumberEvent, NetEvent::DirAny);
NetTestClassRegistrar gNumberEventClass(&NumberEvent::dynClassRep);

// An ordered event with an empty body, so the section's own bits can be read off.
class EmptyEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(EmptyEvent)
    void write(NetConnection*, BitStream*) override {}
    void pack(NetConnection*, BitStream*) override {}
    void unpack(NetConnection*, BitStream*) override {}
    // There is no number to record, so the entry only counts a run.
    void process(NetConnection*) override { gLog.ordered.push_back(0); }
};
IMPLEMENT_CO_NETEVENT(EmptyEvent, NetEvent::DirAny);
NetTestClassRegistrar gEmptyEventClass(&EmptyEvent::dynClassRep);

// An event only a server may send.
class ServerOnlyEvent : public EmptyEvent {
    typedef EmptyEvent Parent;

public:
    DECLARE_CLASS_RECORD(ServerOnlyEvent)
};
// The direction is all that differs from EmptyEvent: a receiver accepts this class only on a
// connection that leads to a server.
IMPLEMENT_CO_NETEVENT(ServerOnlyEvent, NetEvent::DirServerToClient);
NetTestClassRegistrar gServerOnlyEventClass(&ServerOnlyEvent::dynClassRep);

U32 eventClassId(AbstractClassRep* rep) {
    return U32(rep->getClassId(AbstractClassRep::NetClassGroupGame));
}

class NetEventTest : public LocalPairTest {
protected:
    // Both ends write to the global log, so entries of an earlier test would otherwise be counted
    // in this one.
    void SetUp() override {
        LocalPairTest::SetUp();
        gLog.clear();
    }

    // Shared by the streams of a test: writing a new section overwrites the one before, so a
    // section has to be read before the next is written.
    U8 mBuffer[4096] = {};
};

} // namespace

TEST_F(NetEventTest, ThreeOrderedEventsCarryOneExplicitNumber) {
    NetConnection sender;
    NetConnection receiver;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(sender.postNetEvent(new EmptyEvent));
    BitStream out(mBuffer, sizeof(mBuffer));
    NetConnection::PacketNotify notify;
    // The notify takes the list of events this packet carried. It has to go back to the sender
    // later, as received or dropped, to settle them.
    sender.eventWritePacket(&out, &notify);
    const U32 written = U32(out.getCurPos());

    // Golden layout: unordered end, then {1, 0, seq 0 in 7 bits, id}, {1, 1, id} twice, end.
    BitStream in(mBuffer, sizeof(mBuffer));
    // The width of a class id depends on how many event classes are registered, so it is looked up
    // and not written as a number.
    const U32 classBits = AbstractClassRep::NetClassBitSize[0][AbstractClassRep::NetClassTypeEvent];
    EXPECT_FALSE(in.readFlag());
    EXPECT_TRUE(in.readFlag());
    EXPECT_FALSE(in.readFlag());
    EXPECT_EQ(in.readInt(7), 0);
    EXPECT_EQ(U32(in.readInt(S32(classBits))), eventClassId(&EmptyEvent::dynClassRep));
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(in.readFlag());
        EXPECT_TRUE(in.readFlag());
        EXPECT_EQ(U32(in.readInt(S32(classBits))), eventClassId(&EmptyEvent::dynClassRep));
    }
    EXPECT_FALSE(in.readFlag());
    EXPECT_EQ(U32(in.getCurPos()), written);
    // Adds up to 15 + 3 * classBits. Only the first event spends 7 bits on its number; each later
    // one says with a single set flag that it follows on.
    EXPECT_EQ(written, 1 + (1 + 1 + 7 + classBits) + 2 * (2 + classBits) + 1);

    // The layout check consumed its own stream, so the receiver gets a fresh one, limited to the
    // bytes written.
    BitStream readBack(mBuffer, S32(out.getPosition()));
    receiver.eventReadPacket(&readBack);
    EXPECT_EQ(gLog.ordered.size(), 3u);
    EXPECT_EQ(receiver.getNextRecvEventSeq(), 3);
    sender.eventPacketReceived(&notify);
}

TEST_F(NetEventTest, ConnectionMessageKeepsThreeAndThirteenBits) {
    struct Case {
        U32 message, count, expectedMessage, expectedCount;
    };
    // Values too wide for their field lose the high bits: 9 in 3 bits leaves 1, and 8197 in 13
    // bits leaves 5. The first case is the largest value that each field can hold.
    for (const Case& c : {Case{7, 8191, 7, 8191}, Case{9, 8192 + 5, 1, 5}, Case{4, 0, 4, 0}}) {
        ConnectionMessageEvent sent(c.message, 0xA1B2C3D4, c.count);
        BitStream out(mBuffer, sizeof(mBuffer));
        sent.pack(nullptr, &out);
        EXPECT_EQ(out.getCurPos(), 32 + 3 + 13);
        ConnectionMessageEvent got;
        BitStream in(mBuffer, sizeof(mBuffer));
        got.unpack(nullptr, &in);
        EXPECT_EQ(got.mSequence, 0xA1B2C3D4u);
        EXPECT_EQ(got.mMessage, c.expectedMessage);
        EXPECT_EQ(got.mGhostCount, c.expectedCount);
    }
}

TEST_F(NetEventTest, OrderedEventWaitsForLostPredecessors) {
    NetConnection sender;
    NetConnection receiver;
    for (U32 i = 0; i < 5; i++)
        sender.postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, i));
    // Events 0..4 arrive; then 5 and 6 go in a packet that is lost; 7 arrives first.
    NetConnection::PacketNotify first, lost, later, again;
    BitStream out(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&out, &first);
    BitStream in(mBuffer, S32(out.getPosition()));
    // The first packet goes through normally, which brings the receiver to expect event 5 next.
    receiver.eventReadPacket(&in);
    sender.eventPacketReceived(&first);

    sender.postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, 5));
    sender.postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, 6));
    BitStream lostOut(mBuffer, sizeof(mBuffer));
    // This section is never read by the receiver, which is how the test loses it. The sender
    // learns of it only when eventPacketDropped is called.
    sender.eventWritePacket(&lostOut, &lost);

    sender.postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, 7));
    BitStream laterOut(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&laterOut, &later);
    BitStream laterIn(mBuffer, S32(laterOut.getPosition()));
    // Event 7 arrives while 5 is still expected, so it is held back and the log does not grow.
    receiver.eventReadPacket(&laterIn);
    EXPECT_EQ(gLog.ordered, (std::vector<U32>{0, 1, 2, 3, 4}));

    // Puts 5 and 6 back in the send queue with the numbers they had; new numbers would leave the
    // receiver waiting for 5 for good.
    sender.eventPacketDropped(&lost);
    BitStream againOut(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&againOut, &again);
    BitStream againIn(mBuffer, S32(againOut.getPosition()));
    // Once 5 and 6 have run, the waiting 7 follows in the same read, without being sent again.
    receiver.eventReadPacket(&againIn);
    EXPECT_EQ(gLog.ordered, (std::vector<U32>{0, 1, 2, 3, 4, 5, 6, 7}));

    // Delivery is reported in order, 7 only once 5 and 6 are confirmed.
    gLog.delivered.clear();
    // The packet with 7 is confirmed first, but the sender holds the report until its predecessors
    // are confirmed too.
    sender.eventPacketReceived(&later);
    EXPECT_TRUE(gLog.delivered.empty());
    sender.eventPacketReceived(&again);
    EXPECT_EQ(gLog.delivered, (std::vector<std::pair<U32, bool>>{{5, true}, {6, true}, {7, true}}));
}

TEST_F(NetEventTest, LossResendsGuaranteedInReverseAndDropsUnguaranteed) {
    NetConnection sender;
    sender.postNetEvent(new NumberEvent(NetEvent::Guaranteed, 1));
    sender.postNetEvent(new NumberEvent(NetEvent::Guaranteed, 2));
    sender.postNetEvent(new NumberEvent(NetEvent::Unguaranteed, 3));
    NetConnection::PacketNotify lost, next;
    BitStream out(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&out, &lost);
    // Posted before the loss is reported, so that it is already in the queue when the lost events
    // are put back in front of it.
    sender.postNetEvent(new NumberEvent(NetEvent::Guaranteed, 4));
    // The lost events go to the head of the queue one by one: first 1, then 2 before it, which
    // gives 2, 1, 4. Event 3 is not sent again but reported as undelivered.
    sender.eventPacketDropped(&lost);
    EXPECT_EQ(gLog.delivered, (std::vector<std::pair<U32, bool>>{{3, false}}));

    NetConnection receiver;
    BitStream again(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&again, &next);
    BitStream in(mBuffer, S32(again.getPosition()));
    receiver.eventReadPacket(&in);
    std::vector<U32> order;
    // The order is read from the sender's note list, since the log counts guaranteed events
    // without keeping their sequence. It must happen before eventPacketReceived settles the list.
    for (NetEventNote* walk = next.eventList; walk; walk = walk->mNextEvent)
        order.push_back(static_cast<NumberEvent*>(walk->mEvent)->mNumber);
    EXPECT_EQ(order, (std::vector<U32>{2, 1, 4}));
    EXPECT_TRUE(gLog.unguaranteed.empty());
    sender.eventPacketReceived(&next);
}

TEST_F(NetEventTest, AtMost126OrderedEventsAreOutstanding) {
    NetConnection sender;
    for (U32 i = 0; i < 130; i++)
        sender.postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, i));
    NetConnection::PacketNotify first, second, third;
    auto countNotes = [](const NetConnection::PacketNotify& notify) {
        U32 count = 0;
        for (NetEventNote* walk = notify.eventList; walk; walk = walk->mNextEvent)
            count++;
        return count;
    };
    BitStream out(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&out, &first);
    // The buffer has room for all 130 of these small events, so it is the limit on outstanding
    // numbers that stops the writer. Sequence numbers have 7 bits and wrap at 128, and the limit
    // stays below that.
    EXPECT_EQ(countNotes(first), 126u);
    BitStream out2(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&out2, &second);
    // Having room in the packet does not help: nothing more goes out until the first packet is
    // settled, and then the remaining 130 - 126 = 4 follow.
    EXPECT_EQ(countNotes(second), 0u);
    sender.eventPacketReceived(&first);
    BitStream out3(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&out3, &third);
    EXPECT_EQ(countNotes(third), 4u);
    sender.eventPacketReceived(&third);
}

TEST_F(NetEventTest, BadEventSectionsStopTheReaderWithAnError) {
    const U32 classBits = AbstractClassRep::NetClassBitSize[0][AbstractClassRep::NetClassTypeEvent];
    // Ids count from 0, so the number of classes is itself the first id that belongs to none.
    const U32 classCount = AbstractClassRep::NetClassCount[0][AbstractClassRep::NetClassTypeEvent];
    struct Case {
        const char* name;
        U32 classId;
        bool toServer;
        const char* error;
    };
    const Case cases[] = {
        {"unregistered id", classCount, false, "Invalid packet."},
        {"server-only event arriving at a server", eventClassId(&ServerOnlyEvent::dynClassRep), false,
         "Invalid Packet."},
        {"server-only event arriving at a client", eventClassId(&ServerOnlyEvent::dynClassRep), true, ""},
    };
    for (const Case& c : cases) {
        // If the id did not fit in classBits, the write would cut it down to a different and
        // perhaps valid id, and the case would test nothing.
        ASSERT_LT(c.classId, 1u << classBits) << c.name;
        BitStream out(mBuffer, sizeof(mBuffer));
        // Written by hand: a set flag announces an unordered event, its id follows with no body,
        // and the two cleared flags end the unordered and the ordered part.
        out.writeFlag(true);
        out.writeInt(S32(c.classId), S32(classBits));
        out.writeFlag(false);
        out.writeFlag(false);
        NetConnection receiver;
        // This makes the receiver the client end, for which the server's own events are
        // legitimate.
        if (c.toServer)
            receiver.setIsConnectionToServer();
        // The last error is shared by all connections and stays until replaced, so it is emptied
        // before each read. The two expected messages differ in a capital letter, and the
        // comparison is exact.
        NetConnection::setLastError("%s", "");
        BitStream in(mBuffer, S32(out.getPosition()));
        receiver.eventReadPacket(&in);
        EXPECT_STREQ(NetConnection::getLastError(), c.error) << c.name;
    }
    // A body cut short fails as well.
    NetConnection sender;
    sender.postNetEvent(new NumberEvent(NetEvent::Unguaranteed, 77));
    NetConnection::PacketNotify notify;
    BitStream out(mBuffer, sizeof(mBuffer));
    sender.eventWritePacket(&out, &notify);
    NetConnection receiver;
    NetConnection::setLastError("%s", "");
    // Two bytes hold 16 bits, while the event needs 34 for its body alone, so the read runs out
    // before the number is complete and the event must not run.
    BitStream in(mBuffer, 2);
    receiver.eventReadPacket(&in);
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet.");
    EXPECT_TRUE(gLog.unguaranteed.empty());
    sender.eventPacketReceived(&notify);
}

TEST_F(NetEventTest, PostingFailsWhileNotSendingEvents) {
    NetConnection sender;
    sender.setSendingEvents(false);
    EXPECT_FALSE(sender.postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, 1)));
    // A refused event uses up no sequence number, as a gap would make the receiver wait for an
    // event that never comes.
    EXPECT_EQ(sender.getNextSendEventSeq(), 0);
}

// ---- the loss x latency scenario ----

namespace {

// LocalPair relies on the loss and latency simulated by the connections themselves; FakeNetwork
// sends packets through two adapters and a network that applies the same conditions.
enum class Carrier { LocalPair, FakeNetwork };

// Drives two ends one time step at a time and posts a mixed event load from the client.
class EventScenario {
public:
    EventScenario(Carrier carrier, U32 seed, double loss, U32 latency)
        : mCarrier(carrier), mLoss(loss), mLatency(latency), mNetwork(seed), mRandom(seed) {
        // The network, the choice of events and the global generator all take the same seed, so a
        // failing scenario can be repeated from its parameters.
        gRandGen.setSeed(S32(seed));
    }

    ::testing::AssertionResult connect() {
        if (mCarrier == Carrier::LocalPair) {
            TestConnection* client = new TestConnection;
            if (!client->registerObject())
                return ::testing::AssertionFailure() << "register";
            const char* error = client->connectLocal();
            if (*error)
                return ::testing::AssertionFailure() << error;
            mClient = client;
            mServer = NetConnection::getLocalClientConnection();
            // Set on both ends, because each connection applies the conditions only to what it
            // sends; acknowledgements suffer like the events do.
            mClient->setSimulatedNetParams(F32(mLoss), mLatency);
            mServer->setSimulatedNetParams(F32(mLoss), mLatency);
            return ::testing::AssertionSuccess();
        }
        mServerNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.1:28000");
        mClientNet = std::make_unique<FakeNetAdapter>(&mNetwork, "IP:10.0.0.2:28001");
        TestConnection* client = new TestConnection;
        client->registerObject();
        client->setNetInterface(mClientNet.get());
        client->connect(&mServerNet->address());
        // Allows 20 steps of 16 ms, or 320 ms, for the handshake, which still runs under the
        // network's initial conditions.
        for (int i = 0; i < 20 && !client->isEstablished(); i++)
            step(16);
        if (!client->isEstablished())
            return ::testing::AssertionFailure() << "handshake did not finish";
        mClient = client;
        // The server end is created by the handshake, so it has to be looked up in the server's
        // adapter under the client's address.
        mServer = NetConnection::lookup(&mClientNet->address(), mServerNet.get());
        if (!mServer)
            return ::testing::AssertionFailure() << "no server connection";
        // Loss and latency start only after the handshake, so they act on the events and not on
        // whether the scenario gets going.
        FakeNetwork::Conditions conditions;
        conditions.loss = mLoss;
        conditions.latencyMs = mLatency;
        mNetwork.setConditions(conditions);
        return ::testing::AssertionSuccess();
    }

    void step(U32 ms) {
        // Platform time drives delays and timeouts, while simulation time releases packets held
        // back by simulated latency; both must move together by the same amount.
        Platform::advanceTime(ms);
        Sim::advanceTime(ms);
        if (mCarrier == Carrier::LocalPair) {
            GNet->processServer();
            GNet->processClient();
            GNet->checkTimeouts();
            return;
        }
        // The network moves first, so packets falling due in this step are ready to be pumped and
        // can be answered by the processing that follows. Timeouts come last, after arrivals have
        // been taken into account.
        mNetwork.advance(ms);
        mServerNet->pump();
        mClientNet->pump();
        mServerNet->processServer();
        mClientNet->processClient();
        mServerNet->checkTimeouts();
        mClientNet->checkTimeouts();
    }

    void postMixed(U32 total) {
        std::uniform_int_distribution<int> kind(0, 2);
        while (mPosted < total) {
            // Up to eight events are posted before a step of 32 ms, so 1000 events spread over 125
            // steps and share packets with one another.
            for (int i = 0; i < 8 && mPosted < total; i++, mPosted++) {
                switch (kind(mRandom)) {
                case 0:
                    // Ordered events have a counter of their own, so the expected log is simply 0,
                    // 1, 2 and so on. The other two kinds use the overall number, which is unique
                    // but has gaps.
                    mClient->postNetEvent(new NumberEvent(NetEvent::GuaranteedOrdered, mOrderedPosted++));
                    break;
                case 1:
                    mClient->postNetEvent(new NumberEvent(NetEvent::Guaranteed, mPosted));
                    mGuaranteedPosted.push_back(mPosted);
                    break;
                default:
                    mClient->postNetEvent(new NumberEvent(NetEvent::Unguaranteed, mPosted));
                    break;
                }
            }
            step(32);
        }
    }

    bool allGuaranteedArrived() const {
        // The map grows only with new numbers, so a duplicate cannot make up for a missing event.
        // Unguaranteed events are left out, because they may never arrive.
        return gLog.ordered.size() >= mOrderedPosted && gLog.guaranteed.size() >= mGuaranteedPosted.size();
    }

    Carrier mCarrier;
    double mLoss;
    U32 mLatency;
    FakeNetwork mNetwork;
    std::mt19937 mRandom;
    // Declared after mNetwork and therefore destroyed before it, since both adapters are given a
    // pointer to the network.
    std::unique_ptr<FakeNetAdapter> mServerNet, mClientNet;
    // These turn null once a connection is deleted, which is how the test sees that an end has
    // timed out and gone.
    SimObjectPtr<NetConnection> mClient, mServer;
    U32 mPosted = 0;
    U32 mOrderedPosted = 0;
    std::vector<U32> mGuaranteedPosted;
};

using ScenarioParams = std::tuple<Carrier, U32, double, U32>;

class NetEventScenario : public NetEventTest, public ::testing::WithParamInterface<ScenarioParams> {};

} // namespace

TEST_P(NetEventScenario, MixedEventsKeepTheirGuarantees) {
    const auto [carrier, seed, loss, latency] = GetParam();
    EventScenario scenario(carrier, seed, loss, latency);
    ASSERT_TRUE(scenario.connect());

    scenario.postMixed(1000);
    // At most 2000 steps of 32 ms, 64 seconds of virtual time, for resending what was lost. The
    // bound ends the loop if an event never arrives, and the checks below then fail.
    for (int i = 0; i < 2000 && !scenario.allGuaranteedArrived(); i++)
        scenario.step(32);

    std::vector<U32> expectedOrder(scenario.mOrderedPosted);
    for (U32 i = 0; i < expectedOrder.size(); i++)
        expectedOrder[i] = i;
    EXPECT_EQ(gLog.ordered, expectedOrder);
    EXPECT_EQ(gLog.guaranteed.size(), scenario.mGuaranteedPosted.size());
    for (U32 number : scenario.mGuaranteedPosted)
        EXPECT_EQ(gLog.guaranteed[number], 1) << number;
    // Walks only what arrived: a missing unguaranteed event is fine, a repeated one is not.
    for (const auto& [number, count] : gLog.unguaranteed)
        EXPECT_EQ(count, 1) << number;
    if (loss == 0) {
        EXPECT_EQ(gLog.ordered.size() + gLog.guaranteed.size() + gLog.unguaranteed.size(), 1000u);
    }

    // The rest needs the fake network, which can be silenced and keeps a record of the packets
    // sent.
    if (carrier != Carrier::FakeNetwork)
        return;
    // Then the network goes silent both ways: each end pings 15 times and times out.
    FakeNetwork::Conditions silent;
    silent.loss = 1.0;
    scenario.mNetwork.setConditions(silent);
    TestConnection::events.clear();
    const U32 silentFrom = Platform::getVirtualMilliseconds();
    // Marks where the silent phase begins in the record, so packets of the event phase are not
    // searched for pings.
    const size_t sentBefore = scenario.mNetwork.sent().size();
    U32 elapsed = 0;
    // Stops when both ends have gone, or after 120 seconds if one never times out.
    while ((scenario.mClient || scenario.mServer) && elapsed < 120000) {
        scenario.step(100);
        elapsed = Platform::getVirtualMilliseconds() - silentFrom;
    }
    EXPECT_FALSE(scenario.mClient);
    EXPECT_FALSE(scenario.mServer);
    EXPECT_GT(elapsed, 15u * NetConnection::PingTimeout);
    // Each ping waits for the first check after the silence interval; checks run every 1.5 s.
    EXPECT_LT(elapsed, 16u * (NetConnection::PingTimeout + NetInterface::TimeoutCheckInterval + 200));
    EXPECT_EQ(TestConnection::events, (std::vector<std::string>{"timed out", "timed out"}));
    size_t pings = 0;
    const auto& sent = scenario.mNetwork.sent();
    for (size_t i = sentBefore; i < sent.size(); i++) {
        std::vector<U8> bytes = sent[i].data;
        BitStream header(bytes.data(), S32(bytes.size()));
        // The type sits behind the first 20 bits of the packet header, in 2 bits of its own, so
        // these are read only to skip them.
        header.readInt(20);
        pings += header.readInt(2) == ConnectionProtocol::PingPacket ? 1 : 0;
    }
    // Lost packets are in the record too, so the full set of pings from both ends can be counted
    // although none arrived.
    EXPECT_EQ(pings, 2 * size_t(NetConnection::DefaultPingRetryCount));
}

std::string scenarioName(const ::testing::TestParamInfo<ScenarioParams>& info) {
    const Carrier carrier = std::get<0>(info.param);
    // A test name may hold only letters, digits and underscores, so the loss is given in whole
    // percent: 0.5 becomes "loss50", as in "FakeNet_seed2_loss50_latency200".
    return std::string(carrier == Carrier::LocalPair ? "Local" : "FakeNet") + "_seed" +
           std::to_string(std::get<1>(info.param)) + "_loss" + std::to_string(int(std::get<2>(info.param) * 100)) +
           "_latency" + std::to_string(std::get<3>(info.param));
}

// Two carriers, two seeds, three loss rates and three latencies give 36 scenarios.
INSTANTIATE_TEST_SUITE_P(LossLatency, NetEventScenario,
                         ::testing::Combine(::testing::Values(Carrier::LocalPair, Carrier::FakeNetwork),
                                            ::testing::Values(1u, 2u), ::testing::Values(0.0, 0.2, 0.5),
                                            ::testing::Values(0u, 50u, 200u)),
                         scenarioName);

TEST_F(NetEventTest, RemovalReleasesEventsStillWaitingForPredecessors) {
    // Ordered event 1 arrives without event 0: it waits, and is freed with the connection
    // (the sanitizer build checks the leak); it never runs.
    NetConnection* receiver = new NetConnection;
    ASSERT_TRUE(receiver->registerObject());
    // The section is built by hand, because a sender starts numbering at 0 and would not produce
    // event 1 on its own.
    BitStream raw(mBuffer, sizeof(mBuffer));
    raw.writeFlag(false);
    raw.writeFlag(true);
    raw.writeFlag(false);
    raw.writeInt(1, 7);
    raw.writeClassId(eventClassId(&NumberEvent::dynClassRep), AbstractClassRep::NetClassTypeEvent, 0);
    NumberEvent(NetEvent::GuaranteedOrdered, 1).pack(nullptr, &raw);
    raw.writeFlag(false);
    BitStream in(mBuffer, S32(raw.getPosition()));
    receiver->eventReadPacket(&in);
    EXPECT_TRUE(gLog.ordered.empty());
    // The expected number does not move for a waiting event; it still names the missing event 0.
    EXPECT_EQ(receiver->getNextRecvEventSeq(), 0);
    receiver->deleteObject();
    EXPECT_TRUE(gLog.ordered.empty());
}

// ---- events and the room in a packet ----

namespace {

// An event of any guarantee with a body of `size` bytes; it counts the live instances.
class BlobEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(BlobEvent)
    BlobEvent() { sLive++; }
    // Both constructors count, because the receiver builds its copy with the default one; sLive
    // therefore covers the events of both ends.
    BlobEvent(GuaranteeType type, U32 number, U32 size) : mNumber(number), mSize(size) {
        mGuaranteeType = type;
        sLive++;
    }
    ~BlobEvent() override { sLive--; }
    void write(NetConnection* c, BitStream* s) override { pack(c, s); }
    void pack(NetConnection*, BitStream* s) override {
        s->writeInt(mGuaranteeType, 2);
        s->writeInt(S32(mNumber), 16);
        s->writeInt(S32(mSize), 16);
        // Each byte depends on the number and its position, so unpack can tell a shifted or
        // overwritten body from an intact one. With 2 + 16 + 16 bits in front, a blob takes 34 + 8
        // * size bits, apart from its flags and class id.
        for (U32 i = 0; i < mSize; i++)
            s->writeInt(S32((mNumber + i) & 0xFF), 8);
    }
    void unpack(NetConnection*, BitStream* s) override {
        mGuaranteeType = GuaranteeType(s->readInt(2));
        mNumber = U32(s->readInt(16));
        mSize = U32(s->readInt(16));
        for (U32 i = 0; i < mSize; i++)
            if (U32(s->readInt(8)) != ((mNumber + i) & 0xFF))
                NetConnection::setLastError("%s", "blob body damaged");
    }
    void process(NetConnection*) override {
        if (mGuaranteeType == GuaranteedOrdered)
            gLog.ordered.push_back(mNumber);
        else if (mGuaranteeType == Guaranteed)
            gLog.guaranteed[mNumber]++;
        else
            gLog.unguaranteed[mNumber]++;
    }
    void notifyDelivered(NetConnection*, bool delivered) override { gLog.delivered.emplace_back(mNumber, delivered); }
    U32 mNumber = 0;
    U32 mSize = 0;
    // Zero after both connections are gone shows that each event was released, whether it was
    // delivered, dropped or refused.
    static int sLive;
};
int BlobEvent::sLive = 0;
IMPLEMENT_CO_NETEVENT(BlobEvent, NetEvent::DirAny);
NetTestClassRegistrar gBlobEventClass(&BlobEvent::dynClassRep);

U32 countNotes(const NetConnection::PacketNotify& notify) {
    U32 count = 0;
    for (NetEventNote* walk = notify.eventList; walk; walk = walk->mNextEvent)
        count++;
    return count;
}

// Carries the sender's event sections to the receiver in packets of `packetBytes`, each
// acknowledged at once, until nothing is left to send (at most `maxPackets`). Returns the number
// of events each packet carried.
std::vector<U32> carryEvents(NetConnection& sender, NetConnection& receiver, U32 packetBytes, U32 maxPackets = 20) {
    std::vector<U32> carried;
    std::vector<U8> buffer(packetBytes);
    for (U32 i = 0; i < maxPackets; i++) {
        BitStream out(buffer.data(), S32(packetBytes));
        NetConnection::PacketNotify notify;
        sender.eventWritePacket(&out, &notify);
        // An event that does not fit must be taken back out of the stream, leaving neither an
        // overrun nor half a body behind.
        EXPECT_FALSE(out.getError()) << "packet " << i;
        // The ghost section's fixed bits still fit after the events.
        EXPECT_LE(U32(out.getCurPos()) + GhostSectionFixedBits, packetBytes * 8) << "packet " << i;
        const U32 count = countNotes(notify);
        BitStream in(buffer.data(), S32(out.getPosition()));
        NetConnection::setLastError("%s", "");
        receiver.eventReadPacket(&in);
        EXPECT_STREQ(NetConnection::getLastError(), "") << "packet " << i;
        // The acknowledgement comes at once, so the room in a packet is what limits the sender,
        // not the number of outstanding events.
        sender.eventPacketReceived(&notify);
        // An empty packet means that the queue has run dry; it is carried and settled like the
        // others but not counted.
        if (count == 0)
            break;
        carried.push_back(count);
    }
    return carried;
}

} // namespace

TEST_F(NetEventTest, EventThatDoesNotFitWaitsForTheNextPacket) {
    for (NetEvent::GuaranteeType type : {NetEvent::GuaranteedOrdered, NetEvent::Guaranteed, NetEvent::Unguaranteed}) {
        gLog.clear();
        {
            // The inner block ends the life of both connections before the live events are
            // counted.
            NetConnection sender;
            NetConnection receiver;
            for (U32 i = 0; i < 5; i++)
                sender.postNetEvent(new BlobEvent(type, i, 55));
            // Three bodies of 55 bytes fill a packet of 200.
            EXPECT_EQ(carryEvents(sender, receiver, 200), (std::vector<U32>{3, 2})) << type;
        }
        // Brings the three logs into one form. For ordered events the loop adds nothing, as the
        // unguaranteed log is empty then; for the others a number is inserted once per run, so a
        // duplicate spoils the comparison.
        std::vector<U32> ran = gLog.ordered;
        for (const auto& [number, count] : type == NetEvent::Guaranteed ? gLog.guaranteed : gLog.unguaranteed)
            ran.insert(ran.end(), U32(count), number);
        EXPECT_EQ(ran, (std::vector<U32>{0, 1, 2, 3, 4})) << type;
        EXPECT_EQ(gLog.delivered.size(), 5u) << type;
        for (const auto& [number, delivered] : gLog.delivered)
            EXPECT_TRUE(delivered) << number;
        EXPECT_EQ(BlobEvent::sLive, 0) << type;
    }
}

TEST_F(NetEventTest, EventTooLargeForAnyPacketIsDroppedAndTheOthersGoOn) {
    for (NetEvent::GuaranteeType type : {NetEvent::GuaranteedOrdered, NetEvent::Guaranteed, NetEvent::Unguaranteed}) {
        gLog.clear();
        netTestConsoleLines().clear();
        {
            NetConnection sender;
            NetConnection receiver;
            sender.postNetEvent(new BlobEvent(type, 0, 10));
            // The body alone takes 2400 bits, and a packet of 200 bytes holds 1600, so waiting for
            // an emptier packet could never help. It is posted between small events to show that
            // those behind it are not held up.
            sender.postNetEvent(new BlobEvent(type, 1, 300));
            sender.postNetEvent(new BlobEvent(type, 2, 10));
            sender.postNetEvent(new BlobEvent(type, 3, 10));
            carryEvents(sender, receiver, 200);
            if (type == NetEvent::GuaranteedOrdered) {
                // The events behind it take over its number: the receiver never misses one.
                EXPECT_EQ(gLog.ordered, (std::vector<U32>{0, 2, 3}));
                // Four events were posted but only three numbers stay in use, so both ends agree
                // on 3 as the next one.
                EXPECT_EQ(sender.getNextSendEventSeq(), 3);
                EXPECT_EQ(receiver.getNextRecvEventSeq(), 3);
            } else {
                const auto& ran = type == NetEvent::Guaranteed ? gLog.guaranteed : gLog.unguaranteed;
                EXPECT_EQ(ran, (std::map<U32, int>{{0, 1}, {2, 1}, {3, 1}})) << type;
            }
            // Once more, nothing: the dropped event is gone from the queue.
            carryEvents(sender, receiver, 200);
        }
        // Giving up on an event is reported once as undelivered. Together with the three
        // deliveries that makes the four reports checked next.
        EXPECT_EQ(std::count(gLog.delivered.begin(), gLog.delivered.end(), std::make_pair(1u, false)), 1) << type;
        EXPECT_EQ(gLog.delivered.size(), 4u) << type;
        EXPECT_EQ(netTestConsoleLinesStarting("Network event BlobEvent does not fit in a packet").size(), 1u) << type;
        EXPECT_EQ(BlobEvent::sLive, 0) << type;
    }
}

TEST_F(NetEventTest, OrderedEventKeptOutByUnorderedOnesIsJudgedAlone) {
    struct Case {
        U32 orderedSize;
        bool dropped;
    };
    // Unordered bodies of 50 bytes take most of a 200-byte packet; the ordered one fits alone
    // (150 bytes) or not even then (210 bytes).
    for (const Case c : {Case{150, false}, Case{210, true}}) {
        gLog.clear();
        {
            NetConnection sender;
            NetConnection receiver;
            // Posted first, yet the unordered events are written before it, because the section
            // begins with the unordered part.
            sender.postNetEvent(new BlobEvent(NetEvent::GuaranteedOrdered, 7, c.orderedSize));
            for (U32 i = 0; i < 3; i++)
                sender.postNetEvent(new BlobEvent(NetEvent::Unguaranteed, 20 + i, 50));
            const std::vector<U32> carried = carryEvents(sender, receiver, 200);
            // Three unordered blobs take 3 * 434 = 1302 of the 1600 bits. The ordered one needs
            // 1234 bits at 150 bytes, so it waits and goes in a second packet; at 210 bytes it
            // needs 1714, too many even for an empty one. Lack of room in one packet is thus no
            // reason to drop it.
            EXPECT_EQ(carried, (c.dropped ? std::vector<U32>{3} : std::vector<U32>{3, 1})) << c.orderedSize;
        }
        EXPECT_EQ(gLog.ordered, (c.dropped ? std::vector<U32>{} : std::vector<U32>{7})) << c.orderedSize;
        EXPECT_EQ(gLog.unguaranteed.size(), 3u);
        EXPECT_EQ(BlobEvent::sLive, 0);
    }
}

TEST_F(NetEventTest, ReceivedOrderedEventsWaitOnlyInTheWindowAndOnlyOnce) {
    // One ordered event numbered `seq` (7 bits), with an empty unordered part.
    auto section = [this](U32 seq, U32 number) {
        BitStream out(mBuffer, sizeof(mBuffer));
        out.writeFlag(false);
        out.writeFlag(true);
        out.writeFlag(false);
        out.writeInt(S32(seq), 7);
        out.writeClassId(eventClassId(&BlobEvent::dynClassRep), AbstractClassRep::NetClassTypeEvent, 0);
        // The temporary blob is gone at the end of the statement, so it does not disturb the count
        // of live events.
        BlobEvent(NetEvent::GuaranteedOrdered, number, 4).pack(nullptr, &out);
        out.writeFlag(false);
        return S32(out.getPosition());
    };
    auto receive = [&](NetConnection& receiver, U32 seq, U32 number) {
        NetConnection::setLastError("%s", "");
        const S32 bytes = section(seq, number);
        BitStream in(mBuffer, bytes);
        receiver.eventReadPacket(&in);
        // Copied into a string, so the result stays valid after the shared error text is replaced
        // by the next call.
        return std::string(NetConnection::getLastError());
    };
    {
        NetConnection receiver;
        // A peer sending the same early event again and again: it waits once.
        for (int i = 0; i < 1000; i++)
            ASSERT_EQ(receive(receiver, 1, 1), "");
        // One of the thousand copies waits; the others are released on arrival, so a repeating
        // peer cannot make the queue grow.
        EXPECT_EQ(BlobEvent::sLive, 1);
        // The window holds numbers up to 125 ahead of the next one to run.
        EXPECT_EQ(receive(receiver, 125, 125), "");
        EXPECT_EQ(BlobEvent::sLive, 2);
        // With 0 expected next, 127 is the number just before it in 7-bit counting, and 126 lies
        // past the limit. Both are refused and their events released, which the unchanged count
        // shows.
        for (U32 seq : {126u, 127u}) {
            EXPECT_EQ(receive(receiver, seq, seq), "Invalid packet (ordered event out of window).") << seq;
            EXPECT_EQ(BlobEvent::sLive, 2) << seq;
        }
        EXPECT_EQ(receive(receiver, 0, 0), "");
        // Event 0 fills the gap and lets 1 run behind it once, despite the thousand arrivals.
        // Event 125 keeps waiting for 2 and is released only with the receiver.
        EXPECT_EQ(gLog.ordered, (std::vector<U32>{0, 1}));
        EXPECT_EQ(receiver.getNextRecvEventSeq(), 2);
        // Now "next - 1" is event 1 again, which has run.
        EXPECT_EQ(receive(receiver, 1, 1), "Invalid packet (ordered event out of window).");
        EXPECT_EQ(gLog.ordered, (std::vector<U32>{0, 1}));
    }
    EXPECT_EQ(BlobEvent::sLive, 0);
}

TEST_F(NetEventTest, PeerPastTheOrderedWindowIsReportedToTheConnection) {
    makePair();
    // A data packet body from a peer: no rates, an ordered event numbered "next - 1".
    BitStream out(mBuffer, sizeof(mBuffer));
    // The first two cleared flags stand for the absent rates, the third ends the unordered part,
    // and the next two announce an ordered event with an explicit number.
    out.writeFlag(false);
    out.writeFlag(false);
    out.writeFlag(false);
    out.writeFlag(true);
    out.writeFlag(false);
    // The server expects 0, and one less than that wraps to 127 in 7 bits.
    out.writeInt(127, 7);
    out.writeClassId(eventClassId(&BlobEvent::dynClassRep), AbstractClassRep::NetClassTypeEvent, 0);
    BlobEvent(NetEvent::GuaranteedOrdered, 5, 4).pack(nullptr, &out);
    out.writeFlag(false);
    BitStream in(mBuffer, S32(out.getPosition()));
    // Goes in below the packet header, so the stream starts directly with the body. Unlike
    // eventReadPacket alone, this path also hands the error to the connection, where it must
    // arrive exactly once.
    mServer->handlePacket(&in);
    EXPECT_EQ(mServer->errors, (std::vector<std::string>{"Invalid packet (ordered event out of window)."}));
    EXPECT_EQ(BlobEvent::sLive, 0);
}
