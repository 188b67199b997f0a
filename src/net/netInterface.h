// The datagram side of networking: dispatches each received datagram to its connection, to the
// connect handshake or to the information-packet handler; runs the four-step handshake with a
// digest that proves the client received the server's challenge; resends and times out handshake
// steps; and once per time step drives packet sending and time-outs of established connections.
//
// Handshake datagrams: the first byte is the type (bit 0 clear; a set bit 0 marks a connection
// packet). Numbers are 32-bit little-endian, strings bit-stream strings of at most 255 characters.
//
//   type  name                      sender  fields after the type byte
//   0-22  information packets       either  handed to handleInfoPacket
//   26    ConnectChallengeRequest   client  sequence
//   30    ConnectChallengeResponse  server  sequence, digest words 0..3
//   32    ConnectRequest            client  sequence, digest words 0..3, connection class name,
//                                           then the connection's writeConnectRequest
//   34    ConnectReject             server  sequence, reason
//   36    ConnectAccept             server  sequence, then the connection's writeConnectAccept
//   38    Disconnect                either  sequence, reason
#pragma once

#include "platform/platformNet.h"
#include "sim/simObjectPtr.h"

#include <vector>

class BitStream;
class NetConnection;
struct PacketReceiveEvent;

// One MD5 compression step (RFC 1321 block transform) of `block` into `state`.
void netMD5Transform(U32 state[4], const U32 block[16]);

class NetInterface {
public:
    enum PacketTypes {
        MaxInfoPacketType = 22,
        ConnectChallengeRequest = 26,
        ConnectChallengeResponse = 30,
        ConnectRequest = 32,
        ConnectReject = 34,
        ConnectAccept = 36,
        Disconnect = 38,
    };
    static constexpr U32 TimeoutCheckInterval = 1500;
    static constexpr U32 ConnectRetryTime = 2500;
    // A handshake step is sent at most this many times.
    static constexpr U32 ConnectSendLimit = 5;
    static constexpr U32 RandomDataWords = 12;

    NetInterface() = default;
    virtual ~NetInterface() = default;
    NetInterface(const NetInterface&) = delete;
    NetInterface& operator=(const NetInterface&) = delete;

    virtual void processPacketReceiveEvent(PacketReceiveEvent* event);
    // One received datagram from `address`.
    void processPacket(const NetAddress* address, const U8* data, S32 size);
    virtual void handleInfoPacket(const NetAddress*, U8, BitStream*) {}

    // Client side.
    void startConnection(NetConnection* connection);
    void sendConnectChallengeRequest(NetConnection* connection);
    void sendConnectRequest(NetConnection* connection);
    // Server side.
    void sendConnectAccept(NetConnection* connection);
    void sendConnectReject(NetConnection* connection, const char* reason);
    void sendDisconnectPacket(NetConnection* connection, const char* reason);

    void addPendingConnection(NetConnection* connection);
    void removePendingConnection(NetConnection* connection);
    NetConnection* findPendingConnection(const NetAddress* address, U32 sequence);
    U32 getPendingConnectionCount();

    // Per time step: one packet on every established connection of the side.
    void processServer();
    void processClient();
    void checkTimeouts();

    void computeNetMD5(const NetAddress* address, U32 sequence, U32 digest[4]);
    void initRandomData();
    void setAllowsConnections(bool allow) { mAllowConnections = allow; }
    bool doesAllowConnections() const { return mAllowConnections; }

    // The platform behind this interface. The defaults are the platform's Net functions; an
    // interface over another datagram layer (a test network) replaces them.
    virtual Net::Error sendto(const NetAddress* address, const U8* data, S32 size);
    virtual bool compareAddresses(const NetAddress* a, const NetAddress* b);
    virtual bool stringToAddress(const char* text, NetAddress* address);
    // Always terminates `out` (256 bytes), also when the platform writes nothing.
    virtual void addressToString(const NetAddress* address, char out[256]);
    // A 32-bit word from the operating system's random source.
    virtual U32 secureRandomWord();

private:
    void processConnectionPackets(bool toServer);
    void handleConnectChallengeRequest(const NetAddress* address, BitStream* stream);
    void handleConnectChallengeResponse(const NetAddress* address, BitStream* stream);
    void handleConnectRequest(const NetAddress* address, BitStream* stream);
    void acceptConnectRequest(NetConnection* connection, const NetAddress* address, BitStream* stream, U32 sequence);
    void processConnectionless(const NetAddress* address, BitStream* stream);
    void handleConnectAccept(const NetAddress* address, BitStream* stream);
    void handleConnectReject(const NetAddress* address, BitStream* stream);
    void handleDisconnect(const NetAddress* address, BitStream* stream);
    // A word from the OS random source, through the application journal when one runs.
    U32 journaledRandomWord();
    NetConnection* lookup(const NetAddress* address);

    std::vector<SimObjectPtr<NetConnection>> mPendingConnections;
    U32 mLastTimeoutCheckTime = 0;
    U32 mRandomData[RandomDataWords] = {};
    bool mRandomDataInitialized = false;
    bool mAllowConnections = true;
};

// The program's one network interface.
extern NetInterface* GNet;
