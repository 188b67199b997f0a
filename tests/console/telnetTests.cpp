// The remote console's and debugger's pieces that need no peer: the debugger's line reader, the
// password rule, redaction of passwords from console output, the refusals of the set-parameter
// functions and the time limit on waiting for a debugger client. Transcripts with real peers are
// in telnet/remoteTranscripts.py.
#include "console/debuggerCommand.h"
#include "console/telnetConsole.h"
#include "console/telnetDebugger.h"
#include "console/telnetShared.h"
#include "platform/game/gameInterface.h"
#include "platform/netLoopback.h"
#include "scriptTestEnvironment.h"
#include "telnet/loopbackPort.h"

#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

DebuggerCommand parse(const char* line) {
    return parseDebuggerCommand(line, U32(std::strlen(line)));
}

TEST(DebuggerCommandTest, LinesReadAsTheProtocolsPatterns) {
    using K = DebuggerCommand;
    struct Case {
        const char* line;
        DebuggerCommand::Kind kind;
        const char* text0;
        const char* text1;
        const char* text2;
        S32 n0, n1;
    } cases[] = {
        {"CEVAL echo(\"a b\");", K::CEval, "echo(\"a b\");", "", "", 0, 0},
        {"CEVALx", K::CEval, "x", "", "", 0, 0}, // a space in a pattern also matches none
        {"CEVAL", K::Invalid, "", "", "", 0, 0},
        {"BRKVARSET $a 2 cond x", K::BrkVarSet, "$a", "cond x", "", 2, 0},
        {"BRKVARCLR $a", K::BrkVarClr, "$a", "", "", 0, 0},
        {"BRKSET a.cs 12 true 3 %i > 2", K::BrkSet, "a.cs", "true", "%i > 2", 12, 3},
        {"BRKSET a.cs 12 true 3", K::Invalid, "", "", "", 0, 0}, // the condition is a field
        {"BRKSET a.cs -7 0 99999999999 1", K::BrkSet, "a.cs", "0", "1", -7, 2147483647},
        {"BRKCLR a.cs 12", K::BrkClr, "a.cs", "", "", 12, 0},
        {"BRKCLR a.cs", K::Invalid, "", "", "", 0, 0},
        {"BRKCLRALL", K::BrkClrAll, "", "", "", 0, 0},
        {"BRKCLRALL ", K::Invalid, "", "", "", 0, 0}, // words must be the whole line
        {"BRKNEXT", K::BrkNext, "", "", "", 0, 0},
        {"CONTINUE", K::Continue, "", "", "", 0, 0},
        {"STEPIN", K::StepIn, "", "", "", 0, 0},
        {"STEPOVER", K::StepOver, "", "", "", 0, 0},
        {"STEPOUT", K::StepOut, "", "", "", 0, 0},
        {"stepout", K::Invalid, "", "", "", 0, 0},
        {"EVAL tag 2 %a + 1", K::Eval, "tag", "%a + 1", "", 2, 0},
        {"EVAL tag x %a", K::Invalid, "", "", "", 0, 0},
        {"FILELIST", K::FileList, "", "", "", 0, 0},
        {"BREAKLIST main.cs", K::BreakList, "main.cs", "", "", 0, 0},
        {"BREAKLIST", K::Invalid, "", "", "", 0, 0},
        {"", K::Invalid, "", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DebuggerCommand command = parse(c.line);
        EXPECT_EQ(command.kind, c.kind);
        if (c.kind == K::Invalid)
            continue;
        EXPECT_EQ(command.text[0], c.text0);
        EXPECT_EQ(command.text[1], c.text1);
        EXPECT_EQ(command.text[2], c.text2);
        EXPECT_EQ(command.number[0], c.n0);
        EXPECT_EQ(command.number[1], c.n1);
    }
}

TEST(TelnetPasswordTest, OnlyTheWholePasswordMatches) {
    struct Case {
        const char* given;
        const char* password;
        bool match;
    } cases[] = {
        {"secret", "secret", true}, {"sec", "secret", false}, {"s", "secret", false},      {"secret!", "secret", false},
        {"", "secret", false},      {"", "", false},          {"Secret", "secret", false}, {"secreT", "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " / " + c.password);
        EXPECT_EQ(Telnet::passwordMatches(c.given, U32(std::strlen(c.given)), c.password), c.match);
    }
}

struct TelnetServiceTest : ::testing::Test {
    void SetUp() override {
        ScriptTestEnvironment::instance().reset();
        TelnetConsole::create();
        TelnetDebugger::create();
    }
    void TearDown() override {
        TelnetDebugger::destroy();
        TelnetConsole::destroy();
        NetLoopback::disable();
    }
};

TEST_F(TelnetServiceTest, WithoutASocketLayerBothServicesRefuse) {
    Transcript t;
    Con::evaluate("telnetSetParameters(4000, \"pw\", \"ro\"); dbgSetParameters(4001, \"pw\");", false, nullptr);
    EXPECT_NE(t.text().find("telnetSetParameters: there is no socket layer"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("dbgSetParameters: there is no socket layer"), std::string::npos) << t.text();
    EXPECT_EQ(TelConsole->getAcceptSocket(), InvalidSocket);
}

TEST_F(TelnetServiceTest, EmptyAndOverlongPasswordsAreRefused) {
    NetLoopback::enable();
    S32 port = freeLoopbackPort();
    struct Case {
        const char* full;
        const char* message;
    } cases[] = {
        {"", "an empty password is refused"},
        {"0123456789012345678901234567890123", "a password may have at most 31 characters"},
    };
    for (const Case& c : cases) {
        Transcript t;
        TelConsole->setTelnetParameters(port, c.full, "ro", false);
        EXPECT_NE(t.text().find(c.message), std::string::npos) << t.text();
        EXPECT_EQ(TelConsole->getAcceptSocket(), InvalidSocket);
    }
    TelConsole->setTelnetParameters(port, "0123456789012345678901234567890", "", false);
    EXPECT_NE(TelConsole->getAcceptSocket(), InvalidSocket);
}

// The trace names a password that the services hold as stars, as an argument and as a result;
// every other text, the script's own echo of it included, is printed as it stands.
TEST_F(TelnetServiceTest, PasswordsStayOutOfTheTraceAndNothingElseIsRewritten) {
    NetLoopback::enable();
    Transcript t;
    std::string define = "function startDebugger(%p) { dbgSetParameters(" + std::to_string(freeLoopbackPort()) +
                         ", %p); } function passOn(%p) { return %p; }";
    Con::evaluate(define.c_str(), false, nullptr);
    Con::evaluate("startDebugger(\"hushhush\"); trace(true); startDebugger(\"hushhush\"); passOn(\"hushhush\");"
                  "passOn(\"a hushhush b\"); trace(false); echo(\"said hushhush\"); echo(\"hush, shush\");",
                  false, nullptr);
    EXPECT_NE(t.text().find("Entering startDebugger(****)"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("Leaving passOn() - return ****\n"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("Entering passOn(a hushhush b)"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("said hushhush\n"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("hush, shush\n"), std::string::npos) << t.text();
    EXPECT_EQ(t.text().find("Entering startDebugger(hushhush)"), std::string::npos) << t.text();
}

// Secrets come and go on one thread while others print: both sides take the output lock.
TEST_F(TelnetServiceTest, SecretsChangeWhileOtherThreadsPrint) {
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        while (!stop.load()) {
            Con::printf("a line of another thread");
            Con::isSecret("password number 7");
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string secret = "password number " + std::to_string(i % 50);
        Con::addSecret(secret.c_str());
        EXPECT_TRUE(Con::isSecret(secret.c_str()));
        Con::removeSecret(secret.c_str());
    }
    stop = true;
    printer.join();
    EXPECT_FALSE(Con::isSecret("password number 7"));
}

// A login line is the password and nothing else: a zero byte and more after the password is
// refused as the debugger refuses it, and the peer is told nothing.
TEST_F(TelnetServiceTest, AZeroByteAfterThePasswordRefusesTheLogin) {
    NetLoopback::enable();
    S32 port = freeLoopbackPort();
    TelConsole->setTelnetParameters(port, "pw", "ro", false);
    struct Case {
        std::string line;
        S32 state;
    } cases[] = {
        {std::string("pw\0junk\n", 8), 1},
        {std::string("ro\0\n", 4), 1},
        {"pw\n", TelnetConsole::FullAccessConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        int peer = connectLoopbackPeer(port);
        ASSERT_GE(peer, 0);
        TelnetConsole::TelnetClient* client = nullptr;
        for (int pass = 0; pass < 100000 && !client; ++pass) {
            TelConsole->process();
            client = TelConsole->getClientList();
        }
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(::send(peer, c.line.data(), c.line.size(), 0), ssize_t(c.line.size()));
        for (int pass = 0; pass < 100000 && client->state == 0; ++pass)
            TelConsole->process();
        EXPECT_EQ(client->state, c.state);
        ::close(peer);
        for (int pass = 0; pass < 100000 && TelConsole->getClientList(); ++pass)
            TelConsole->process();
    }
}

// Lines printed on another thread reach the peers with the main thread's next pass.
TEST_F(TelnetServiceTest, OutputFromOtherThreadsWaitsForTheNextPass) {
    NetLoopback::enable();
    S32 port = freeLoopbackPort();
    TelConsole->setTelnetParameters(port, "pw", "", false);
    int peer = connectLoopbackPeer(port);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "pw\n", 3, 0), 3);
    for (int pass = 0; pass < 100000; ++pass) {
        TelConsole->process();
        if (TelConsole->getClientList() && TelConsole->getClientList()->state == TelnetConsole::FullAccessConnected)
            break;
    }
    ASSERT_TRUE(TelConsole->getClientList());
    ASSERT_EQ(TelConsole->getClientList()->state, TelnetConsole::FullAccessConnected);
    char buffer[256];
    while (::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    std::thread worker([] { Con::printf("from the worker"); });
    worker.join();
    EXPECT_LT(::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    TelConsole->process();
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), std::string("from the worker\0\r\n", 18));
    ::close(peer);
}

// Lines printed on other threads wait for the main thread up to a bound in lines and in bytes; the
// rest are dropped and counted, and a take starts the count again. (Before, every line waited: the
// 10,000 short lines all came back.)
TEST(TelnetPendingLinesTest, LinesWaitUpToTheBoundAndTheRestAreCounted) {
    using Telnet::PendingLines;
    struct Case {
        const char* name;
        U32 lines, length, kept;
    } cases[] = {
        {"many short lines", 10000, 10, PendingLines::MaxLines},
        {"long lines", 100, 1000, PendingLines::MaxBytes / 1000},
        {"one line beyond the bytes", 1, PendingLines::MaxBytes + 1, 0},
        {"within both bounds", 20, 100, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingLines pending;
        const std::string line(c.length, 'x');
        std::thread worker([&] {
            for (U32 i = 0; i < c.lines; ++i)
                pending.push(line.c_str());
        });
        worker.join();
        U32 dropped = 0;
        std::vector<std::string> taken = pending.take(&dropped);
        EXPECT_EQ(taken.size(), c.kept);
        EXPECT_EQ(dropped, c.lines - c.kept);
        taken = pending.take(&dropped);
        EXPECT_TRUE(taken.empty());
        EXPECT_EQ(dropped, 0u);
        pending.push("again");
        EXPECT_EQ(pending.take(&dropped).size(), 1u);
    }
}

// The remote console forwards what waited and reports the drop with its next pass; the debugger
// without a client lets the lines go without a report, for no one would have heard them.
TEST_F(TelnetServiceTest, LinesDroppedFromOtherThreadsAreReportedByTheMainThread) {
    std::thread worker([] {
        for (U32 i = 0; i < 1000; ++i)
            Con::printf("worker line %u", i);
    });
    worker.join();
    Transcript t;
    TelConsole->process();
    TelDebugger->process();
    const std::string expected = "telnet console: " + std::to_string(1000 - Telnet::PendingLines::MaxLines) +
                                 " console lines printed on other threads were dropped";
    EXPECT_NE(t.text().find(expected), std::string::npos) << t.text();
    EXPECT_EQ(t.text().find("debugger:"), std::string::npos) << t.text();
    Transcript again;
    TelConsole->process();
    EXPECT_EQ(again.text().find("dropped"), std::string::npos) << again.text();
}

std::atomic<OSTime> gNow{0};
constexpr OSTime kTicksPerMs = OS_TIMER_CLOCK / 1000;

TEST_F(TelnetServiceTest, WaitingForADebuggerClientEndsAfterItsTimeLimit) {
    NetLoopback::enable();
    gNow = 0;
    OSHostSetTimeSource([] { return gNow.load(); });
    // Each 10 ms poll moves the clock on by a second.
    OSHostSetSleepHook([](OSTime) { gNow += 1000 * kTicksPerMs; });
    Transcript t;
    TelDebugger->setDebugParameters(freeLoopbackPort(), "pw", true);
    OSHostSetTimeSource(nullptr);
    OSHostSetSleepHook(nullptr);
    EXPECT_NE(t.text().find("dbgSetParameters: no debugger client came within 60 seconds"), std::string::npos)
        << t.text();
    EXPECT_EQ(TelDebugger->getState(), TelnetDebugger::NotConnected);
}

// Port -1 or 0 turns the debugger off; asked to wait there, it returns at once rather than wait
// for a client that cannot come (decided).
TEST_F(TelnetServiceTest, DebuggerOffPortNeverWaitsForAClient_Decided) {
    NetLoopback::enable();
    static std::atomic<int> sleeps{0};
    for (S32 port : {0, -1}) {
        SCOPED_TRACE(port);
        sleeps = 0;
        OSHostSetSleepHook([](OSTime) { ++sleeps; });
        Transcript t;
        TelDebugger->setDebugParameters(port, "pw", true);
        OSHostSetSleepHook(nullptr);
        EXPECT_EQ(sleeps.load(), 0);
        EXPECT_EQ(t.text().find("no debugger client came"), std::string::npos) << t.text();
        EXPECT_EQ(TelDebugger->getState(), TelnetDebugger::NotConnected);
    }
}

// Counts the console events the program's loop would run.
struct CountingGame : GameInterface {
    U32 evaluations = 0;
    void processConsoleEvent(ConsoleEvent*) override { ++evaluations; }
};

// A peer that floods the debugger with CEVAL lines meets a bounded pass: at most a fixed number
// of lines per pass of the main loop, the rest waiting in the socket, so the loop goes on and the
// event queue holds no more than a pass's evaluations. Every line is still run, none answered.
// (Before, one pass read until the socket was dry: all 3,000 evaluations queued at once.)
TEST_F(TelnetServiceTest, AFloodOfDebuggerLinesIsReadAPassAtATime_Deviation) {
    NetLoopback::enable();
    CountingGame game; // the program's Game while it lives
    S32 port = freeLoopbackPort();
    TelDebugger->setDebugParameters(port, "pw", false);
    int peer = connectLoopbackPeer(port);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "pw\n", 3, 0), 3);
    for (int pass = 0; pass < 100000 && TelDebugger->getState() != TelnetDebugger::Connected; ++pass)
        TelDebugger->process();
    ASSERT_EQ(TelDebugger->getState(), TelnetDebugger::Connected);
    char buffer[4096];
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_GT(::recv(peer, buffer, sizeof buffer, 0), 0); // PASS Connected.

    const U32 lines = 3000;
    std::string flood;
    for (U32 i = 0; i < lines; ++i)
        flood += "CEVAL $flood = " + std::to_string(i) + ";\n";
    std::thread sender([&] {
        size_t sent = 0;
        while (sent < flood.size()) {
            ssize_t n = ::send(peer, flood.data() + sent, flood.size() - sent, 0);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
    });
    U32 passes = 0, most = 0;
    for (; passes < 100000 && game.evaluations < lines; ++passes) {
        const U32 before = game.evaluations;
        TelDebugger->process();
        game.processEvents();
        most = std::max(most, game.evaluations - before);
    }
    sender.join();
    EXPECT_EQ(game.evaluations, lines);
    EXPECT_LE(most, U32(TelnetDebugger::MaxLinesPerPass));
    EXPECT_GE(passes, lines / TelnetDebugger::MaxLinesPerPass);
    // CEVAL sends nothing back.
    EXPECT_LT(::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    ::close(peer);
    for (int pass = 0; pass < 100000 && TelDebugger->getState() != TelnetDebugger::NotConnected; ++pass)
        TelDebugger->process();
}

} // namespace
