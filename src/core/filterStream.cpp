/*
 * Passes capability queries to an inner stream and presents a byte range of that stream as a
 * stream of its own. Attaching opens a window over the whole inner stream, and setStreamOffset
 * narrows it. Reads translate the window position into an inner one, then put the inner position
 * back.
 */
#include "core/filterStream.h"

bool FilterStream::hasCapability(Capability cap) const {
    Stream* inner = const_cast<FilterStream*>(this)->getStream();
    return inner && inner->hasCapability(cap);
}

bool FilterStream::_write(U32, const void*) {
    return false;
}

ResizeFilterStream::~ResizeFilterStream() {
    detachStream();
}

bool ResizeFilterStream::attachStream(Stream* io) {
    if (!io)
        return false;
    mStream = io;
    mStart = 0;
    mLength = io->getStreamSize();
    mPosition = 0;
    // Reading can start at once despite this status, because _read turns away only Closed.
    setStatus(EOS);
    return true;
}

void ResizeFilterStream::detachStream() {
    mStream = nullptr;
    mStart = mLength = mPosition = 0;
    setStatus(Closed);
}

bool ResizeFilterStream::setStreamOffset(U32 start, U32 length) {
    if (!mStream)
        return false;
    U32 size = mStream->getStreamSize();
    // The 64-bit sum cannot wrap: 0xFFFFFFF0 + 0x20 would pass as 0x10 in 32 bits. A refused range
    // leaves the previous window in place.
    if (start >= size || U64(start) + length > size)
        return false;
    mStart = start;
    mLength = length;
    mPosition = 0;
    setStatus(length == 0 ? EOS : Ok);
    return true;
}

bool ResizeFilterStream::setPosition(U32 pos) {
    if (!mStream)
        return false;
    if (pos < mLength) {
        mPosition = pos;
        return true;
    }
    mPosition = mLength;
    return false;
}

bool ResizeFilterStream::_read(U32 size, void* buffer) {
    if (size == 0)
        return true;
    if (getStatus() == Closed || !mStream)
        return false;
    U32 saved = mStream->getPosition();
    if (!mStream->setPosition(mStart + mPosition)) {
        mStream->setPosition(saved);
        return false;
    }
    U32 left = mLength - mPosition;
    if (left == 0) {
        setStatus(EOS);
        mStream->setPosition(saved);
        return false;
    }
    U32 n = size < left ? size : left;
    bool ok = mStream->read(n, buffer);
    mPosition += n;
    // Taken before the inner position is restored, so it reflects the read itself.
    setStatus(mStream->getStatus());
    mStream->setPosition(saved);
    if (ok && n < size) {
        setStatus(EOS);
        return false;
    }
    return ok;
}
