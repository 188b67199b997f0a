// FlashStream: a stream over one save file of the console's flash memory (sdk/nand, the host's
// flash directory). The store knows a table of the save files and their sizes; it refuses to open
// anything before that table has been checked (`init`) or after the check failed.
//
// What is written reaches the flash memory when the stream is closed, whole: the flash layer
// commits a file atomically, so a crash or a failed write never leaves a half-written save.
//
// Every failure of the flash memory reaches the player through `showError`: a damaged file, a
// damaged memory or a full memory each have their box, asked through the message-box hook.
//
// Saved data is outside data. Every call that reads or holds a file (opening, the start-up check,
// writing, the commit at close) is a door: it runs in a load scope, the file's size is taken from
// the directory and checked against the table and the heaps before a byte is read, and a file the
// heaps cannot hold is refused by name ("<file>: not enough memory for ...") and answered as a
// failed call, never a halt. A table file at a size other than its table size was not written by
// the store and is damaged. Memory short at start-up turns saving off for the run; nothing is
// deleted for it.
#pragma once

#include "core/stream.h"
#include "sdk/nand/nand.h"

#include <vector>

struct FlashStreamEntry {
    const char* name; // relative to the title's home directory; compared without regard to case
    U32 size;         // the size the file must have
};

class FlashStream : public Stream {
public:
    enum AccessMode { Read = 1, Write = 2, ReadWrite = 3 };

    FlashStream();
    ~FlashStream() override;
    FlashStream(const FlashStream&) = delete;
    FlashStream& operator=(const FlashStream&) = delete;

    // Closes a file still open, then opens `name`; a missing file is created (with its directory).
    bool open(const char* name, AccessMode mode);
    // Commits what was written; false when the commit failed (the old file is then untouched).
    bool close();
    // Closes without committing: whatever was written is dropped.
    void discard();
    bool isOpen() const { return mCapabilities != 0; }

    bool hasCapability(Capability cap) const override { return (U32(cap) & mCapabilities) != 0; }
    U32 getPosition() const override { return mPosition; }
    // Within the file only: a position at or beyond the end fails with UnknownError.
    bool setPosition(U32 pos) override;
    // The open file's length; 0 (after showError) when the flash memory cannot tell.
    U32 getStreamSize() override;
    // False, with a warning, when a table file no longer has its table size.
    bool checkFileSize();

    // Installs the table of save files (plus "banner.bin") and checks the flash memory: when none
    // of the files exists the free space is checked and they are all created at their sizes,
    // filled with zeros; otherwise every one must open with its size. A damaged file goes to the
    // damaged-data dialogue. False leaves the store unused for this run (state 2).
    static bool init(const std::vector<FlashStreamEntry>& table);
    // Forgets the table and the hooks: back to state 0 (tests).
    static void reset();
    // Creates every table file at its size, zero-filled. Raises g_savingFlash, which the start-up
    // sequence lowers.
    static bool createInitial();
    // Deletes every entry of the title's home directory, also files outside the table.
    static void deleteAll();
    // The damaged-data dialogue for one file: the player may go on without the save memory (false,
    // state 2) or agree to delete and recreate that file alone (true). Other saves stay; every box
    // that cannot be shown counts as going on without saving.
    static bool handleCorrupt(const FlashStreamEntry& entry);

    static U32 fileSizeToBlocks(U32 bytes) { return bytes / NAND_BLOCK_SIZE + (bytes % NAND_BLOCK_SIZE ? 1 : 0); }
    // Copies `path` into `buf` (at most `size` bytes) and cuts it at the last "/".
    static char* getPath(const char* path, char* buf, U32 size);

    // The store's message boxes, by the number of the system's flash message. `detail` names the
    // file (damaged-data boxes) or gives the blocks to free (MsgNoSpaceBlocks). A Yes/No box
    // answers Yes or No; NotShown when no box could be shown, and then the store always takes the
    // path that keeps the player's data. A popup stays up for good once shown.
    enum BoxKind { BoxOk, BoxYesNo, BoxPopup };
    enum Answer { NotShown = 0, Yes = 1, No = 2 };
    enum Message {
        MsgNoSpaceBlocks = 1,
        MsgContinueWithoutSpace = 2,
        MsgDataManagement = 3,
        MsgNoSpace = 4,
        MsgDamaged = 10,
        MsgContinueWithoutSaving = 11,
        MsgDeleteFile = 12,
        MsgMemoryDamaged = 13
    };
    static Answer (*smDialog)(BoxKind kind, int message, const char* detail);
    // Called when the player chose to go on without saving for want of space (the profiles then
    // neither save nor load); and when the player asks for the data management screen (null:
    // the console's own, which leaves the game).
    static void (*smSaveableOff)();
    static void (*smDataManagement)();

    // Where the store's warnings go (the script console once it exists); OSReport when null.
    static void (*smWarn)(const char* text);

    static std::vector<FlashStreamEntry> smEntryList;
    // 0: init has not run; 1: the save files are in order; 2: the save memory is not used.
    static int smSizeCheckState;

    // The save banner "banner.bin": a title and a comment (7-bit text, cut to 31 characters), a
    // 192 x 64 picture and up to eight 48 x 48 icons, all GX RGB5A3 texels in the GX tile layout.
    // A null icon ends the animation (later icons are not stored). False, and nothing written,
    // when the picture is missing or any image has the wrong size, format or no texels.
    struct BannerImage {
        U32 width = 0, height = 0;
        U32 gxFormat = 0;           // 5: RGB5A3
        const U8* texels = nullptr; // level 0, GX layout
    };
    // Any other value (from a caller's table) draws at the normal speed.
    enum AnimationSpeed : S32 { SpeedFast = 0, SpeedNormal = 1, SpeedSlow = 2 };
    enum AnimationMode { AnimLoop = 0, AnimBounce = 1 };
    static constexpr U32 BannerSize = 61600;
    static bool writeBanner(const char* title, const char* comment, const BannerImage* picture,
                            const BannerImage* const icons[8], const AnimationSpeed speeds[8], AnimationMode mode);

    // What the player gets for a flash failure, and what follows (see the table in the source).
    void showError(S32 result);

protected:
    // A read past the end copies what is left, sets EOS and returns false.
    bool _read(U32 size, void* buffer) override;
    bool _write(U32 size, const void* buffer) override;

private:
    // openFile's answer when the heaps could not hold the file (the refusal names it).
    static constexpr S32 kRefused = 1;

    static bool roomForTable();
    // Creates one file at its size, zero-filled; false (and the file gone) on any failure.
    // `refused` tells a refusal for want of memory from a failure of the flash memory.
    static bool createFile(const FlashStreamEntry& entry, bool* refused = nullptr);
    // The start-up check of one table file: in order, damaged (missing, at another size than its
    // table size, or failing to open, tell its length or close), or refused for want of memory.
    enum class Found { InOrder, Damaged, Refused };
    static Found checkFile(const FlashStreamEntry& entry);
    // Saving is off for this run (state 2), with the store's warning; false.
    static bool offForThisRun();
    // NANDOpen behind the store's door: the size from the directory is checked first (a table
    // file at another size is NAND_ERR_FILE_DAMAGED, unread), then the file is read inside a load
    // scope. A NAND result, or kRefused.
    S32 openFile(const char* file, U8 access);
    static Answer box(BoxKind kind, int message, const char* detail);
    // Reset and power now do nothing, then the fatal popup.
    static void fatalPopup();

    NANDFileInfo mInfo;
    const FlashStreamEntry* mEntry = nullptr;
    U32 mCapabilities = 0;
    U32 mPosition = 0;
};

// Raised by the scripts' KioFlashInit: the main loop then sets up the save store once.
extern U8 g_needFlashInit2;
