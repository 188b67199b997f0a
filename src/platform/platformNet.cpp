/*
 * Passes socket calls to the loopback layer while it is enabled and gives fixed answers otherwise.
 * init enables the layer if the host configuration asks for it, and shutdown disables it, which
 * closes its sockets. The switch is read on each call, so handles opened earlier get the fixed
 * answers after shutdown.
 */
#include "platform/platformNet.h"

#include "platform/netLoopback.h"
#include "sdk/os/hostConfig.h"

namespace Net {

// Succeeds with or without the layer; hasSocketLayer tells the two cases apart.
bool init() {
    if (hostConfig().netLoopback)
        NetLoopback::enable();
    return true;
}
void shutdown() {
    NetLoopback::disable();
}

bool hasSocketLayer() {
    return NetLoopback::isEnabled();
}
void process() {}

// The port calls, sendto, the connect-to calls and sendtoSocket have the same answers whether or
// not the layer is enabled.
bool openPort(S32) {
    return false;
}
void closePort() {}
Error sendto(const NetAddress*, const U8*, S32) {
    return NoError;
}

NetSocket openListenPort(U16) {
    return 0;
}
NetSocket openConnectTo(const char*) {
    return 0;
}
void closeConnectTo(NetSocket) {}
Error sendtoSocket(NetSocket, const U8*, S32) {
    return UnknownError;
}

NetSocket openSocket() {
    if (NetLoopback::isEnabled())
        return NetLoopback::openSocket();
    // With the layer off, this handle is the sign that there are no sockets: closeSocket, connect,
    // bind, listen and send still answer NoError.
    return InvalidSocket;
}
Error closeSocket(NetSocket socket) {
    if (NetLoopback::isEnabled())
        return NetLoopback::closeSocket(socket);
    return NoError;
}
Error connect(NetSocket socket, const NetAddress* address) {
    if (NetLoopback::isEnabled())
        return NetLoopback::connect(socket, address);
    return NoError;
}
Error listen(NetSocket socket, S32 backlog) {
    if (NetLoopback::isEnabled())
        return NetLoopback::listen(socket, backlog);
    return NoError;
}
NetSocket accept(NetSocket socket, NetAddress* remoteAddress) {
    if (NetLoopback::isEnabled())
        return NetLoopback::accept(socket, remoteAddress);
    return InvalidSocket;
}
Error bind(NetSocket socket, U16 port) {
    if (NetLoopback::isEnabled())
        return NetLoopback::bind(socket, port);
    return NoError;
}
Error setBufferSize(NetSocket socket, S32 bufferSize) {
    if (NetLoopback::isEnabled())
        return NetLoopback::setBufferSize(socket, bufferSize);
    return NoError;
}
Error setBroadcast(NetSocket socket, bool broadcastEnable) {
    if (NetLoopback::isEnabled())
        return NetLoopback::setBroadcast(socket, broadcastEnable);
    return NoError;
}
Error setBlocking(NetSocket socket, bool blockingIO) {
    if (NetLoopback::isEnabled())
        return NetLoopback::setBlocking(socket, blockingIO);
    return NoError;
}
Error send(NetSocket socket, const U8* buffer, S32 bufferSize) {
    if (NetLoopback::isEnabled())
        return NetLoopback::send(socket, buffer, bufferSize);
    return NoError;
}
Error recv(NetSocket socket, U8* buffer, S32 bufferSize, S32* bytesRead) {
    if (NetLoopback::isEnabled())
        return NetLoopback::recv(socket, buffer, bufferSize, bytesRead);
    // Zero bytes with NoError is also what the loopback layer gives for a closed peer, so a read
    // loop that stops on that ends here too.
    if (bytesRead)
        *bytesRead = 0;
    return NoError;
}

bool compareAddresses(const NetAddress* a1, const NetAddress* a2) {
    if (NetLoopback::isEnabled())
        return NetLoopback::compareAddresses(a1, a2);
    // With the layer off, even an address compared with itself is unequal.
    return false;
}
bool stringToAddress(const char*, NetAddress*) {
    return false;
}
// Writes nothing, so the buffer keeps the caller's contents.
void addressToString(const NetAddress*, char[256]) {}

Error getLastError() {
    if (NetLoopback::isEnabled())
        return NetLoopback::getLastError();
    return NoError;
}

} // namespace Net
