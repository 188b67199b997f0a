// The per-frame scratch allocator: one buffer handed out from a water mark. Memory goes back only
// by restoring an earlier water mark (FrameTemp does that when it goes out of scope).
#pragma once

#include "platform/types.h"

class FrameAllocator {
public:
    static U8* smBuffer;
    static U32 smWaterMark;
    static U32 smHighWaterMark;
    // The highest water mark reached since start-up.
    static U32 smMaxAllocation;

    // The program's frame memory. The console's records held 32-bit pointers; ours hold 64-bit
    // ones and come out up to twice as large, so the console's 3 MB is doubled.
    static constexpr U32 DefaultSize = 6u << 20;

    static void init(U32 size);
    static void destroy();
    // Aligns the mark (4 for sizes that are a multiple of 4, else 2 for even sizes), then hands
    // out `size` bytes followed by a guard word; a request beyond the buffer is a fatal error.
    static void* alloc(U32 size);
    static U32 getWaterMark() { return smWaterMark; }
    // Bytes one more request could still take (its guard word and alignment counted).
    static U32 getFree() {
        return smBuffer && smHighWaterMark > smWaterMark + 8 ? smHighWaterMark - smWaterMark - 8 : 0;
    }
    static void setWaterMark(U32 mark) { smWaterMark = mark; }
};

template <class T> class FrameTemp {
public:
    explicit FrameTemp(U32 count = 1)
        : mMark(FrameAllocator::getWaterMark()), mData(static_cast<T*>(FrameAllocator::alloc(sizeof(T) * count))) {}
    ~FrameTemp() { FrameAllocator::setWaterMark(mMark); }
    FrameTemp(const FrameTemp&) = delete;
    FrameTemp& operator=(const FrameTemp&) = delete;
    T* get() const { return mData; }
    operator T*() const { return mData; }

private:
    U32 mMark;
    T* mData;
};
