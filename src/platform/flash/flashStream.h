// FlashStream: a stream over one save file of the console's flash memory, stood in for by the
// host's flash directory (--flash DIR). The store knows a table of the save files and their
// sizes; it refuses to open anything before that table has been checked (`init`) or after the
// check failed.
//
// A file opened for writing is edited in memory and reaches the directory only when the stream
// is closed: written whole to a temporary file beside it, flushed to the disk, then renamed over
// the old one, so that a crash or a failed write never leaves a half-written save.
#pragma once

#include "core/stream.h"

#include <string>
#include <vector>

struct FlashStreamEntry {
    const char* name; // relative to the flash directory; compared without regard to case
    U32 size;         // the size the file must have
};

class FlashStream : public Stream {
public:
    enum AccessMode { Read = 1, Write = 2, ReadWrite = 3 };

    FlashStream();
    ~FlashStream() override;
    FlashStream(const FlashStream&) = delete;
    FlashStream& operator=(const FlashStream&) = delete;

    // Closes a file still open, then opens `name`. Write modes create a missing file.
    bool open(const char* name, AccessMode mode);
    // Commits a written file; false when the commit failed (the old file is then untouched).
    bool close();
    // Closes without committing: whatever was written is dropped.
    void discard();
    bool isOpen() const { return mCapabilities != 0; }

    bool hasCapability(Capability cap) const override { return (U32(cap) & mCapabilities) != 0; }
    U32 getPosition() const override { return mPosition; }
    // Within the file only: a position at or beyond the end fails with UnknownError.
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return U32(mData.size()); }

    // Installs the table of save files and checks the flash directory: when none of the files
    // exists they are all created at their sizes, filled with zeros; otherwise every one must be
    // present with its size. A failed check leaves the store unusable for this run (state 2) and
    // touches no file.
    static bool init(const std::vector<FlashStreamEntry>& table);
    // Forgets the table: back to state 0 (tests).
    static void reset();

    // The store's message boxes, by the number of the system's flash message, naming the file.
    // A Yes/No box answers Yes or No; NotShown when no box could be shown, and then the store
    // always takes the path that keeps the player's data.
    enum Answer { NotShown = 0, Yes = 1, No = 2 };
    enum Message {
        MsgNoSpaceBlocks = 1,
        MsgContinueWithoutSpace = 2,
        MsgDataManagement = 3,
        MsgNoSpace = 4,
        MsgDamaged = 10, MsgContinueWithoutSaving = 11, MsgDeleteFile = 12 };
    // `detail` is the file's name, or for MsgNoSpaceBlocks the number of blocks to free (in 128 KiB).
    static Answer (*smDialog)(int message, const char* detail, bool yesNo);
    // Called when the player chose to go on without saving for want of space (the profiles then
    // neither save nor load), and when the player asks for the data management screen.
    static void (*smSaveableOff)();
    static void (*smDataManagement)();

    // Room left in the save memory, in 16 KiB blocks and file entries; the first run checks the
    // whole table against it before creating anything. Unlimited unless set (tests).
    static void setCapacity(U32 freeBlocks, U32 freeEntries);
    static U32 fileSizeToBlocks(U32 bytes) { return bytes / 16384 + (bytes % 16384 ? 1 : 0); }

    // The damaged-data dialogue for one table file: the player may go on without the save memory
    // (false, state 2) or agree to delete and recreate that file alone (true). Other saves stay.
    static bool handleCorrupt(const FlashStreamEntry& entry);

    // Where the store's warnings go (the script console once it exists); OSReport when null.
    static void (*smWarn)(const char* text);

    // Makes the next write or commit fail once (tests).
    enum class Fault { None, Write, Commit };
    static void injectFault(Fault fault) { smFault = fault; }

    static std::vector<FlashStreamEntry> smEntryList;
    // 0: init has not run; 1: the save files are in order; 2: the save memory is not used.
    static int smSizeCheckState;

protected:
    // A read past the end copies what is left, sets EOS and returns false.
    bool _read(U32 size, void* buffer) override;
    bool _write(U32 size, const void* buffer) override;

private:
    static std::string pathOf(const char* name);
    // The first run's free-space test and its dialogue; false leaves the store unused (state 2).
    static bool roomForTable();
    static bool commitFile(const std::string& path, const U8* data, size_t size);

    std::string mPath;
    std::vector<U8> mData;
    const FlashStreamEntry* mEntry = nullptr;
    U32 mCapabilities = 0;
    U32 mPosition = 0;
    bool mDirty = false;

    static Fault smFault;
};

// Raised by the scripts' KioFlashInit: the main loop then sets up the save store once.
extern U8 g_needFlashInit2;
