#include "sdk/mem/heapHead.h"

#include <new>

namespace {
bool validHeap(MEMHeapHandle h) {
    return h && h->signature == kUnitHeapSignature;
}
} // namespace

MEMHeapHandle MEMCreateUnitHeapEx(void* start, U32 heapSize, U32 blockSize, S32 alignment, U16 options) {
    if (!start || alignment <= 0 || (alignment & (alignment - 1)) != 0 || blockSize < sizeof(void*))
        return nullptr;
    U8* lo = memAlignUp(static_cast<U8*>(start), alignof(MEMiHeapHead));
    U8* end = static_cast<U8*>(start) + heapSize;
    if (end < lo + sizeof(MEMiHeapHead))
        return nullptr;
    MEMiHeapHead* h = new (lo) MEMiHeapHead{};
    h->signature = kUnitHeapSignature;
    h->options = options;
    // Blocks keep the requested alignment: round the block size up to it.
    U32 step = (blockSize + U32(alignment) - 1) & ~(U32(alignment) - 1);
    h->blockSize = step;
    h->start = memAlignUp(lo + sizeof(MEMiHeapHead), U32(alignment));
    h->end = end;
    // The free list is not threaded through the region up front (that would touch every page
    // of it): never-used blocks are handed out in address order, after the given-back ones,
    // which is the order a fully threaded list would give.
    h->freeList = nullptr;
    h->untouched = h->start;
    h->blockCount = h->start < end ? U32(U64(end - h->start) / step) : 0;
    h->freeCount = h->blockCount;
    memRegisterHeap(h);
    return h;
}

void* MEMDestroyUnitHeap(MEMHeapHandle h) {
    if (!validHeap(h))
        return nullptr;
    memUnregisterHeap(h);
    h->signature = 0;
    return h;
}

void* MEMAllocFromUnitHeap(MEMHeapHandle h) {
    if (!validHeap(h))
        return nullptr;
    if (!h->freeList) {
        if (h->untouched + h->blockSize > h->end)
            return nullptr;
        U8* fresh = h->untouched;
        h->untouched += h->blockSize;
        --h->freeCount;
        return fresh;
    }
    void* b = h->freeList;
    h->freeList = *static_cast<void**>(b);
    --h->freeCount;
    return b;
}

void MEMFreeToUnitHeap(MEMHeapHandle h, void* block) {
    U8* b = static_cast<U8*>(block);
    // A block never handed out is not given back.
    if (!validHeap(h) || b < h->start || b >= h->untouched || (b - h->start) % h->blockSize != 0)
        return;
    *static_cast<void**>(block) = h->freeList;
    h->freeList = block;
    ++h->freeCount;
}

U32 MEMCountFreeBlockForUnitHeap(MEMHeapHandle h) {
    return validHeap(h) ? h->freeCount : 0;
}
U32 MEMGetMemBlockSizeForUnitHeap(MEMHeapHandle h) {
    return validHeap(h) ? h->blockSize : 0;
}
