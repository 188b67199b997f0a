/*
 * Serves one remote debugger client, which sends text commands and gets text reports back.
 * process() accepts the client and checkDebugRecv cuts its bytes into lines, which are a password
 * first and commands afterwards. Breakpoints live in a list owned here and are mirrored as marks
 * in the loaded code blocks; a marked line leads to executionStopped, which decides whether to
 * stop. While stopped, that method keeps reading commands itself until one clears mProgramPaused
 * or the client goes. Stepping marks every line and uses the stack depth to choose where the marks
 * apply.
 */
#include "console/telnetDebugger.h"
#include "platform/loadTripwire.h"

#include "console/codeBlock.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "console/loadBoundary.h"
#include "console/telnetShared.h"
#include "core/unicode.h"
#include "platform/game/gameInterface.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

TelnetDebugger* TelDebugger = nullptr;

TelnetDebugger::TelnetDebugger() {
    mPostEvent.type = ConsoleEventType;
    mPostEvent.size = EventHeaderSize;
}

TelnetDebugger::~TelnetDebugger() {
    closeListenSocket();
    if (mDebugSocket != InvalidSocket)
        Net::closeSocket(mDebugSocket);
    mDebugSocket = InvalidSocket;
    // Besides freeing the list, this clears the marks in code blocks, which would otherwise
    // outlive their breakpoints.
    removeAllBreakpoints();
    Con::removeSecret(mPassword);
}

void TelnetDebugger::create() {
    if (TelDebugger)
        return;
    TelDebugger = new TelnetDebugger;
    Con::addConsumer(debuggerConsumer);
    Con::evaluatef("$dbgVersion = %d;", 2);
}

void TelnetDebugger::destroy() {
    if (!TelDebugger)
        return;
    // Unregistered before the delete, so that console output cannot reach an object on its way
    // out.
    Con::removeConsumer(debuggerConsumer);
    delete TelDebugger;
    TelDebugger = nullptr;
}

void TelnetDebugger::closeListenSocket() {
    if (mAcceptSocket != InvalidSocket)
        Net::closeSocket(mAcceptSocket);
    mAcceptSocket = InvalidSocket;
}

void TelnetDebugger::setPassword(const char* password) {
    Con::removeSecret(mPassword);
    utf8CopyCut(mPassword, PasswordSize, password ? password : "");
    Con::addSecret(mPassword);
}

// Without a socket layer, with an empty or over-long password, nothing listens. Waiting for the
// client ends after WaitForClientMs.
void TelnetDebugger::setDebugParameters(S32 port, const char* password, bool waitForClient) {
    const char* who = "dbgSetParameters";
    closeListenSocket();
    mAcceptPort = port;
    // Port -1 or 0 turns the debugger off: nothing listens, so neither the password nor the wait
    // is kept (decided); waiting there could never end, as no client can come.
    if (port == -1 || port == 0)
        return;
    if (!Telnet::canStart(who, password))
        return;
    // Opened before the password is stored: no peer can be judged in between, as connections are
    // accepted only in process().
    mAcceptSocket = Telnet::openListenSocket(who, port);
    if (mAcceptSocket == InvalidSocket)
        return;
    setPassword(password);
    mWaitForClient = waitForClient;
    if (!waitForClient)
        return;
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 32.
    U32 start = Platform::getHostMilliseconds();
    while (mState != Connected) {
        if (Platform::getHostMilliseconds() - start >= U32(WaitForClientMs)) {
            Con::errorf("%s: no debugger client came within %d seconds; going on.", who, WaitForClientMs / 1000);
            break;
        }
        Platform::sleep(10);
        // The main loop stands still here, so the connection, the login and the first commands are
        // all served by this call. A login during the wait leads to Initialize, where the client
        // can set breakpoints; CONTINUE or a step into then moves it to Connected and ends the
        // loop.
        process();
    }
    mWaitForClient = false;
    // A client that logged in but had not let the program go on when time ran out becomes an
    // ordinary connected one.
    if (mState == Initialize)
        mState = Connected;
}

void TelnetDebugger::disconnect() {
    if (mDebugSocket != InvalidSocket)
        Net::closeSocket(mDebugSocket);
    mDebugSocket = InvalidSocket;
    // The list is emptied before stepping is turned off, because setBreakOnNextStatement(false)
    // marks again whatever is still listed.
    removeAllBreakpoints();
    // Nobody is left to step for: every line runs as written again.
    if (mBreakOnNextStatement)
        setBreakOnNextStatement(false);
    mStackPopBreakIndex = -1;
    mState = NotConnected;
    // Also ends the waiting loop in executionStopped when the client leaves during a stop.
    mProgramPaused = false;
    mLineBufferPos = 0;
    mSendFailed = false;
}

void TelnetDebugger::send(const char* text) {
    // A failure is only noted, and checkDebugRecv disconnects later. Disconnecting here would
    // delete breakpoints while a caller such as addAllBreakpoints is still walking them.
    if (mDebugSocket != InvalidSocket && !Telnet::send(mDebugSocket, text))
        mSendFailed = true;
}

void TelnetDebugger::sendf(const char* fmt, ...) {
    char buffer[ReportLineSize];
    va_list args;
    va_start(args, fmt);
    // Text is cut at ReportLineSize - 1 characters, so replies of unbounded length are built as
    // strings and passed to send() instead.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    send(buffer);
}

void TelnetDebugger::debuggerConsumer(ConsoleLogEntry::Level, const char* line) {
    if (!TelDebugger)
        return;
    // The socket is used on the main thread only; lines from other threads wait in mPendingLines
    // until checkDebugRecv forwards them.
    if (Con::isMainThread())
        TelDebugger->sendConsoleLine(line);
    else
        TelDebugger->mPendingLines.push(line);
}

void TelnetDebugger::sendConsoleLine(const char* line) {
    // Only a client that has logged in hears the console.
    if (mState < Initialize)
        return;
    std::string text = "COUT ";
    text += line;
    text += "\r\n";
    send(text.c_str());
}

void TelnetDebugger::process() {
    // The main loop has run the events posted before this pass (not so while waiting for a client).
    if (!mWaitForClient)
        mWaitingEvals = 0;
    if (mAcceptSocket != InvalidSocket) {
        NetAddress address;
        NetSocket socket = Net::accept(mAcceptSocket, &address);
        if (socket != InvalidSocket) {
            // One client at a time: a second peer is closed at once, without a word, and the first
            // keeps its session.
            if (mState == NotConnected) {
                Telnet::printConnection("Debugger", address);
                mState = PasswordTry;
                mDebugSocket = socket;
                mLineBufferPos = 0;
                Net::setBlocking(socket, false);
            } else {
                Net::closeSocket(socket);
            }
        }
    }
    if (mDebugSocket != InvalidSocket) {
        checkDebugRecv();
        if (mDebugSocket == InvalidSocket)
            removeAllBreakpoints();
    } else {
        // Without a client, lines from other threads have no one to hear them.
        U32 dropped = 0;
        mPendingLines.take(&dropped);
    }
}

void TelnetDebugger::checkDebugRecv() {
    Telnet::forwardPending(mPendingLines, "debugger", [this](const char* line) { sendConsoleLine(line); });
    // Counts the lines run in this call, so that a client sending without pause cannot keep the
    // main loop here.
    U32 handled = 0;
    while (mDebugSocket != InvalidSocket) {
        if (mSendFailed) {
            disconnect();
            return;
        }
        // Leading line ends and zero bytes are dropped, so empty lines are never handled. With
        // "\r\n" the '\r' ends the line and the '\n' is skipped here on the next turn.
        S32 skip = 0;
        while (skip < mLineBufferPos &&
               (mLineBuffer[skip] == '\r' || mLineBuffer[skip] == '\n' || mLineBuffer[skip] == 0))
            skip++;
        if (skip) {
            std::memmove(mLineBuffer, mLineBuffer + skip, size_t(mLineBufferPos - skip));
            mLineBufferPos -= skip;
        }
        S32 end = -1;
        for (S32 i = 0; i < mLineBufferPos; i++) {
            if (mLineBuffer[i] == 0) {
                // A zero inside a line would end the text early for string functions; as '_' it
                // keeps the length and the text in step.
                mLineBuffer[i] = '_';
            } else if (mLineBuffer[i] == '\r' || mLineBuffer[i] == '\n') {
                end = i;
                break;
            }
        }
        if (end >= 0) {
            // Lines beyond the bound stay in mLineBuffer for the next call.
            if (handled == MaxLinesPerPass)
                return;
            ++handled;
            // The line leaves the buffer before it runs: a command may read or disconnect. A line
            // that memory cannot hold is refused by name and the next one is read.
            char line[LineBufferSize];
            // The terminator fits: end is below mLineBufferPos, which is at most LineBufferSize,
            // so end is at most LineBufferSize - 1.
            std::memcpy(line, mLineBuffer, size_t(end));
            line[end] = 0;
            // Closes the gap over the line and its end character. With "A\nBC" in the buffer, end
            // is 1, two bytes move down and mLineBufferPos goes from 4 to 2.
            std::memmove(mLineBuffer, mLineBuffer + end + 1, size_t(mLineBufferPos - end - 1));
            mLineBufferPos -= end + 1;
            Con::loadOrRefuse("debugger line", [&] {
                Memory::noteOutsideRead("debugger line", U64(end));
                handleLine(line, U32(end));
            });
            continue;
        }
        // A full buffer without a line end can never complete a line, and there is no room left to
        // read into.
        if (mLineBufferPos >= LineBufferSize) {
            disconnect();
            return;
        }
        S32 count = -1;
        Net::Error error = Net::recv(mDebugSocket, reinterpret_cast<U8*>(mLineBuffer + mLineBufferPos),
                                     LineBufferSize - mLineBufferPos, &count);
        if ((error != Net::NoError && error != Net::WouldBlock) || count == 0) {
            disconnect();
            return;
        }
        if (error == Net::WouldBlock || count < 0)
            return;
        mLineBufferPos += count;
    }
}

void TelnetDebugger::handleLine(char* line, U32 length) {
    if (mState == PasswordTry)
        checkPassword(line, length);
    else
        runCommand(parseDebuggerCommand(line, length));
}

// The whole line must be the whole password; a refused peer is told nothing and let go.
void TelnetDebugger::checkPassword(const char* line, U32 length) {
    if (Telnet::passwordMatches(line, length, mPassword)) {
        // With the program held in setDebugParameters the client gets Initialize, so it can set
        // breakpoints before any further script runs.
        mState = mWaitForClient ? Initialize : Connected;
        send("PASS Connected.\r\n");
    } else {
        disconnect();
    }
}

void TelnetDebugger::runCommand(const DebuggerCommand& command) {
    switch (command.kind) {
    case DebuggerCommand::CEval: {
        const std::string& text = command.text[0];
        if (text.size() > MaxCEvalLength) {
            send("DBGERR CEVAL text longer than 511 characters!\r\n");
            break;
        }
        // Only while paused can evaluations gather beyond a pass's lines; those beyond the bound
        // are dropped (CEVAL has no reply) and said so on the console.
        if (mWaitingEvals >= MaxWaitingEvals) {
            Con::errorf("debugger: CEVAL dropped: %u evaluations already wait for the program to go on",
                        unsigned(mWaitingEvals));
            break;
        }
        // Copies the terminator too; the event size counts the header, the text and that one byte.
        std::memcpy(mPostEvent.data, text.c_str(), text.size() + 1);
        mPostEvent.size = U16(EventHeaderSize + text.size() + 1);
        if (Game) {
            Game->postEvent(mPostEvent);
            // Only events really posted count. process() sets the count back to 0, but it is not
            // called from the loop of a stopped program.
            ++mWaitingEvals;
        }
        break;
    }
    case DebuggerCommand::BrkVarSet:
        send("addVariableBreakpoint\r\n");
        break;
    case DebuggerCommand::BrkVarClr:
        send("removeVariableBreakpoint\r\n");
        break;
    case DebuggerCommand::BrkSet:
        addBreakpoint(command.text[0].c_str(), command.number[0], dAtob(command.text[1].c_str()), command.number[1],
                      command.text[2].c_str());
        break;
    case DebuggerCommand::BrkClr:
        // removeBreakpoint compares file names by pointer, so the text must be interned first.
        removeBreakpoint(Con::intern(command.text[0].c_str()), U32(command.number[0]));
        break;
    case DebuggerCommand::BrkClrAll:
        removeAllBreakpoints();
        break;
    case DebuggerCommand::BrkNext:
        if (mState == Connected && !mProgramPaused)
            setBreakOnNextStatement(true);
        break;
    case DebuggerCommand::Continue:
        // During the initial wait this only releases setDebugParameters; nothing was stopped, so
        // no RUNNING is sent.
        if (mState == Initialize) {
            mState = Connected;
            break;
        }
        // Removes the step marks and leaves those of the listed breakpoints. Clearing
        // mProgramPaused is what lets executionStopped return.
        setBreakOnNextStatement(false);
        mStackPopBreakIndex = -1;
        mProgramPaused = false;
        send("RUNNING\r\n");
        break;
    case DebuggerCommand::StepIn:
        // Every line is marked and -1 sets no depth limit, so the next line stops wherever it is,
        // inside a called function too.
        setBreakOnNextStatement(true);
        mStackPopBreakIndex = -1;
        mProgramPaused = false;
        if (mState == Initialize)
            mState = Connected;
        else
            send("RUNNING\r\n");
        break;
    case DebuggerCommand::StepOver:
        if (mState != Connected)
            break;
        setBreakOnNextStatement(true);
        // Remembers the present depth, say 3. When a call makes it 4, pushStackFrame takes the
        // marks away; popStackFrame puts them back at depth 4, since 4 - 1 <= 3.
        mStackPopBreakIndex = S32(gEvalState.getStackDepth());
        mProgramPaused = false;
        send("RUNNING\r\n");
        break;
    case DebuggerCommand::StepOut: {
        if (mState != Connected)
            break;
        setBreakOnNextStatement(false);
        // Runs unmarked until the current frame ends. At depth 3 the index is 2, and popStackFrame
        // marks every line once 3 - 1 <= 2. At depth 1 there is no caller to stop in, so -1 lets
        // the program run on.
        S32 index = S32(gEvalState.getStackDepth()) - 1;
        mStackPopBreakIndex = index > 0 ? index : -1;
        mProgramPaused = false;
        send("RUNNING\r\n");
        break;
    }
    case DebuggerCommand::Eval:
        evaluateExpression(command.text[0].c_str(), command.number[0], command.text[1].c_str());
        break;
    case DebuggerCommand::FileList:
        dumpFileList();
        break;
    case DebuggerCommand::BreakList:
        dumpBreakableList(command.text[0].c_str());
        break;
    case DebuggerCommand::Invalid:
        send("DBGERR Invalid command!\r\n");
        break;
    }
}

// ---- breakpoints ----

// Puts a breakpoint of a loaded file on the first breakable line at or after the asked one.
// False (reported with BRKCLR) when there is none, or when another breakpoint holds it.
bool TelnetDebugger::placeBreakpoint(Breakpoint* bp, U32 askedLine) {
    // A result of 0 means that no breakable line follows.
    U32 line = bp->code->findFirstBreakLine(askedLine);
    if (line == 0) {
        sendf("BRKCLR %s %d\r\n", bp->fileName, S32(askedLine));
        return false;
    }
    // If 10 is asked and 12 is the first breakable line, the client hears BRKMOV 10 12, or BRKCLR
    // 10 when another breakpoint already sits on 12. Names are interned, so comparing pointers is
    // enough.
    if (line != askedLine) {
        for (Breakpoint* walk = mBreakpointList; walk; walk = walk->nextBreakpoint) {
            if (walk != bp && walk->fileName == bp->fileName && walk->lineNumber == line) {
                sendf("BRKCLR %s %d\r\n", bp->fileName, S32(askedLine));
                return false;
            }
        }
        sendf("BRKMOV %s %d %d\r\n", bp->fileName, S32(askedLine), S32(line));
    }
    // The line really marked is stored, because executionStopped and removeBreakpoint look
    // breakpoints up by it.
    bp->lineNumber = line;
    bp->code->setBreakpoint(line);
    return true;
}

void TelnetDebugger::addBreakpoint(const char* fileName, S32 line, bool clearOnHit, S32 passCount,
                                   const char* condition) {
    StringTableEntry name = Con::intern(fileName);
    // Setting the same file and line again changes the existing breakpoint and restarts its hit
    // count, so the list holds no duplicate.
    for (Breakpoint* walk = mBreakpointList; walk; walk = walk->nextBreakpoint) {
        if (walk->fileName == name && walk->lineNumber == U32(line)) {
            walk->testExpression = condition;
            walk->passCount = passCount;
            walk->clearOnHit = clearOnHit;
            walk->curCount = 0;
            return;
        }
    }
    // Owned until it is listed: filling it in may be refused inside a line's load scope.
    std::unique_ptr<Breakpoint> made(new Breakpoint);
    Breakpoint* bp = made.get();
    bp->fileName = name;
    bp->lineNumber = U32(line);
    bp->passCount = passCount;
    bp->testExpression = condition;
    bp->clearOnHit = clearOnHit;
    // Null while the file is not loaded. The breakpoint is then listed as asked, and
    // addAllBreakpoints places it when the file arrives.
    bp->code = CodeBlock::find(name);
    if (bp->code && !placeBreakpoint(bp, U32(line)))
        return;
    made.release();
    bp->nextBreakpoint = mBreakpointList;
    mBreakpointList = bp;
}

void TelnetDebugger::removeBreakpoint(StringTableEntry fileName, U32 line) {
    for (Breakpoint** walk = &mBreakpointList; *walk; walk = &(*walk)->nextBreakpoint) {
        Breakpoint* bp = *walk;
        // The line must be the one the breakpoint sits on now, which after a BRKMOV is the new
        // line.
        if (bp->fileName == fileName && bp->lineNumber == line) {
            *walk = bp->nextBreakpoint;
            if (bp->code)
                bp->code->clearBreakpoint(line);
            delete bp;
            return;
        }
    }
}

void TelnetDebugger::removeAllBreakpoints() {
    while (Breakpoint* bp = mBreakpointList) {
        mBreakpointList = bp->nextBreakpoint;
        if (bp->code)
            bp->code->clearBreakpoint(bp->lineNumber);
        delete bp;
    }
}

// Switches between marks on every line of all code blocks and marks on the listed breakpoints
// only. Turning it off wipes both kinds, so the list has to be applied again afterwards.
void TelnetDebugger::setBreakOnNextStatement(bool on) {
    if (on) {
        for (CodeBlock* walk = CodeBlock::getCodeBlockList(); walk; walk = walk->nextFile)
            walk->setAllBreaks();
    } else {
        for (CodeBlock* walk = CodeBlock::getCodeBlockList(); walk; walk = walk->nextFile)
            walk->clearAllBreaks();
        for (Breakpoint* bp = mBreakpointList; bp; bp = bp->nextBreakpoint)
            if (bp->code)
                bp->code->setBreakpoint(bp->lineNumber);
    }
    mBreakOnNextStatement = on;
}

// Called for a code block with a name: tells the client about the file and places the breakpoints
// that wait for it. Without a logged-in client it does nothing.
void TelnetDebugger::addAllBreakpoints(CodeBlock* code) {
    if (mState < Initialize || !code || !code->name)
        return;
    sendf("LOAD %s\r\n", code->name);
    for (Breakpoint** walk = &mBreakpointList; *walk;) {
        Breakpoint* bp = *walk;
        if (bp->fileName == code->name) {
            bp->code = code;
            // placeBreakpoint has already told the client with BRKCLR, so the breakpoint is just
            // unlinked and freed. The walk stays on the same link, which now leads to the next
            // one.
            if (!placeBreakpoint(bp, bp->lineNumber)) {
                *walk = bp->nextBreakpoint;
                delete bp;
                continue;
            }
        }
        walk = &bp->nextBreakpoint;
    }
    // Stepping has marked only the blocks that existed then; a file loaded in the middle of a step
    // needs its marks as well.
    if (mBreakOnNextStatement)
        code->setAllBreaks();
}

// Keeps breakpoints from pointing at a block that is going away. They stay listed with their line,
// and addAllBreakpoints attaches them again if the file is loaded once more.
void TelnetDebugger::clearCodeBlockPointers(CodeBlock* code) {
    for (Breakpoint* bp = mBreakpointList; bp; bp = bp->nextBreakpoint)
        if (bp->code == code)
            bp->code = nullptr;
}

// ---- stepping and stops ----

void TelnetDebugger::pushStackFrame() {
    // Applies when a step has a depth limit and the stack is now deeper than it: the called
    // function runs without step marks.
    if (mBreakOnNextStatement && mStackPopBreakIndex >= 0 && mStackPopBreakIndex < S32(gEvalState.getStackDepth()))
        setBreakOnNextStatement(false);
}

void TelnetDebugger::popStackFrame() {
    // Taking 1 off gives the depth without the innermost frame; at or below the remembered depth,
    // every line is marked again.
    if (mStackPopBreakIndex >= 0 && S32(gEvalState.getStackDepth()) - 1 <= mStackPopBreakIndex)
        setBreakOnNextStatement(true);
}

void TelnetDebugger::executionStopped(CodeBlock* code, U32 line) {
    // Also set while a condition or an EVAL runs, so lines reached by those never stop inside one
    // another.
    if (mProgramPaused)
        return;
    if (mState != Connected) {
        if (mBreakOnNextStatement)
            setBreakOnNextStatement(false);
        return;
    }
    if (mBreakOnNextStatement) {
        // A step stops without looking at breakpoints: no condition is tested and no hit is
        // counted. The marks go now, and the next step command sets them again.
        setBreakOnNextStatement(false);
    } else {
        Breakpoint* bp = mBreakpointList;
        while (bp && !(bp->fileName == code->name && bp->lineNumber == line))
            bp = bp->nextBreakpoint;
        if (!bp)
            return;
        mProgramPaused = true;
        // The condition is evaluated as an assignment and read back from the variable: "$x > 3"
        // runs as "$Debug::result = $x > 3;".
        std::string test = "$Debug::result = " + bp->testExpression + ";";
        Con::evaluate(test.c_str(), false, nullptr);
        bool result = Con::getBoolVariable("$Debug::result", false);
        mProgramPaused = false;
        if (!result)
            return;
        // The condition may have changed the list: look the breakpoint up again.
        bp = mBreakpointList;
        while (bp && !(bp->fileName == code->name && bp->lineNumber == line))
            bp = bp->nextBreakpoint;
        if (!bp)
            return;
        // With a passCount of 3, the first two hits only count and the third stops and starts over
        // from 0. A passCount of 0 or 1 stops at each hit.
        if (++bp->curCount < bp->passCount)
            return;
        // Must come before the removal below, which deletes bp.
        bp->curCount = 0;
        if (bp->clearOnHit)
            removeBreakpoint(bp->fileName, bp->lineNumber);
    }
    sendBreak();
    mProgramPaused = true;
    // Script and main loop stand still here. CONTINUE and the step commands clear the flag through
    // checkDebugRecv, and so does disconnect().
    while (mProgramPaused) {
        Platform::sleep(10);
        checkDebugRecv();
        if (mDebugSocket == InvalidSocket) {
            removeAllBreakpoints();
            break;
        }
    }
    mProgramPaused = false;
}

// "BREAK", then file, line and scope of every frame from the innermost out. A frame whose text
// does not fit a report line is sent as "<too long>".
void TelnetDebugger::sendBreak() {
    std::string report = "BREAK";
    // Counts down with an unsigned index: with 3 frames it visits 2, 1 and 0, and with none the
    // body does not run.
    for (size_t i = gEvalState.mFrames.size(); i-- > 0;) {
        Dictionary* frame = gEvalState.mFrames[i];
        CodeBlock* code = frame->mFrameCode;
        const char* file = code && code->name && code->name[0] ? code->name : "<none>";
        U32 line = 0, instruction = 0;
        if (code)
            code->findBreakLine(frame->mFrameIp, line, instruction);
        std::string scope;
        Namespace* ns = frame->mFrameNamespace;
        if (ns && ns->mParentNs && ns->mParentNs->mPackageName && ns->mParentNs->mPackageName[0]) {
            scope += ns->mParentNs->mPackageName;
            scope += "::";
        }
        if (ns && ns->mNamespaceName && ns->mNamespaceName[0]) {
            scope += ns->mNamespaceName;
            scope += "::";
        }
        scope += frame->mFrameName && frame->mFrameName[0] ? frame->mFrameName : "<none>";
        char entry[ReportLineSize];
        // n stays -1 when the scope alone is too long. Otherwise snprintf returns the length it
        // needed, so a value of the buffer size or more reveals a cut entry.
        S32 n = -1;
        if (scope.size() < ReportLineSize)
            n = std::snprintf(entry, sizeof entry, " %s %d %s", file, S32(line), scope.c_str());
        if (n < 0 || n >= S32(sizeof entry))
            std::snprintf(entry, sizeof entry, " <too long> 0 <too long>");
        report += entry;
    }
    report += "\r\n";
    send(report.c_str());
}

void TelnetDebugger::evaluateExpression(const char* tag, S32 frame, const char* expression) {
    S32 count = S32(gEvalState.getStackDepth());
    // Brings the frame into range: with 3 frames, 5 becomes 2. With no frames count - 1 is -1,
    // which the next test raises to 0.
    if (frame >= count)
        frame = count - 1;
    if (frame < 0)
        frame = 0;
    std::string script = std::string("return ") + expression + ";";
    // Breakpoints met while evaluating are passed over.
    bool paused = mProgramPaused;
    mProgramPaused = true;
    CodeBlock* block = new CodeBlock;
    std::string result = block->compileExec(nullptr, script.c_str(), false, frame);
    mProgramPaused = paused;
    // An empty result is sent as a pair of quotes, so the reply always has something after the
    // tag.
    if (result.empty())
        result = "\"\"";
    std::string reply = std::string("EVALOUT ") + tag + " " + result + "\r\n";
    send(reply.c_str());
}

void TelnetDebugger::dumpFileList() {
    std::string reply = "FILELISTOUT ";
    bool first = true;
    for (CodeBlock* walk = CodeBlock::getCodeBlockList(); walk; walk = walk->nextFile) {
        if (!first)
            reply += " ";
        reply += walk->name ? walk->name : "";
        first = false;
    }
    reply += "\r\n";
    send(reply.c_str());
}

void TelnetDebugger::dumpBreakableList(const char* fileName) {
    CodeBlock* code = CodeBlock::find(Con::intern(fileName));
    if (!code) {
        send("DBGERR No such file!\r\n");
        return;
    }
    std::string reply = "BREAKLISTOUT ";
    reply += code->name;
    char pair[32];
    // The list is stored in pairs and the count sent is that of pairs: a breakListSize of 6 gives
    // 3, then the entries from 0, 2 and 4 with their neighbours.
    std::snprintf(pair, sizeof pair, " %d", S32(code->breakListSize / 2));
    reply += pair;
    for (U32 i = 0; i + 1 < code->breakListSize; i += 2) {
        std::snprintf(pair, sizeof pair, " %d %d", S32(code->breakList[i]), S32(code->breakList[i + 1]));
        reply += pair;
    }
    reply += "\r\n";
    send(reply.c_str());
}

// ---- script functions ----

ConsoleFunction(dbgSetParameters, void, 3, 4, "(int port, string password, bool waitForClient)") {
    if (TelDebugger)
        TelDebugger->setDebugParameters(dAtoi(argv[1]), argv[2], argc > 3 ? dAtob(argv[3]) : false);
}

// False as well when no debugger object has been created.
ConsoleFunction(dbgIsConnected, bool, 1, 1, "()") {
    return TelDebugger && TelDebugger->isConnected();
}

ConsoleFunction(dbgDisconnect, void, 1, 1, "()") {
    if (TelDebugger)
        TelDebugger->disconnect();
}
