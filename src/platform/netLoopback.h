// A real socket layer behind the Net interface, for the host only: stream sockets that listen and
// connect on 127.0.0.1 and nowhere else. The host option --net-loopback switches it in at
// Net::init; without it the Net operations keep their fixed answers. Handles are the host's
// descriptors; an operation on a handle this layer did not open answers NotASocket.
#pragma once

#include "platform/platformNet.h"

namespace NetLoopback {

void enable();
// Closes every socket the layer opened.
void disable();
bool isEnabled();

NetSocket openSocket();
Net::Error closeSocket(NetSocket socket);
// Only addresses 127.x.x.x are accepted.
Net::Error connect(NetSocket socket, const NetAddress* address);
Net::Error listen(NetSocket socket, S32 backlog);
// The peer's four address bytes go to netNum, its port to port.
NetSocket accept(NetSocket socket, NetAddress* remoteAddress);
// Binds to 127.0.0.1:port.
Net::Error bind(NetSocket socket, U16 port);
Net::Error setBufferSize(NetSocket socket, S32 bufferSize);
Net::Error setBroadcast(NetSocket socket, bool broadcastEnable);
Net::Error setBlocking(NetSocket socket, bool blockingIO);
// Sends the whole buffer; a peer that takes nothing for a second fails the send.
Net::Error send(NetSocket socket, const U8* buffer, S32 bufferSize);
// Sets the count on every call: bytes read, 0 when the peer closed, -1 on would-block or error.
Net::Error recv(NetSocket socket, U8* buffer, S32 bufferSize, S32* bytesRead);
bool compareAddresses(const NetAddress* a1, const NetAddress* a2);
Net::Error getLastError();

} // namespace NetLoopback
