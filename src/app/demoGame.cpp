#include "app/demoGame.h"
#include "platform/loadTripwire.h"

#include "app/appHooks.h"
#include "app/appStartup.h"
#include "app/kioGui.h"
#include "app/kioInput.h"
#include "app/kioPlatform.h"
#include "app/kioVideo.h"

#include "collision/convex.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/deferredScript.h"
#include "console/objectModel.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/res/writeFileStream.h"
#include "game/shapes/shapeBase.h"
#include "net/netInterface.h"
#include "net/tcpObject.h"
#include "platform/disc/fileStream.h"
#include "platform/platformAssert.h"
#include "platform/platformInput.h"
#include "platform/platformNet.h"
#include "platform/platformProcess.h"
#include "platform/platformShutdown.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"
#include "platform/profiler.h"
#include "sim/actionMap.h"
#include "sim/releasePoints.h"
#include "sim/sim.h"
#include "sim/simEvent.h"
#include "sim/simSet.h"
#include "zarod/game/CAnalyseThread.h"

#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

F32 gTimeScale = 1.0f;
S32 gTimeAdvance = 0;
S32 gFrameSkip = 0;
U32 gFrameCount = 0;
bool gShuttingDown = false;

namespace {

constexpr U32 kMaxElapsedMs = 1024;
// The clock variables' ranges: a frame never steps the simulation by more than
// kMaxElapsedMs * kMaxTimeScale ms (8192 ticks), so the next frame is always drawn soon.
constexpr F32 kMaxTimeScale = 16.0f;
constexpr S32 kMaxTimeAdvance = S32(kMaxElapsedMs);

// Holds $timeScale and $timeAdvance to their ranges before a step uses them: a value outside is
// set to the nearest end, a NaN scale to the last good one, each with an error.
void checkClockVariables() {
    static F32 lastScale = 1.0f;
    if (!(gTimeScale == gTimeScale)) {
        Con::errorf("$timeScale: not a number; it stays %g", double(lastScale));
        gTimeScale = lastScale;
    } else if (gTimeScale < 0.0f || gTimeScale > kMaxTimeScale) {
        const F32 held = gTimeScale < 0.0f ? 0.0f : kMaxTimeScale;
        Con::errorf("$timeScale: %g is outside 0 to %g; it is set to %g", double(gTimeScale), double(kMaxTimeScale),
                    double(held));
        gTimeScale = held;
    }
    lastScale = gTimeScale;
    if (gTimeAdvance < 0 || gTimeAdvance > kMaxTimeAdvance) {
        const S32 held = gTimeAdvance < 0 ? 0 : kMaxTimeAdvance;
        Con::errorf("$timeAdvance: %d is outside 0 to %d ms; it is set to %d", gTimeAdvance, kMaxTimeAdvance, held);
        gTimeAdvance = held;
    }
}
constexpr S64 kTicksPerMs = OS_TIMER_CLOCK / 1000;

// The time keeper's interval goes through the same clamp: an interval longer than one step can
// take would stop every time event, and with them ticks, schedules and the virtual clock.
void checkProcessInterval() {
    if (lkTimeManagerProcessInterval < 0 || lkTimeManagerProcessInterval > kMaxTimeAdvance) {
        const S32 held = lkTimeManagerProcessInterval < 0 ? 0 : kMaxTimeAdvance;
        Con::errorf("$pref::timeManagerProcessInterval: %d is outside 0 to %d ms; it is set to %d",
                    lkTimeManagerProcessInterval, kMaxTimeAdvance, held);
        lkTimeManagerProcessInterval = held;
    }
}

void finishJournalOnExit() {
    if (Game) {
        if (DemoGame* game = dynamic_cast<DemoGame*>(Game))
            game->saveJournal(nullptr);
    }
}

} // namespace

DemoGame::DemoGame() = default;

DemoGame::~DemoGame() {
    closeJournalFiles();
}

DemoGame& DemoGame::instance() {
    static DemoGame game;
    return game;
}

void DemoGame::bindVariables() {
    Con::ObjectModel* model = Con::getObjectModel();
    if (!model)
        return;
    Con::addVariable("timeScale", model->findTypeId("TypeF32"), &gTimeScale);
    Con::addVariable("timeAdvance", model->findTypeId("TypeS32"), &gTimeAdvance);
    Con::addVariable("frameSkip", model->findTypeId("TypeS32"), &gFrameSkip);
}

// ---- start-up, loop and shutdown ----

S32 DemoGame::main(S32 argc, const char** argv) {
    if (!AppStartup::initLibraries())
        return 0;
    Con::setIntVariable("Game::argc", argc);
    for (S32 i = 0; i < argc; ++i)
        Con::setVariable(avar("Game::argv%d", i), argv[i]);

    const HostConfig& config = hostConfig();
    mFrameLimit = config.frames;
    kioGuiSetFrameBudget([] {
        auto* game = dynamic_cast<DemoGame*>(Game);
        return !game || game->spendFrame();
    });
    KioShutdown::addStep(KioShutdown::CloseFiles, finishJournalOnExit);
    if (!config.journalRecord.empty())
        saveJournal(config.journalRecord.c_str());
    else if (!config.journalPlay.empty())
        playHostJournal(config.journalPlay.c_str(), false);

    if (!initGame(argc, argv)) {
        mFailedToStart = true;
        Platform::AlertOK("Error", "Failed to initialize game, shutting down.");
        shutdownGame();
        closeJournalFiles();
        AppStartup::shutdownLibraries();
        gShuttingDown = true;
        KioShutdown::removeStep(KioShutdown::CloseFiles, finishJournalOnExit);
        kioGuiSetFrameBudget(nullptr);
        return 0;
    }
    AppStartup::trace("main loop");
    while (isRunning())
        mainLoopPass();
    shutdownGame();
    closeJournalFiles();
    AppStartup::shutdownLibraries();
    gShuttingDown = true;
    KioShutdown::removeStep(KioShutdown::CloseFiles, finishJournalOnExit);
    kioGuiSetFrameBudget(nullptr);
    return Platform::isQuitRequested() ? Platform::getQuitCode() : 0;
}

void DemoGame::mainLoopPass() {
    PROFILE_SCOPE(MainLoop);
    if (CAnalyseThread::anySearching())
        Platform::sleep(5);
    const unsigned retraces = kioVideoRetraces();
    AppHooks::run(AppHooks::PassFlash);
    journalProcess();
    Net::process();
    Platform::process();
    AppHooks::run(AppHooks::PassRemote);
    timeManagerProcess();
    // Script that reads made outside script deferred (a loading beat while a frame drew) runs
    // here, between the loop's steps.
    Con::runDeferredScript();
    // Nothing of the loop holds an object between its steps: what they deleted so far goes.
    Sim::releaseDeferred();
    {
        Sim::ReleasePoints betweenEvents;
        processEvents();
    }
    // On the virtual clock only retraces move time: a pass that showed no frame still lasts a
    // field, so that schedules and searches waiting on the clock come due.
    kioVideoEndPass(retraces);
    AppHooks::run(AppHooks::PassAudio);
    // Nothing of the pass runs any more: the objects it deleted can go, then the collision
    // hulls its scripts dropped (a freed object may drop its own last).
    Sim::releaseDeferred();
    Convex::freeRetired();
    // A quit asked for by the scripts ends the loop here, and so does the host's frame limit.
    ++mPasses;
    if (Platform::isQuitRequested() || (mFrameLimit >= 0 && U64(mPasses) + mOtherFrames >= U64(mFrameLimit)))
        setRunning(false);
}

void DemoGame::dispatchEvent(Event* event) {
    if (event->type == TimeEventType) {
        // The time step marks its own parts busy: between its simulation events nothing holds
        // an object.
        processEvent(event);
    } else {
        Sim::Busy busy;
        processEvent(event);
    }
    Sim::releaseBetweenEvents();
}

bool DemoGame::spendFrame() {
    ++mOtherFrames;
    return mFrameLimit < 0 || U64(mPasses) + mOtherFrames < U64(mFrameLimit);
}

bool DemoGame::initGame(S32 argc, const char** argv) {
    AppStartup::initGameState();
    return runEntryScript(argc, argv);
}

void DemoGame::shutdownGame() {
    AppStartup::shutdownGame();
    Convex::freeRetired();
}

bool DemoGame::runEntryScript(S32 argc, const char** argv) {
    AppStartup::trace("runEntryScript");
    if (argc > 1) {
        FileStream probe;
        if (probe.open(argv[1], FileStream::Read)) {
            probe.close();
            return AppStartup::runScriptFile(argv[1]);
        }
    }
    const char* fileName = "main.cs";
    if (!AppStartup::runScriptFile(fileName)) {
        char text[1024];
        dSprintf(text, sizeof text, "Failed to open \"%s\".", fileName);
        Con::errorf("%s", text);
        Platform::AlertOK("Error", text);
        return false;
    }
    return true;
}

// ---- the time keeper and the time step ----

void DemoGame::timeManagerProcess() {
    S64 now = OSGetTime() / kTicksPerMs;
    S64 elapsed = now - mLastMSec;
    checkProcessInterval();
    if (elapsed >= S64(lkTimeManagerProcessInterval)) {
        TimeEvent event;
        // The first event measures from 0; its span is capped later, so it must not wrap here.
        event.elapsedMs = elapsed > S64(0xFFFFFFFF) ? 0xFFFFFFFFu : U32(elapsed);
        mLastMSec = now;
        postEvent(event);
    }
}

void DemoGame::processTimeEvent(TimeEvent* event) {
    PROFILE_SCOPE(ProcessTimeEvent);
    U32 elapsed = event->elapsedMs > kMaxElapsedMs ? kMaxElapsedMs : event->elapsedMs;
    checkClockVariables();
    U32 timeDelta = gTimeAdvance != 0 ? U32(gTimeAdvance) : U32(F32(elapsed) * gTimeScale);
    {
        Sim::Busy busy;
        Platform::advanceTime(elapsed);
        AppHooks::run(AppHooks::TimeServer, timeDelta);
    }
    // The simulation's events run with nothing of this step on the stack: the list may be
    // emptied between them.
    Sim::advanceTime(timeDelta);
    Sim::Busy busy;
    AppHooks::run(AppHooks::TimeClient, timeDelta);
    AppHooks::run(AppHooks::TimeAfterClient, timeDelta);
    if (AppHooks::canvasExists() && AppHooks::renderEnabled()) {
        bool preRenderOnly = gFrameSkip != 0 && gFrameCount % U32(gFrameSkip) != 0;
        // Shapes stamp the frame they were last prepared in.
        ++ShapeBase::sLastRenderFrame;
        if (AppHooks::canvas().renderFrame)
            AppHooks::canvas().renderFrame(preRenderOnly, true);
        ++gFrameCount;
    }
    AppHooks::run(AppHooks::TimeAfterRender, timeDelta);
    fpsUpdate();
    Con::setFloatVariable("Sim::Time", F32(Platform::getVirtualMilliseconds()) / 1000.0f);
}

void DemoGame::fpsReset() {
    mFpsRealStart = F32(Platform::getRealMilliseconds()) / 1000.0f;
    mFpsVirtualStart = F32(Platform::getVirtualMilliseconds()) / 1000.0f;
    mFpsRealLast = mFpsReal = mFpsVirtualLast = mFpsVirtual = mFpsFrames = 0;
    mFpsInit = true;
    mFpsNext = mFpsRealStart + 0.25f;
}

void DemoGame::fpsUpdate() {
    if (!mFpsInit)
        fpsReset();
    F32 real = F32(Platform::getRealMilliseconds()) / 1000.0f;
    F32 virt = F32(Platform::getVirtualMilliseconds()) / 1000.0f;
    mFpsFrames += 1;
    if (mFpsFrames > 1) {
        mFpsReal = mFpsReal * 0.93f + (real - mFpsRealLast) * 0.07f;
        mFpsVirtual = mFpsVirtual * 0.93f + (virt - mFpsVirtualLast) * 0.07f;
    }
    mFpsRealLast = real;
    mFpsVirtualLast = virt;
    if (real - mFpsNext > 0.5f) {
        Con::setVariable("fps::real", avar("%4.1f", 1.0f / mFpsReal));
        Con::setVariable("fps::virtual", avar("%4.1f", 1.0f / mFpsVirtual));
        mFpsNext = real + 0.25f;
    }
}

// ---- the other events ----

void DemoGame::textureKill() {
    AppHooks::run(AppHooks::TextureKill);
}

void DemoGame::textureResurrect() {
    AppHooks::run(AppHooks::TextureResurrect);
}

void DemoGame::refreshWindow() {
    if (AppHooks::canvasExists() && AppHooks::canvas().resetUpdateRegions)
        AppHooks::canvas().resetUpdateRegions();
}

void DemoGame::processMouseMoveEvent(MouseMoveEvent* event) {
    if (AppHooks::canvasExists() && AppHooks::canvas().processMouseMoveEvent)
        AppHooks::canvas().processMouseMoveEvent(event);
}

void DemoGame::processInputEvent(InputEvent* event) {
    PROFILE_SCOPE(ProcessInputEvent);
    if (ActionMap::handleEventGlobal(event))
        return;
    // The remote's pointer reaches the canvas as absolute moves; its pointer-axis deltas, posted
    // beside each move, are for the action maps only (the canvas would move its cursor twice).
    const bool pointerAxis =
        event->deviceType == MouseDeviceType && (event->objectType == SI_XAXIS || event->objectType == SI_YAXIS);
    if (!pointerAxis && AppHooks::canvasExists() && AppHooks::canvas().processInputEvent &&
        AppHooks::canvas().processInputEvent(event))
        return;
    ActionMap::handleEvent(event);
}

void DemoGame::processQuitEvent() {
    setRunning(false);
}

void DemoGame::processPacketReceiveEvent(PacketReceiveEvent* event) {
    GNet->processPacketReceiveEvent(event);
}

// Connected sockets belong to the TCP objects; a receive event's bytes follow its 8-byte header.
void DemoGame::processConnectedReceiveEvent(ConnectedReceiveEvent* event) {
    constexpr U32 HeaderSize = 8;
    if (event->size < HeaderSize || event->size - HeaderSize > sizeof(event->data))
        return;
    TCPObject::processConnectedReceiveEvent(NetSocket(event->tag), event->data, event->size - HeaderSize);
}

void DemoGame::processConnectedAcceptEvent(ConnectedAcceptEvent* event) {
    NetAddress address;
    static_assert(sizeof(address) == sizeof(event->address));
    std::memcpy(&address, event->address, sizeof(address));
    TCPObject::processConnectedAcceptEvent(NetSocket(event->portTag), NetSocket(event->connectionTag), &address);
}

void DemoGame::processConnectedNotifyEvent(ConnectedNotifyEvent* event) {
    TCPObject::processConnectedNotifyEvent(event->state, NetSocket(event->tag));
}

void DemoGame::processConsoleEvent(ConsoleEvent* event) {
    const char* argv[2] = {"eval", event->data};
    Sim::postEvent(Sim::getRootGroup(), SimConsoleEvent::make(2, argv, false), Sim::getCurrentTime());
}

void GameDeactivate(bool noRender) {
    if (Input::isActive())
        Input::deactivate();
    if (Input::isEnabled())
        Input::disable();
    if (noRender)
        AppHooks::setRenderEnabled(false);
}

void GameReactivate() {
    // Enabling input resets the remotes: samples queued while the display was away are dropped.
    if (!Input::isEnabled())
        Input::enable();
    if (!Input::isActive())
        Input::reactivate();
    AppHooks::setRenderEnabled(true);
    if (AppHooks::canvasExists() && AppHooks::canvas().resetUpdateRegions)
        AppHooks::canvas().resetUpdateRegions();
}

// ---- journal files ----

bool DemoGame::saveJournal(const char* fileName) {
    if (!fileName) {
        // Finishes the recording in place (the program is leaving).
        closeJournalFiles();
        return true;
    }
    char path[1024];
    if (!ResManager::resolveWritePath(fileName, path, sizeof path)) {
        Con::errorf("saveJournal: cannot write \"%s\" (journals are recorded inside the write directory)", fileName);
        return false;
    }
    closeJournalFiles();
    auto* stream = new WriteFileStream;
    mJournalFile.reset(stream);
    if (!stream->open(path) || !recordJournal(stream)) {
        Con::errorf("saveJournal: cannot write \"%s\"", fileName);
        closeJournalFiles();
        return false;
    }
    return true;
}

namespace {
// Largest journal played back: it is read piece by piece as it plays, so only its positions (32 bits,
// signed in the records' arithmetic) bound it.
constexpr U64 kMaxJournalBytes = 0x7FFFFFFF;

// A host file read as it is played: only the bytes of the record being read are in memory.
class HostReadStream : public Stream {
public:
    ~HostReadStream() override {
        if (mFile)
            std::fclose(mFile);
    }
    bool open(const char* path, U32 size) {
        mFile = std::fopen(path, "rb");
        mSize = size;
        setStatus(mFile ? Ok : IOError);
        return mFile != nullptr;
    }
    bool hasCapability(Capability cap) const override { return mFile && (cap == CapRead || cap == CapPosition); }
    U32 getPosition() const override { return mPosition; }
    bool setPosition(U32 pos) override {
        if (!mFile || pos > mSize || std::fseek(mFile, long(pos), SEEK_SET) != 0)
            return false;
        mPosition = pos;
        setStatus(pos == mSize ? EOS : Ok);
        return true;
    }
    U32 getStreamSize() override { return mSize; }

protected:
    bool _read(U32 size, void* buffer) override {
        if (!mFile || getStatus() != Ok)
            return false;
        const U32 want = size < mSize - mPosition ? size : mSize - mPosition;
        Memory::noteOutsideRead("journal", want);
        const size_t got = std::fread(buffer, 1, want, mFile);
        mPosition += U32(got);
        if (got < want) {
            // The file shrank under the player: what is missing is damage, not an end.
            setStatus(IOError);
            return false;
        }
        if (want < size) {
            setStatus(EOS);
            return false;
        }
        return true;
    }
    bool _write(U32, const void*) override { return false; }

private:
    std::FILE* mFile = nullptr;
    U32 mSize = 0;
    U32 mPosition = 0;
};
} // namespace

bool DemoGame::playJournal(const char* fileName, bool journalBreak) {
    char name[1024];
    if (!fileName || !Con::expandScriptFilename(name, sizeof name, fileName) || !ResourceManager) {
        Con::errorf("playJournal: cannot read \"%s\"", fileName ? fileName : "");
        return false;
    }
    // Decided: a journal that cannot be opened leaves the mode as it was, with live input, rather
    // than switching to a playback with nothing to play.
    Stream* stream = ResourceManager->openStream(name);
    if (!stream) {
        Con::errorf("playJournal: cannot read \"%s\"", fileName);
        return false;
    }
    // Played from its own stream: a disc file is in memory once, in the stream.
    closeJournalFiles();
    mJournalFile.reset(stream);
    mJournalFromResources = true;
    mJournalName = fileName;
    return GameInterface::playJournal(mJournalFile.get(), journalBreak);
}

bool DemoGame::playHostJournal(const char* hostPath, bool journalBreak) {
    const char* path = hostPath ? hostPath : "";
    std::error_code error;
    // Only a regular file has an end: a device or a pipe would be read for ever.
    if (!std::filesystem::is_regular_file(path, error)) {
        Con::errorf("playJournal: cannot read \"%s\"", path);
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        Con::errorf("playJournal: cannot read \"%s\"", path);
        return false;
    }
    if (size > kMaxJournalBytes) {
        Con::errorf("playJournal: \"%s\" is %llu bytes, more than the %llu a journal may hold", path,
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxJournalBytes));
        return false;
    }
    auto stream = std::make_unique<HostReadStream>();
    if (!stream->open(path, U32(size))) {
        Con::errorf("playJournal: cannot read \"%s\"", path);
        return false;
    }
    closeJournalFiles();
    mJournalFile = std::move(stream);
    mJournalName = path;
    return GameInterface::playJournal(mJournalFile.get(), journalBreak);
}

void DemoGame::closeJournalFiles() {
    if (getJournalStream() && getJournalStream() == mJournalFile.get())
        setJournal(JournalOff, nullptr);
    if (auto* writer = dynamic_cast<WriteFileStream*>(mJournalFile.get()))
        writer->close();
    if (mJournalFromResources && ResourceManager)
        ResourceManager->closeStream(mJournalFile.release());
    mJournalFromResources = false;
    mJournalFile.reset();
}

void DemoGame::journalEnded() {
    closeJournalFiles();
}

void DemoGame::journalError(const char* message) {
    Con::errorf("Journal playback stopped: %s.", message);
}

// ---- version and script functions ----

U32 getVersionNumber() {
    return 1500;
}

const char* getVersionString() {
    return "Brask Zarod 1.0";
}

const char* getCompileTimeString() {
    return "Apr 16 2009 at 11:47:51";
}

ConsoleFunction(lockMouse, void, 2, 2, "(isLocked)") {
    Platform::setWindowLocked(dAtob(argv[1]));
}

ConsoleFunction(setNetPort, bool, 2, 2, "(port)") {
    return Net::openPort(dAtoi(argv[1]));
}

ConsoleFunction(saveJournal, void, 2, 2, "(fileName)") {
    if (DemoGame* game = dynamic_cast<DemoGame*>(Game))
        game->saveJournal(argv[1]);
}

ConsoleFunction(playJournal, void, 2, 3, "(fileName, [break])") {
    if (DemoGame* game = dynamic_cast<DemoGame*>(Game))
        game->playJournal(argv[1], argc > 2 && dAtob(argv[2]));
}

ConsoleFunction(getSimTime, S32, 1, 1, "()") {
    return S32(Sim::getCurrentTime());
}

ConsoleFunction(getRealSimTime, S32, 1, 1, "()") {
    return S32(Sim::getTargetTime());
}

ConsoleFunction(getRealTime, S32, 1, 1, "()") {
    return S32(Platform::getRealMilliseconds());
}

// The calendar time of Platform::getLocalTime as words in the record's order: second, minute,
// hour, month (0-11), day of the month, day of the week (0 Sunday), year, day of the year.
ConsoleFunction(getLocalTime, const char*, 1, 1, "()") {
    Platform::LocalTime t;
    Platform::getLocalTime(t);
    char* out = Con::getReturnBuffer(48);
    dSprintf(out, 48, "%u %u %u %u %u %u %u %u", t.sec, t.min, t.hour, t.month, t.monthday, t.weekday, t.year,
             t.yearday);
    return out;
}

ConsoleFunction(isDebugBuild, bool, 1, 1, "()") {
    return false;
}

ConsoleFunction(getVersionNumber, S32, 1, 1, "()") {
    return S32(getVersionNumber());
}

ConsoleFunction(getVersionString, const char*, 1, 1, "()") {
    return getVersionString();
}

ConsoleFunction(getCompileTimeString, const char*, 1, 1, "()") {
    return getCompileTimeString();
}

ConsoleFunction(getBuildString, const char*, 1, 1, "()") {
    return "Release";
}
