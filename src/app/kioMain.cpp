#include "app/kioMain.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "app/demoGame.h"
#include "app/kioVideo.h"
#include "app/memoryReports.h"

#include "platform/platformMemory.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sdk/sc/sc.h"
#include "sdk/wpad/wpad.h"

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

void osMemProtectionError(U16, OSContext* context, U32 dsisr, U32 dar) {
    OSReport("------------------------- Context 0x%08x -------------------------\n", U32(uintptr_t(context)));
    OSReport("DSISR= 0x%08x                   DAR  = 0x%08x\n", dsisr, dar);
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
        OSHostPressPower();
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
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGTERM, onSignal);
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
