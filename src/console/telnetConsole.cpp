/*
 * Lets telnet clients use the script console over sockets that the main loop polls. Each call to
 * process() sends out lines queued by other threads, accepts at most one connection, reads every
 * open client once and then frees the closed ones. Received bytes gather in the client's own
 * buffer until a line feed hands them to lineEntered, which judges them as a password or, with
 * full access, posts them to the game as a console event. Console output travels the other way,
 * from the consumer that create() registers into forwardLine.
 */
#include "console/telnetConsole.h"
#include "platform/loadTripwire.h"

#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "console/telnetShared.h"
#include "core/unicode.h"
#include "platform/game/gameInterface.h"
#include "platform/platformString.h"

#include <cstring>

// Null before create() and after destroy(); the consumer callback and the script function both
// test it.
TelnetConsole* TelConsole = nullptr;

TelnetConsole::TelnetConsole() {
    // One event object is reused for every typed line, so the type is set once; lineEntered fills
    // in data and size each time.
    mPostEvent.type = ConsoleEventType;
    mPostEvent.size = EventHeaderSize;
}

TelnetConsole::~TelnetConsole() {
    closeListenSocket();
    while (TelnetClient* client = mClientList) {
        mClientList = client->nextClient;
        if (client->socket != InvalidSocket)
            Net::closeSocket(client->socket);
        delete client;
    }
    // Takes the current passwords back out of the registered secrets before their buffers go away.
    setPasswords("", "");
}

void TelnetConsole::create() {
    if (TelConsole)
        return;
    TelConsole = new TelnetConsole;
    Con::addConsumer(telnetCallback);
}

void TelnetConsole::destroy() {
    if (!TelConsole)
        return;
    // The consumer goes first, so that no console line is handed to an object being deleted.
    Con::removeConsumer(telnetCallback);
    delete TelConsole;
    TelConsole = nullptr;
}

void TelnetConsole::closeListenSocket() {
    if (mAcceptSocket != InvalidSocket)
        Net::closeSocket(mAcceptSocket);
    mAcceptSocket = InvalidSocket;
}

void TelnetConsole::setPasswords(const char* telnetPassword, const char* listenPassword) {
    // The old texts must be withdrawn before the copies below overwrite the buffers that hold
    // them.
    Con::removeSecret(mTelnetPassword);
    Con::removeSecret(mListenPassword);
    utf8CopyCut(mTelnetPassword, PasswordSize, telnetPassword ? telnetPassword : "");
    utf8CopyCut(mListenPassword, PasswordSize, listenPassword ? listenPassword : "");
    Con::addSecret(mTelnetPassword);
    Con::addSecret(mListenPassword);
}

// Without a socket layer, with an empty or over-long password, nothing listens. New passwords
// apply even when the port stays the same.
void TelnetConsole::setTelnetParameters(S32 port, const char* telnetPassword, const char* listenPassword,
                                        bool remoteEcho) {
    const char* who = "telnetSetParameters";
    if (port == -1 || port == 0) {
        // Only the listening stops: clients already connected stay in the list and are still
        // served by process().
        closeListenSocket();
        mAcceptPort = port;
        return;
    }
    if (!Telnet::canStart(who, telnetPassword)) {
        closeListenSocket();
        mAcceptPort = -1;
        return;
    }
    // canStart was given only the full-access password, so the read-only one is measured here. It
    // may be empty, which turns read-only login off.
    if (listenPassword && std::strlen(listenPassword) > Telnet::MaxPasswordLength) {
        Con::errorf("%s: a password may have at most %u characters; not listening.", who, Telnet::MaxPasswordLength);
        closeListenSocket();
        mAcceptPort = -1;
        return;
    }
    setPasswords(telnetPassword, listenPassword ? listenPassword : "");
    if (port == mAcceptPort && mAcceptSocket != InvalidSocket)
        return;
    mRemoteEcho = remoteEcho;
    closeListenSocket();
    mAcceptSocket = Telnet::openListenSocket(who, port);
    mAcceptPort = mAcceptSocket != InvalidSocket ? port : -1;
}

void TelnetConsole::process() {
    Telnet::forwardPending(mPendingLines, "telnet console", [this](const char* line) { forwardLine(line); });
    if (mAcceptSocket != InvalidSocket) {
        NetAddress address;
        NetSocket socket = Net::accept(mAcceptSocket, &address);
        if (socket != InvalidSocket) {
            Telnet::printConnection("Telnet", address);
            TelnetClient* client = new TelnetClient;
            client->socket = socket;
            // A blocking socket would let one silent peer hold up the main loop in receive.
            Net::setBlocking(socket, false);
            // No greeting: a peer hears nothing before it has logged in.
            client->nextClient = mClientList;
            mClientList = client;
        }
    }
    for (TelnetClient* client = mClientList; client; client = client->nextClient)
        if (client->socket != InvalidSocket)
            receive(client);
    // Closed clients are freed only after the reading walk, because receive and forwardLine may
    // close a socket while a walk still needs that node's nextClient. Here walk points at the link
    // itself, so the head and later nodes are unlinked alike.
    for (TelnetClient** walk = &mClientList; *walk;) {
        TelnetClient* client = *walk;
        if (client->socket == InvalidSocket) {
            *walk = client->nextClient;
            delete client;
        } else {
            walk = &client->nextClient;
        }
    }
}

void TelnetConsole::receive(TelnetClient* client) {
    U8 received[ReceiveSize];
    S32 count = -1;
    Net::Error error = Net::recv(client->socket, received, ReceiveSize, &count);
    if ((error != Net::NoError && error != Net::WouldBlock) || count == 0) {
        Net::closeSocket(client->socket);
        client->socket = InvalidSocket;
        return;
    }
    char echo[EchoSize];
    U32 echoLength = 0;
    // A piece that does not fit is left out whole. One read cannot fill the buffer: 256 backspaces
    // at 3 echo bytes each make 768 of 1024.
    auto addEcho = [&](const char* text, U32 length) {
        if (echoLength + length <= EchoSize) {
            std::memcpy(echo + echoLength, text, length);
            echoLength += length;
        }
    };
    for (S32 i = 0; i < count && client->socket != InvalidSocket; ++i) {
        U8 byte = received[i];
        // Only the line feed ends a line, so "\r\n" and "\n" each count once.
        if (byte == '\r')
            continue;
        if (byte == '\n') {
            addEcho("\r\n", 2);
            client->curLine[client->curPos] = 0;
            const U32 received = U32(client->curPos);
            // Reset before the line is handled, so the next byte starts a fresh line even when
            // this one is refused.
            client->curPos = 0;
            // A line that memory cannot hold is refused by name; the client stays.
            Con::loadOrRefuse("telnet console line", [&] {
                Memory::noteOutsideRead("remote console line", received);
                lineEntered(client, received, echo, echoLength);
            });
        } else if (byte == 8) {
            if (client->curPos > 0) {
                client->curPos--;
                if (client->state == FullAccessConnected)
                    addEcho("\b \b", 3);
            }
        } else if (client->curPos < LineSize - 1) {
            // A line holds at most 511 characters, which keeps the last place for the terminator;
            // further bytes are dropped.
            client->curLine[client->curPos++] = char(byte);
            if (client->state == FullAccessConnected)
                addEcho(reinterpret_cast<const char*>(&byte), 1);
        }
    }
    bool loggedIn = client->state == FullAccessConnected || client->state == ReadOnlyConnected;
    if (echoLength && mRemoteEcho && loggedIn && client->socket != InvalidSocket)
        Telnet::send(client->socket, echo, echoLength);
}

// `received` counts every byte of the line, zero bytes included: a password line must be the
// password and nothing else.
void TelnetConsole::lineEntered(TelnetClient* client, U32 received, char* echo, U32& echoLength) {
    const char* line = client->curLine;
    U32 length = U32(std::strlen(line));
    switch (client->state) {
    case FullAccessConnected: {
        // The echo goes out before the prompt, to keep the order the user typed in. Zeroing the
        // length stops receive from sending it again.
        Telnet::send(client->socket, echo, echoLength);
        echoLength = 0;
        // The terminator travels with the text: "quit" copies 5 bytes and gives a size of
        // EventHeaderSize + 5.
        std::memcpy(mPostEvent.data, line, length + 1);
        mPostEvent.size = U16(EventHeaderSize + length + 1);
        if (Game)
            Game->postEvent(mPostEvent);
        Telnet::send(client->socket, Con::getVariable("Con::Prompt"));
        break;
    }
    case ReadOnlyConnected:
        Telnet::send(client->socket, echo, echoLength);
        echoLength = 0;
        break;
    default: {
        // The attempt is counted before it is judged: states 0, 1 and 2 become 1, 2 and 3, and 3
        // is DisconnectThisDude. A right password overwrites the count below.
        client->state++;
        bool full = Telnet::passwordMatches(line, received, mTelnetPassword);
        bool readOnly = !full && mListenPassword[0] && Telnet::passwordMatches(line, received, mListenPassword);
        // Wipes the typed password. This must follow both comparisons, since line points into the
        // same buffer.
        std::memset(client->curLine, 0, sizeof client->curLine);
        if (full || readOnly) {
            Telnet::send(client->socket, echo, echoLength);
            echoLength = 0;
            client->state = full ? FullAccessConnected : ReadOnlyConnected;
            Telnet::send(client->socket, full ? Con::getVariable("Con::Prompt") : "Connected.\r\n");
        } else {
            // A peer that has not logged in is told nothing; the third wrong password ends it.
            echoLength = 0;
            if (client->state >= DisconnectThisDude) {
                Net::closeSocket(client->socket);
                client->socket = InvalidSocket;
            }
        }
        break;
    }
    }
}

void TelnetConsole::forwardLine(const char* line) {
    // The sockets and the client list are used on the main thread only; a line from another thread
    // waits in mPendingLines for the next process().
    if (!Con::isMainThread()) {
        mPendingLines.push(line);
        return;
    }
    // The line, its terminator, then the line end.
    U32 length = U32(std::strlen(line)) + 1;
    for (TelnetClient* client = mClientList; client; client = client->nextClient) {
        if (client->socket == InvalidSocket)
            continue;
        if (client->state != FullAccessConnected && client->state != ReadOnlyConnected)
            continue;
        if (!Telnet::send(client->socket, line, length) || !Telnet::send(client->socket, "\r\n")) {
            // A peer that takes nothing more is dropped rather than sent half lines.
            Net::closeSocket(client->socket);
            client->socket = InvalidSocket;
        }
    }
}

void TelnetConsole::telnetCallback(ConsoleLogEntry::Level, const char* line) {
    if (TelConsole)
        TelConsole->forwardLine(line);
}

// The counts 4 and 5 include the function name in argv[0], so a script gives three or four values;
// a missing remoteEcho reads as false.
ConsoleFunction(telnetSetParameters, void, 4, 5,
                "(int port, string consolePass, string listeningPass, bool remoteEcho)") {
    if (TelConsole)
        TelConsole->setTelnetParameters(dAtoi(argv[1]), argv[2], argv[3], argc > 4 ? dAtob(argv[4]) : false);
}
