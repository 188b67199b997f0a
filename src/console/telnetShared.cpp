/*
 * Holds the steps that a listening service goes through: check its settings, open the loopback
 * port, compare a password, send text. The set-up functions print their own reason for a failure,
 * prefixed with `who`, so the caller needs just the result. No state is kept here, and a socket
 * that is handed back is the caller's to close.
 */
#include "console/telnetShared.h"

#include "console/console.h"

#include <cstring>

namespace Telnet {

bool canStart(const char* who, const char* password) {
    if (!Net::hasSocketLayer()) {
        Con::errorf("%s: there is no socket layer (start the program with --net-loopback); not listening.", who);
        return false;
    }
    size_t length = password ? std::strlen(password) : 0;
    if (length == 0) {
        Con::errorf("%s: an empty password is refused; not listening.", who);
        return false;
    }
    if (length > MaxPasswordLength) {
        Con::errorf("%s: a password may have at most %u characters; not listening.", who, MaxPasswordLength);
        return false;
    }
    return true;
}

NetSocket openListenSocket(const char* who, S32 port) {
    if (port < 1 || port > 65535) {
        Con::errorf("%s: %d is not a port; not listening.", who, port);
        return InvalidSocket;
    }
    NetSocket socket = Net::openSocket();
    if (socket == InvalidSocket) {
        Con::errorf("%s: cannot open a socket; not listening.", who);
        return InvalidSocket;
    }
    // The `||` chain stops at the first step that fails; the socket is open by then, so this
    // branch has to close it before giving up.
    if (Net::bind(socket, U16(port)) != Net::NoError || Net::listen(socket, 4) != Net::NoError ||
        Net::setBlocking(socket, false) != Net::NoError) {
        Con::errorf("%s: cannot listen on port %d.", who, port);
        Net::closeSocket(socket);
        return InvalidSocket;
    }
    return socket;
}

bool passwordMatches(const char* given, U32 givenLength, const char* password) {
    U32 length = U32(std::strlen(password));
    U32 longest = givenLength > length ? givenLength : length;
    // Seeding with the lengths catches texts whose bytes agree, since bytes past an end count as
    // 0: lengths 3 and 4 give 3 ^ 4 = 7, which no later OR can clear.
    U32 difference = givenLength ^ length;
    for (U32 i = 0; i < longest; ++i) {
        U8 a = i < givenLength ? U8(given[i]) : 0;
        U8 b = i < length ? U8(password[i]) : 0;
        difference |= U32(a ^ b);
    }
    // Two empty texts do not differ, so the length test is what keeps an empty password from
    // matching.
    return difference == 0 && length != 0;
}

bool send(NetSocket socket, const char* text, U32 length) {
    if (socket == InvalidSocket)
        return false;
    if (length == 0)
        return true;
    return Net::send(socket, reinterpret_cast<const U8*>(text), S32(length)) == Net::NoError;
}

bool send(NetSocket socket, const char* text) {
    return send(socket, text, U32(std::strlen(text)));
}

void reportDropped(const char* who, U32 dropped) {
    Con::errorf("%s: %u console lines printed on other threads were dropped (at most %u lines or %u bytes wait "
                "for the main thread's next pass)",
                who, dropped, PendingLines::MaxLines, PendingLines::MaxBytes);
}

void printConnection(const char* what, const NetAddress& address) {
    Con::printf("%s connection from %i.%i.%i.%i", what, address.netNum[0], address.netNum[1], address.netNum[2],
                address.netNum[3]);
}

} // namespace Telnet
