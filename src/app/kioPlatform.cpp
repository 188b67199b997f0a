/*
 * Connects the engine's platform calls to the console: stream hooks, one platform step per
 * main-loop pass, display set-up and the loading heartbeat. init() hands the disc stream its
 * callbacks, and setDiscScreen() may come before or after it because it sends them again once the
 * platform is started. process() holds the main loop while a disc state needs a message, then runs
 * input and shutdown requests. HeartBeat() may run on any thread, so its flag and time stamp are
 * atomic and its script call is deferred.
 */
#include "app/kioPlatform.h"

#include "app/appHooks.h"
#include "app/kioInput.h"
#include "app/kioMain.h"
#include "app/video.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/deferredScript.h"
#include "console/objectModel.h"
#include "core/unicode.h"
#include "math/mRandom.h"
#include "platform/disc/fileStream.h"
#include "platform/platformAssert.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"
#include "platform/profiler.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <atomic>
#include <cstring>

namespace {

MRandomLCG lkPlatRandom;
// Reads on any thread ask for beats.
std::atomic<bool> gHeartBeatOn{false};
bool gPlatformStarted = false;
std::atomic<U32> gLastBeat{0};
const char* (*gDiscMessage)(S32) = nullptr;
void (*gDiscShow)(const char*) = nullptr;

// The disc stream reports through the platform: heartbeat, requests, the disc screen, errors.
void applyFileStreamHooks() {
    FileStream::Hooks hooks;
    hooks.heartBeat = HeartBeat;
    hooks.checkShutdownState = checkShutdownState;
    hooks.getDvdMessage = gDiscMessage;
    hooks.errorMsg = gDiscShow;
    hooks.errorf = [](const char* text) { Con::errorf("%s", text); };
    FileStream::setHooks(hooks);
}

// While a save to flash is under way the shutdown check is skipped and left to a later call, so a
// shutdown cannot cut into the save.
void carryOutRequest() {
    if (!g_savingFlash.load())
        checkShutdownState();
}

} // namespace

namespace Platform {

void init() {
    Con::setVariable("$platform", "kio");
    gPlatformStarted = true;
    PlatformAssert::Alerts alerts;
    alerts.ok = AlertOK;
    alerts.retry = AlertRetry;
    PlatformAssert::setAlerts(alerts);
    applyFileStreamHooks();
    Input::init();
}

void shutdown() {
    // Cleared first, so a later setDiscScreen() only stores its pointers and does not install
    // hooks again.
    gPlatformStarted = false;
    FileStream::setHooks(FileStream::Hooks());
}

void setDiscScreen(const char* (*message)(S32), void (*show)(const char*)) {
    gDiscMessage = message;
    gDiscShow = show;
    if (gPlatformStarted)
        applyFileStreamHooks();
}

void process() {
    if (gDiscMessage && gDiscShow) {
        // Stays here, redrawing the message, until the drive reports a status that has none. The
        // status is read anew on each turn.
        for (;;) {
            S32 status = DVDGetDriveStatus();
            const char* message = gDiscMessage(status);
            if (!message)
                break;
            kioFreezeTime();
            gDiscShow(message);
            // Requests are still served while waiting, since the main loop is held; status -1 is
            // the exception and only redraws.
            if (status != -1)
                carryOutRequest();
        }
    }
    // Reached on every pass, whether or not the loop above froze the time.
    kioUnfreezeTime();
    AppHooks::run(AppHooks::PassInput);
    carryOutRequest();
    if (g_needFlashInit.load())
        kioFlashInit();
}

void initWindow(S32, S32, const char* title) {
    Con::printf("Video Init:");
    Video::init();
    if (DisplayDevice* device = Video::createConsoleDevice()) {
        if (Video::installDevice(device))
            Con::printf("   Kio display device detected.");
    }
    // The requested width and height are ignored. A null title is stored as an empty name, and a
    // long one is cut to the buffer.
    utf8CopyCut(kioState.appName, sizeof(kioState.appName), title ? title : "");
    DisplayDevice::init();
    Video::setDevice("ZuvED", 640, 480, 32, true);
}

void setWindowTitle(const char* title) {
    OSReport("Window title set to %s\n", title);
}

void initConsole() {
    if (Con::ObjectModel* model = Con::getObjectModel()) {
        S32 s32 = model->findTypeId("TypeS32");
        Con::addVariable("pref::backgroundSleepTime", s32, &lkBackgroundSleepTime);
        Con::addVariable("pref::timeManagerProcessInterval", s32, &lkTimeManagerProcessInterval);
    }
}

void AlertOK(const char* title, const char* message) {
    OSReport("AlertOK - Title: %s, Message: %s\n", title, message);
}

bool AlertOKCancel(const char* title, const char* message) {
    OSReport("AlertOKCanel - Title: %s, Message: %s\n", title, message);
    return true;
}

bool AlertRetry(const char* title, const char* message) {
    OSReport("AlertRetry - Title: %s, Message: %s\n", title, message);
    return true;
}

void setWindowLocked(bool) {}
void minimizeWindow() {}
void setWindowSize(U32, U32) {}
void enableKeyboardTranslation() {}
void disableKeyboardTranslation() {}

F32 getRandom() {
    return lkPlatRandom.randF();
}

const char* getLoginPassword() {
    return nullptr;
}

bool setLoginPassword(const char*) {
    return false;
}

bool excludeOtherInstances(const char*) {
    return true;
}

} // namespace Platform

namespace {

void loadingBeat() {
    // Checked again because the heartbeat may have been switched off between the request and this
    // script point.
    if (gHeartBeatOn.load())
        Con::evaluate("updateLoadingBar();");
}

} // namespace

// The read that asks is under way: its beat waits for the next script point, where nothing the
// read fills or loads can be freed or entered again under it.
void HeartBeat() {
    if (!gHeartBeatOn.load())
        return;
    U32 now = Platform::getRealMilliseconds();
    U32 last = gLastBeat.load();
    // The stamp moves on by 500, not to the current time, so late beats are made up: with last
    // 1000 and now 2600, successive calls ask at 1500, 2000 and 2500, then stop. The exchange lets
    // one thread win each beat when several read at once.
    if (last + 500 < now && gLastBeat.compare_exchange_strong(last, last + 500)) {
        carryOutRequest();
        Con::deferScript(loadingBeat);
    }
}

void kioFlashInit() {
    g_needFlashInit.store(false);
}

ConsoleFunction(getLanguageCode, S32, 1, 1, "()") {
    return g_kioLanguage;
}

ConsoleFunction(FlashStreamInit, void, 1, 1, "()") {
    g_needFlashInit.store(true);
}

ConsoleFunction(enableHeartBeat, void, 1, 1, "()") {
    // Stamped before the flag goes up; otherwise a read in between would ask for beats covering
    // the time the heartbeat was off.
    gLastBeat.store(Platform::getRealMilliseconds());
    gHeartBeatOn.store(true);
}

ConsoleFunction(disableHeartBeat, void, 1, 1, "()") {
    gHeartBeatOn.store(false);
}

// The profiler is not part of this program: both calls do nothing.
ConsoleFunction(profilerEnable, void, 2, 2, "(enable)") {
    if (gProfiler)
        gProfiler->enable(dAtob(argv[1]));
}

ConsoleFunction(profilerDump, void, 1, 1, "()") {
    if (gProfiler)
        gProfiler->dumpToConsole();
}
