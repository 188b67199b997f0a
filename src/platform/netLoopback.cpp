/*
 * Runs TCP stream sockets on the host's POSIX calls and keeps a registry of the descriptors it
 * opened. openSocket and accept add to the registry, closeSocket and disable remove from it, and
 * the operations that take a handle look it up before they touch the descriptor. Results go
 * through ok, fromErrno or notASocket, which record the calling thread's last error as they return
 * it. A server goes through openSocket, bind, listen and accept; a client needs only openSocket
 * and connect. The lock guards the registry and the enabled flag, and is not held while connect,
 * accept, send or recv waits.
 */
#include "platform/netLoopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::mutex gLock;
std::set<int> gSockets;
bool gEnabled = false;
// Per thread, like errno: a failure on one thread does not show in getLastError on another.
thread_local Net::Error gLastError = Net::NoError;

constexpr int kSendWaitMs = 1000;

bool owned(NetSocket socket) {
    std::lock_guard<std::mutex> guard(gLock);
    return gSockets.count(socket) != 0;
}

Net::Error fromErrno() {
    // errno has to be read before another library call can change it. EINPROGRESS is what connect
    // gives on a non-blocking socket, so a connection still being made counts as WouldBlock.
    gLastError =
        (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) ? Net::WouldBlock : Net::UnknownError;
    return gLastError;
}

Net::Error ok() {
    gLastError = Net::NoError;
    return Net::NoError;
}

Net::Error notASocket() {
    gLastError = Net::NotASocket;
    return Net::NotASocket;
}

sockaddr_in loopbackAddress(U16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

} // namespace

namespace NetLoopback {

void enable() {
    std::lock_guard<std::mutex> guard(gLock);
    gEnabled = true;
}

void disable() {
    std::lock_guard<std::mutex> guard(gLock);
    // The lock is held from the first close to the clear, so no descriptor can be registered in
    // between and dropped from the set while still open.
    for (int fd : gSockets)
        ::close(fd);
    gSockets.clear();
    gEnabled = false;
}

bool isEnabled() {
    std::lock_guard<std::mutex> guard(gLock);
    return gEnabled;
}

NetSocket openSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fromErrno();
        return InvalidSocket;
    }
    std::lock_guard<std::mutex> guard(gLock);
    gSockets.insert(fd);
    gLastError = Net::NoError;
    return fd;
}

Net::Error closeSocket(NetSocket socket) {
    {
        std::lock_guard<std::mutex> guard(gLock);
        // The entry goes before the descriptor is closed. In the other order the kernel could give
        // the same number to another thread's openSocket, and this erase would remove that new
        // entry. A second close of the same handle finds nothing and answers NotASocket.
        if (!gSockets.erase(socket))
            return notASocket();
    }
    ::close(socket);
    return ok();
}

Net::Error connect(NetSocket socket, const NetAddress* address) {
    if (!owned(socket))
        return notASocket();
    if (!address || address->netNum[0] != 127) {
        gLastError = Net::UnknownError;
        return gLastError;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(address->port);
    // netNum already holds the bytes in network order, so they are copied as they are; the port is
    // in host order and needs htons.
    std::memcpy(&addr.sin_addr.s_addr, address->netNum, 4);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fromErrno();
    return ok();
}

Net::Error listen(NetSocket socket, S32 backlog) {
    if (!owned(socket))
        return notASocket();
    return ::listen(socket, backlog) == 0 ? ok() : fromErrno();
}

NetSocket accept(NetSocket socket, NetAddress* remoteAddress) {
    if (!owned(socket)) {
        notASocket();
        return InvalidSocket;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it starts out
    // blocking.
    int fd = ::accept4(socket, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        fromErrno();
        return InvalidSocket;
    }
    if (remoteAddress) {
        *remoteAddress = NetAddress();
        std::memcpy(remoteAddress->netNum, &addr.sin_addr.s_addr, 4);
        remoteAddress->port = ntohs(addr.sin_port);
    }
    std::lock_guard<std::mutex> guard(gLock);
    gSockets.insert(fd);
    gLastError = Net::NoError;
    return fd;
}

Net::Error bind(NetSocket socket, U16 port) {
    if (!owned(socket))
        return notASocket();
    // SO_REUSEADDR lets a restarted server bind its port again while old connections on it are
    // still in TIME_WAIT.
    int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopbackAddress(port);
    return ::bind(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? ok() : fromErrno();
}

Net::Error setBufferSize(NetSocket socket, S32 bufferSize) {
    if (!owned(socket))
        return notASocket();
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize) != 0 ||
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize) != 0)
        return fromErrno();
    return ok();
}

Net::Error setBroadcast(NetSocket socket, bool broadcastEnable) {
    if (!owned(socket))
        return notASocket();
    int on = broadcastEnable ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? ok() : fromErrno();
}

Net::Error setBlocking(NetSocket socket, bool blockingIO) {
    if (!owned(socket))
        return notASocket();
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return fromErrno();
    // Changes only O_NONBLOCK and keeps the descriptor's other status flags.
    flags = blockingIO ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(socket, F_SETFL, flags) == 0 ? ok() : fromErrno();
}

Net::Error send(NetSocket socket, const U8* buffer, S32 bufferSize) {
    if (!owned(socket))
        return notASocket();
    S32 sent = 0;
    // A single send may take only part of the data: if 4096 of 10000 bytes go out, the next call
    // starts at offset 4096 with 5904 left. A size of zero or less skips the loop and succeeds.
    while (sent < bufferSize) {
        // Without MSG_NOSIGNAL, writing to a closed connection raises SIGPIPE, which by default
        // ends the process.
        ssize_t n = ::send(socket, buffer + sent, size_t(bufferSize - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += S32(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full buffer on a non-blocking socket is waited out here, so the caller never gets
        // WouldBlock from send. The time limit applies to each wait, not to the whole buffer. poll
        // also wakes on a socket error, which the next send then reports.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{socket, POLLOUT, 0};
            if (::poll(&p, 1, kSendWaitMs) > 0)
                continue;
        }
        gLastError = Net::UnknownError;
        return gLastError;
    }
    return ok();
}

Net::Error recv(NetSocket socket, U8* buffer, S32 bufferSize, S32* bytesRead) {
    if (bytesRead)
        *bytesRead = -1;
    if (!owned(socket))
        return notASocket();
    // Leaves the count at -1, because 0 would read as a closed peer.
    if (!buffer || bufferSize <= 0)
        return ok();
    ssize_t n;
    do
        n = ::recv(socket, buffer, size_t(bufferSize), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return fromErrno();
    if (bytesRead)
        *bytesRead = S32(n);
    return ok();
}

bool compareAddresses(const NetAddress* a1, const NetAddress* a2) {
    return a1 && a2 && a1->type == a2->type && std::memcmp(a1->netNum, a2->netNum, 4) == 0 && a1->port == a2->port;
}

Net::Error getLastError() {
    return gLastError;
}

} // namespace NetLoopback
