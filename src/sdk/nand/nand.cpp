#include "sdk/nand/nand.h"

#include "sdk/os/hostConfig.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>

#include <zlib.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kHomeDir = "/title/brask/data";
constexpr U32 kDefaultBlocks = 2048;
constexpr U32 kDefaultFiles = 1024;
// Temporary files of a commit start with this; they are not entries of the file system.
constexpr const char* kTempPrefix = ".~";
// A file's check, beside it (nand.h).
constexpr const char* kCheckPrefix = ".~check.";

struct Fault {
    NANDHostOp op;
    std::string name;
    S32 result;
    int times;
};

std::mutex gLock;
std::vector<Fault> gFaults;
U32 gCapacityBlocks = kDefaultBlocks;
U32 gCapacityFiles = kDefaultFiles;
void (*gCommitHook)(const char*) = nullptr;
// Commits under way, and whether the store has settled (no commit may begin).
std::mutex gCommitState;
std::condition_variable gCommitChange;
U32 gCommits = 0;
bool gSettled = false;

// Counts one commit for its lifetime; a settled store holds the commit back for good.
// A file's commit with its checks is one turn: settling waits for all of its steps, and never
// holds back the later steps of a commit it let begin.
thread_local int tCommitDepth = 0;
struct CommitTurn {
    CommitTurn() {
        if (tCommitDepth++ > 0)
            return;
        std::unique_lock lock(gCommitState);
        gCommitChange.wait(lock, [] { return !gSettled; });
        ++gCommits;
    }
    ~CommitTurn() {
        if (--tCommitDepth > 0)
            return;
        {
            std::lock_guard lock(gCommitState);
            --gCommits;
        }
        gCommitChange.notify_all();
    }
};

U32 blocksOf(std::uintmax_t bytes) {
    return U32(bytes / NAND_BLOCK_SIZE + (bytes % NAND_BLOCK_SIZE ? 1 : 0));
}

// A pending fault for `op` on `name`, used up by this call; 0 when none.
S32 takeFault(NANDHostOp op, const std::string& name) {
    std::lock_guard lock(gLock);
    for (auto it = gFaults.begin(); it != gFaults.end(); ++it) {
        if (it->op != op || (!it->name.empty() && strcasecmp(it->name.c_str(), name.c_str()) != 0))
            continue;
        const S32 result = it->result;
        if (--it->times <= 0)
            gFaults.erase(it);
        return result;
    }
    return 0;
}

// Names are relative to the home directory: elements of 1 to 12 letters, digits, '_', '-' and
// '.', not starting with '.', so nothing can leave the directory or meet a temporary file.
bool validName(const char* name) {
    if (!name || !name[0])
        return false;
    size_t run = 0;
    for (const char* p = name;; ++p) {
        const char c = *p;
        if (c == '/' || c == 0) {
            if (run == 0 || run > NAND_MAX_NAME)
                return false;
            if (c == 0)
                return true;
            run = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || (c == '.' && run > 0);
        if (!ok)
            return false;
        ++run;
    }
}

std::string hostPath(const char* name) {
    return NANDHostHomePath() + "/" + name;
}

struct Usage {
    U32 blocks = 0;
    U32 files = 0;
};

Usage usage() {
    Usage u;
    std::error_code ec;
    const fs::path home = NANDHostHomePath();
    if (!fs::is_directory(home, ec))
        return u;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().rfind(kTempPrefix, 0) == 0)
            continue;
        ++u.files;
        if (it->is_regular_file(ec))
            u.blocks += blocksOf(it->file_size(ec));
    }
    return u;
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

S32 errnoResult(int error) {
    return error == ENOSPC || error == EDQUOT ? NAND_ERR_NO_BLOCKS : NAND_ERR_ACCESS;
}

// Temporary file, fsync, rename, fsync of the directory.
S32 commit(const std::string& path, const U8* data, size_t size) {
    CommitTurn turn;
    const fs::path target(path);
    const std::string temp = (target.parent_path() / (kTempPrefix + target.filename().string())).string();
    // Everything a commit takes is taken before the rename: once the file is in place, nothing can
    // fail and report a commit that happened as one that did not.
    const std::string directory = target.parent_path().string();
    const bool ownContents = target.filename().string().rfind(kCheckPrefix, 0) != 0;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoResult(errno);
    int error = 0;
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error) {
        // The hook stands for a crash while a file's own contents are committed.
        if (gCommitHook && ownContents)
            gCommitHook(path.c_str());
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            error = errno;
    }
    if (error) {
        ::unlink(temp.c_str());
        return errnoResult(error);
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return NAND_OK;
}

// No file the store wrote can be larger than the whole store (2048 blocks of 16 KiB): a larger
// one was laid down from outside, and is never read into memory.
constexpr U64 kMaxFileBytes = U64(kDefaultBlocks) * NAND_BLOCK_SIZE;

bool tooLargeForTheStore(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return !ec && size > kMaxFileBytes;
}

// Closes a descriptor when it goes, also when an allocation unwinds past it.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to `size` bytes of the file into `out`, in one block of that size taken before the file
// is opened: the caller learnt the size from the directory, and the only copy is this one.
bool readWhole(const std::string& path, std::uintmax_t size, std::vector<U8>& out) {
    out.clear();
    out.resize(size_t(size));
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(file.fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // the file shrank since: what is there is what it holds
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

U32 checkOf(const U8* data, size_t size) {
    return U32(crc32(crc32(0, nullptr, 0), data, uInt(size)));
}

// The check of the file at `path`, read a block at a time so that nothing of it is held beside the
// copy being committed; false when it cannot be read or is larger than the store.
bool checkOfFile(const std::string& path, U32& check) {
    if (tooLargeForTheStore(path))
        return false;
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    U8 block[4096];
    uLong crc = crc32(0, nullptr, 0);
    U64 total = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        total += U64(n);
        if (total > kMaxFileBytes)
            return false;
        crc = crc32(crc, block, uInt(n));
    }
    check = U32(crc);
    return true;
}

std::string checkPath(const std::string& path) {
    const fs::path p(path);
    return (p.parent_path() / (kCheckPrefix + p.filename().string())).string();
}

// The checks recorded for the file at `path`; empty when it has none (or an unreadable one).
std::vector<U32> readChecks(const std::string& path) {
    std::ifstream in(checkPath(path), std::ios::binary);
    std::vector<U32> checks;
    U8 b[4];
    while (checks.size() < 2 && in.read(reinterpret_cast<char*>(b), 4))
        checks.push_back(U32(b[0]) | U32(b[1]) << 8 | U32(b[2]) << 16 | U32(b[3]) << 24);
    return checks;
}

S32 writeChecks(const std::string& path, const std::vector<U32>& checks) {
    std::vector<U8> bytes;
    for (U32 c : checks)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(U8(c >> (8 * i)));
    return commit(checkPath(path), bytes.data(), bytes.size());
}

// A commit with its check: the new contents' check joins that of the contents on the disk
// (when they pass theirs) first, so a crash at any step leaves a file that opens; then the
// file; then the new check alone.
S32 commitChecked(const std::string& path, const U8* data, size_t size) {
    CommitTurn turn;
    std::vector<U32> during;
    U32 was = 0;
    if (checkOfFile(path, was)) {
        const std::vector<U32> recorded = readChecks(path);
        if (recorded.empty() || std::find(recorded.begin(), recorded.end(), was) != recorded.end())
            during.push_back(was);
    }
    const U32 now = checkOf(data, size);
    during.push_back(now);
    if (S32 result = writeChecks(path, during))
        return result;
    if (S32 result = commit(path, data, size))
        return result;
    // The file is in place and its check is among those recorded: dropping the old check is
    // tidying, and memory short for it leaves both, which the file still passes.
    try {
        writeChecks(path, {now});
    } catch (const std::bad_alloc&) {
    }
    return NAND_OK;
}

// The size of the file at `path` as the directory tells it, nothing read: no file, not a file, or
// larger than the store could have written (damaged).
S32 lengthOf(const std::string& path, std::uintmax_t& size) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st))
        return NAND_ERR_NO_FILE;
    if (!fs::is_regular_file(st))
        return NAND_ERR_INVALID;
    size = fs::file_size(path, ec);
    if (ec)
        return NAND_ERR_ACCESS;
    return size > kMaxFileBytes ? NAND_ERR_FILE_DAMAGED : NAND_OK;
}

bool isHome(const char* path) {
    return path && (std::strcmp(path, ".") == 0 || std::strcmp(path, kHomeDir) == 0 ||
                    std::strcmp(path, (std::string(kHomeDir) + "/").c_str()) == 0);
}

S32 createEntry(const char* name, bool dir) {
    if (!validName(name))
        return NAND_ERR_INVALID;
    if (S32 fault = takeFault(dir ? NANDHostOp::CreateDir : NANDHostOp::Create, name))
        return fault;
    std::error_code ec;
    const std::string path = hostPath(name);
    fs::create_directories(NANDHostHomePath(), ec);
    if (fs::exists(path, ec))
        return NAND_ERR_EXISTS;
    if (!fs::is_directory(fs::path(path).parent_path(), ec))
        return NAND_ERR_NO_FILE;
    if (usage().files >= gCapacityFiles)
        return NAND_ERR_NO_ENTRIES;
    if (dir)
        return fs::create_directory(path, ec) ? NAND_OK : errnoResult(ec.value());
    return commitChecked(path, nullptr, 0);
}

} // namespace

std::string NANDHostHomePath() {
    const std::string& dir = hostConfig().flashDir;
    return dir.empty() ? defaultFlashDir() : dir;
}

S32 NANDOpen(const char* name, NANDFileInfo* info, U8 access) {
    if (!info)
        return NAND_ERR_INVALID;
    *info = NANDFileInfo();
    if (!validName(name) || (access & NAND_ACCESS_RW) == 0 || access > NAND_ACCESS_RW)
        return NAND_ERR_INVALID;
    if (S32 fault = takeFault(NANDHostOp::Open, name))
        return fault;
    const std::string path = hostPath(name);
    std::uintmax_t size = 0;
    if (const S32 found = lengthOf(path, size))
        return found;
    if (!readWhole(path, size, info->data)) {
        *info = NANDFileInfo();
        return NAND_ERR_ACCESS;
    }
    const std::vector<U32> checks = readChecks(path);
    if (!checks.empty() &&
        std::find(checks.begin(), checks.end(), checkOf(info->data.data(), info->data.size())) == checks.end()) {
        *info = NANDFileInfo();
        return NAND_ERR_CHECK_FAILED;
    }
    info->name = name;
    info->path = path;
    info->access = access;
    return NAND_OK;
}

S32 NANDHostGetLength(const char* name, U32* length) {
    if (!validName(name) || !length)
        return NAND_ERR_INVALID;
    std::uintmax_t size = 0;
    if (const S32 found = lengthOf(hostPath(name), size))
        return found;
    *length = U32(size);
    return NAND_OK;
}

S32 NANDClose(NANDFileInfo* info) {
    if (!info || !info->access)
        return NAND_ERR_ACCESS;
    S32 result = takeFault(NANDHostOp::Close, info->name);
    if (result == NAND_OK && info->dirty)
        result = commitChecked(info->path, info->data.data(), info->data.size());
    *info = NANDFileInfo();
    return result;
}

void NANDHostDiscard(NANDFileInfo* info) {
    if (info)
        *info = NANDFileInfo();
}

S32 NANDRead(NANDFileInfo* info, void* buf, U32 length) {
    if (!info || !(info->access & NAND_ACCESS_READ))
        return NAND_ERR_ACCESS;
    if (S32 fault = takeFault(NANDHostOp::Read, info->name))
        return fault;
    const U32 size = U32(info->data.size());
    const U32 left = info->position < size ? size - info->position : 0;
    const U32 n = length < left ? length : left;
    if (n)
        std::memcpy(buf, info->data.data() + info->position, n);
    info->position += n;
    return S32(n);
}

S32 NANDWrite(NANDFileInfo* info, const void* buf, U32 length) {
    if (!info || !(info->access & NAND_ACCESS_WRITE))
        return NAND_ERR_ACCESS;
    if (S32 fault = takeFault(NANDHostOp::Write, info->name))
        return fault;
    const size_t end = size_t(info->position) + length;
    if (end > 0x7fffffff)
        return NAND_ERR_INVALID;
    if (end > info->data.size()) {
        std::error_code ec;
        const std::uintmax_t onDisk = fs::file_size(info->path, ec);
        const U32 had = ec ? 0 : blocksOf(onDisk);
        if (blocksOf(end) > had && usage().blocks + (blocksOf(end) - had) > gCapacityBlocks)
            return NAND_ERR_NO_BLOCKS;
        // To the size written and no further: the image never takes room the file does not.
        info->data.reserve(end);
        info->data.resize(end);
    }
    if (length)
        std::memcpy(info->data.data() + info->position, buf, length);
    info->position = U32(end);
    info->dirty = true;
    return S32(length);
}

S32 NANDSeek(NANDFileInfo* info, S32 offset, S32 whence) {
    if (!info || !info->access)
        return NAND_ERR_ACCESS;
    if (S32 fault = takeFault(NANDHostOp::Seek, info->name))
        return fault;
    if (whence != 0 || offset < 0 || size_t(offset) > info->data.size())
        return NAND_ERR_INVALID;
    info->position = U32(offset);
    return offset;
}

S32 NANDGetLength(NANDFileInfo* info, U32* length) {
    if (!info || !info->access || !length)
        return NAND_ERR_ACCESS;
    if (S32 fault = takeFault(NANDHostOp::GetLength, info->name))
        return fault;
    *length = U32(info->data.size());
    return NAND_OK;
}

S32 NANDCreate(const char* name, U8, U8) {
    return createEntry(name, false);
}

S32 NANDCreateDir(const char* name, U8, U8) {
    return createEntry(name, true);
}

S32 NANDDelete(const char* name) {
    if (!validName(name))
        return NAND_ERR_INVALID;
    if (S32 fault = takeFault(NANDHostOp::Delete, name))
        return fault;
    std::error_code ec;
    const std::string path = hostPath(name);
    if (!fs::exists(path, ec))
        return NAND_ERR_NO_FILE;
    fs::remove_all(path, ec);
    if (ec)
        return errnoResult(ec.value());
    fs::remove(checkPath(path), ec);
    return NAND_OK;
}

S32 NANDGetType(const char* name, U8* type) {
    if (!validName(name) || !type)
        return NAND_ERR_INVALID;
    if (S32 fault = takeFault(NANDHostOp::GetType, name))
        return fault;
    std::error_code ec;
    const fs::file_status st = fs::status(hostPath(name), ec);
    if (!fs::exists(st))
        return NAND_ERR_NO_FILE;
    *type = fs::is_directory(st) ? NAND_TYPE_DIR : NAND_TYPE_FILE;
    return NAND_OK;
}

S32 NANDCheck(U32 blocks, U32 files, U32* answer) {
    if (!answer)
        return NAND_ERR_INVALID;
    if (S32 fault = takeFault(NANDHostOp::Check, ""))
        return fault;
    const Usage used = usage();
    *answer = 0;
    if (U64(used.blocks) + blocks > gCapacityBlocks)
        *answer |= NAND_SHORT_HOME_BLOCKS;
    if (U64(used.files) + files > gCapacityFiles)
        *answer |= NAND_SHORT_HOME_ENTRIES;
    return NAND_OK;
}

S32 NANDGetHomeDir(char* path, U32 size) {
    if (!path || size <= std::strlen(kHomeDir))
        return NAND_ERR_INVALID;
    std::strcpy(path, kHomeDir);
    return NAND_OK;
}

S32 NANDChangeDir(const char* path) {
    return isHome(path) ? NAND_OK : NAND_ERR_NO_FILE;
}

S32 NANDReadDir(const char* path, char* names, U32* count) {
    if (!count)
        return NAND_ERR_INVALID;
    if (S32 fault = takeFault(NANDHostOp::ReadDir, ""))
        return fault;
    std::string dir;
    if (isHome(path))
        dir = NANDHostHomePath();
    else if (validName(path))
        dir = hostPath(path);
    else
        return NAND_ERR_INVALID;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return NAND_ERR_NO_FILE;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.rfind(kTempPrefix, 0) != 0)
            found.push_back(std::move(n));
    }
    std::sort(found.begin(), found.end());
    if (!names) {
        *count = U32(found.size());
        return NAND_OK;
    }
    const U32 n = *count < found.size() ? *count : U32(found.size());
    char* out = names;
    for (U32 i = 0; i < n; ++i) {
        std::memcpy(out, found[i].c_str(), found[i].size() + 1);
        out += found[i].size() + 1;
    }
    *count = n;
    return NAND_OK;
}

void NANDInitBanner(U8* banner, U32 flags, const U16* title, const U16* comment) {
    std::memset(banner, 0, NAND_BANNER_SIZE);
    auto put32 = [&](U32 at, U32 v) {
        for (int i = 0; i < 4; ++i)
            banner[at + i] = U8(v >> (24 - 8 * i));
    };
    put32(0, 0x5749424E);
    put32(4, flags);
    auto putText = [&](U32 at, const U16* text) {
        U32 n = 0;
        for (; text && n < 32 && text[n]; ++n) {
            banner[at + 2 * n] = U8(text[n] >> 8);
            banner[at + 2 * n + 1] = U8(text[n]);
        }
        if (n == 0)
            banner[at + 1] = ' ';
    };
    putText(32, title);
    putText(96, comment);
}

void NANDHostInjectFault(NANDHostOp op, const std::string& name, S32 result, int times) {
    std::lock_guard lock(gLock);
    gFaults.push_back({op, name, result, times});
}

void NANDHostSetCapacity(U32 blocks, U32 files) {
    gCapacityBlocks = blocks;
    gCapacityFiles = files;
}

void NANDHostSetCommitHook(void (*hook)(const char*)) {
    gCommitHook = hook;
}

bool NANDHostSettle(U32 waitMs) {
    std::unique_lock lock(gCommitState);
    gSettled = true;
    return gCommitChange.wait_for(lock, std::chrono::milliseconds(waitMs), [] { return gCommits == 0; });
}

void NANDHostReset() {
    // The settings first: a commit that settling held back reads them as soon as it goes on.
    {
        std::lock_guard lock(gLock);
        gFaults.clear();
    }
    gCapacityBlocks = kDefaultBlocks;
    gCapacityFiles = kDefaultFiles;
    gCommitHook = nullptr;
    {
        std::lock_guard lock(gCommitState);
        gSettled = false;
    }
    gCommitChange.notify_all();
}
