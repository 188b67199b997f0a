// FileStream: a read-only stream over one disc file. Opening starts a single asynchronous read of
// the whole file into a buffer at the top of MEM2; reads copy out as soon as the bytes they need
// have arrived, so a loader can parse a file's head while its tail is still coming. While it waits,
// the stream polls the drive and lets the platform's disc screen take over when the drive has a
// problem (after nine silent polls).
#pragma once

#include "core/stream.h"

#include "sdk/dvd/dvd.h"

#include <atomic>

class FileStream : public Stream {
public:
    enum AccessMode { Read = 0, Write = 1, ReadWrite = 2, WriteAppend = 3 };

    // What the platform's upper layers provide; every hook may be null.
    struct Hooks {
        void (*heartBeat)() = nullptr;
        void (*checkShutdownState)() = nullptr;
        // The system message for a drive state, or null when the drive is fine.
        const char* (*getDvdMessage)(S32 driveState) = nullptr;
        // Shows a system message full screen (" " clears it).
        void (*errorMsg)(const char* text) = nullptr;
        // Logs an error line.
        void (*errorf)(const char* text) = nullptr;
    };
    static void setHooks(const Hooks& hooks);

    FileStream();
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Only Read opens; any other mode fails with IOError.
    bool open(const char* path, AccessMode mode);
    bool open(const char* path, AccessMode mode, U32 /*bufferSize*/) { return open(path, mode); }
    void close();
    bool flush() { return true; }

    bool hasCapability(Capability cap) const override { return (U32(cap) & mCapabilities) != 0; }
    U32 getPosition() const override { return mPosition; }
    // Within the file: Ok. At the end: position = size, EOS. Beyond it: the same, and false.
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return mSize; }
    // The next `size` bytes where the whole-file buffer holds them (waiting for them to arrive),
    // the position moved past them; null, nothing moved, when the file does not hold them or the
    // drive fails.
    const U8* readInPlace(U32 size);

    bool isLoaded();
    // The whole-file buffer once all of it has arrived; null when the drive fails.
    void* getFilePointer();
    bool verifyDvdStatus();

protected:
    // A read past the end copies what is left, sets EOS and returns false.
    bool _read(U32 size, void* buffer) override;
    bool _write(U32, const void*) override { return false; }

private:
    static void readCallback(S32 result, DVDFileInfo* info);
    bool takeDriveFailure();
    bool waitFor(U32 end);

    DVDFileInfo mInfo;
    U32 mSize = 0;
    U32 mPosition = 0;
    U8* mBuffer = nullptr;
    U32 mCapabilities = 0;
    std::atomic<bool> mDriveFailed{false};
    std::atomic<S32> mFailedAt{0};
};
