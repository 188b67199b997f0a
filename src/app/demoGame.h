// DemoGame: the game's application object. Its main starts the libraries and the game, runs the
// entry script, turns the main loop until the running flag drops, then shuts down in reverse.
// Each pass polls every source of work once and dispatches the queued events; the time event is
// where the simulation advances and the frame is drawn.
#pragma once

#include "platform/game/gameInterface.h"

#include <memory>
#include <string>

class Stream;

// The time step's settings (script variables timeScale, timeAdvance, frameSkip) and counters. Each
// step holds timeScale to 0..16 and timeAdvance to 0..1024 ms; a NaN scale keeps the last good one.
extern F32 gTimeScale;
extern S32 gTimeAdvance;
extern S32 gFrameSkip;
extern U32 gFrameCount;
extern bool gShuttingDown;

class DemoGame : public GameInterface {
public:
    DemoGame();
    ~DemoGame() override;

    // The game's own object, made on first use.
    static DemoGame& instance();

    S32 main(S32 argc, const char** argv) override;
    void textureKill() override;
    void textureResurrect() override;
    void refreshWindow() override;

    void processMouseMoveEvent(MouseMoveEvent* event) override;
    void processInputEvent(InputEvent* event) override;
    void processQuitEvent() override;
    void processTimeEvent(TimeEvent* event) override;
    void processConsoleEvent(ConsoleEvent* event) override;
    void processPacketReceiveEvent(PacketReceiveEvent* event) override;
    void processConnectedReceiveEvent(ConnectedReceiveEvent* event) override;
    void processConnectedAcceptEvent(ConnectedAcceptEvent* event) override;
    void processConnectedNotifyEvent(ConnectedNotifyEvent* event) override;
    // Each event but the time step runs busy, and what it deleted goes once it has returned.
    void dispatchEvent(Event* event) override;

    bool initGame(S32 argc, const char** argv);
    void shutdownGame();
    bool runEntryScript(S32 argc, const char** argv);

    // One pass of the main loop.
    void mainLoopPass();

    // Posts a time event when enough milliseconds of the console time base have passed.
    void timeManagerProcess();

    // Opens the journals: recording only inside the write directory; playback from the disc, as
    // every file a script names, or from any host file for the host option. False (with a
    // console error) when the file cannot be used.
    bool saveJournal(const char* fileName);
    bool playJournal(const char* fileName, bool journalBreak);
    bool playHostJournal(const char* hostPath, bool journalBreak);

    // Binds timeScale, timeAdvance and frameSkip.
    static void bindVariables();

    // Frame-rate figures.
    void fpsReset();
    void fpsUpdate();
    F32 fpsReal() const { return mFpsReal; }
    F32 fpsVirtual() const { return mFpsVirtual; }

    // Host: stop after this many main-loop passes (-1: no limit).
    void setFrameLimit(S32 passes) { mFrameLimit = passes; }
    U32 getPassCount() const { return mPasses; }
    // Host: main gave up because the game did not start (its result is 0 all the same).
    bool gameFailedToStart() const { return mFailedToStart; }
    // Host: a frame drawn outside the main loop (while a message box waits) counts toward the
    // frame limit too; false once the limit is reached.
    bool spendFrame();

protected:
    void journalEnded() override;
    void journalError(const char* message) override;
    const char* journalName() const override { return mJournalName.c_str(); }

private:
    void closeJournalFiles();

    S64 mLastMSec = 0;
    bool mFailedToStart = false;
    S32 mFrameLimit = -1;
    U32 mPasses = 0;
    U32 mOtherFrames = 0; // drawn outside the main loop

    F32 mFpsRealStart = 0, mFpsRealLast = 0, mFpsReal = 0;
    F32 mFpsVirtualStart = 0, mFpsVirtualLast = 0, mFpsVirtual = 0;
    F32 mFpsFrames = 0, mFpsNext = 0;
    bool mFpsInit = false;

    std::unique_ptr<Stream> mJournalFile;
    // mJournalFile came from the resource manager, which takes it back.
    bool mJournalFromResources = false;
    std::string mJournalName = "journal";
};

// Called when the display device deactivates or comes back.
void GameDeactivate(bool noRender);
void GameReactivate();

// The version record.
U32 getVersionNumber();
const char* getVersionString();
const char* getCompileTimeString();
