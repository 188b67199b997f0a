// Raw deflate filter streams: ZipSubRStream inflates what it reads from its source (deflated ZIP
// members, compressed cache sections), ZipSubWStream deflates what is written into it.
#pragma once

#include "core/filterStream.h"

#include <zlib.h>

#include <string>

class ZipSubRStream : public FilterStream {
public:
    enum { InputBufferSize = 4096 };

    ZipSubRStream() = default;
    ~ZipSubRStream() override;

    bool attachStream(Stream* source) override;
    void detachStream() override;
    Stream* getStream() override { return mSource; }

    // Before the first read, the size also bounds the inflater's window: no distance in the data
    // can reach further back than what it has given out.
    void setUncompressedSize(U32 size);
    // Bounds what is read from the source to `size` bytes from where it was attached.
    void setCompressedSize(U32 size);
    // With an expected CRC-32, a read that completes the data from the start checks it.
    void setExpectedCrc(U32 crc);
    // Names the member and its archive: data that does not match its claims is then reported.
    void setNames(const char* archive, const char* member);

    bool hasCapability(Capability cap) const override { return cap == CapRead || cap == CapPosition; }
    U32 getPosition() const override { return mPosition; }
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return mUncompressedSize; }

protected:
    // Corrupt data, or compressed data that ends too soon or gives more than the uncompressed
    // size, fails the read (IOError). With an uncompressed size set, a read past it delivers what
    // is left, sets EOS and fails.
    bool _read(U32 size, void* buffer) override;

private:
    bool fillInput();
    bool rewind();
    enum class Tail { Ends, MoreData, Damaged };
    // What the deflate data holds once the claimed size has come out of it.
    Tail tailAfterClaimedSize();
    void report(const char* what);

    Stream* mSource = nullptr;
    U32 mUncompressedSize = 0;
    U32 mPosition = 0;
    bool mAtEnd = false;
    z_stream* mZ = nullptr;
    U8* mInputBuffer = nullptr;
    U32 mSourceStart = 0;
    U32 mSourceLimit = 0; // absolute source position where the compressed data ends
    bool mHasCrc = false;
    U32 mExpectedCrc = 0;
    U32 mCrc = 0;
    std::string mArchive;
    std::string mMember;
};

class ZipSubWStream : public FilterStream {
public:
    enum { OutputBufferSize = 2 * 1024 * 1024 };

    ZipSubWStream() = default;
    ~ZipSubWStream() override;

    bool attachStream(Stream* destination) override;
    // Finishes the deflate stream; false when the destination refused a write.
    void detachStream() override;
    Stream* getStream() override { return mDestination; }

    bool hasCapability(Capability cap) const override { return cap == CapWrite; }
    U32 getPosition() const override { return 0; }
    bool setPosition(U32) override { return false; }
    U32 getStreamSize() override { return 0; }

protected:
    bool _read(U32, void*) override {
        setStatus(IllegalCall);
        return false;
    }
    bool _write(U32 size, const void* buffer) override;

private:
    bool flushOutput(U32 bytes);

    Stream* mDestination = nullptr;
    z_stream* mZ = nullptr;
    U8* mOutputBuffer = nullptr;
};
