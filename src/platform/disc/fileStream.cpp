#include "platform/disc/fileStream.h"
#include "platform/disc/fileStreamHooks.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"

#include "platform/platformTime.h"
#include "platform/profiler.h"

#include "sdk/os/os.h"

#include <cstdarg>
#include <thread>

namespace {

FileStream::Hooks gHooks;

// Consecutive drive-problem polls, shared by every stream.
std::atomic<U32> gErrorCount{0};

constexpr U32 kSilentPolls = 9;
// A file is read whole into MEM2 when it opens, so one file may take at most half of it.
constexpr U32 kMaxOpenSize = 32u << 20;
constexpr U32 kMinCopy = 16;

const char* defaultDvdMessage(S32 state) {
    switch (state) {
    case DVD_STATE_FATAL_ERROR:
    case DVD_STATE_NO_DISK:
    case DVD_STATE_COVER_OPEN:
    case DVD_STATE_WRONG_DISK:
    case DVD_STATE_RETRY:
        return "disc";
    default:
        return nullptr;
    }
}

// Logs through the errorf hook, or the system report when there is none.
[[gnu::format(printf, 1, 2)]] void reportError(const char* format, ...) {
    char text[1200];
    va_list args;
    va_start(args, format);
    dVsprintf(text, sizeof text, format, args);
    va_end(args);
    if (gHooks.errorf)
        gHooks.errorf(text);
    else
        OSReport("%s\n", text);
}

void heartBeat() {
    if (gHooks.heartBeat)
        gHooks.heartBeat();
}

void checkShutdownState() {
    if (gHooks.checkShutdownState)
        gHooks.checkShutdownState();
}

void errorMsg(const char* text) {
    if (gHooks.errorMsg)
        gHooks.errorMsg(text);
}

} // namespace

void FileStream::setHooks(const Hooks& hooks) {
    gHooks = hooks;
}

const FileStream::Hooks& fileStreamHooks() {
    return gHooks;
}

FileStream::FileStream() {
    setStatus(Closed);
}

FileStream::~FileStream() {
    close();
}

bool FileStream::open(const char* path, AccessMode mode) {
    if (getStatus() != Closed)
        close();
    // The drive's own bookkeeping (path look-up, its request queue) is the engine's, not the
    // load's: a stream opened inside a load scope suspends it for those calls, so nothing the
    // drive holds is ever left half made. Only the file's buffer, sized by the file, is the load's.
    bool found = false;
    if (mode == Read && path) {
        Memory::ScopeSuspend drive;
        found = DVDOpen(path, &mInfo);
    }
    if (!found) {
        setStatus(IOError);
        return false;
    }
    if (mInfo.length > kMaxOpenSize) {
        reportError("FileStream: %s is %u bytes, more than the %u a file opened whole may hold", path,
                    U32(mInfo.length), kMaxOpenSize);
        Memory::ScopeSuspend drive;
        DVDClose(&mInfo);
        setStatus(IOError);
        return false;
    }
    mSize = mInfo.length;
    Memory::noteOutsideRead("disc file", mSize);
    U32 rounded = (mSize + 31u) & ~31u;
    // An empty file is not short of memory: its open fails as the drive decides, without that message.
    mBuffer = static_cast<U8*>(_kioTryAllocFromMem2(rounded ? rounded : 32u, 1, "dzDVDfileStream", __LINE__));
    if (!mBuffer) {
        reportError("FileStream: %s: not enough memory for its %u bytes", path, mSize);
        {
            Memory::ScopeSuspend drive;
            DVDClose(&mInfo);
        }
        mSize = 0;
        setStatus(IOError);
        return false;
    }
    mCapabilities = CapRead;
    mInfo.userData = this;
    mPosition = 0;
    mDriveFailed.store(false);
    bool started;
    {
        Memory::ScopeSuspend drive;
        started = DVDReadAsyncPrio(&mInfo, mBuffer, S32(rounded), 0, readCallback, 2);
    }
    if (!started) {
        close();
        setStatus(IOError);
        return false;
    }
    setStatus(Ok);
    mCapabilities = CapRead | CapPosition;
    return true;
}

void FileStream::close() {
    if (getStatus() == Closed && !mBuffer)
        return;
    // Also run while a refused load unwinds: nothing here may fail the scope.
    Memory::ScopeSuspend drive;
    DVDClose(&mInfo);
    if (mBuffer)
        _kioFree(mBuffer);
    mBuffer = nullptr;
    mCapabilities = 0;
    mSize = 0;
    mPosition = 0;
    setStatus(Closed);
}

// Runs on the drive thread: it only records the failure; the stream's own thread reports it.
void FileStream::readCallback(S32 result, DVDFileInfo* info) {
    if (result == DVD_RESULT_FATAL_ERROR) {
        auto* stream = static_cast<FileStream*>(info->userData);
        stream->mFailedAt.store(DVDGetTransferredSize(info));
        stream->mDriveFailed.store(true);
    }
}

bool FileStream::takeDriveFailure() {
    if (mDriveFailed.exchange(false)) {
        char text[64];
        dSprintf(text, sizeof text, "DVD error after %d bytes", mFailedAt.load());
        if (gHooks.errorf)
            gHooks.errorf(text);
        else
            OSReport("%s\n", text);
        setStatus(UnknownError);
    }
    return getStatus() == Ok || getStatus() == EOS;
}

// A seek to the size stays at the size, the end a loader's arithmetic expects (size - 1 would put
// the last byte back in reach, and wrap for an empty file); a seek beyond the end is refused, not
// answered as a success.
bool FileStream::setPosition(U32 pos) {
    if (pos < mSize) {
        mPosition = pos;
        setStatus(Ok);
        return true;
    }
    mPosition = mSize;
    setStatus(EOS);
    return pos == mSize;
}

bool FileStream::isLoaded() {
    if (!(mCapabilities & CapRead) || !takeDriveFailure())
        return false;
    return U32(DVDGetTransferredSize(&mInfo)) >= mSize;
}

bool FileStream::verifyDvdStatus() {
    bool shown = false;
    for (;;) {
        if (!takeDriveFailure()) {
            if (shown) {
                errorMsg(" ");
                kioUnfreezeTime();
                gErrorCount.store(0);
            }
            return false;
        }
        S32 state = DVDGetDriveStatus();
        const char* message = gHooks.getDvdMessage ? gHooks.getDvdMessage(state) : defaultDvdMessage(state);
        if (!message) {
            if (shown) {
                errorMsg(" ");
                kioUnfreezeTime();
            }
            gErrorCount.store(0);
            return true;
        }
        if (gErrorCount.load() >= kSilentPolls) {
            kioFreezeTime();
            errorMsg(message);
            shown = true;
        }
        gErrorCount.fetch_add(1);
        if (state != DVD_STATE_FATAL_ERROR)
            checkShutdownState();
        std::this_thread::yield();
    }
}

// Waits until the drive has delivered every byte below `end`.
bool FileStream::waitFor(U32 end) {
    while (U32(DVDGetTransferredSize(&mInfo)) < end) {
        if (!verifyDvdStatus())
            return false;
        heartBeat();
        std::this_thread::yield();
    }
    return true;
}

bool FileStream::_read(U32 size, void* buffer) {
    Memory::noteOutsideRead("disc file", size);
    if (!takeDriveFailure() || getStatus() != Ok)
        return false;
    if (!(mCapabilities & CapRead)) {
        setStatus(IllegalCall);
        return false;
    }
    heartBeat();
    checkShutdownState();
    if (size == 0)
        return true;
    bool cut = false;
    if (U64(mPosition) + size > mSize) {
        size = mSize - mPosition;
        cut = true;
    }
    U8* dst = static_cast<U8*>(buffer);
    U32 remaining = size;
    while (remaining > 0) {
        U32 have = U32(DVDGetTransferredSize(&mInfo));
        if (have >= mPosition + remaining) {
            PROFILE_START(FileStream__readFast);
            dMemcpy(dst, mBuffer + mPosition, remaining);
            PROFILE_END();
            mPosition += remaining;
            break;
        }
        PROFILE_START(FileStream__readSlow);
        bool ok = waitFor(mPosition + (remaining < kMinCopy ? remaining : kMinCopy));
        PROFILE_END();
        if (!ok)
            return false;
        have = U32(DVDGetTransferredSize(&mInfo));
        U32 n = have - mPosition < remaining ? have - mPosition : remaining;
        dMemcpy(dst, mBuffer + mPosition, n);
        mPosition += n;
        dst += n;
        remaining -= n;
    }
    // The rest is delivered, but a short read answers false: the caller's buffer is not filled.
    if (cut) {
        setStatus(EOS);
        return false;
    }
    return true;
}

const U8* FileStream::readInPlace(U32 size) {
    Memory::noteOutsideRead("disc file", size);
    if (!takeDriveFailure() || getStatus() != Ok || !(mCapabilities & CapRead) || U64(mPosition) + size > mSize)
        return nullptr;
    if (!waitFor(mPosition + size))
        return nullptr;
    const U8* at = mBuffer + mPosition;
    mPosition += size;
    return at;
}

void* FileStream::getFilePointer() {
    AssertFatal(mBuffer, "FileStream::getFilePointer: buffer not set");
    if (!mBuffer || !waitFor(mSize))
        return nullptr;
    return mBuffer;
}
