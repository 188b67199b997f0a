/*
 * Keeps the save files in the flash store. init takes a table of names and sizes and checks or
 * creates those files; its outcome in smSizeCheckState decides whether open goes ahead, so it must
 * run first. An open stream reads and writes at its own position, and close commits what was
 * written while discard drops it. showError turns a store error into what the player sees, and
 * handleCorrupt replaces a damaged or missing file only with the player's consent, or else turns
 * saving off. The table, the hooks and the check state are static, shared by all streams.
 */
#include "platform/flash/flashStream.h"
#include "platform/loadTripwire.h"

#include "platform/platformShutdown.h"
#include "sdk/os/os.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// A stream's mEntry points into this vector, so init and reset must not run while a stream is
// open. The entries hold bare name pointers, whose text must outlive the table.
std::vector<FlashStreamEntry> FlashStream::smEntryList;
// 0 until init has run, 1 when the files may be used, 2 when saving is off for the run; open
// refuses in states 0 and 2.
int FlashStream::smSizeCheckState = 0;
void (*FlashStream::smWarn)(const char*) = nullptr;
FlashStream::Answer (*FlashStream::smDialog)(BoxKind, int, const char*) = nullptr;
void (*FlashStream::smSaveableOff)() = nullptr;
void (*FlashStream::smDataManagement)() = nullptr;
U8 g_needFlashInit2 = 0;

namespace {

// The store's largest file: every block of the store's default capacity.
constexpr U64 kFlashFileLimit = U64(2048) * NAND_BLOCK_SIZE;
constexpr U8 kPermission = 0x30; // the owner reads and writes, nobody else
// The icon offset 24736 plus eight icons of 48 by 48 texels at two bytes each: 24736 + 36864 =
// 61600.
constexpr U32 kBannerSize = 61600;

void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* fmt, ...) {
    // Longer messages are cut to 511 characters and the terminator.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (FlashStream::smWarn)
        FlashStream::smWarn(text);
    else
        OSReport("%s\n", text);
}

void nullCallback() {}

} // namespace

FlashStream::FlashStream() = default;

FlashStream::~FlashStream() {
    close();
}

// Without a dialog hook the answer is NotShown, which is neither Yes nor No; the question loops
// rely on that to end instead of asking forever.
FlashStream::Answer FlashStream::box(BoxKind kind, int message, const char* detail) {
    return smDialog ? smDialog(kind, message, detail) : NotShown;
}

// Replaces both callbacks before the box appears, so neither button acts while it is up. They are
// not put back here.
void FlashStream::fatalPopup() {
    OSSetResetCallback(nullCallback);
    OSSetPowerCallback(nullCallback);
    box(BoxPopup, MsgMemoryDamaged, nullptr);
}

// Cuts the path at its last '/': "a/b.bin" gives "a", and a name without a slash gives "", which
// tells open that there is no directory to create.
char* FlashStream::getPath(const char* path, char* buf, U32 size) {
    if (!size)
        return buf;
    std::snprintf(buf, size, "%s", path ? path : "");
    char* slash = std::strrchr(buf, '/');
    *(slash ? slash : buf) = 0;
    return buf;
}

//   result     the player gets                                  afterwards
//   -5, -15    OK box: the file's data is damaged               back to the system menu
//   -4         reset and power do nothing; the fatal popup      back to the system menu
//   -9, -11    reset and power do nothing; the fatal popup      back to the system menu
//   other      nothing                                          nothing
// The stream's status is UnknownError in every case.
void FlashStream::showError(S32 result) {
    setStatus(UnknownError);
    switch (result) {
    case NAND_ERR_FILE_DAMAGED:
    case NAND_ERR_CHECK_FAILED:
        box(BoxOk, MsgDamaged, mInfo.name.empty() ? nullptr : mInfo.name.c_str());
        kioReturnToMenu();
    case NAND_ERR_MEMORY_DAMAGED:
    case NAND_ERR_NO_BLOCKS:
    case NAND_ERR_NO_ENTRIES:
        fatalPopup();
        kioReturnToMenu();
    default:
        break;
    }
}

bool FlashStream::open(const char* name, AccessMode mode) {
    close();
    setStatus(Ok);
    OSReport("Opening %s with mode %d\n", name ? name : "", int(mode));
    if (smSizeCheckState == 0) {
        warn("FlashStream::open - need to run FlashStream::init before accessing flash");
        return false;
    }
    if (smSizeCheckState == 2) {
        warn("FlashStream::open - size check failed, can't access flash");
        return false;
    }
    mEntry = nullptr;
    // The lookup ignores case. A name that is not in the table only earns a warning below, and the
    // open goes on without an entry, so its size is never checked.
    for (const FlashStreamEntry& e : smEntryList)
        if (name && strcasecmp(e.name, name) == 0) {
            mEntry = &e;
            break;
        }
    if (!mEntry)
        warn("FlashStream::open - %s was not specified in FlashStream::init", name ? name : "");
    // The table's spelling names the file: the host's file names are case-sensitive.
    const char* file = mEntry ? mEntry->name : name;
    // The mask holds the stream to its mode: a Write stream has the file open for both directions
    // in the store, yet _read refuses it for want of CapRead.
    const U32 mask = mode == Read    ? (CapRead | CapPosition)
                     : mode == Write ? (CapWrite | CapPosition)
                                     : (CapRead | CapWrite | CapPosition);
    Memory::EngineOwned own("the flash store's own copy of the file it opens, within the store's file limit",
                            kFlashFileLimit);
    const U8 access = mode == Read ? NAND_ACCESS_READ : NAND_ACCESS_RW;
    S32 result = NANDOpen(file, &mInfo, access);
    if (result == NAND_ERR_NO_FILE) {
        OSReport("-> WARNING: file doesn't exist (check FlashStream::init)\n");
        char dir[64];
        getPath(file, dir, sizeof dir);
        if (dir[0]) {
            // A directory that is already there is what we want.
            const S32 made = NANDCreateDir(dir, kPermission, 0);
            if (made < 0 && made != NAND_ERR_EXISTS) {
                showError(made);
                return false;
            }
        }
        // The new file is empty, not filled to its table size as createFile would do. Until the
        // caller has written it to full length, the size check warns, and init would take it for
        // damaged on the next run.
        result = NANDCreate(file, kPermission, 0);
        if (result < 0) {
            OSReport("-> Failed to create\n");
            showError(result);
            return false;
        }
        result = NANDOpen(file, &mInfo, access);
        if (result < 0) {
            OSReport("-> Failed to open\n");
            showError(result);
            return false;
        }
    } else if (result == NAND_ERR_FILE_DAMAGED || result == NAND_ERR_CHECK_FAILED) {
        // A file outside the table has no known size, so its entry says 0 and it would be
        // recreated empty.
        const FlashStreamEntry damaged = mEntry ? *mEntry : FlashStreamEntry{file, 0};
        if (!handleCorrupt(damaged))
            return false;
        // handleCorrupt has closed its own handle on the new file, so the stream must open it for
        // itself.
        result = NANDOpen(file, &mInfo, access);
        if (result < 0) {
            OSReport("-> Failed to open recreated corrupt file\n");
            showError(result);
            return false;
        }
    } else if (result < 0) {
        showError(result);
        return false;
    }
    // Granted only once the store has the file open; the position starts at 0 in every mode.
    mCapabilities = mask;
    mPosition = 0;
    OSReport("-> Success (size %u)\n", getStreamSize());
    return true;
}

bool FlashStream::close() {
    if (!isOpen())
        return true;
    // Needs both mEntry and the open mInfo, so it comes before either is given up. A wrong size is
    // only warned about and does not stop the save.
    checkFileSize();
    mCapabilities = 0;
    mEntry = nullptr;
    Memory::EngineOwned own("the flash store's own copy of the file it writes back, within the store's file limit",
                            kFlashFileLimit);
    // Kept because showError takes the name for its box from mInfo, which is given the name back
    // after a failed close.
    const std::string name = mInfo.name;
    const S32 result = NANDClose(&mInfo);
    if (result < 0) {
        warn("FlashStream - could not save %s (%d)", name.c_str(), result);
        mInfo.name = name;
        showError(result);
        return false;
    }
    return true;
}

// Ends the stream without NANDClose, so a half-written file does not replace the one in the store.
void FlashStream::discard() {
    NANDHostDiscard(&mInfo);
    mCapabilities = 0;
    mEntry = nullptr;
}

// A failure also answers 0, after showError has dealt with it, so 0 alone does not prove the file
// empty.
U32 FlashStream::getStreamSize() {
    U32 length = 0;
    const S32 result = NANDGetLength(&mInfo, &length);
    if (result < 0) {
        showError(result);
        return 0;
    }
    return length;
}

bool FlashStream::checkFileSize() {
    if (!mEntry)
        return true;
    const U32 size = getStreamSize();
    if (size == mEntry->size)
        return true;
    warn("FlashStream - %s changed size from %u to %u", mEntry->name, mEntry->size, size);
    return false;
}

// Only positions inside the file are accepted. For a 100-byte file 99 is the last; 100 is refused,
// leaves the position alone and sets UnknownError.
bool FlashStream::setPosition(U32 pos) {
    if (pos < getStreamSize()) {
        mPosition = pos;
        return true;
    }
    setStatus(UnknownError);
    return false;
}

bool FlashStream::_read(U32 size, void* buffer) {
    if (!hasCapability(CapRead)) {
        setStatus(IllegalCall);
        return false;
    }
    if (size == 0)
        return true;
    Memory::noteOutsideRead("flash store", size);
    // The store is sought before each transfer, so mPosition alone decides where it happens and
    // setPosition need not touch the store.
    if (NANDSeek(&mInfo, S32(mPosition), 0) < 0) {
        setStatus(UnknownError);
        return false;
    }
    const S32 result = NANDRead(&mInfo, buffer, size);
    if (result < 0) {
        showError(result);
        return false;
    }
    // With 10 bytes left and 20 asked for, n is 10: the position moves to the end, the status
    // becomes EOS and the answer is false.
    const U32 n = U32(result) < size ? U32(result) : size;
    mPosition += n;
    // Fewer bytes than asked is a failure: the rest of the buffer is not save data.
    if (n < size) {
        setStatus(EOS);
        return false;
    }
    return true;
}

bool FlashStream::_write(U32 size, const void* buffer) {
    if (!hasCapability(CapWrite)) {
        setStatus(IllegalCall);
        return false;
    }
    if (size == 0)
        return true;
    if (NANDSeek(&mInfo, S32(mPosition), 0) < 0) {
        setStatus(UnknownError);
        return false;
    }
    const S32 result = NANDWrite(&mInfo, buffer, size);
    if (result < 0) {
        showError(result);
        return false;
    }
    // Moves by what the store reports as written, never by more than was asked.
    mPosition += U32(result) < size ? U32(result) : size;
    checkFileSize();
    return true;
}

// Creates the file at its final size by writing zeros, then reads the length back to confirm it.
// When the write, the length check or the close fails, the file is deleted, so that no file of the
// wrong size is left behind.
bool FlashStream::createFile(const FlashStreamEntry& entry) {
    if (NANDCreate(entry.name, kPermission, 0) < 0)
        return false;
    NANDFileInfo info;
    if (NANDOpen(entry.name, &info, NAND_ACCESS_RW) < 0)
        return false;
    const std::vector<U8> zeros(entry.size, 0);
    U32 length = 0;
    if (NANDWrite(&info, zeros.data(), entry.size) < 0 || NANDGetLength(&info, &length) < 0) {
        // The handle is dropped before the delete, so nothing of the failed write is saved.
        NANDHostDiscard(&info);
        NANDDelete(entry.name);
        return false;
    }
    if (length != entry.size) {
        warn("FlashStream::createInitial - file size doesn't match (%u vs %u)", length, entry.size);
        NANDHostDiscard(&info);
        NANDDelete(entry.name);
        return false;
    }
    if (NANDClose(&info) < 0) {
        NANDDelete(entry.name);
        return false;
    }
    return true;
}

bool FlashStream::createInitial() {
    g_savingFlash.store(true);
    for (const FlashStreamEntry& e : smEntryList)
        if (!createFile(e))
            return false;
    return true;
}

void FlashStream::deleteAll() {
    char home[64];
    // Moves to the home directory because the names listed below are bare and are deleted relative
    // to it.
    if (NANDGetHomeDir(home, sizeof home) < 0 || NANDChangeDir(home) < 0)
        return;
    U32 count = 0;
    // The call without a buffer only asks for the number of entries, which sizes the buffer for
    // the second call.
    if (NANDReadDir(home, nullptr, &count) < 0 || count == 0)
        return;
    // Allows 13 bytes a name, 12 characters and a terminator, rounded up to a multiple of 32:
    // three names need 39 bytes and get 64.
    std::vector<char> names((count * 13 + 31) & ~31u, 0);
    if (NANDReadDir(home, names.data(), &count) < 0 || count == 0)
        return;
    const char* name = names.data();
    for (U32 i = 0; i < count && *name; ++i) {
        OSReport("Deleting %s...\n", name);
        const S32 result = NANDDelete(name);
        if (result < 0)
            warn(" -> failed: %d", result);
        // The names lie one after another, each ended by a zero, so the next begins just past this
        // one's terminator.
        name += std::strlen(name) + 1;
    }
}

bool FlashStream::init(const std::vector<FlashStreamEntry>& table) {
    smEntryList = table;
    smEntryList.push_back({"banner.bin", kBannerSize});
    U32 missing = 0;
    for (const FlashStreamEntry& e : smEntryList) {
        U8 type = 0;
        // Adds 1 for an absent file. Any other error does not count, so a store with damaged files
        // is not mistaken for a first run.
        missing += NANDGetType(e.name, &type) == NAND_ERR_NO_FILE;
    }
    // Only when no file exists at all is this a first run. If even one is there, the absent ones
    // are treated like damaged ones and the player is asked about them.
    if (missing == smEntryList.size()) {
        if (!roomForTable())
            return false;
        // A first run: every file is created whole at its final size.
        g_savingFlash.store(true);
        for (const FlashStreamEntry& e : smEntryList)
            if (!createFile(e)) {
                warn("FlashStream::init - could not create %s", e.name);
                if (!handleCorrupt(e))
                    return false;
            }
    } else {
        for (const FlashStreamEntry& e : smEntryList) {
            NANDFileInfo info;
            U32 length = 0;
            bool ok = NANDOpen(e.name, &info, NAND_ACCESS_RW) == NAND_OK;
            if (ok) {
                ok = NANDGetLength(&info, &length) == NAND_OK && length == e.size;
                // The close stands first in the condition so that it runs even when the length was
                // wrong; the other order would leave the handle open.
                ok = NANDClose(&info) == NAND_OK && ok;
            }
            if (!ok) {
                warn("FlashStream::init - %s is missing or damaged", e.name);
                if (!handleCorrupt(e))
                    return false;
            }
        }
    }
    // Reached only when every entry was sound or has been recreated; the failing paths set state 2
    // before they return.
    smSizeCheckState = 1;
    return true;
}

bool FlashStream::roomForTable() {
    U32 blocks = 0;
    for (const FlashStreamEntry& e : smEntryList)
        blocks += fileSizeToBlocks(e.size);
    const U32 entries = U32(smEntryList.size());
    U32 answer = 0;
    const S32 result = NANDCheck(blocks, entries, &answer);
    // The call can succeed and still report a shortage, so both the result and the answer bits
    // must be clear.
    if (result == NAND_OK && answer == 0)
        return true;
    warn("FlashStream::init - not enough room for the save files (%u blocks, %u files)", blocks, entries);
    const bool blocksShort = result == NAND_OK && (answer & (NAND_SHORT_HOME_BLOCKS | NAND_SHORT_BLOCKS));
    const std::string shortBy = std::to_string(blocks / 8);
    box(BoxOk, blocksShort ? MsgNoSpaceBlocks : MsgNoSpace, shortBy.c_str());
    // Asks until the player agrees to go on without saving. No leads to the data management
    // question, and No there returns to the first one.
    for (;;) {
        // A box that cannot be shown counts as going on without saving: nothing exists to keep.
        if (box(BoxYesNo, MsgContinueWithoutSpace, nullptr) != No)
            break;
        if (box(BoxYesNo, MsgDataManagement, nullptr) == Yes) {
            if (smDataManagement)
                smDataManagement();
            else
                kioReturnToDataManager();
        }
    }
    if (smSaveableOff)
        smSaveableOff();
    smSizeCheckState = 2;
    return false;
}

// Returns true only when the file has been recreated, zero-filled at its table size. Any other end
// sets state 2, which makes later opens of every file fail, not just this one.
bool FlashStream::handleCorrupt(const FlashStreamEntry& entry) {
    for (;;) {
        box(BoxOk, MsgDamaged, entry.name);
        // Anything but No leaves the loop, so an unshown box means going on without saving, and
        // the file is kept.
        if (box(BoxYesNo, MsgContinueWithoutSaving, entry.name) != No)
            break;
        const Answer erase = box(BoxYesNo, MsgDeleteFile, entry.name);
        if (erase == NotShown)
            break;
        if (erase == No)
            continue;
        // Only the damaged file is replaced; a power or reset request waits for the new file.
        g_savingFlash.store(true);
        const S32 deleted = NANDDelete(entry.name);
        // A file that is already gone is fine here, since init also sends missing files this way.
        const bool ok = (deleted == NAND_OK || deleted == NAND_ERR_NO_FILE) && createFile(entry);
        g_savingFlash.store(false);
        if (ok) {
            smSizeCheckState = 1;
            return true;
        }
        warn("FlashStream - could not recreate %s", entry.name);
        fatalPopup();
        smSizeCheckState = 2;
        return false;
    }
    // The damaged save stays as it is: nothing is deleted without the player's consent.
    warn("FlashStream - saving is off for this run");
    smSizeCheckState = 2;
    return false;
}

// Returns to the state before init, so open refuses until init runs again. The smWarn hook is
// kept.
void FlashStream::reset() {
    smEntryList.clear();
    smSizeCheckState = 0;
    smDialog = nullptr;
    smSaveableOff = nullptr;
    smDataManagement = nullptr;
}
