// What the remote console and the script debugger share: their listening socket on the loopback
// port, the login rules and sending text to a peer.
#pragma once

#include "platform/platformNet.h"
#include "platform/types.h"

#include <cstring>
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
// peers and lists belong to the main thread. The wait is bounded as the services bound what their
// sockets hand them in a pass: a thread that prints faster than the main loop passes loses the
// lines past the bound, and the main thread reports how many (reported there, since a report
// printed on the thread that fills the queue would queue again).
class PendingLines {
public:
    static constexpr U32 MaxLines = 256;
    static constexpr U32 MaxBytes = 32u << 10;

    void push(const char* line) {
        const size_t length = std::strlen(line);
        std::lock_guard<std::mutex> guard(mLock);
        if (mLines.size() >= MaxLines || length > MaxBytes - mBytes) {
            ++mDropped;
            return;
        }
        mLines.emplace_back(line, length);
        mBytes += U32(length);
    }
    // The waiting lines; `dropped` gets how many were dropped since the last take.
    std::vector<std::string> take(U32* dropped) {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<std::string> lines;
        lines.swap(mLines);
        *dropped = mDropped;
        mDropped = 0;
        mBytes = 0;
        return lines;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
    U32 mBytes = 0;
    U32 mDropped = 0;
};

// Reports on the main thread that `dropped` lines from other threads did not wait for it.
void reportDropped(const char* who, U32 dropped);

// Takes the waiting lines and hands each to `forward` on the main thread; a drop is reported as
// an error after them, prefixed with `who`.
template <class Fn> void forwardPending(PendingLines& pending, const char* who, Fn forward) {
    U32 dropped = 0;
    for (const std::string& line : pending.take(&dropped))
        forward(line.c_str());
    if (dropped)
        reportDropped(who, dropped);
}
// Prints "<what> connection from a.b.c.d".
void printConnection(const char* what, const NetAddress& address);

} // namespace Telnet
