// The lowest layer of a connection: numbers outgoing packets, writes and checks the packet
// header, keeps the acknowledgement state of both directions and reports, once per data packet
// and in send order, whether it arrived. It never resends anything; the owner decides that.
#pragma once

#include "platform/types.h"

class BitStream;
class ResizeBitStream;

// Protocol log lines on the console (script: DNetSetLogging).
extern bool gLogToConsole;
// Byte size of the last packet received.
extern S32 gNetBitsReceived;

class ConnectionProtocol {
public:
    enum PacketType { DataPacket = 0, PingPacket = 1, AckPacket = 2, InvalidPacketType = 3 };
    // Only the low bits of a sequence number travel; they wrap every 512 packets.
    static constexpr U32 SequenceBits = 9;
    static constexpr U32 SequenceWrap = 1u << SequenceBits;
    // A packet further ahead of the last one received than this is refused.
    static constexpr U32 MaxSequenceAhead = 31;
    // Data packets in flight before the owner must wait for acknowledgements.
    static constexpr U32 SendWindow = 30;
    static constexpr U32 MaxAckByteCount = 4;
    // Header-only packets (ping, acknowledgement) fit in this.
    static constexpr S32 ControlPacketSize = 16;

    virtual ~ConnectionProtocol() = default;

    void buildSendPacketHeader(BitStream* stream, S32 packetType = DataPacket);
    void sendPingPacket();
    void sendAckPacket();
    bool windowFull() const;
    void setConnectSequence(U32 sequence) { mConnectSequence = sequence; }

    virtual void writeDemoStartBlock(ResizeBitStream* stream);
    virtual bool readDemoStartBlock(BitStream* stream);
    virtual void processRawPacket(BitStream* stream);
    virtual void sendPacket(BitStream* stream) = 0;
    virtual void keepAlive() = 0;
    virtual void handleConnectionEstablished() = 0;
    virtual void handleNotify(bool received) = 0;
    virtual void handlePacket(BitStream* stream) = 0;

    static const char* packetTypeName(U32 type);

protected:
    U32 mRecvSeqAtSend[32] = {};
    U32 mLastRecvSeq = 0;
    U32 mHighestAckedSendSeq = 0;
    U32 mLastSentSeq = 0;
    U32 mAckMask = 0;
    U32 mConnectSequence = 0;
    U32 mPeerAckedRecvSeq = 0;
    bool mEstablished = false;

private:
    void sendControlPacket(S32 packetType);
};
