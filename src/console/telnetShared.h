// What the remote console and the script debugger share: their listening socket on the loopback
// port, the login rules and sending text to a peer.
#pragma once

#include "platform/platformNet.h"
#include "platform/types.h"

#include <mutex>
#include <string>
#include <vector>

namespace Telnet {

// Longest password the services keep (their password fields hold 32 bytes with the terminator).
constexpr U32 MaxPasswordLength = 31;

// Checks what a set-parameter function may start with: a socket layer, and a password that is
// neither empty nor longer than the field. Prints why not, prefixed with `who`.
bool canStart(const char* who, const char* password);
// Opens the listening socket (127.0.0.1:port, backlog 4, non-blocking); InvalidSocket on failure,
// which is printed.
NetSocket openListenSocket(const char* who, S32 port);
// True when `given` (givenLength bytes) is the whole password; the time taken does not depend on
// where the texts differ.
bool passwordMatches(const char* given, U32 givenLength, const char* password);
// Sends the whole text; false when the peer cannot take it.
bool send(NetSocket socket, const char* text, U32 length);
bool send(NetSocket socket, const char* text);
// Console lines printed on other threads wait here for the main thread's next pass: the services'
// peers and lists belong to the main thread.
class PendingLines {
public:
    void push(const char* line) {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.push_back(line);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<std::string> lines;
        lines.swap(mLines);
        return lines;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// Prints "<what> connection from a.b.c.d".
void printConnection(const char* what, const NetAddress& address);

} // namespace Telnet
