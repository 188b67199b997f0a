// Platform services of the application shell: power and reset requests with their exit codes,
// the loading heartbeat, the bring-up's remote wait, the platform's script variables and
// functions, assertions through the console, the network stubs and the frame allocator.
#include "appTestScreen.h"
#include "appTestSupport.h"

#include "app/kioMain.h"
#include "app/kioPlatform.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/deferredScript.h"
#include "platform/frameAllocator.h"
#include "platform/loadScope.h"
#include "platform/platformAssert.h"
#include "platform/platformNet.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"

#include "sdk/os/os.h"
#include "sdk/wpad/wpad.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

using namespace AppTest;

namespace {

// Runs a main-loop pass and answers how the program left, or -1 when it did not.
int passExit(TestGame& game) {
    try {
        game.mainLoopPass();
    } catch (const OSHostExitError& e) {
        return int(e.code);
    }
    return -1;
}

// A disc read as a reader makes it: its load scope is open and the stream asks for a beat between
// its blocks; a reader that calls script back (an object's onAdd) runs `script` under it. What the
// beat had done when the read ended goes to $beatsInRead.
ConsoleFunction(testReadWithBeat, void, 1, 2, "([script the reader calls back])") {
    {
        Memory::LoadScope reading;
        HeartBeat();
        if (argc > 1) {
            Memory::ScopeSuspend callback;
            Con::evaluate(argv[1]);
        }
    }
    Con::setVariable("$beatsInRead", Con::getVariable("$beats"));
}

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_shutdownState = ShutdownNone;
        g_savingFlash = false;
        OSSetResetCallback(_resetButton);
        OSSetPowerCallback(_powerButton);
    }
    void TearDown() override {
        g_shutdownState = ShutdownNone;
        g_savingFlash = false;
        // A way out blanks the output for good; the binary goes on.
        unblankOutput();
    }
};

} // namespace

TEST_F(ShutdownTest, ResetAndPowerEndTheProgramWithTheirOwnExitCodes) {
    struct Row {
        const char* what;
        void (*press)();
        int code;
    };
    const Row rows[] = {
        {"reset", [] { OSHostPressReset(); }, int(OSHostExit::Restart)},
        {"power", [] { OSHostPressPower(); }, int(OSHostExit::PowerOff)},
        {"reset then power: power off", [] { OSHostPressReset(), OSHostPressPower(); }, int(OSHostExit::PowerOff)},
        {"power then reset: power off", [] { OSHostPressPower(), OSHostPressReset(); }, int(OSHostExit::PowerOff)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        TestGame game;
        EXPECT_EQ(passExit(game), -1);
        WPADControlMotor(0, 1);
        row.press();
        EXPECT_EQ(passExit(game), row.code);
        EXPECT_FALSE(WPADHostMotorOn(0)) << "the preparation stopped the rumble";
    }
}

TEST_F(ShutdownTest, SignalsOnlyRecordTheRequest) {
    kioInstallSignalHandlers();
    std::raise(SIGUSR1);
    EXPECT_EQ(g_shutdownState.load(), ShutdownRestart);
    std::raise(SIGTERM);
    EXPECT_EQ(g_shutdownState.load(), ShutdownPowerOff);
    std::signal(SIGUSR1, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

TEST_F(ShutdownTest, RequestsWaitWhileTheFlashStoreSaves) {
    TestGame game;
    g_savingFlash = true;
    OSHostPressPower();
    EXPECT_EQ(passExit(game), -1);
    EXPECT_EQ(passExit(game), -1);
    g_savingFlash = false;
    EXPECT_EQ(passExit(game), int(OSHostExit::PowerOff));
}

TEST_F(ShutdownTest, EveryWayOutRunsThePreparationSteps) {
    static std::string order;
    order.clear();
    auto graphics = [] { order += "graphics "; };
    auto audio = [] { order += "audio "; };
    KioShutdown::addStep(KioShutdown::StopAudio, audio);
    KioShutdown::addStep(KioShutdown::CancelGraphicsWorker, graphics);
    struct Row {
        void (*leave)();
        int code;
    };
    const Row rows[] = {{[] { kioShutdown(); }, int(OSHostExit::PowerOff)},
                        {[] { kioRestart(0); }, int(OSHostExit::Restart)},
                        {[] { kioReturnToMenu(); }, int(OSHostExit::ReturnToMenu)},
                        {[] { kioReturnToDataManager(); }, int(OSHostExit::ReturnToDataManager)}};
    for (const Row& row : rows) {
        order.clear();
        try {
            row.leave();
            ADD_FAILURE() << "returned";
        } catch (const OSHostExitError& e) {
            EXPECT_EQ(int(e.code), row.code);
        }
        EXPECT_EQ(order, "graphics audio ");
    }
    KioShutdown::removeStep(KioShutdown::StopAudio, audio);
    KioShutdown::removeStep(KioShutdown::CancelGraphicsWorker, graphics);
}

TEST(PlatformServices, HeartBeatCatchesUpInSteps) {
    eval("$beats = 0; function updateLoadingBar() { $beats++; }");
    eval("enableHeartBeat();");
    advanceClockMs(2001);
    for (int i = 0; i < 6; ++i)
        HeartBeat();
    // The stream asks from inside its reads: the beats wait for a script point.
    EXPECT_STREQ(Con::getVariable("$beats"), "0");
    Con::runDeferredScript();
    EXPECT_STREQ(Con::getVariable("$beats"), "4");
    eval("disableHeartBeat();");
    advanceClockMs(5000);
    HeartBeat();
    Con::runDeferredScript();
    EXPECT_STREQ(Con::getVariable("$beats"), "4");
}

// The beat a read asks for runs where script could run anyway, with nothing of the read under it:
// when the native call that read returns to its script, or at the main loop's next pass; never
// inside the read, nor in script that the reader calls back while its load is open, nor on the
// thread that read.
TEST(PlatformServices, HeartBeatAskedInsideAReadRunsAtTheNextScriptPoint) {
    eval("function updateLoadingBar() { $beats++; }");
    struct Row {
        const char* what;
        const char* script;
        const char* seen; // $beatsInRead $inCallback $after
    };
    const Row rows[] = {
        {"the read returns to its script", "testReadWithBeat(); $after = $beats;", "0 - 1"},
        {"the reader calls script back", "testReadWithBeat(\"isObject(0); $inCallback = $beats;\"); $after = $beats;",
         "0 0 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        eval("$beats = 0; $beatsInRead = \"-\"; $inCallback = \"-\"; $after = \"-\"; enableHeartBeat();");
        advanceClockMs(600);
        eval(row.script);
        EXPECT_STREQ(eval("return $beatsInRead SPC $inCallback SPC $after;"), row.seen);
        eval("disableHeartBeat(); function updateLoadingBar() { $beats++; }");
    }

    // A beat whose own script reads asks for the next one, which waits for the point after it.
    eval("$beats = 0; enableHeartBeat(); "
         "function updateLoadingBar() { $beats++; if ($beats == 1) testReadWithBeat(); }");
    advanceClockMs(1100);
    eval("testReadWithBeat(); $after = $beats; isObject(0); $later = $beats;");
    EXPECT_STREQ(eval("return $after SPC $later;"), "1 2");
    eval("disableHeartBeat(); function updateLoadingBar() { $beats++; }");

    // From a thread of its own, and from a read that no script made (a frame's texture): the next
    // pass of the main loop runs it.
    eval("$beats = 0; enableHeartBeat();");
    advanceClockMs(600);
    std::thread([] { HeartBeat(); }).join();
    EXPECT_STREQ(Con::getVariable("$beats"), "0");
    TestGame game;
    game.mainLoopPass();
    EXPECT_STREQ(Con::getVariable("$beats"), "1");
    eval("disableHeartBeat();");
}

TEST(PlatformServices, FlashInitRequestIsServedByThePlatformStep) {
    eval("FlashStreamInit();");
    EXPECT_TRUE(g_needFlashInit.load());
    Platform::process();
    EXPECT_FALSE(g_needFlashInit.load());
}

TEST(PlatformServices, ScriptVariablesAndFunctionsOfThePlatform) {
    EXPECT_STREQ(Con::getVariable("$platform"), "kio");
    EXPECT_STREQ(Con::getVariable("$pref::backgroundSleepTime"), "3000");
    eval("$pref::timeManagerProcessInterval = 16;");
    EXPECT_EQ(lkTimeManagerProcessInterval, 16);
    lkTimeManagerProcessInterval = 0;
    EXPECT_STREQ(Con::getVariable("$Pref::ResourceManager::excludedDirectories"), ".svn;CVS");
    EXPECT_STREQ(eval("return getLanguageCode();"), "1");
    EXPECT_TRUE(Con::isFunction("profilerEnable"));
    EXPECT_TRUE(Con::isFunction("profilerDump"));
    eval("profilerEnable(true); profilerDump();");
    EXPECT_STREQ(eval("return getVersionNumber() SPC getVersionString() SPC getBuildString() SPC isDebugBuild();"),
                 "1500 Brask Zarod 1.0 Release 0");
    EXPECT_STREQ(eval("return getCompileTimeString();"), "Apr 16 2009 at 11:47:51");
    EXPECT_STREQ(eval("return setNetPort(28000);"), "0");
    EXPECT_STREQ(eval("return $TypeMasks::StaticObjectType SPC $TypeMasks::DamagableItemObjectType;"), "1 134217728");
    EXPECT_STREQ(Con::getVariable("$Video::numTexelsLoaded"), "0");
    EXPECT_STREQ(Con::getVariable("$Video::texResidentPercentage"), "-1");
}

TEST(PlatformServices, MathInitRunsTheSetUpOnce) {
    struct Row {
        const char* call;
        int setUps;
        bool reportsUnknown;
    };
    const Row rows[] = {
        {"mathInit();", 1, false},
        {"mathInit(SSE, DETECT, BOGUS);", 1, false},
        {"mathInit(BOGUS);", 1, true},
        {"mathInit(c, fpu, mmx, \"3dnow\");", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        clearLog();
        eval(row.call);
        EXPECT_EQ(std::count(log().begin(), log().end(), "Math Init:"), row.setUps);
        EXPECT_EQ(logHas("Error: MathInit(): ignoring unknown math extension 'BOGUS'"), row.reportsUnknown);
    }
}

TEST(PlatformServices, AssertionsReachTheConsoleLogWithTheSourceFileName) {
    clearLog();
    AssertWarn(false, "a warning for the log");
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].find("Warning: (platformServicesTest.cpp @ "), 0u) << log()[0];
    EXPECT_NE(log()[0].find(") a warning for the log"), std::string::npos);

    clearLog();
    eval("$FP::DisableAsserts = true;");
    EXPECT_THROW(AssertFatal(false, "stops"), OSPanicError);
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].find("Fatal: (platformServicesTest.cpp @ "), 0u);
    eval("$FP::DisableAsserts = false;");
    EXPECT_FALSE(PlatformAssert::processingAssert());
}

TEST(PlatformServices, RemoteWaitEndsAfterItsTimeLimit) {
    WPADHostSetNeverReady(true);
    clearLog();
    S64 before = clockMs();
    _kioStartup();
    WPADHostSetNeverReady(false);
    EXPECT_GE(clockMs() - before, S64(kRemoteReadyTimeoutMs));
    EXPECT_TRUE(logHas("The remote controllers did not get ready in 5000 ms; going on without them."));
    EXPECT_TRUE(WPADHostHasAllocator());
    Con::removeConsumer(kioConsoleConsumer);
    std::signal(SIGUSR1, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

TEST(PlatformServices, FixedAnswersOfThePlatform) {
    Platform::AlertOK("t", "m");
    EXPECT_TRUE(Platform::AlertOKCancel("t", "m"));
    EXPECT_TRUE(Platform::AlertRetry("t", "m"));
    EXPECT_EQ(Platform::getLoginPassword(), nullptr);
    EXPECT_FALSE(Platform::setLoginPassword("secret"));
    EXPECT_TRUE(Platform::excludeOtherInstances("brask"));
    for (int i = 0; i < 100; ++i) {
        F32 r = Platform::getRandom();
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
    }
}

TEST(PlatformServices, NetworkStubsNeverClaimASocket) {
    EXPECT_TRUE(Net::init());
    EXPECT_FALSE(Net::openPort(28000));
    EXPECT_EQ(Net::openSocket(), InvalidSocket);
    NetAddress address;
    address.port = 77;
    EXPECT_EQ(Net::accept(InvalidSocket, &address), InvalidSocket);
    EXPECT_EQ(address.port, 77);
    S32 bytes = 1234;
    U8 buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(Net::recv(InvalidSocket, buffer, 4, &bytes), Net::NoError);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(Net::sendtoSocket(0, buffer, 4), Net::UnknownError);
    EXPECT_EQ(Net::sendto(&address, buffer, 4), Net::NoError);
    EXPECT_FALSE(Net::compareAddresses(&address, &address));
    EXPECT_FALSE(Net::stringToAddress("IP:127.0.0.1:1", &address));
    EXPECT_EQ(Net::getLastError(), Net::NoError);
}

TEST(PlatformServices, FrameAllocatorAlignsGuardsAndRestores) {
    U32 mark = FrameAllocator::getWaterMark();
    {
        FrameTemp<U8> odd(3);
        U32 afterOdd = FrameAllocator::getWaterMark();
        EXPECT_EQ(afterOdd, mark + 3 + 4);
        FrameTemp<U32> words(2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(words.get()) % 4, 0u);
        EXPECT_GE(FrameAllocator::smMaxAllocation, FrameAllocator::getWaterMark());
    }
    EXPECT_EQ(FrameAllocator::getWaterMark(), mark);
    EXPECT_THROW(FrameAllocator::alloc(0xFFFFFFF0u), OSPanicError);
    FrameAllocator::setWaterMark(mark);
}

namespace {

// What the memory-protection handler reports for a context, up to its halt.
std::string protectionReport(OSContext* context, U32 dsisr, U32 dar) {
    const bool reporting = OSHostReportEnabled();
    OSHostSetReportEnabled(true);
    testing::internal::CaptureStderr();
    EXPECT_THROW(osMemProtectionError(OS_ERROR_PROTECTION, context, dsisr, dar), OSPanicError);
    std::string text = testing::internal::GetCapturedStderr();
    OSHostSetReportEnabled(reporting);
    return text;
}

std::vector<std::string> chainLines(const std::string& report) {
    std::vector<std::string> lines;
    const std::string heading = "\nAddress:      Back Chain    LR Save\n";
    size_t at = report.find(heading);
    if (at == std::string::npos)
        return lines;
    at += heading.size();
    while (at < report.size() && report.compare(at, 2, "0x") == 0) {
        size_t end = report.find('\n', at);
        lines.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

// The handler reports the saved registers, the back chain from the saved stack pointer (read only
// from the stack words the context carries), the faulting access and its cause, then halts.
TEST(PlatformServices, MemoryProtectionErrorReportsRegistersBackChainAndAccess) {
    OSContext context;
    for (U32 i = 0; i < 32; ++i)
        context.gpr[i] = 0x01000000u * i + i;
    context.gpr[31] = 0xFFFFFFFEu;
    context.lr = 0x80012340;
    context.cr = 0x24000080;
    context.srr0 = 0x80056780;
    context.srr1 = 0x0000B032;
    const U32 sp = 0x80400000;
    context.gpr[1] = sp;
    // Three frames, the last with a back chain of 0.
    const U32 stack[] = {sp + 16, 0, 0, 0, sp + 32, 0x80001111, 0, 0, 0, 0x80002222, 0, 0};
    context.stack = stack;
    context.stackBase = sp;
    context.stackWords = 12;
    const std::string report = protectionReport(&context, 2, 0x00000004);
    EXPECT_NE(report.find("r0   = 0x00000000 (             0)  r16  = 0x10000010 (     268435472)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("r15  = 0x0f00000f (     251658255)  r31  = 0xfffffffe (            -2)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("LR   = 0x80012340                   CR   = 0x24000080\n"
                          "SRR0 = 0x80056780                   SRR1 = 0x0000b032\n"
                          "DSISR= 0x00000002                   DAR  = 0x00000004\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(chainLines(report), (std::vector<std::string>{"0x80400000:   0x80400010    0x00000000",
                                                            "0x80400010:   0x80400020    0x80001111",
                                                            "0x80400020:   0x00000000    0x80002222"}))
        << report;
    EXPECT_NE(report.find("\nInstruction at 0x80056780 (read from SRR0) attempted to access invalid address "
                          "0x00000004 (read from DAR)\nlast kiogl sync "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Cause is OS_PROTECT1_BIT\n"), std::string::npos) << report;

    // A chain that never ends stops after 16 frames; one ending in all ones stops there; one
    // that leaves the saved words stops where they end; without saved words only the heading.
    const U32 loop[] = {sp, 0x80003333};
    context.stack = loop;
    context.stackWords = 2;
    EXPECT_EQ(chainLines(protectionReport(&context, 16, 0)).size(), 16u);
    const U32 ones[] = {0xFFFFFFFF, 0x80003333};
    context.stack = ones;
    EXPECT_EQ(chainLines(protectionReport(&context, 16, 0)).size(), 1u);
    const U32 away[] = {0x90000000, 0x80003333};
    context.stack = away;
    EXPECT_EQ(chainLines(protectionReport(&context, 16, 0)).size(), 1u);
    context.stack = nullptr;
    const std::string bare = protectionReport(&context, 99, 0);
    EXPECT_NE(bare.find("\nAddress:      Back Chain    LR Save\n\nInstruction at"), std::string::npos) << bare;
    EXPECT_NE(bare.find("Unkown cause: 00000063\n"), std::string::npos) << bare;
}
