// Streams that read or write through another stream. A filter never owns its inner stream:
// whoever built the stack detaches and deletes each layer.
#pragma once

#include "core/stream.h"

class FilterStream : public Stream {
public:
    ~FilterStream() override = default;

    virtual bool attachStream(Stream* io) = 0;
    virtual void detachStream() = 0;
    virtual Stream* getStream() = 0;

    bool hasCapability(Capability cap) const override;

protected:
    bool _write(U32 size, const void* buffer) override;
};

// A window onto a range of another stream. Reads move the source only for their own duration.
class ResizeFilterStream : public FilterStream {
public:
    ResizeFilterStream() = default;
    ~ResizeFilterStream() override;

    bool attachStream(Stream* io) override;
    void detachStream() override;
    Stream* getStream() override { return mStream; }

    bool setStreamOffset(U32 start, U32 length);

    U32 getPosition() const override { return mStream ? mPosition : 0; }
    // Within the window only; at or past its length the position goes to the end and false is returned.
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return mLength; }
    // Where the window starts in the inner stream.
    U32 getStreamOffset() const { return mStart; }

protected:
    // A read cut short at the window's end delivers what is there and returns false (status EOS).
    bool _read(U32 size, void* buffer) override;

private:
    Stream* mStream = nullptr;
    U32 mStart = 0;
    U32 mLength = 0;
    U32 mPosition = 0;
};
