#include "app/kioMain.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "app/demoGame.h"
#include "app/kioVideo.h"
#include "app/memoryReports.h"
#include "app/powerWatch.h"

#include "gfx/zuvEd.h"

#include "platform/platformMemory.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sdk/sc/sc.h"
#include "sdk/wpad/wpad.h"

#include <signal.h>

#include <csignal>
#include <cstdio>

U8 g_kioLanguage = 1;

namespace Platform {
SystemInfo_struct SystemInfo;
}

namespace {

void osError(U16, OSContext*, U32, U32) {
    OSPanic("kio", 73, "ERROR");
}

// The word at a console address, read from the stack copy the context carries.
bool savedStackWord(const OSContext& context, U32 address, U32& word) {
    if (!context.stack || address < context.stackBase || (address - context.stackBase) % 4 != 0)
        return false;
    const U32 index = (address - context.stackBase) / 4;
    if (index >= context.stackWords)
        return false;
    word = context.stack[index];
    return true;
}

// The frames from `sp` on: each frame's back-chain word and the link word saved beside it. The
// walk stops at a back chain of 0 or all ones, after 16 frames, or where the copy ends.
void reportBackChain(const OSContext& context, U32 sp) {
    OSReport("\nAddress:      Back Chain    LR Save\n");
    U32 frame = sp;
    for (U32 i = 0; i < 16 && frame != 0 && frame != 0xFFFFFFFFu; ++i) {
        U32 backChain = 0, lrSave = 0;
        if (!savedStackWord(context, frame, backChain) || !savedStackWord(context, frame + 4, lrSave))
            break;
        OSReport("0x%08x:   0x%08x    0x%08x\n", frame, backChain, lrSave);
        frame = backChain;
    }
}

} // namespace

void osMemProtectionError(U16, OSContext* context, U32 dsisr, U32 dar) {
    OSContext none;
    const OSContext& saved = context ? *context : none;
    OSReport("------------------------- Context 0x%08x -------------------------\n", U32(uintptr_t(context)));
    for (U32 i = 0; i < 16; ++i)
        OSReport("r%-2d  = 0x%08x (%14d)  r%-2d  = 0x%08x (%14d)\n", S32(i), saved.gpr[i], S32(saved.gpr[i]),
                 S32(i + 16), saved.gpr[i + 16], S32(saved.gpr[i + 16]));
    OSReport("LR   = 0x%08x                   CR   = 0x%08x\n", saved.lr, saved.cr);
    OSReport("SRR0 = 0x%08x                   SRR1 = 0x%08x\n", saved.srr0, saved.srr1);
    OSReport("DSISR= 0x%08x                   DAR  = 0x%08x\n", dsisr, dar);
    reportBackChain(saved, saved.gpr[1]);
    OSReport("\nInstruction at 0x%08x (read from SRR0) attempted to access invalid address 0x%08x (read from DAR)\n",
             saved.srr0, dar);
    OSReport("last kiogl sync %d\n", S32(zuvedGetDrawSync()));
    switch (dsisr) {
    case 1:
        OSReport("Cause is OS_PROTECT0_BIT\n");
        break;
    case 2:
        OSReport("Cause is OS_PROTECT1_BIT\n");
        break;
    case 4:
        OSReport("Cause is OS_PROTECT2_BIT\n");
        break;
    case 8:
        OSReport("Cause is OS_PROTECT3_BIT\n");
        break;
    case 16:
        OSReport("Cause is OS_PROTECT_ADDRERR_BIT\n");
        break;
    default:
        OSReport("Unkown cause: %08X\n", dsisr);
        break;
    }
    kioDumpHeap();
    OSPanic("kio", 122, "*** Halt");
}

namespace {

void* wpadAlloc(U32 size) {
    return _kioAllocFromMem2(size, 1, "kio", 59);
}

U8 wpadFree(void* block) {
    _kioFree(block);
    return 1;
}

// SIGUSR1 presses the reset button and SIGTERM the power button; the callbacks only record the
// request, which the main loop carries out.
void onSignal(int signal) {
    if (signal == SIGUSR1)
        OSHostPressReset();
    else if (signal == SIGTERM)
        PowerWatch::terminateSignal();
}

// Waits for the remote library's set-up state, polling once a millisecond; false when it did not
// get there in time.
bool waitForRemotes() {
    U32 start = Platform::getHostMilliseconds();
    while (WPADGetStatus() != WPAD_STATE_SETUP) {
        if (Platform::getHostMilliseconds() - start >= kRemoteReadyTimeoutMs)
            return false;
        Platform::sleep(1);
    }
    return true;
}

} // namespace

void kioConsoleConsumer(ConsoleLogEntry::Level, const char* text) {
    if (hostConfig().log)
        std::fprintf(stderr, "%s\n", text);
}

void _kioStartup() {
    using AppStartup::trace;
    trace("bring-up: language");
    g_kioLanguage = SCGetLanguage();
    trace("bring-up: heaps");
    kioAllocInit();
    trace("bring-up: video");
    kioVideoInit();
    AppHooks::run(AppHooks::BringUpVideo);
    trace("bring-up: locked cache");
    DCInvalidateRange(LCGetBase(), 0x4000);
    LCEnable();
    AppHooks::run(AppHooks::BringUpAudio);
    trace("bring-up: error handlers");
    OSSetErrorHandler(OS_ERROR_PROTECTION, osMemProtectionError);
    OSSetErrorHandler(OS_ERROR_DSI, osError);
    OSSetErrorHandler(OS_ERROR_ISI, osError);
    OSSetErrorHandler(OS_ERROR_ALIGNMENT, osError);
    trace("bring-up: controllers");
    WPADRegisterAllocator(wpadAlloc, wpadFree);
    KPADInit();
    AppHooks::run(AppHooks::BringUpControllers);
    bool remotesReady = waitForRemotes();
    trace("bring-up: console consumer");
    Con::addConsumer(kioConsoleConsumer);
    if (!remotesReady)
        Con::warnf("The remote controllers did not get ready in %u ms; going on without them.", kRemoteReadyTimeoutMs);
    AppHooks::run(AppHooks::BringUpFont);
    trace("bring-up: reset and power callbacks");
    OSSetResetCallback(_resetButton);
    OSSetPowerCallback(_powerButton);
    kioInstallSignalHandlers();
    AppHooks::run(AppHooks::BringUpHomeMenu);
}

void kioInstallSignalHandlers() {
    // sigaction, not signal: the handlers must stay for a second signal.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int kioMain() {
    if (!DVDInit())
        return kDiscUnreadable;
    kioHostVideoConfigure();
    AppStartup::registerSubsystems();
    _kioStartup();
    if (!Game)
        DemoGame::instance();
    const char* argv[] = {"MalvexEmu", nullptr};
    int result = Game->main(1, argv);
    kioHostVideoShutdown();
    // The game's main ends as if all went well; the host is told the truth.
    if (const auto* game = dynamic_cast<const DemoGame*>(Game); game && game->gameFailedToStart())
        return kNoGame;
    return result;
}
