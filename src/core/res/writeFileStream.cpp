/*
 * Writes through a C FILE under a temporary name and settles the target's fate in close(), which
 * open(), discard() and the destructor also go through. A failed write or flush sets mFailed,
 * after which close() deletes the temporary instead of renaming it.
 */
#include "core/res/writeFileStream.h"

#include <filesystem>

WriteFileStream::~WriteFileStream() {
    close();
}

bool WriteFileStream::open(const char* hostPath) {
    // Ends a file still open, putting it in place if it is sound, even when the new path is then
    // refused.
    close();
    if (!hostPath || !*hostPath)
        return false;
    std::filesystem::path target(hostPath);
    std::error_code error;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    mTarget = hostPath;
    mTemporary = mTarget + ".tmp";
    mFile = std::fopen(mTemporary.c_str(), "wb");
    if (!mFile) {
        setStatus(IOError);
        return false;
    }
    mPosition = mSize = 0;
    mFailed = false;
    setStatus(Ok);
    return true;
}

bool WriteFileStream::close() {
    if (!mFile)
        return false;
    bool ok = !mFailed && std::fflush(mFile) == 0;
    // fclose comes before `ok` in the expression so that the handle is closed even after a failed
    // flush.
    ok = std::fclose(mFile) == 0 && ok;
    mFile = nullptr;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(mTemporary, mTarget, error);
        ok = !error;
    }
    if (!ok)
        std::filesystem::remove(mTemporary, error);
    setStatus(Closed);
    return ok;
}

bool WriteFileStream::flush() {
    if (!mFile || mFailed)
        return false;
    if (std::fflush(mFile) != 0) {
        mFailed = true;
        setStatus(IOError);
        return false;
    }
    return true;
}

void WriteFileStream::discard() {
    mFailed = true;
    close();
}

bool WriteFileStream::setPosition(U32 pos) {
    // With mSize 10, position 10 appends and 11 is refused, so no gap can form.
    if (!mFile || pos > mSize || std::fseek(mFile, long(pos), SEEK_SET) != 0)
        return false;
    mPosition = pos;
    return true;
}

bool WriteFileStream::_write(U32 size, const void* buffer) {
    if (!mFile) {
        setStatus(Closed);
        return false;
    }
    if (size && std::fwrite(buffer, 1, size, mFile) != size) {
        mFailed = true;
        setStatus(IOError);
        return false;
    }
    mPosition += size;
    if (mPosition > mSize)
        mSize = mPosition;
    setStatus(Ok);
    return true;
}
