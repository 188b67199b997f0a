// GameInterface: the application object. Exactly one exists at a time and `Game` points to it.
//
// It owns the application event queue: producers on any thread post event records, the main loop
// dispatches them once per pass to the virtual handlers that the concrete game overrides. It also
// owns the journal: while recording, every posted event is written to the journal stream; while
// playing back, live events (but quit) are dropped and the journal's events are dispatched one per
// pass instead.
//
// Journal file, little-endian throughout:
//
//   offset  width  field
//   0       4      magic "BZJN"
//   4       4      version (1)
//   8       ...    event records and journal values, in the order they were written
//
// An event record is the header (U16 type, U16 size: the whole record) and the payload, each
// field written at its own width in little-endian order:
//
//   type  kind                 size      payload fields (widths in bytes)
//   0     input                24        4 4 2 2 2 2 1 1 2(padding)
//   1     pointer move         16        4 4 1 3(padding)
//   2     packet received      20 + n    16(address bytes) n(data)
//   3     time                 8         4(elapsed ms)
//   4     quit                 4         -
//   5     console line         5 + n     n + 1 (text and its zero)
//   6     connected receive    8 + n     4(tag) n(data)
//   7     connected accept     28        4(port tag) 4(connection tag) 16(address bytes)
//   8     connected notify     12        4(state) 4(tag)
//
// Between the records stand the values other subsystems write with the journal value operations
// at the moments they run:
//
//   value        bytes  layout
//   U32          4      little-endian, whatever the host's byte order
//   block        n      the bytes as given, no length
//
// The value operations act on the stream whatever the mode; callers write while recording and
// read while playing back, in the same order both times. Without a journal stream, writes are
// ignored and reads fail.
#pragma once

#include "core/tVector.h"
#include "math/mRandom.h"
#include "platform/event.h"
#include "platform/types.h"

#include <mutex>

class Stream;

// The journal is also where the global random seed goes: the application installs itself as the
// generator's seed journal while it exists.
class GameInterface : public RandomSeedJournal {
public:
    enum JournalMode { JournalOff = 0, JournalSave = 1, JournalPlay = 2 };

    static constexpr U32 JournalMagic = 0x4E4A5A42; // "BZJN" read little-endian
    static constexpr U32 JournalVersion = 1;

    GameInterface();
    virtual ~GameInterface();
    GameInterface(const GameInterface&) = delete;
    GameInterface& operator=(const GameInterface&) = delete;

    virtual S32 main(S32 argc, const char** argv);
    virtual void textureKill() {}
    virtual void textureResurrect() {}
    virtual void refreshWindow() {}

    // Any thread. Takes any event record (a struct that begins with the event header).
    void postEvent(const void* record);
    template <class T> void postEvent(T& event) { postEvent(static_cast<const void*>(&event)); }
    // Main thread, once per pass: dispatches what was posted before the call, in posting order. A
    // handler may call it again (a loop of its own): that call goes on from the next event.
    void processEvents();
    void processEvent(Event* event);
    // How processEvents hands on each event: processEvent, with what the concrete game wraps
    // around it.
    virtual void dispatchEvent(Event* event) { processEvent(event); }

    virtual void processPacketReceiveEvent(PacketReceiveEvent*) {}
    virtual void processMouseMoveEvent(MouseMoveEvent*) {}
    virtual void processInputEvent(InputEvent*) {}
    virtual void processQuitEvent() {}
    virtual void processTimeEvent(TimeEvent*) {}
    virtual void processConsoleEvent(ConsoleEvent*) {}
    virtual void processConnectedAcceptEvent(ConnectedAcceptEvent*) {}
    virtual void processConnectedReceiveEvent(ConnectedReceiveEvent*) {}
    virtual void processConnectedNotifyEvent(ConnectedNotifyEvent*) {}

    bool isRunning() const { return mRunning; }
    void setRunning(bool running) { mRunning = running; }
    // The restart request of the scripts.
    bool getRestart() const { return mRestart; }
    void setRestart(bool restart) { mRestart = restart; }

    JournalMode getJournalMode() const { return mJournalMode; }
    bool isJournalRecording() const { return mJournalMode == JournalSave; }
    bool isJournalPlaying() const { return mJournalMode == JournalPlay; }
    // The journal stream, or null when no journal is open.
    Stream* getJournalStream() const { return mJournalStream; }

    // Starts recording into `stream` (not owned): writes the file header. False when it cannot.
    bool recordJournal(Stream* stream);
    // Starts playing back `stream` (not owned) after checking its header; with `journalBreak`
    // the application stops where the journal ends. A foreign or damaged header is refused.
    bool playJournal(Stream* stream, bool journalBreak);
    // Main thread, once per pass: plays back the next record. A damaged record ends playback
    // with an error; the end of the journal returns to live input (or stops, with journal break).
    void journalProcess();

    // The global random seed's place in the journal, read and written as any journal value.
    bool isPlaying() const override;
    bool isRecording() const override;
    bool readSeed(U32& seed) override;
    void writeSeed(U32 seed) override;

    void journalWrite(U32 value);
    // False when the journal has no 4 bytes left (the value is then 0).
    bool journalRead(U32* value);
    void journalWrite(U32 size, const void* data);
    // False when the journal has fewer than `size` bytes left.
    bool journalRead(U32 size, void* data);

    // The record as the journal stores it (size bytes); false when `event` is not a valid record.
    static bool encodeEvent(const Event* event, U8* out);
    // Checks a stored record of `size` bytes (header included) and turns it into an event in `out`
    // (MaxEventSize bytes, aligned for any event); null on success, else why it is refused.
    static const char* decodeEvent(const U8* in, U32 size, U8* out);

protected:
    // Puts the journal into a mode over an open stream (not owned); JournalOff with null closes it.
    void setJournal(JournalMode mode, Stream* stream);
    // Playback reached the end of the journal (cleanly or not); the stream is no longer used.
    virtual void journalEnded() {}
    // A damaged journal record; the base reports it on the system report channel.
    virtual void journalError(const char* message);
    // The journal being played, as messages name it.
    virtual const char* journalName() const { return "journal"; }

private:
    JournalMode mJournalMode = JournalOff;
    bool mRunning = true;
    bool mRestart = false;
    bool mJournalBreak = false;
    Stream* mJournalStream = nullptr;

    std::mutex mQueueLock;
    // Posted and not yet taken: mPending[mNext] onwards, in posting order.
    Vector<Event*> mPending;
    U32 mNext = 0;
    U64 mPosted = 0;
    U64 mTaken = 0;
};

extern GameInterface* Game;
