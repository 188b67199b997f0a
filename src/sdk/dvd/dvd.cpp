/*
 * Serves a host directory tree as a disc: a mount scans it into a flat table, and an entry number
 * is an index into that table. Opening a file just copies its number and length; a read is clamped
 * to the file's end, turned into a request and handed to the drive. The drive either queues it for
 * a worker thread, started by the first queued read, or carries it out on the caller's thread in
 * synchronous mode. Both ways go through the same chunked transfer, then the callback. One mutex
 * guards the table, queue and pacing state, and is released during file reads and callbacks.
 */
#include "sdk/dvd/dvd.h"

#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Children are indices into the table, not pointers, so they stay valid when the table grows. A
// directory has length 0.
struct Entry {
    std::string name;
    std::string hostPath;
    bool isDir;
    U32 length;
    std::vector<S32> children;
};

// Folds ASCII letters alone, so the order does not depend on the locale. When one name is a prefix
// of the other the shorter sorts first: "Data" against "data.bin" gives 4 - 8 = -4.
int foldCompare(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : (unsigned char)a[i];
        int cb = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : (unsigned char)b[i];
        if (ca != cb)
            return ca - cb;
    }
    return int(a.size()) - int(b.size());
}

// The host path is carried along, so the worker can open the file without consulting the table.
struct Request {
    DVDFileInfo* file;
    U8* buffer;
    U32 length;
    U32 offset;
    DVDCallback callback;
    std::string hostPath;
};

class Drive {
public:
    // Setting mQuit under the lock ends both the worker's wait for requests and a transfer's wait
    // for allowance. The lock must be released before the join, because the worker needs it to
    // leave. Requests still queued are dropped without their callbacks.
    ~Drive() {
        {
            std::lock_guard lock(mLock);
            mQuit = true;
        }
        mWake.notify_all();
        if (mWorker.joinable())
            mWorker.join();
    }

    // ---- directory table ----

    bool mount(const char* dir) {
        std::vector<Entry> table;
        struct stat st;
        if (!dir || lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        // The root is entry 0, where lookup starts.
        table.push_back({"", dir, true, 0, {}});
        // The scan fills a local table without the lock, so lookups keep using the old table until
        // the new one is moved in.
        scan(table, 0, 0);
        std::lock_guard lock(mLock);
        mEntries = std::move(table);
        return true;
    }

    S32 lookup(const char* path) {
        std::lock_guard lock(mLock);
        if (mEntries.empty() || !path)
            return -1;
        S32 cur = 0;
        const char* p = path;
        while (*p) {
            const char* slash = std::strchr(p, '/');
            std::string part(p, slash ? size_t(slash - p) : std::strlen(p));
            p = slash ? slash + 1 : p + part.size();
            // Empty parts come from leading or doubled slashes, so "/a//./b" resolves like "a/b".
            if (part.empty() || part == ".")
                continue;
            if (part == ".." || !mEntries[cur].isDir)
                return -1;
            S32 found = -1;
            for (S32 child : mEntries[cur].children) {
                if (mEntries[child].name == part) {
                    found = child;
                    break;
                }
                // The first match by folded name is kept, but the search goes on because an exact
                // match may come later and takes precedence.
                if (found < 0 && foldCompare(mEntries[child].name, part) == 0)
                    found = child;
            }
            if (found < 0)
                return -1;
            cur = found;
        }
        return cur;
    }

    // Copies the entry out, so the caller can use it after the lock is gone.
    bool entry(S32 n, Entry* out) {
        std::lock_guard lock(mLock);
        if (n < 0 || size_t(n) >= mEntries.size())
            return false;
        *out = mEntries[n];
        return true;
    }

    bool child(S32 dir, U32 index, DVDDirEntry* out) {
        std::lock_guard lock(mLock);
        if (dir < 0 || size_t(dir) >= mEntries.size() || index >= mEntries[dir].children.size())
            return false;
        S32 c = mEntries[dir].children[index];
        out->entrynum = c;
        out->isDir = mEntries[c].isDir;
        out->name = mEntries[c].name.c_str();
        return true;
    }

    // ---- drive status ----

    void setStatus(S32 status, U32 polls) {
        std::lock_guard lock(mLock);
        mStatus = status;
        mStatusPolls = polls;
    }

    // An injected status is used up by polling: after setStatus(DVD_STATE_BUSY, 2) two calls
    // return busy and the third returns DVD_STATE_END.
    S32 status() {
        std::lock_guard lock(mLock);
        if (mStatusPolls == 0)
            return DVD_STATE_END;
        --mStatusPolls;
        return mStatus;
    }

    // ---- reads ----

    bool submit(Request r) {
        std::unique_lock lock(mLock);
        if (mQuit)
            return false;
        // Both fields are set before the request is queued, since the worker updates them as soon
        // as it takes it.
        r.file->transferred.store(0);
        r.file->busy.store(true);
        if (mSynchronous) {
            // The whole read, callback included, happens here: it takes no time for the caller.
            const bool fail = std::exchange(mFailArmed, false);
            const U32 failAfter = mFailAfter;
            mCurrent = r.file;
            // transfer takes this same non-recursive mutex, and the callback may call into the
            // drive again, so neither can run with it held.
            lock.unlock();
            const S32 result = transfer(r, fail, failAfter);
            if (r.callback)
                r.callback(result, r.file);
            lock.lock();
            r.file->busy.store(false);
            mCurrent = nullptr;
            mIdle.notify_all();
            return true;
        }
        mQueue.push_back(std::move(r));
        // The worker stays joinable for the drive's lifetime, so later requests find it already
        // started.
        if (!mWorker.joinable())
            mWorker = std::thread([this] { work(); });
        mWake.notify_all();
        return true;
    }

    // Queued requests of this file vanish without a callback. If one is being carried out, mCancel
    // tells transfer to stop at its next chunk, and the wait lasts until mCurrent moves on, which
    // includes a callback already running. A file's own callback must therefore not cancel it: the
    // wait could not end before that callback returned.
    void cancel(DVDFileInfo* file) {
        std::unique_lock lock(mLock);
        auto it = std::remove_if(mQueue.begin(), mQueue.end(), [file](const Request& r) { return r.file == file; });
        mQueue.erase(it, mQueue.end());
        mCancel = (mCurrent == file) ? file : mCancel;
        mWake.notify_all();
        mIdle.wait(lock, [&] { return mCurrent != file; });
        mCancel = nullptr;
        file->busy.store(false);
    }

    void waitIdle() {
        std::unique_lock lock(mLock);
        mIdle.wait(lock, [&] { return mQueue.empty() && mCurrent == nullptr; });
    }

    void setChunk(U32 bytes) {
        std::lock_guard lock(mLock);
        // A chunk of 0 would make transfer read nothing and take that for an early end of file, so
        // the minimum is 1.
        mChunk = bytes ? bytes : 1;
    }

    void hold(bool on) {
        std::lock_guard lock(mLock);
        mHold = on;
        // Switching the hold discards what was left of an earlier allowance, so a fresh hold
        // starts with nothing to deliver.
        mAllowance = 0;
        mWake.notify_all();
    }

    void allow(U32 chunks) {
        std::lock_guard lock(mLock);
        mAllowance = chunks;
        mWake.notify_all();
    }

    void setSynchronous(bool on) {
        std::lock_guard lock(mLock);
        mSynchronous = on;
    }

    void failNextAfter(U32 bytes) {
        std::lock_guard lock(mLock);
        mFailArmed = true;
        mFailAfter = bytes;
    }

private:
    // Appends a directory's children as one consecutive sorted block, then descends into the
    // subdirectories. They are gathered in a separate vector first so they can be sorted before
    // their indices are fixed. Nesting beyond the depth limit is left out, as is the content of a
    // directory that cannot be opened.
    static void scan(std::vector<Entry>& table, S32 index, int depth) {
        if (depth > 64)
            return;
        DIR* d = opendir(table[index].hostPath.c_str());
        if (!d)
            return;
        std::vector<Entry> found;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            std::string host = table[index].hostPath + "/" + e->d_name;
            struct stat st;
            // Links could lead off the disc or into a loop: they are not part of it.
            if (lstat(host.c_str(), &st) != 0)
                continue;
            // Devices, sockets and files above 0x7FFFFFFF bytes match neither branch. Read results
            // are S32 byte counts, so a longer file could not be reported.
            if (S_ISDIR(st.st_mode))
                found.push_back({e->d_name, host, true, 0, {}});
            else if (S_ISREG(st.st_mode) && U64(st.st_size) <= 0x7FFFFFFFu)
                found.push_back({e->d_name, host, false, U32(st.st_size), {}});
        }
        closedir(d);
        std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
            int c = foldCompare(a.name, b.name);
            // Names differing just in case fall back to byte order, which keeps entry numbers
            // independent of the order readdir returns.
            return c != 0 ? c < 0 : a.name < b.name;
        });
        for (Entry& e : found) {
            table.push_back(std::move(e));
            table[index].children.push_back(S32(table.size() - 1));
        }
        // Walks a copy of the list: the recursion appends to the table, which may reallocate and
        // move the entry that owns the original.
        for (S32 c : std::vector<S32>(table[index].children))
            if (table[c].isDir)
                scan(table, c, depth + 1);
    }

    void work() {
        std::unique_lock lock(mLock);
        for (;;) {
            mWake.wait(lock, [&] { return mQuit || !mQueue.empty(); });
            if (mQuit)
                return;
            Request r = std::move(mQueue.front());
            mQueue.pop_front();
            mCurrent = r.file;
            // The armed failure is taken together with the request and disarmed under the same
            // lock, so it applies to one read.
            bool fail = mFailArmed;
            U32 failAfter = mFailAfter;
            mFailArmed = false;
            lock.unlock();
            S32 result = transfer(r, fail, failAfter);
            lock.lock();
            // Decided under the lock: a cancel that arrives before this point suppresses the
            // callback, and a later one waits for it to return.
            bool cancelled = mCancel == r.file;
            if (!cancelled && r.callback) {
                // The callback runs while the file still counts as current, so a close waits for it.
                lock.unlock();
                r.callback(result, r.file);
                lock.lock();
            }
            r.file->busy.store(false);
            mCurrent = nullptr;
            mIdle.notify_all();
        }
    }

    // Returns the byte count, or a negative result on failure or cancellation. Each round waits
    // for permission, sizes the step, reads without the lock and then publishes the progress.
    // Bytes delivered before a failure stay in the buffer and in transferred.
    S32 transfer(const Request& r, bool fail, U32 failAfter) {
        int fd = ::open(r.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return DVD_RESULT_FATAL_ERROR;
        U32 done = 0;
        S32 result = 0;
        while (done < r.length) {
            U32 step;
            {
                std::unique_lock lock(mLock);
                const bool paced = mHold && !mSynchronous;
                mWake.wait(lock, [&] { return mQuit || mCancel == r.file || !paced || mAllowance > 0; });
                if (mQuit || mCancel == r.file) {
                    result = DVD_RESULT_FATAL_ERROR;
                    break;
                }
                if (paced)
                    --mAllowance;
                // The last chunk is cut to what remains of the request.
                step = std::min(mChunk, r.length - done);
            }
            // Shortens the step so that the failure falls on the exact byte. With failAfter
            // 100000, 64 KiB chunks and a longer read, the first step delivers 65536 bytes and the
            // second 34464, after which the read fails.
            if (fail && done + step > failAfter)
                step = failAfter > done ? failAfter - done : 0;
            // A short read is no error: the loop continues from the new offset.
            ssize_t got = step ? ::pread(fd, r.buffer + done, step, off_t(r.offset) + done) : 0;
            if (got > 0) {
                done += U32(got);
                // The release store pairs with the acquire load in DVDGetTransferredSize, so a
                // thread that sees a count can use that many bytes of the buffer.
                r.file->transferred.store(S32(done), std::memory_order_release);
            }
            if (fail && done >= failAfter) {
                result = DVD_RESULT_FATAL_ERROR;
                break;
            }
            if (got <= 0) {
                // The file ended early (it shrank on the host): a read error, as a damaged disc.
                result = DVD_RESULT_FATAL_ERROR;
                break;
            }
        }
        ::close(fd);
        return result < 0 ? result : S32(done);
    }

    std::mutex mLock;
    // Wakes the worker for new requests, quitting, cancellation and pacing changes.
    std::condition_variable mWake;
    // Signalled when mCurrent is cleared, for cancel and waitIdle.
    std::condition_variable mIdle;
    std::vector<Entry> mEntries;
    std::deque<Request> mQueue;
    std::thread mWorker;
    // Stays set from the start of a transfer until its callback has returned.
    DVDFileInfo* mCurrent = nullptr;
    DVDFileInfo* mCancel = nullptr;
    bool mQuit = false;
    S32 mStatus = DVD_STATE_END;
    U32 mStatusPolls = 0;
    U32 mChunk = 64 * 1024;
    bool mHold = false;
    bool mSynchronous = false;
    U32 mAllowance = 0;
    bool mFailArmed = false;
    U32 mFailAfter = 0;
};

// Built on first use; its destructor joins the worker at program exit.
Drive& drive() {
    static Drive d;
    return d;
}

} // namespace

bool DVDInit() {
    return drive().mount(hostConfig().discDir.c_str());
}
bool DVDHostMount(const char* dir) {
    return drive().mount(dir);
}

S32 DVDConvertPathToEntrynum(const char* path) {
    return drive().lookup(path);
}

bool DVDEntryIsDir(S32 entrynum) {
    Entry e;
    return drive().entry(entrynum, &e) && e.isDir;
}

// No host file is opened here: the length is the one seen at mount time, and each read opens the
// file by path.
bool DVDFastOpen(S32 entrynum, DVDFileInfo* fileInfo) {
    Entry e;
    if (!fileInfo || !drive().entry(entrynum, &e) || e.isDir)
        return false;
    fileInfo->entrynum = entrynum;
    fileInfo->length = e.length;
    fileInfo->transferred.store(0);
    fileInfo->busy.store(false);
    return true;
}

bool DVDOpen(const char* path, DVDFileInfo* fileInfo) {
    // A path that is not found gives -1, which DVDFastOpen refuses.
    return DVDFastOpen(DVDConvertPathToEntrynum(path), fileInfo);
}

bool DVDClose(DVDFileInfo* fileInfo) {
    if (!fileInfo)
        return false;
    // Cancelling comes first, so entrynum does not change under a running callback. The -1 then
    // makes later reads on this file fail their entry check.
    drive().cancel(fileInfo);
    fileInfo->entrynum = -1;
    return true;
}

// The priority argument is ignored; queued requests are served in the order submitted. True means
// the read was accepted, and its outcome arrives through the callback.
bool DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* buffer, S32 length, S32 offset, DVDCallback callback, S32) {
    Entry e;
    if (!fileInfo || !buffer || length < 0 || offset < 0 || !drive().entry(fileInfo->entrynum, &e) || e.isDir)
        return false;
    // The drive never reads past the end of the file, whatever the buffer size.
    U32 avail = U32(offset) < e.length ? e.length - U32(offset) : 0;
    // For a 1000-byte file, offset 900 and length 256 give 100 bytes. From offset 1000 on the
    // length is 0, and the callback still runs.
    U32 n = std::min(U32(length), avail);
    return drive().submit({fileInfo, static_cast<U8*>(buffer), n, U32(offset), callback, e.hostPath});
}

S32 DVDGetTransferredSize(DVDFileInfo* fileInfo) {
    return fileInfo->transferred.load(std::memory_order_acquire);
}
S32 DVDGetDriveStatus() {
    return drive().status();
}

bool DVDFastOpenDir(S32 entrynum, DVDDir* dir) {
    if (!dir || !DVDEntryIsDir(entrynum))
        return false;
    dir->entrynum = entrynum;
    dir->next = 0;
    return true;
}

bool DVDOpenDir(const char* path, DVDDir* dir) {
    return DVDFastOpenDir(DVDConvertPathToEntrynum(path), dir);
}

bool DVDReadDir(DVDDir* dir, DVDDirEntry* entry) {
    if (!dir || !entry || !drive().child(dir->entrynum, dir->next, entry))
        return false;
    // Advances on success alone, so at the end of the directory repeated calls keep returning
    // false.
    ++dir->next;
    return true;
}

// A DVDDir is just an entry number and a position, so there is nothing to release.
bool DVDCloseDir(DVDDir* dir) {
    return dir != nullptr;
}

void DVDHostSetDriveStatus(S32 status, U32 polls) {
    drive().setStatus(status, polls);
}
void DVDHostSetChunkSize(U32 bytes) {
    drive().setChunk(bytes);
}
void DVDHostSetSynchronous(bool on) {
    drive().setSynchronous(on);
}
void DVDHostHoldReads(bool hold) {
    drive().hold(hold);
}
void DVDHostAllowChunks(U32 chunks) {
    drive().allow(chunks);
}
void DVDHostFailNextReadAfter(U32 bytes) {
    drive().failNextAfter(bytes);
}
// Queued reads count as well as the current one and its callback, so a callback must not call
// this.
void DVDHostWaitIdle() {
    drive().waitIdle();
}
