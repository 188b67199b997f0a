#include "net/connectionProtocol.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "platform/platformString.h"

bool gLogToConsole = false;
S32 gNetBitsReceived = 0;

namespace {

const char* const kPacketTypeNames[] = {"DataPacket", "PingPacket", "AckPacket"};

// Widens a 9-bit wire number to the first value at or after `reference` with those low bits.
U32 widenSequence(U32 wire, U32 reference) {
    U32 seq = wire | (reference & ~(ConnectionProtocol::SequenceWrap - 1));
    if (seq < reference)
        seq += ConnectionProtocol::SequenceWrap;
    return seq;
}

} // namespace

const char* ConnectionProtocol::packetTypeName(U32 type) {
    return type < 3 ? kPacketTypeNames[type] : "InvalidPacket";
}

bool ConnectionProtocol::windowFull() const {
    return mLastSentSeq - mHighestAckedSendSeq >= SendWindow;
}

void ConnectionProtocol::buildSendPacketHeader(BitStream* stream, S32 packetType) {
    U32 ackByteCount = (mLastRecvSeq - mPeerAckedRecvSeq + 7) >> 3;
    if (ackByteCount > MaxAckByteCount)
        ackByteCount = MaxAckByteCount;

    if (packetType == DataPacket)
        mLastSentSeq++;

    stream->writeFlag(true);
    stream->writeInt(S32(mConnectSequence & 1), 1);
    stream->writeInt(S32(mLastSentSeq & (SequenceWrap - 1)), SequenceBits);
    stream->writeInt(S32(mLastRecvSeq & (SequenceWrap - 1)), SequenceBits);
    stream->writeInt(packetType, 2);
    stream->writeInt(S32(ackByteCount), 3);
    if (ackByteCount)
        stream->writeInt(S32(mAckMask), S32(ackByteCount * 8));

    if (gLogToConsole)
        Con::printf("build hdr %d %d", S32(mLastSentSeq), packetType);

    if (packetType == DataPacket)
        mRecvSeqAtSend[mLastSentSeq & 0x1F] = mLastRecvSeq;
}

void ConnectionProtocol::sendControlPacket(S32 packetType) {
    U8 buffer[ControlPacketSize];
    BitStream stream(buffer, sizeof(buffer));
    buildSendPacketHeader(&stream, packetType);
    sendPacket(&stream);
}

void ConnectionProtocol::sendPingPacket() {
    sendControlPacket(PingPacket);
    if (gLogToConsole)
        Con::printf("send ping %d", S32(mLastSentSeq));
}

void ConnectionProtocol::sendAckPacket() {
    sendControlPacket(AckPacket);
    if (gLogToConsole)
        Con::printf("send ack %d", S32(mLastSentSeq));
}

void ConnectionProtocol::processRawPacket(BitStream* stream) {
    gNetBitsReceived = S32(stream->getStreamSize());

    stream->readFlag();
    const U32 parity = U32(stream->readInt(1));
    const U32 wireSeq = U32(stream->readInt(SequenceBits));
    const U32 wireHighestAck = U32(stream->readInt(SequenceBits));
    const U32 packetType = U32(stream->readInt(2));
    const U32 ackByteCount = U32(stream->readInt(3));

    if (parity != (mConnectSequence & 1) || ackByteCount > MaxAckByteCount || packetType == InvalidPacketType)
        return;

    const U32 ackMask = ackByteCount ? U32(stream->readInt(S32(ackByteCount * 8))) : 0;
    // A datagram too short for the header it announces is not a packet of ours.
    if (stream->getError())
        return;

    // Distances rather than comparisons, so numbers near the 32-bit wrap (a restored demo
    // state) behave like any others.
    const U32 seq = widenSequence(wireSeq, mLastRecvSeq);
    if (seq - mLastRecvSeq > MaxSequenceAhead)
        return;
    const U32 highestAck = widenSequence(wireHighestAck, mHighestAckedSendSeq);
    const U32 newlyAcked = highestAck - mHighestAckedSendSeq;
    if (newlyAcked > mLastSentSeq - mHighestAckedSendSeq)
        return;

    if (gLogToConsole) {
        for (U32 i = mLastRecvSeq + 1; i < seq; i++)
            Con::printf("Not recv %d", S32(i));
        Con::printf("Recv %d %s", S32(seq), packetTypeName(packetType));
    }

    mAckMask <<= seq - mLastRecvSeq;
    if (packetType == DataPacket)
        mAckMask |= 1;

    for (U32 step = 1; step <= newlyAcked; step++) {
        const U32 i = mHighestAckedSendSeq + step;
        const U32 distance = highestAck - i;
        const bool arrived = distance < 32 && (ackMask & (1u << distance)) != 0;
        handleNotify(arrived);
        if (gLogToConsole)
            Con::printf("Ack %d %d", S32(i), arrived ? 1 : 0);
        if (arrived) {
            mPeerAckedRecvSeq = mRecvSeqAtSend[i & 0x1F];
            if (!mEstablished) {
                mEstablished = true;
                handleConnectionEstablished();
            }
        }
    }

    if (seq - mPeerAckedRecvSeq > 32 && S32(seq - mPeerAckedRecvSeq) > 0)
        mPeerAckedRecvSeq = seq - 32;
    mHighestAckedSendSeq = highestAck;

    if (packetType == PingPacket)
        sendAckPacket();

    keepAlive();

    // The new number is in place before the body runs: a handler that sends (a local partner
    // answers inside this call) writes a header that matches the shifted ack mask, and one that
    // deletes this connection leaves nothing to update afterwards.
    const U32 previousRecvSeq = mLastRecvSeq;
    mLastRecvSeq = seq;
    if (packetType == DataPacket && seq != previousRecvSeq)
        handlePacket(stream);
}

void ConnectionProtocol::writeDemoStartBlock(ResizeBitStream* stream) {
    BitStream* out = stream;
    for (U32 value : mRecvSeqAtSend)
        out->write(value);
    out->write(mLastRecvSeq);
    out->write(mHighestAckedSendSeq);
    out->write(mLastSentSeq);
    out->write(mAckMask);
    out->write(mConnectSequence);
    out->write(mPeerAckedRecvSeq);
    out->write(U8(mEstablished ? 1 : 0));
}

bool ConnectionProtocol::readDemoStartBlock(BitStream* stream) {
    for (U32& value : mRecvSeqAtSend)
        stream->read(&value);
    stream->read(&mLastRecvSeq);
    stream->read(&mHighestAckedSendSeq);
    stream->read(&mLastSentSeq);
    stream->read(&mAckMask);
    stream->read(&mConnectSequence);
    stream->read(&mPeerAckedRecvSeq);
    U8 established = 0;
    stream->read(&established);
    mEstablished = established != 0;
    // A block cut short is refused rather than taken as zeros, and so is a state with more
    // packets in flight than the window allows.
    return !stream->getError() && mLastSentSeq - mHighestAckedSendSeq <= SendWindow;
}

ConsoleFunction(DNetSetLogging, void, 2, 2, "(bool enabled)") {
    gLogToConsole = dAtob(argv[1]);
}
