// The remote console: plain telnet clients log in with a password (full access or read-only),
// type script lines that the main loop evaluates, and receive every console output line. Nothing
// listens until a script gives a port with telnetSetParameters, and only on 127.0.0.1.
#pragma once

#include "console/console.h"
#include "console/telnetShared.h"
#include "platform/event.h"
#include "platform/platformNet.h"
#include "platform/types.h"

class TelnetConsole {
public:
    enum ClientState : S32 {
        PasswordTry0 = 0,
        PasswordTry1 = 1,
        PasswordTry2 = 2,
        DisconnectThisDude = 3,
        FullAccessConnected = 4,
        ReadOnlyConnected = 5,
    };
    enum { LineSize = 512, PasswordSize = 32, ReceiveSize = 256, EchoSize = 1024 };

    struct TelnetClient {
        NetSocket socket = InvalidSocket;
        char curLine[LineSize] = {};
        S32 curPos = 0;
        S32 state = PasswordTry0;
        TelnetClient* nextClient = nullptr;
    };

    static void create();
    static void destroy();

    void setTelnetParameters(S32 port, const char* telnetPassword, const char* listenPassword, bool remoteEcho);
    void process();

    // The client list, newest first (tests).
    TelnetClient* getClientList() const { return mClientList; }
    NetSocket getAcceptSocket() const { return mAcceptSocket; }

private:
    TelnetConsole();
    ~TelnetConsole();

    static void telnetCallback(ConsoleLogEntry::Level level, const char* line);
    void forwardLine(const char* line);
    void receive(TelnetClient* client);
    void lineEntered(TelnetClient* client, U32 received, char* echo, U32& echoLength);
    void setPasswords(const char* telnetPassword, const char* listenPassword);
    void closeListenSocket();

    NetSocket mAcceptSocket = InvalidSocket;
    S32 mAcceptPort = -1;
    bool mRemoteEcho = false;
    char mTelnetPassword[PasswordSize] = {};
    char mListenPassword[PasswordSize] = {};
    ConsoleEvent mPostEvent;
    TelnetClient* mClientList = nullptr;
    Telnet::PendingLines mPendingLines;
};

extern TelnetConsole* TelConsole;
