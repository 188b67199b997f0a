/*
 * Serves reads and writes from a fixed memory block by copying at a position that each transfer
 * moves on. The position never passes the size, and the status tells whether the last transfer met
 * the end.
 */
#include "core/memStream.h"

// A null buffer counts as size 0, whatever size is given.
MemStream::MemStream(U32 size, void* buffer, bool allowRead, bool allowWrite)
    : mBufferSize(buffer ? size : 0), mBuffer(static_cast<U8*>(buffer)),
      mAccess((allowRead ? CapRead : 0) | (allowWrite ? CapWrite : 0)) {
    setStatus(Ok);
}

MemStream::~MemStream() {
    mBuffer = nullptr;
    mBufferSize = 0;
    setStatus(Closed);
}

bool MemStream::hasCapability(Capability cap) const {
    if (getStatus() == Closed)
        return false;
    return (U32(cap) & (mAccess | CapPosition)) != 0;
}

bool MemStream::setPosition(U32 pos) {
    if (pos > mBufferSize) {
        setStatus(UnknownError);
        return false;
    }
    mPosition = pos;
    setStatus(pos == mBufferSize ? EOS : Ok);
    return true;
}

// A short read copies what is left, sets EOS and returns false: 10 bytes asked with 4 left gives
// 4. Reading exactly to the end leaves Ok, whereas a write that just fills the block sets EOS.
bool MemStream::_read(U32 size, void* buffer) {
    if (size == 0)
        return true;
    if (!(mAccess & CapRead)) {
        setStatus(IllegalCall);
        return false;
    }
    U32 left = mBufferSize - mPosition;
    U32 n = size < left ? size : left;
    if (n)
        dMemcpy(buffer, mBuffer + mPosition, n);
    mPosition += n;
    setStatus(n < size ? EOS : Ok);
    return n == size;
}

bool MemStream::_write(U32 size, const void* buffer) {
    if (size == 0)
        return true;
    if (!(mAccess & CapWrite)) {
        setStatus(IllegalCall);
        return false;
    }
    U32 left = mBufferSize - mPosition;
    U32 n = size < left ? size : left;
    if (n)
        dMemcpy(mBuffer + mPosition, buffer, n);
    mPosition += n;
    setStatus(mPosition == mBufferSize ? EOS : Ok);
    return n == size;
}
