// The one list of subsystems that join the application's start-up, frame and shutdown. Each
// subsystem that lands adds one call here to its own registration function, which adds its
// functions to the hook places (appHooks.h), the canvas hooks, the display-device factory
// (video.h) or the shutdown preparation (platformShutdown.h). The game and scriptc both start
// through it, so a script meets the same layers in both.
#include "app/appStartup.h"

#include "app/appGame.h"
#include "app/appHooks.h"
#include "app/appScene.h"
#include "app/kioDisplayDevice.h"
#include "app/kioErrorScreen.h"
#include "app/kioFlashInit.h"
#include "app/kioHomeMenu.h"
#include "app/kioInput.h"
#include "app/kioMessages.h"
#include "app/kioPlatform.h"
#include "app/kioStrap.h"
#include "app/memoryReports.h"
#include "app/video.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "audio/audioHost.h"
#include "audio/kioal.h"
#include "console/console.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEDVideo.h"
#include "gfx/zuvEd.h"
#include "gui/guiCanvas.h"
#include "gui/guiClasses.h"
#include "gui/guiServices.h"
#include "net/netConnection.h"
#include "net/netInterface.h"
#include "net/netStringTable.h"
#include "net/remoteCommand.h"
#include "platform/loadScope.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"

#include "sdk/ax/AX.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sdk/thp/THPPlayer.h"
#include "sdk/wpad/kpad.h"
#include "ts/tsMesh.h"

namespace {

// ---- graphics: the GL emulation ----

void consoleVideoMode(U32& width, U32& height) {
    ZuvedVideoMode mode = zuvedGetVideoMode();
    width = mode.width;
    height = mode.height;
}

// The first black screen: the emulation starts and presents its cleared first frame.
void startGraphics() {
    AppStartup::trace("bring-up: GL emulation");
    zuvedInit();
}

void registerGraphics() {
    AppHooks::add(AppHooks::BringUpVideo, "GL emulation", startGraphics);
    KioShutdown::addStep(KioShutdown::CancelGraphicsWorker, zuvedCancelWorker);
    // Between its disc reads the movie player waits out a drive problem on the error screen.
    THPHostSetDiscWait(dvdVerifyStatus);
    AppHooks::add(AppHooks::BringUpFont, "platform font", createFontInit);
    Video::setConsoleDeviceFactory(KioDisplayDevice::create);
    Video::setVideoModeQuery(consoleVideoMode);
}

// ---- audio ----

U32 gLastPumpMs = 0;
bool gPumpStarted = false;

void startAudio() {
    AppStartup::trace("bring-up: audio interface and voices");
    audioStartup();
}

void startMidi() {
    AppStartup::trace("initLibraries: MIDI system");
    audioLibraryStartup();
}

void stopAudio() {
    AppStartup::trace("shutdownLibraries: audio");
    audioShutdown();
    gPumpStarted = false;
}

// No window means no audio device: each pass mixes the real time since the previous pass.
void pumpAudio() {
    U32 now = Platform::getRealMilliseconds();
    if (gPumpStarted)
        audioPumpFrames(now - gLastPumpMs);
    gPumpStarted = true;
    gLastPumpMs = now;
    // On the host's clock nothing else runs the alarms (the speaker's takes these frames' remote
    // output); a virtual clock has run them as it moved.
    OSHostRunAlarms();
}

// The shutdown preparation silences the voices before the screen goes black.
void quitVoices() {
    AXRegisterCallback(nullptr);
    AXQuit();
}

void registerAudio() {
    AppHooks::add(AppHooks::LibClasses, "audio classes", audioRegisterClasses);
    // A client's sound profiles load their sounds ahead only after a download this connection.
    AudioProfile::smFilesWereDownloaded = [] { return NetConnection::mFilesWereDownloaded; };
    AppHooks::add(AppHooks::BringUpAudio, "audio", startAudio);
    AppHooks::add(AppHooks::LibMidi, "MIDI system", startMidi);
    AppHooks::add(AppHooks::PassAudio, "audio frames", pumpAudio);
    AppHooks::add(AppHooks::ShutLibEarly, "audio", stopAudio);
    KioShutdown::addStep(KioShutdown::StopAudio, quitVoices);
}

// ---- controller input ----

void startControllers() {
    kioInitControllers();
    const std::string& script = hostConfig().input;
    // The host entry loads it first, to refuse a bad one before anything starts.
    if (script.empty() || KPADHostHasScript())
        return;
    std::string error;
    bool loaded = false;
    if (!Memory::tryLoad([&] { loaded = KPADHostLoadScriptFile(script, error); }))
        error = script + ": not enough memory for its lines";
    if (!loaded)
        OSReport("%s\n", error.c_str());
}

void readControllers() {
    KPADHostScriptStep();
    Input::process();
}

void registerInput() {
    AppHooks::add(AppHooks::BringUpControllers, "remote controllers", startControllers);
    AppHooks::add(AppHooks::PassInput, "controller input", readControllers);
}

// ---- network ----

// The server and client steps drive one packet on every established connection of their side,
// after the game's steps and only when those ran a tick (appGame.cpp); time-outs are checked
// near the end of the step.
void registerNetwork() {
    AppHooks::add(AppHooks::LibClasses, "network classes", registerNetClasses);
    AppHooks::add(AppHooks::LibNetwork, "network string table", NetStringTable::create);
    AppHooks::add(AppHooks::ShutLibNetwork, "network string table", NetStringTable::destroy);
    AppHooks::add(AppHooks::GameSubsystems, "network", netInit);
    AppHooks::add(AppHooks::TimeAfterRender, "connection time-outs", [](U32) { GNet->checkTimeouts(); });
}

void registerFlash() {
    AppHooks::add(AppHooks::PassFlash, "flash store start-up", kioFlashInit2);
}

// ---- GUI: its classes, the services it asks of the shell and audio, the canvas in the loop ----

// The arrow leaves with the remote's pointer and comes back with it; one the scripts had hidden
// before the pointer left stays hidden.
bool gArrowHiddenForPointer = false;

void showPointerArrow(bool on) {
    if (!Canvas) {
        gArrowHiddenForPointer = false;
        return;
    }
    if (!on && Canvas->isCursorShown()) {
        Canvas->showCursor(false);
        gArrowHiddenForPointer = true;
    } else if (on && gArrowHiddenForPointer) {
        Canvas->showCursor(true);
        gArrowHiddenForPointer = false;
    }
}

void registerGui() {
    AppHooks::add(AppHooks::LibClasses, "GUI classes", Gui::registerClasses);
    GuiPlatform platform;
    platform.initWindow = [](const Point2I& size, const char* title) { Platform::initWindow(size.x, size.y, title); };
    platform.setWindowTitle = Platform::setWindowTitle;
    platform.excludeOtherInstances = Platform::excludeOtherInstances;
    platform.hasResolutions = [] { return Video::getResolutionList() != nullptr; };
    platform.windowSize = [] {
        const Platform::WindowSize& size = Platform::getWindowSize();
        return Point2I(size.x, size.y);
    };
    platform.swapBuffers = Video::swapBuffers;
    platform.setCursorPos = Input::setCursorPos;
    Gui::setPlatform(platform);
    GuiSound sound;
    sound.audioProfileType = &TypeAudioProfilePtr;
    sound.createSource = [](SimObject* profile) -> U32 {
        AudioProfile* audio = dynamic_cast<AudioProfile*>(profile);
        return audio ? alxCreateSource(audio, nullptr) : 0;
    };
    sound.play = [](U32 handle) { alxPlay(handle); };
    Gui::setSound(sound);
    CanvasHooks hooks;
    hooks.exists = [] { return Canvas != nullptr; };
    hooks.renderFrame = [](bool preRenderOnly, bool swap) {
        if (Canvas)
            Canvas->renderFrame(preRenderOnly, swap);
    };
    hooks.processInputEvent = [](const InputEvent* event) { return Canvas && Canvas->processInputEvent(event); };
    hooks.processMouseMoveEvent = [](const MouseMoveEvent* event) {
        if (Canvas)
            Canvas->processMouseMoveEvent(event);
    };
    hooks.resetUpdateRegions = [] {
        if (Canvas)
            Canvas->resetUpdateRegions();
    };
    hooks.renderEnabled = &gDGLRender;
    AppHooks::setCanvas(hooks);
    Input::smPointerOnScreen = showPointerArrow;
    KPADHostTextFocus = Input::textControlHasFocus;
}

// ---- system screens ----

// A drive fault given on the command line starts at the first pass of the main loop, so the
// platform step meets it (the start-up's own disc reads would wait it out first).
void startDriveFault() {
    static bool started = false;
    if (started || hostConfig().driveStatusPolls <= 0)
        return;
    started = true;
    DVDHostSetDriveStatus(hostConfig().driveStatus, U32(hostConfig().driveStatusPolls));
}

void registerHomeMenu() {
    AppHooks::add(AppHooks::BringUpHomeMenu, "home-button menu", homemenuInit);
    Input::smHomeMenuStart = homemenuStart;
    Input::smHomeMenuOpen = [] { return g_bHomeMenuOpen; };
}

void registerScreens() {
    // The built-in font is reserved once the GL emulation runs.
    AppHooks::add(AppHooks::BringUpFont, "error screen font", kioErrorInit);
    AppHooks::add(AppHooks::BringUpFont, "strap reminder", kioStrapInit);
    AppHooks::add(AppHooks::PassFlash, "drive fault", startDriveFault);
    Platform::setDiscScreen(kioGetDvdMessage, kioErrorMsg);
}

} // namespace

namespace AppStartup {

void registerSubsystems() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Subsystems register here, in the order of building.
    registerGraphicsData();
    registerGraphics();
    registerAudio();
    registerGui();
    registerInput();
    registerFlash();
    registerScreens();
    registerHomeMenu();
    registerGuiTextData();
    registerNetwork();
    registerScene();
    registerTerrain();
    registerInterior();
    registerGuiLists();
    registerGame();
    MemoryReportHooks reports;
    reports.graphics = zuvedDumpMemory;
    reports.audio = kioalDumpMem;
    reports.meshVertexCount = [] { return U32(TSMesh::getVertexCount()); };
    setMemoryReportHooks(reports);
}

} // namespace AppStartup
