/*
 * Tests the packet protocol in two ways. The earlier tests set the state of a RecordingEnd, feed
 * it hand-built headers and compare callbacks, sequence numbers and ack bits. The last one lets
 * two NetworkEnd objects talk over a simulated network with loss, then compares what each sender
 * was told with what the other end handled. Both classes derive from ConnectionProtocol to reach
 * its state and to stand in for the connection above it.
 */
#include "fakeNetwork.h"
#include "net/connectionProtocol.h"

#include "core/bitStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

// A protocol end that records what the protocol tells it and keeps what it sends.
class RecordingEnd : public ConnectionProtocol {
public:
    // Rows fill this by position, so the field order matters. {10, 5, 1, 0} means that 10 was the
    // last packet received and 5 the last sent, with 1 the highest acknowledged: packets 2 to 5
    // are still open.
    struct State {
        U32 lastRecvSeq, lastSentSeq, highestAckedSendSeq, connectSequence;
    };
    void setState(const State& s) {
        mLastRecvSeq = s.lastRecvSeq;
        mLastSentSeq = s.lastSentSeq;
        mHighestAckedSendSeq = s.highestAckedSendSeq;
        mConnectSequence = s.connectSequence;
    }
    // These return references so that a test can set a single field as well as read it.
    U32& lastRecvSeq() { return mLastRecvSeq; }
    U32& lastSentSeq() { return mLastSentSeq; }
    U32& highestAckedSendSeq() { return mHighestAckedSendSeq; }
    U32& peerAckedRecvSeq() { return mPeerAckedRecvSeq; }
    U32& ackMask() { return mAckMask; }
    // The table has 32 slots reused in turn: sequence 91 sits in slot 91 & 31 = 27, until packet
    // 123 overwrites it.
    U32 recvSeqAtSend(U32 i) const { return mRecvSeqAtSend[i & 31]; }
    bool established() const { return mEstablished; }

    void sendPacket(BitStream* stream) override {
        const U8* bytes = static_cast<const U8*>(stream->getBuffer());
        // Copies the bytes, because the stream only wraps a buffer that may be gone by the time a
        // test reads sentPackets.
        sentPackets.emplace_back(bytes, bytes + stream->getPosition());
        events.push_back("send");
    }
    void keepAlive() override { events.push_back("keepAlive"); }
    void handleConnectionEstablished() override { events.push_back("established"); }
    // Kept apart from events, so a case can compare the outcomes, oldest packet first, as one
    // list.
    void handleNotify(bool received) override { notifies.push_back(received); }
    void handlePacket(BitStream*) override { events.push_back("handle"); }

    std::vector<std::vector<U8>> sentPackets;
    std::vector<std::string> events;
    std::vector<bool> notifies;
};

struct Header {
    U32 parity, seq, highestAck, type, ackBytes, mask;
};

// Builds a header by hand, without the protocol's own writer, so that invalid fields can be sent
// too. The fixed part takes 1 + 1 + 9 + 9 + 2 + 3 = 25 bits, followed by the ack mask.
std::vector<U8> rawHeader(const Header& h) {
    std::vector<U8> buffer(16, 0);
    BitStream stream(buffer.data(), S32(buffer.size()));
    stream.writeFlag(true);
    stream.writeInt(S32(h.parity), 1);
    // Just nine bits travel: sequence 531 goes out as 19, and the receiver has to rebuild the full
    // number from its own state.
    stream.writeInt(S32(h.seq & 511), 9);
    stream.writeInt(S32(h.highestAck & 511), 9);
    stream.writeInt(S32(h.type), 2);
    stream.writeInt(S32(h.ackBytes), 3);
    // Counts of 5 to 7 still get a full 32-bit mask, so such a packet is refused for its count and
    // not for being short.
    if (h.ackBytes)
        stream.writeInt(S32(h.mask), S32(std::min<U32>(h.ackBytes, 4) * 8));
    buffer.resize(stream.getPosition());
    return buffer;
}

// Takes the bytes by value, as the stream needs a writable buffer that lives through the call.
void receive(ConnectionProtocol& end, std::vector<U8> bytes) {
    BitStream stream(bytes.data(), S32(bytes.size()));
    end.processRawPacket(&stream);
}

} // namespace

TEST(ConnectionProtocol, DataHeaderIsThirtyThreeBitsInFieldOrder) {
    RecordingEnd end;
    // Connect sequence 1 is odd, which gives the parity bit 1 read back below.
    end.setState({3, 4, 4, 1});
    // Three packets were received and the peer is not known to have seen any ack, so one ack byte
    // is enough. Of 0x1A5 just the low eight bits, 0xA5, are sent.
    end.ackMask() = 0x1A5;
    U8 buffer[16] = {};
    BitStream stream(buffer, sizeof(buffer));
    end.buildSendPacketHeader(&stream, ConnectionProtocol::DataPacket);

    // 25 fixed bits plus one ack byte of 8.
    EXPECT_EQ(stream.getCurPos(), 33);
    // Building a data header itself moves the sequence from 4 to 5 and notes that packet 3 was the
    // newest received at that moment.
    EXPECT_EQ(end.lastSentSeq(), 5u);
    EXPECT_EQ(end.recvSeqAtSend(5), 3u);

    BitStream read(buffer, sizeof(buffer));
    EXPECT_TRUE(read.readFlag());
    EXPECT_EQ(read.readInt(1), 1);
    EXPECT_EQ(read.readInt(9), 5);
    EXPECT_EQ(read.readInt(9), 3);
    EXPECT_EQ(read.readInt(2), 0);
    EXPECT_EQ(read.readInt(3), 1);
    EXPECT_EQ(read.readInt(8), 0xA5);
}

TEST(ConnectionProtocol, ControlPacketsKeepTheSequenceAndAckByteCountStopsAtFour) {
    RecordingEnd end;
    // 200 unconfirmed packets would need 25 ack bytes, but the mask holds 32 bits, so the count
    // stops at 4.
    end.setState({200, 7, 7, 0});
    end.ackMask() = 0xFFFFFFFF;
    end.sendPingPacket();
    ASSERT_EQ(end.sentPackets.size(), 1u);
    // A ping carries the current sequence without using up a new one, so it never needs a notify
    // of its own.
    EXPECT_EQ(end.lastSentSeq(), 7u);

    BitStream read(end.sentPackets[0].data(), S32(end.sentPackets[0].size()));
    read.readFlag();
    read.readInt(1);
    EXPECT_EQ(read.readInt(9), 7);
    EXPECT_EQ(read.readInt(9), 200);
    EXPECT_EQ(read.readInt(2), ConnectionProtocol::PingPacket);
    EXPECT_EQ(read.readInt(3), 4);
    EXPECT_EQ(U32(read.readInt(32)), 0xFFFFFFFFu);
}

// One received packet against a receiver state: whether it is taken, handed on, answered, and
// what it reports about our own packets.
struct ReceiveCase {
    // Also the suffix of the generated test name, so it must be unique and free of spaces.
    const char* name;
    RecordingEnd::State state;
    Header header;
    bool accepted;
    bool handled;
    bool answered;
    std::vector<bool> notifies;
    // Last and defaulted, so that ordinary rows can leave it out.
    bool truncate = false;
};

class ConnectionProtocolReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ConnectionProtocolReceive, FollowsTheEdgeCase) {
    const ReceiveCase& c = GetParam();
    RecordingEnd end;
    end.setState(c.state);
    std::vector<U8> bytes = rawHeader(c.header);
    // Four ack bytes make a header of 25 + 32 = 57 bits, or 8 bytes. Five bytes hold just 40 bits,
    // so the data ends inside the mask.
    if (c.truncate)
        bytes.resize(5);
    receive(end, bytes);

    const auto has = [&](const char* what) {
        return std::find(end.events.begin(), end.events.end(), what) != end.events.end();
    };
    // Acceptance is seen through keepAlive, which is expected for each accepted packet, even one
    // that is not handed on.
    EXPECT_EQ(has("keepAlive"), c.accepted);
    EXPECT_EQ(has("handle"), c.handled);
    EXPECT_EQ(has("send"), c.answered);
    EXPECT_EQ(end.notifies, c.notifies);
    // A dropped packet must leave no trace: a sequence or ack taken over from it would shift how
    // later packets are read.
    if (!c.accepted) {
        EXPECT_EQ(end.lastRecvSeq(), c.state.lastRecvSeq);
        EXPECT_EQ(end.highestAckedSendSeq(), c.state.highestAckedSendSeq);
        EXPECT_EQ(end.ackMask(), 0u);
    }
    if (c.answered) {
        // The answer goes out before the packet counts as a sign of life.
        EXPECT_LT(std::find(end.events.begin(), end.events.end(), "send") - end.events.begin(),
                  std::find(end.events.begin(), end.events.end(), "keepAlive") - end.events.begin());
        BitStream read(end.sentPackets[0].data(), S32(end.sentPackets[0].size()));
        // Skips the flag, the parity bit and two 9-bit sequences, 1 + 1 + 9 + 9 = 20 bits, to land
        // on the type.
        read.setCurPos(20);
        EXPECT_EQ(read.readInt(2), ConnectionProtocol::AckPacket);
    }
}

// A row holds the state, the header, then accepted, handled, answered and the notifies. Mask bit i
// stands for packet highestAck - i. In SeveralAckedOldestFirstGapLost, 1 was acknowledged before
// and 5 is now, so packets 2, 3, 4, 5 read bits 3, 2, 1, 0 of 0b1011: true, false, true, true.
// Distances count modulo 512: from 500, a received 19 means 531, which is 31 ahead and taken,
// while 20 is 32 ahead and dropped. Packet 9 after 10 looks 511 ahead, so it is dropped too.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ConnectionProtocolReceive,
    ::testing::Values(
        ReceiveCase{"NextDataPacket", {10, 5, 5, 0}, {0, 11, 5, 0, 0, 0}, true, true, false, {}},
        ReceiveCase{"OtherParityIgnored", {10, 5, 5, 0}, {1, 11, 5, 0, 0, 0}, false, false, false, {}},
        ReceiveCase{"OddConnectSequenceMatchesParityOne", {10, 5, 5, 3}, {1, 11, 5, 0, 0, 0}, true, true, false, {}},
        ReceiveCase{"AckCountFiveDropped", {10, 5, 5, 0}, {0, 11, 5, 0, 5, 0}, false, false, false, {}},
        ReceiveCase{"AckCountSixDropped", {10, 5, 5, 0}, {0, 11, 5, 0, 6, 0}, false, false, false, {}},
        ReceiveCase{"AckCountSevenDropped", {10, 5, 5, 0}, {0, 11, 5, 0, 7, 0}, false, false, false, {}},
        ReceiveCase{"TypeThreeDropped", {10, 5, 5, 0}, {0, 11, 5, 3, 0, 0}, false, false, false, {}},
        ReceiveCase{"ThirtyOneAheadAcrossWrapAccepted", {500, 5, 5, 0}, {0, 531, 5, 0, 0, 0}, true, true, false, {}},
        ReceiveCase{"ThirtyTwoAheadAcrossWrapDropped", {500, 5, 5, 0}, {0, 532, 5, 0, 0, 0}, false, false, false, {}},
        ReceiveCase{"OlderPacketDropped", {10, 5, 5, 0}, {0, 9, 5, 0, 0, 0}, false, false, false, {}},
        ReceiveCase{"RepeatedNewestNotHandledAgain", {10, 6, 5, 0}, {0, 10, 6, 0, 1, 1}, true, false, false, {true}},
        ReceiveCase{"AckOfUnsentPacketDropped", {10, 5, 5, 0}, {0, 11, 6, 0, 0, 0}, false, false, false, {}},
        ReceiveCase{"AckAcrossWrap", {10, 513, 510, 0}, {0, 11, 513, 0, 1, 0b101}, true, true, false,
                    {true, false, true}},
        ReceiveCase{"PingAnsweredNotHandled", {10, 5, 5, 0}, {0, 10, 5, 1, 0, 0}, true, false, true, {}},
        ReceiveCase{"AckPacketNotHandled", {10, 5, 5, 0}, {0, 10, 5, 2, 0, 0}, true, false, false, {}},
        ReceiveCase{"SeveralAckedOldestFirstGapLost", {10, 5, 1, 0}, {0, 11, 5, 0, 1, 0b1011}, true, true, false,
                    {true, false, true, true}},
        ReceiveCase{"NoAckBytesReportsAllButNoneArrived", {10, 3, 0, 0}, {0, 11, 3, 0, 0, 0}, true, true, false,
                    {false, false, false}},
        // A restored demo state may sit at the top of the 32-bit range: distances still hold.
        ReceiveCase{"AheadAcrossTheTopOfTheRangeAccepted", {0xFFFFFFF0u, 5, 5, 0}, {0, 0xFFFFFFF0u + 21, 5, 0, 0, 0},
                    true, true, false, {}},
        ReceiveCase{"FarAheadAtTheTopOfTheRangeDropped", {0xFFFFFFF0u, 5, 5, 0}, {0, 0xFFFFFFF0u + 40, 5, 0, 0, 0},
                    false, false, false, {}},
        ReceiveCase{"AckAcrossTheTopOfTheRange", {10, 0xFFFFFFFFu + 2, 0xFFFFFFFEu, 0},
                    {0, 11, 0xFFFFFFFFu + 2, 0, 1, 0b111}, true, true, false, {true, true, true}},
        ReceiveCase{"TruncatedHeaderDropped", {10, 5, 5, 0}, {0, 11, 5, 0, 4, 0xFFFFFFFF}, false, false, false, {},
                    true}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

TEST(ConnectionProtocol, WindowFillsAtThirtyAndOneAckOpensIt) {
    RecordingEnd end;
    U8 buffer[16];
    // No acks arrive during the loop, so each header adds one open packet: the window must be open
    // with 29 outstanding and shut with 30.
    for (int i = 0; i < 30; i++) {
        EXPECT_FALSE(end.windowFull()) << i;
        BitStream stream(buffer, sizeof(buffer));
        end.buildSendPacketHeader(&stream, ConnectionProtocol::DataPacket);
    }
    EXPECT_TRUE(end.windowFull());
    // An ack packet, type 2, confirming packet 1: 29 remain open. This first confirmation must
    // also mark the connection established.
    receive(end, rawHeader({0, 1, 1, 2, 1, 1}));
    EXPECT_EQ(end.notifies, std::vector<bool>{true});
    EXPECT_FALSE(end.windowFull());
    EXPECT_TRUE(end.established());
}

TEST(ConnectionProtocol, PeerAckedSequenceFollowsAcknowledgedPacketsAndStaysWithin32) {
    RecordingEnd end;
    end.setState({40, 0, 0, 0});
    U8 buffer[16];
    BitStream stream(buffer, sizeof(buffer));
    // Sends packet 1 while 40 is the newest received, so slot 1 remembers 40.
    end.buildSendPacketHeader(&stream, ConnectionProtocol::DataPacket);
    EXPECT_EQ(end.recvSeqAtSend(1), 40u);
    // The ack of our packet 1 tells us the peer has seen our acks up to 40.
    receive(end, rawHeader({0, 41, 1, 0, 1, 1}));
    EXPECT_EQ(end.peerAckedRecvSeq(), 40u);
    // Repeats the ack of packet 1, so there is nothing new to learn from it, and 71 - 40 = 31 is
    // still within reach.
    receive(end, rawHeader({0, 71, 1, 0, 0, 0}));
    EXPECT_EQ(end.peerAckedRecvSeq(), 40u);
    // 80 - 40 would be 40, more than the 32 bits of the mask can describe, so the value is pulled
    // up to 80 - 32 = 48.
    receive(end, rawHeader({0, 80, 1, 0, 0, 0}));
    EXPECT_EQ(end.peerAckedRecvSeq(), 48u);
}

TEST(ConnectionProtocol, DemoStartBlockRestoresTheState) {
    RecordingEnd from;
    from.setState({77, 90, 85, 3});
    from.ackMask() = 0xDEADBEEF;
    U8 buffer[16];
    BitStream header(buffer, sizeof(buffer));
    // Moves the last sent sequence to 91 and stores 77 in its slot, the entry looked up again
    // after the restore.
    from.buildSendPacketHeader(&header, ConnectionProtocol::DataPacket);
    // The parity is 1 because connect sequence 3 is odd. Confirming 91 establishes the connection,
    // so the restored flag has a value other than its starting one.
    receive(from, rawHeader({1, 78, 91, 0, 1, 1}));
    ASSERT_TRUE(from.established());

    ResizeBitStream block;
    from.writeDemoStartBlock(&block);
    // 32 table entries and six more values of four bytes each, plus one last byte: 128 + 24 + 1 =
    // 153.
    EXPECT_EQ(block.getPosition(), 32u * 4 + 6 * 4 + 1);

    RecordingEnd to;
    BitStream read(block.getBuffer(), S32(block.getPosition()));
    ASSERT_TRUE(to.readDemoStartBlock(&read));
    EXPECT_EQ(to.lastRecvSeq(), from.lastRecvSeq());
    EXPECT_EQ(to.lastSentSeq(), from.lastSentSeq());
    EXPECT_EQ(to.highestAckedSendSeq(), from.highestAckedSendSeq());
    EXPECT_EQ(to.ackMask(), from.ackMask());
    EXPECT_EQ(to.peerAckedRecvSeq(), from.peerAckedRecvSeq());
    EXPECT_EQ(to.recvSeqAtSend(91), 77u);
    EXPECT_TRUE(to.established());

    RecordingEnd cut;
    // 100 of the 153 bytes end inside the block, and the reader has to report that instead of
    // accepting a partial state.
    BitStream shortRead(block.getBuffer(), 100);
    EXPECT_FALSE(cut.readDemoStartBlock(&shortRead));
}

namespace {

// A protocol end on the fake network that sends numbered data packets and keeps what arrives.
class NetworkEnd : public ConnectionProtocol {
public:
    NetworkEnd(FakeNetInterface* netInterface, const NetAddress& peer) : mInterface(netInterface), mPeer(peer) {}

    // Sends one packet per call. With a full window no data may go out, but a ping still carries
    // this end's acks and asks for an answer, and that answer can open the window again after
    // losses.
    void step() {
        if (windowFull()) {
            sendPingPacket();
        } else {
            U8 buffer[32];
            BitStream stream(buffer, sizeof(buffer));
            buildSendPacketHeader(&stream, DataPacket);
            stream.writeInt(S32(mNextPayload), 32);
            // Payload numbers and sequence numbers both advance just in this branch, so the front
            // of inFlight is the packet that the next notify is about.
            inFlight.push_back(mNextPayload++);
            sendPacket(&stream);
        }
    }
    void receiveAll() {
        U8 buffer[64];
        S32 size = 0;
        // Empties the queue until recv reports something other than NoError, so one call takes in
        // whatever has arrived by now.
        while (mInterface->recv(buffer, sizeof(buffer), &size, nullptr) == Net::NoError) {
            BitStream stream(buffer, size);
            processRawPacket(&stream);
        }
    }

    void sendPacket(BitStream* stream) override {
        mInterface->sendto(&mPeer, static_cast<const U8*>(stream->getBuffer()), S32(stream->getPosition()));
    }
    void keepAlive() override {}
    void handleConnectionEstablished() override {}
    void handleNotify(bool received) override {
        // A notify without an open packet means that something was reported twice. The assert also
        // returns before front() is called on an empty deque.
        ASSERT_FALSE(inFlight.empty());
        notified.push_back({inFlight.front(), received});
        inFlight.pop_front();
    }
    // The header has been read by now, so the next 32 bits are the payload number written in
    // step().
    void handlePacket(BitStream* stream) override { handled.push_back(U32(stream->readInt(32))); }

    U32 sentSeq() const { return mLastSentSeq; }

    std::deque<U32> inFlight;
    std::vector<std::pair<U32, bool>> notified;
    std::vector<U32> handled;

private:
    FakeNetInterface* mInterface;
    NetAddress mPeer;
    U32 mNextPayload = 0;
};

// Every data packet is reported once and in send order, and reported as arrived exactly when
// the peer handled it; the peer handles each packet at most once and in send order.
void expectConsistent(const NetworkEnd& sender, const NetworkEnd& receiver) {
    for (size_t i = 0; i < sender.notified.size(); i++)
        ASSERT_EQ(sender.notified[i].first, U32(i));
    // The set drops repeats, so equal sizes show that no payload was handled twice.
    const std::set<U32> handled(receiver.handled.begin(), receiver.handled.end());
    EXPECT_EQ(handled.size(), receiver.handled.size());
    EXPECT_TRUE(std::is_sorted(receiver.handled.begin(), receiver.handled.end()));
    // Runs over settled packets only, and checks both directions: one reported as arrived must
    // have been handled, and one reported as lost must not have been.
    for (const auto& [payload, received] : sender.notified)
        ASSERT_EQ(handled.count(payload) == 1, received) << payload;
}

// loss is a fraction, so 0.2 means 20 percent. The seed feeds the simulated network, which lets a
// failing case be repeated.
struct NetworkCase {
    U32 seed;
    double loss;
    U32 latencyMs;
};

class ConnectionProtocolOverNetwork : public ::testing::TestWithParam<NetworkCase> {};

} // namespace

TEST_P(ConnectionProtocolOverNetwork, NotifiesEveryPacketOnceInOrderThroughLossAndDuplicates) {
    const NetworkCase& c = GetParam();
    FakeNetwork network(c.seed);
    FakeNetInterface* a = network.addInterface("IP:10.0.0.1:28000");
    FakeNetInterface* b = network.addInterface("IP:10.0.0.2:28000");
    network.setConditions({c.loss, c.latencyMs, 0.1, c.latencyMs / 2});
    NetworkEnd client(a, b->address());
    NetworkEnd server(b, a->address());

    // Both ends send before the clock moves and receive after it, so neither has an advantage
    // within a frame. Data flows both ways, and each data packet also carries acks for the other
    // direction.
    for (int frame = 0; frame < 3000; frame++) {
        client.step();
        server.step();
        network.advance(32);
        client.receiveAll();
        server.receiveAll();
    }
    // A quiet network lets every outstanding packet be settled.
    network.setConditions({});
    // Each round lets travelling packets arrive first, then sends pings whose headers carry the
    // newest acks. Pings use no sequence number, so they settle old packets without opening new
    // ones.
    for (int frame = 0; frame < 4; frame++) {
        network.advance(1000);
        client.receiveAll();
        server.receiveAll();
        client.sendPingPacket();
        server.sendPingPacket();
    }
    // Collects the pings of the last round, whose acks would otherwise go unread.
    network.advance(1000);
    client.receiveAll();
    server.receiveAll();

    expectConsistent(client, server);
    expectConsistent(server, client);
    // Sequence numbers went round the 512 wrap several times.
    EXPECT_GT(client.sentSeq(), 3 * 512u);
    // The consistency checks would also pass on empty logs, so these make sure that real traffic
    // took place.
    EXPECT_GT(client.notified.size(), 1000u);
    EXPECT_FALSE(server.handled.empty());
}

// Crosses three loss rates with three latencies, each pair with its own seed.
INSTANTIATE_TEST_SUITE_P(SeedLossLatency, ConnectionProtocolOverNetwork,
                         ::testing::Values(NetworkCase{1, 0, 0}, NetworkCase{2, 0.2, 0}, NetworkCase{3, 0.5, 0},
                                           NetworkCase{4, 0, 50}, NetworkCase{5, 0.2, 50}, NetworkCase{6, 0.5, 50},
                                           NetworkCase{7, 0, 200}, NetworkCase{8, 0.2, 200},
                                           NetworkCase{9, 0.5, 200}),
                         [](const ::testing::TestParamInfo<NetworkCase>& info) {
                             // Test names allow no decimal point, so the loss goes in as whole
                             // percent: {5, 0.2, 50} becomes Seed5Loss20Latency50.
                             return "Seed" + std::to_string(info.param.seed) + "Loss" +
                                    std::to_string(int(info.param.loss * 100)) + "Latency" +
                                    std::to_string(info.param.latencyMs);
                         });
