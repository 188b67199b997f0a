// The disc: a read-only host directory. Names match case-insensitively (an exact match wins),
// symbolic links and special files are not on the disc, and no path leaves its root. Reads run
// asynchronously on a drive thread that delivers each file in chunks.
#pragma once

#include "platform/types.h"

#include <atomic>

// Drive states.
constexpr S32 DVD_STATE_FATAL_ERROR = -1;
constexpr S32 DVD_STATE_END = 0;
constexpr S32 DVD_STATE_BUSY = 1;
constexpr S32 DVD_STATE_NO_DISK = 4;
constexpr S32 DVD_STATE_COVER_OPEN = 5;
constexpr S32 DVD_STATE_WRONG_DISK = 6;
constexpr S32 DVD_STATE_RETRY = 11;

constexpr S32 DVD_RESULT_FATAL_ERROR = -1;

struct DVDFileInfo;
// Called on the drive thread: the bytes read, or DVD_RESULT_FATAL_ERROR.
typedef void (*DVDCallback)(S32 result, DVDFileInfo* fileInfo);

struct DVDFileInfo {
    S32 entrynum = -1;
    U32 length = 0;
    void* userData = nullptr; // free for the caller
    // drive state of this file
    std::atomic<S32> transferred{0};
    std::atomic<bool> busy{false};
};

struct DVDDir {
    S32 entrynum = -1;
    U32 next = 0;
};

struct DVDDirEntry {
    S32 entrynum;
    bool isDir;
    const char* name; // valid until the disc is mounted again
};

// Mounts the host directory given by the host options (--disc).
bool DVDInit();
// Mounts `dir` as the disc; false when it is not a readable directory. No read may be in flight.
bool DVDHostMount(const char* dir);

// -1 when the path is not on the disc. "/" and "" are the root; "." is skipped; ".." is refused.
S32 DVDConvertPathToEntrynum(const char* path);
bool DVDEntryIsDir(S32 entrynum);
bool DVDOpen(const char* path, DVDFileInfo* fileInfo);
bool DVDFastOpen(S32 entrynum, DVDFileInfo* fileInfo);
// Cancels a read in flight and waits until its callback can no longer run.
bool DVDClose(DVDFileInfo* fileInfo);
bool DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* buffer, S32 length, S32 offset, DVDCallback callback, S32 priority);
S32 DVDGetTransferredSize(DVDFileInfo* fileInfo);
S32 DVDGetDriveStatus();

bool DVDOpenDir(const char* path, DVDDir* dir);
bool DVDFastOpenDir(S32 entrynum, DVDDir* dir);
bool DVDReadDir(DVDDir* dir, DVDDirEntry* entry);
bool DVDCloseDir(DVDDir* dir);

// Reads finish inside the call that starts them, callback included, on the caller's thread: on
// the virtual clock of a headless run a read takes no time, so a run's loads land on the same
// frames every time. Pacing (DVDHostHoldReads) does not apply then.
void DVDHostSetSynchronous(bool on);

// ---- fault injection and pacing for tests ----

// The next `polls` calls of DVDGetDriveStatus return `status`.
void DVDHostSetDriveStatus(S32 status, U32 polls);
// Bytes the drive delivers per step (default 64 KiB).
void DVDHostSetChunkSize(U32 bytes);
// Holds the drive between chunks until DVDHostAllowChunks gives it more; off lets it run freely.
void DVDHostHoldReads(bool hold);
// While held: the drive may deliver `chunks` more chunks from now on (not added to what is left).
void DVDHostAllowChunks(U32 chunks);
// The next read fails with DVD_RESULT_FATAL_ERROR after delivering `bytes`.
void DVDHostFailNextReadAfter(U32 bytes);
// Waits until no read is in flight.
void DVDHostWaitIdle();
