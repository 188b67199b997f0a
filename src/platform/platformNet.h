// The platform's network interface. This platform has no socket layer (the host's --net-loopback
// puts one behind it, see netLoopback.h): every operation does
// nothing and answers a fixed value. Sockets are never created: openSocket and accept answer
// InvalidSocket, and recv reports that nothing was read.
#pragma once

#include "platform/types.h"

// The network layer's address record (16 bytes).
struct NetAddress {
    U32 type = 0;
    U8 netNum[4] = {};
    U8 nodeNum[6] = {};
    U16 port = 0;
};
static_assert(sizeof(NetAddress) == 16);

typedef S32 NetSocket;
constexpr NetSocket InvalidSocket = -1;

namespace Net {

enum Error {
    NoError = 0,
    WrongProtocolType = 1,
    InvalidPacketProtocol = 2,
    WouldBlock = 3,
    NotASocket = 4,
    UnknownError = 5
};

bool init();
void shutdown();
// True when a working socket layer stands behind these operations (the host's --net-loopback);
// false with the fixed answers, where nothing can listen or connect.
bool hasSocketLayer();
void process();

bool openPort(S32 port);
void closePort();
Error sendto(const NetAddress* address, const U8* data, S32 size);

NetSocket openListenPort(U16 port);
NetSocket openConnectTo(const char* address);
void closeConnectTo(NetSocket tag);
Error sendtoSocket(NetSocket tag, const U8* data, S32 size);

NetSocket openSocket();
Error closeSocket(NetSocket socket);
Error connect(NetSocket socket, const NetAddress* address);
Error listen(NetSocket socket, S32 backlog);
NetSocket accept(NetSocket socket, NetAddress* remoteAddress);
Error bind(NetSocket socket, U16 port);
Error setBufferSize(NetSocket socket, S32 bufferSize);
Error setBroadcast(NetSocket socket, bool broadcastEnable);
Error setBlocking(NetSocket socket, bool blockingIO);
Error send(NetSocket socket, const U8* buffer, S32 bufferSize);
Error recv(NetSocket socket, U8* buffer, S32 bufferSize, S32* bytesRead);

bool compareAddresses(const NetAddress* a1, const NetAddress* a2);
bool stringToAddress(const char* addressString, NetAddress* address);
void addressToString(const NetAddress* address, char addressString[256]);

Error getLastError();

} // namespace Net
