#include "platform/flash/flashStream.h"

#include "platform/platformShutdown.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

std::vector<FlashStreamEntry> FlashStream::smEntryList;
int FlashStream::smSizeCheckState = 0;
void (*FlashStream::smWarn)(const char*) = nullptr;
FlashStream::Answer (*FlashStream::smDialog)(int, const char*, bool) = nullptr;
void (*FlashStream::smSaveableOff)() = nullptr;
void (*FlashStream::smDataManagement)() = nullptr;
FlashStream::Fault FlashStream::smFault = FlashStream::Fault::None;
U8 g_needFlashInit2 = 0;

namespace {

namespace fs = std::filesystem;

constexpr U32 Unlimited = 0xffffffffu;
U32 gFreeBlocks = Unlimited;
U32 gFreeEntries = Unlimited;

void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* fmt, ...) {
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

// Names stay inside the flash directory: relative, no "..", no empty parts.
bool safeName(const char* name) {
    if (!name || !name[0] || name[0] == '/')
        return false;
    for (const fs::path& part : fs::path(name))
        if (part.empty() || part == ".." || part == ".")
            return false;
    return true;
}

bool takeFault(FlashStream::Fault& pending, FlashStream::Fault which) {
    if (pending != which)
        return false;
    pending = FlashStream::Fault::None;
    return true;
}

bool readWhole(const std::string& path, std::vector<U8>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeAll(int fd, const U8* data, size_t size) {
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

FlashStream::FlashStream() = default;

FlashStream::~FlashStream() {
    close();
}

std::string FlashStream::pathOf(const char* name) {
    std::string dir = hostConfig().flashDir.empty() ? defaultFlashDir() : hostConfig().flashDir;
    return dir + "/" + name;
}

bool FlashStream::commitFile(const std::string& path, const U8* data, size_t size) {
    const std::string temp = path + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (takeFault(smFault, Fault::Commit))
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) {
        // The rename itself reaches the disk with the directory.
        const int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    ::unlink(temp.c_str());
    return false;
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
    if (!safeName(name)) {
        warn("FlashStream::open - %s is not a save file name", name ? name : "");
        setStatus(IllegalCall);
        return false;
    }
    mEntry = nullptr;
    for (const FlashStreamEntry& e : smEntryList)
        if (strcasecmp(e.name, name) == 0) {
            mEntry = &e;
            break;
        }
    if (!mEntry)
        warn("FlashStream::open - %s was not specified in FlashStream::init", name);
    // The table's spelling names the file: the host's file names are case-sensitive.
    mPath = pathOf(mEntry ? mEntry->name : name);
    std::error_code ec;
    const bool exists = fs::exists(mPath, ec);
    if (exists && !fs::is_regular_file(mPath, ec)) {
        setStatus(IOError);
        return false;
    }
    mData.clear();
    if (exists && !readWhole(mPath, mData)) {
        setStatus(IOError);
        return false;
    }
    if (!exists) {
        if (mode == Read) {
            setStatus(IOError);
            return false;
        }
        OSReport("-> WARNING: file doesn't exist (check FlashStream::init)\n");
        fs::create_directories(fs::path(mPath).parent_path(), ec);
        if (!commitFile(mPath, nullptr, 0)) {
            OSReport("-> Failed to create\n");
            setStatus(IOError);
            return false;
        }
    }
    mCapabilities = mode == Read    ? (CapRead | CapPosition)
                    : mode == Write ? (CapWrite | CapPosition)
                                    : (CapRead | CapWrite | CapPosition);
    mPosition = 0;
    mDirty = false;
    OSReport("-> Success (size %u)\n", getStreamSize());
    return true;
}

bool FlashStream::close() {
    if (!isOpen())
        return true;
    bool ok = true;
    if (mDirty) {
        ok = commitFile(mPath, mData.data(), mData.size());
        if (!ok) {
            warn("FlashStream - could not save %s", mPath.c_str());
            setStatus(IOError);
        }
    }
    if (mEntry && mData.size() != mEntry->size)
        warn("FlashStream - %s changed size from %u to %u", mEntry->name, mEntry->size, U32(mData.size()));
    mCapabilities = 0;
    mData.clear();
    mData.shrink_to_fit();
    mEntry = nullptr;
    mDirty = false;
    return ok;
}

void FlashStream::discard() {
    mDirty = false;
    close();
}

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
    const U32 left = mPosition < mData.size() ? U32(mData.size()) - mPosition : 0;
    const U32 n = size < left ? size : left;
    std::memcpy(buffer, mData.data() + mPosition, n);
    mPosition += n;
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
    if (takeFault(smFault, Fault::Write)) {
        setStatus(IOError);
        return false;
    }
    if (size_t(mPosition) + size > mData.size())
        mData.resize(size_t(mPosition) + size);
    std::memcpy(mData.data() + mPosition, buffer, size);
    mPosition += size;
    mDirty = true;
    if (mEntry && mData.size() != mEntry->size)
        warn("FlashStream - %s changed size from %u to %u", mEntry->name, mEntry->size, U32(mData.size()));
    return true;
}

bool FlashStream::init(const std::vector<FlashStreamEntry>& table) {
    smEntryList = table;
    std::error_code ec;
    const std::string dir = hostConfig().flashDir.empty() ? defaultFlashDir() : hostConfig().flashDir;
    fs::create_directories(dir, ec);
    int missing = 0;
    for (const FlashStreamEntry& e : smEntryList)
        missing += !fs::exists(pathOf(e.name), ec);
    if (missing == int(smEntryList.size())) {
        if (!roomForTable())
            return false;
        // A first run: every file is created whole at its final size.
        for (const FlashStreamEntry& e : smEntryList) {
            const std::vector<U8> zeros(e.size, 0);
            if (!commitFile(pathOf(e.name), zeros.data(), zeros.size())) {
                warn("FlashStream::init - could not create %s; saving is off for this run", e.name);
                smSizeCheckState = 2;
                return false;
            }
        }
    } else {
        for (const FlashStreamEntry& e : smEntryList) {
            const std::string path = pathOf(e.name);
            const auto size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : std::uintmax_t(-1);
            if (ec || size != e.size) {
                warn("FlashStream::init - %s is missing or damaged", e.name);
                if (!handleCorrupt(e))
                    return false;
            }
        }
    }
    smSizeCheckState = 1;
    return true;
}

void FlashStream::setCapacity(U32 freeBlocks, U32 freeEntries) {
    gFreeBlocks = freeBlocks;
    gFreeEntries = freeEntries;
}

bool FlashStream::roomForTable() {
    U32 blocks = 0;
    for (const FlashStreamEntry& e : smEntryList)
        blocks += fileSizeToBlocks(e.size);
    const U32 entries = U32(smEntryList.size());
    const bool blocksShort = blocks > gFreeBlocks;
    if (!blocksShort && entries <= gFreeEntries)
        return true;
    auto box = [](int message, const char* detail, bool yesNo) {
        return smDialog ? smDialog(message, detail, yesNo) : NotShown;
    };
    const std::string shortBy = std::to_string(blocks / 8);
    warn("FlashStream::init - not enough room for the save files (%u blocks, %u files)", blocks, entries);
    box(blocksShort ? MsgNoSpaceBlocks : MsgNoSpace, shortBy.c_str(), false);
    for (;;) {
        // A box that cannot be shown counts as going on without saving: nothing exists to keep.
        if (box(MsgContinueWithoutSpace, nullptr, true) != No)
            break;
        if (box(MsgDataManagement, nullptr, true) == Yes && smDataManagement)
            smDataManagement();
    }
    if (smSaveableOff)
        smSaveableOff();
    smSizeCheckState = 2;
    return false;
}

bool FlashStream::handleCorrupt(const FlashStreamEntry& entry) {
    auto box = [&](int message, bool yesNo) { return smDialog ? smDialog(message, entry.name, yesNo) : NotShown; };
    for (;;) {
        box(MsgDamaged, false);
        const Answer goOn = box(MsgContinueWithoutSaving, true);
        if (goOn != No)
            break;
        const Answer erase = box(MsgDeleteFile, true);
        if (erase == NotShown)
            break;
        if (erase == No)
            continue;
        // Only the damaged file is replaced; a power or reset request waits for the new file.
        g_savingFlash.store(true);
        const std::vector<U8> zeros(entry.size, 0);
        const bool ok = commitFile(pathOf(entry.name), zeros.data(), zeros.size());
        g_savingFlash.store(false);
        if (ok)
            return true;
        warn("FlashStream - could not recreate %s", entry.name);
        break;
    }
    // The damaged save stays as it is: nothing is deleted without the player's consent.
    warn("FlashStream - saving is off for this run");
    smSizeCheckState = 2;
    return false;
}

void FlashStream::reset() {
    smEntryList.clear();
    smSizeCheckState = 0;
    smFault = Fault::None;
    smDialog = nullptr;
    smSaveableOff = nullptr;
    smDataManagement = nullptr;
    gFreeBlocks = gFreeEntries = Unlimited;
}
