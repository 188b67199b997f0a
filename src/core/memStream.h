// A stream over a caller-owned memory block; the block is never freed by the stream.
#pragma once

#include "core/stream.h"

class MemStream : public Stream {
public:
    MemStream(U32 size, void* buffer, bool allowRead = true, bool allowWrite = true);
    ~MemStream() override;

    bool hasCapability(Capability cap) const override;
    U32 getPosition() const override { return mPosition; }
    // A position beyond the size is refused (UnknownError) and the position stays where it was.
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return mBufferSize; }

protected:
    bool _read(U32 size, void* buffer) override;
    bool _write(U32 size, const void* buffer) override;

private:
    U32 mBufferSize;
    U8* mBuffer;
    U32 mAccess;
    U32 mPosition = 0;
};
