// GameInterface: the application object. Exactly one exists at a time and `Game` points to it.
//
// It carries the running flag, the restart request and the journal. The journal is a stream that
// records a run's non-repeatable values while recording and hands them back in the same order
// while playing back. Between the event records that the application writes, other subsystems
// store their own values through the journal value operations:
//
//   value        bytes  layout
//   U32          4      little-endian, whatever the host's byte order
//   block        n      the bytes as given, no length
//
// The value operations act on the stream whatever the mode; callers write while recording and
// read while playing back, in the same order both times. Without a journal stream, writes are
// ignored and reads fail.
#pragma once

#include "platform/types.h"

class Stream;

class GameInterface {
public:
    enum JournalMode { JournalOff = 0, JournalSave = 1, JournalPlay = 2 };

    GameInterface();
    virtual ~GameInterface();
    GameInterface(const GameInterface&) = delete;
    GameInterface& operator=(const GameInterface&) = delete;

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

    void journalWrite(U32 value);
    // False when the journal has no 4 bytes left (the value is then 0).
    bool journalRead(U32* value);
    void journalWrite(U32 size, const void* data);
    // False when the journal has fewer than `size` bytes left.
    bool journalRead(U32 size, void* data);

protected:
    // Puts the journal into a mode over an open stream (not owned); JournalOff with null closes it.
    void setJournal(JournalMode mode, Stream* stream);

private:
    JournalMode mJournalMode = JournalOff;
    bool mRunning = true;
    bool mRestart = false;
    Stream* mJournalStream = nullptr;
};

extern GameInterface* Game;
