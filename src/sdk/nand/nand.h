// The console's flash file system, stood in for by a host directory (--flash DIR): the title's
// home directory holds the save files. Calls answer with the console's result codes (0 or a byte
// count on success, a negative code on failure), keep the memory's block and file-entry quotas,
// and can be made to fail per operation and file name (tests).
//
// An open file is edited in memory and reaches the directory only at NANDClose: written whole to
// a temporary file beside it, flushed to the disk, then renamed over the old one, so a crash or a
// failed write never leaves a half-written save. The image is the only copy of a file held: taken
// at its size from the directory before anything is read, and a commit reads the old file only a
// block at a time for its check. Its memory is the caller's: inside a load scope a file the heaps
// cannot hold fails the scope, so the store's doors open one around every call.
//
// As the console's memory checks what it reads, every file written here keeps a check beside it:
// ".~check.NAME", hidden from listings and quotas like the temporary files, holding the CRC-32s
// (U32 little-endian each) of the contents it may have, two while a commit is under way and one
// after. A file whose bytes give none of them opens as NAND_ERR_CHECK_FAILED; a file without a
// check (laid down from outside) opens as it is.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

// Result codes.
enum : S32 {
    NAND_OK = 0,
    NAND_ERR_ACCESS = -1,         // refused: not open, wrong access, bad mode
    NAND_ERR_MEMORY_DAMAGED = -4, // the memory itself is damaged
    NAND_ERR_FILE_DAMAGED = -5,   // the file's data is damaged
    NAND_ERR_EXISTS = -6,         // create: the name is taken
    NAND_ERR_INVALID = -8,        // a bad name or argument
    NAND_ERR_NO_BLOCKS = -9,      // no free blocks
    NAND_ERR_NO_ENTRIES = -11,    // no free file entries
    NAND_ERR_NO_FILE = -12,       // no such file
    NAND_ERR_CHECK_FAILED = -15   // the file's data failed its check
};

enum : U8 { NAND_ACCESS_READ = 1, NAND_ACCESS_WRITE = 2, NAND_ACCESS_RW = 3 };
enum : U8 { NAND_TYPE_NONE = 0, NAND_TYPE_FILE = 1, NAND_TYPE_DIR = 2 };
// NANDCheck answer bits: the title's blocks or entries would run out (0x1, 0x2), the whole
// memory's blocks or entries would (0x4, 0x8).
enum : U32 {
    NAND_SHORT_HOME_BLOCKS = 0x1,
    NAND_SHORT_HOME_ENTRIES = 0x2,
    NAND_SHORT_BLOCKS = 0x4,
    NAND_SHORT_ENTRIES = 0x8
};

constexpr U32 NAND_BLOCK_SIZE = 16384;
constexpr U32 NAND_MAX_NAME = 12; // characters of one path element

// The record of an open file.
struct NANDFileInfo {
    std::string name; // relative to the home directory
    std::string path; // host path
    std::vector<U8> data;
    U32 position = 0;
    U8 access = 0; // 0: closed
    bool dirty = false;
};

S32 NANDOpen(const char* name, NANDFileInfo* info, U8 access);
// Commits what was written (atomically) and closes.
S32 NANDClose(NANDFileInfo* info);
// Both return the bytes moved, or a negative code.
S32 NANDRead(NANDFileInfo* info, void* buf, U32 length);
S32 NANDWrite(NANDFileInfo* info, const void* buf, U32 length);
// whence 0 only (from the start); returns the new position.
S32 NANDSeek(NANDFileInfo* info, S32 offset, S32 whence);
S32 NANDGetLength(NANDFileInfo* info, U32* length);
S32 NANDCreate(const char* name, U8 perm, U8 attr);
S32 NANDCreateDir(const char* name, U8 perm, U8 attr);
// Deletes a file, or a directory with everything in it.
S32 NANDDelete(const char* name);
S32 NANDGetType(const char* name, U8* type);
// Whether `blocks` more blocks and `files` more entries fit; *answer gets the NAND_CHECK bits.
S32 NANDCheck(U32 blocks, U32 files, U32* answer);
S32 NANDGetHomeDir(char* path, U32 size);
S32 NANDChangeDir(const char* path);
// The names in directory `path` (the home directory for "."), NUL-separated; with a null buffer
// only *count is set. *count on entry limits the names copied.
S32 NANDReadDir(const char* path, char* names, U32* count);

// Fills a save banner's header (61,600 bytes, big-endian): cleared, signature, flags, title and
// comment (UTF-16, 32 units each; an empty text is stored as one space).
constexpr U32 NAND_BANNER_SIZE = 61600;
void NANDInitBanner(U8* banner, U32 flags, const U16* title, const U16* comment);

// ---- host side ----

enum class NANDHostOp {
    Open,
    Close,
    Read,
    Write,
    Seek,
    GetLength,
    Create,
    CreateDir,
    Delete,
    GetType,
    Check,
    ReadDir,
    Count
};
// The next `times` calls of `op` on a file whose name equals `name` (any file when empty, case
// ignored) return `result` and do nothing else.
void NANDHostInjectFault(NANDHostOp op, const std::string& name, S32 result, int times = 1);
// The memory's size in blocks and file entries (what the directory holds counts against it).
void NANDHostSetCapacity(U32 blocks, U32 files);
// Called at every commit after the new contents are on the disk and before the rename (tests:
// a crash at the worst moment).
void NANDHostSetCommitHook(void (*hook)(const char* finalPath));
// The length of a file as the directory holds it, nothing of it read: the store checks a size
// before it takes memory for the bytes. NAND_ERR_FILE_DAMAGED for a file larger than the whole
// store, which it never wrote.
S32 NANDHostGetLength(const char* name, U32* length);
// Closes without committing: whatever was written is dropped.
void NANDHostDiscard(NANDFileInfo* info);
// The process is about to end: waits (up to `waitMs`) for a commit in progress to reach the disk
// and lets no other begin, so nothing is cut in the middle. Files still open are not committed:
// whoever writes them may be half-way. False when the commit in progress did not end in time.
bool NANDHostSettle(U32 waitMs);
// Back to the defaults: no faults, default capacity, no hook, commits allowed again.
void NANDHostReset();
// The host directory that stands for the home directory.
std::string NANDHostHomePath();
