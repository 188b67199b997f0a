// A stream that writes one host file. The bytes go to a temporary file beside the target, which
// replaces the target only when the stream is closed after every write succeeded, so a failed
// or interrupted write never leaves half a file.
#pragma once

#include "core/stream.h"

#include <cstdio>
#include <string>

class WriteFileStream : public Stream {
public:
    WriteFileStream() = default;
    ~WriteFileStream() override;
    WriteFileStream(const WriteFileStream&) = delete;
    WriteFileStream& operator=(const WriteFileStream&) = delete;

    // Creates the missing directories of `hostPath`.
    bool open(const char* hostPath);
    // True when the file is in place.
    bool close();
    // Hands what was written so far to the host file; false (and the stream failed) when the
    // host could not take it, so a full device is found before the stream is closed.
    bool flush();
    // Ends the stream leaving the target as it was.
    void discard();

    bool hasCapability(Capability cap) const override { return mFile && (cap == CapWrite || cap == CapPosition); }
    U32 getPosition() const override { return mPosition; }
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return mSize; }

protected:
    bool _read(U32, void*) override {
        setStatus(IllegalCall);
        return false;
    }
    bool _write(U32 size, const void* buffer) override;

private:
    std::FILE* mFile = nullptr;
    std::string mTarget;
    std::string mTemporary;
    U32 mPosition = 0;
    U32 mSize = 0;
    bool mFailed = false;
};
