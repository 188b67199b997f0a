// The remote script debugger: one client on a port that a script opened (127.0.0.1 only) logs in
// with the password, sets breakpoints by file and line, steps, evaluates in stack frames and
// receives the console output. A stop holds the whole program in a polling loop until the client
// lets it go. The interpreter and the code blocks call the hooks below.
#pragma once

#include "console/console.h"
#include "console/debuggerCommand.h"
#include "console/telnetShared.h"
#include "console/stringTableEntry.h"
#include "platform/event.h"
#include "platform/platformNet.h"
#include "platform/types.h"

#include <string>

class CodeBlock;

class TelnetDebugger {
public:
    enum State : S32 { NotConnected = 0, PasswordTry = 1, Initialize = 2, Connected = 3 };
    enum { PasswordSize = 32, LineBufferSize = 2048, MaxCEvalLength = 511, ReportLineSize = 2048 };
    // How long dbgSetParameters waits for a client before the program goes on.
    enum { WaitForClientMs = 60000 };
    // Lines handled in one pass of the main loop; the rest waits in the socket for the next pass,
    // so a flood of commands can neither hold the loop nor fill the event queue. Evaluations
    // posted while the program is paused (their events wait for the loop) are bounded too.
    enum { MaxLinesPerPass = 32, MaxWaitingEvals = 64 };

    struct Breakpoint {
        StringTableEntry fileName = nullptr;
        CodeBlock* code = nullptr;
        U32 lineNumber = 0;
        S32 passCount = 0;
        S32 curCount = 0;
        std::string testExpression;
        bool clearOnHit = false;
        Breakpoint* nextBreakpoint = nullptr;
    };

    static void create();
    static void destroy();

    void setDebugParameters(S32 port, const char* password, bool waitForClient);
    void disconnect();
    void process();
    bool isConnected() const { return mState == Connected; }
    S32 getState() const { return mState; }
    const Breakpoint* getBreakpoints() const { return mBreakpointList; }

    // Interpreter and code-block hooks.
    virtual void executionStopped(CodeBlock* code, U32 line);
    void pushStackFrame();
    void popStackFrame();
    void addAllBreakpoints(CodeBlock* code);
    void clearCodeBlockPointers(CodeBlock* code);

protected:
    TelnetDebugger();
    virtual ~TelnetDebugger();

private:
    static void debuggerConsumer(ConsoleLogEntry::Level level, const char* line);
    void sendConsoleLine(const char* line);
    void send(const char* text);
    void sendf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void checkDebugRecv();
    void processLineBuffer();
    void handleLine(char* line, U32 length);
    void checkPassword(const char* line, U32 length);
    void runCommand(const DebuggerCommand& command);
    void addBreakpoint(const char* fileName, S32 line, bool clearOnHit, S32 passCount, const char* condition);
    bool placeBreakpoint(Breakpoint* bp, U32 askedLine);
    void removeBreakpoint(StringTableEntry fileName, U32 line);
    void removeAllBreakpoints();
    void setBreakOnNextStatement(bool on);
    void sendBreak();
    void evaluateExpression(const char* tag, S32 frame, const char* expression);
    void dumpFileList();
    void dumpBreakableList(const char* fileName);
    void closeListenSocket();
    void setPassword(const char* password);

    S32 mAcceptPort = -1;
    NetSocket mAcceptSocket = InvalidSocket;
    NetSocket mDebugSocket = InvalidSocket;
    char mPassword[PasswordSize] = {};
    S32 mState = NotConnected;
    char mLineBuffer[LineBufferSize] = {};
    // CEVAL events posted since the main loop last ran the debugger's pass.
    U32 mWaitingEvals = 0;
    S32 mLineBufferPos = 0;
    bool mWaitForClient = false;
    Breakpoint* mBreakpointList = nullptr;
    bool mProgramPaused = false;
    bool mBreakOnNextStatement = false;
    S32 mStackPopBreakIndex = -1;
    bool mSendFailed = false;
    ConsoleEvent mPostEvent;
    Telnet::PendingLines mPendingLines;
};

extern TelnetDebugger* TelDebugger;
