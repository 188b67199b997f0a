/*
 * Serves scratch requests by bumping an offset through one heap buffer, so alloc fails until init
 * has run and again after destroy.
 */
#include "platform/frameAllocator.h"
#include "platform/loadTripwire.h"

#include "platform/platformAssert.h"

#include <cstring>

U8* FrameAllocator::smBuffer = nullptr;
U32 FrameAllocator::smWaterMark = 0;
U32 FrameAllocator::smHighWaterMark = 0;
U32 FrameAllocator::smMaxAllocation = 0;

void FrameAllocator::init(U32 size) {
    Memory::EngineOwned own("the frame allocator, sized by the engine at start-up", DefaultSize);
    smBuffer = new U8[size];
    smWaterMark = 0;
    smHighWaterMark = size;
}

void FrameAllocator::destroy() {
    delete[] smBuffer;
    smBuffer = nullptr;
    smWaterMark = 0;
    smHighWaterMark = 0;
}

void* FrameAllocator::alloc(U32 size) {
    // Aligns the offset, not the address: with the mark at 5, a request for 8 bytes starts at 8
    // and leaves the mark at 20, while an odd size would start at 5.
    if (size % 4 == 0)
        smWaterMark = (smWaterMark + 3) & ~3u;
    else if (size % 2 == 0)
        smWaterMark = (smWaterMark + 1) & ~1u;
    U32 mark = smWaterMark;
    // Checked in 64 bits so that a huge request cannot wrap around the test.
    if (!smBuffer || U64(mark) + size + 4 > smHighWaterMark) {
        AssertFatal(false, "Error alloc too large, increase frame size!");
        return nullptr;
    }
    smWaterMark = mark + size + 4;
    U32 guard = smWaterMark ^ 0xDEADBEEF;
    // Copied with memcpy because an odd size puts the guard at an unaligned offset.
    std::memcpy(smBuffer + smWaterMark - 4, &guard, 4);
    // The peak includes guards and padding, and neither init nor destroy resets it.
    if (smWaterMark > smMaxAllocation)
        smMaxAllocation = smWaterMark;
    return smBuffer + mark;
}
