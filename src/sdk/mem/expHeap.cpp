#include "sdk/mem/heapHead.h"

#include <new>

struct MEMBlock {
    U16 signature;
    U16 dir;
    U32 reserved;
    U64 size; // data bytes behind the header
    MEMBlock* prev;
    MEMBlock* next;
};
static_assert(sizeof(MEMBlock) == 32, "block header must keep data 32-byte aligned");

namespace {

constexpr U16 kUsed = 0x5544; // 'UD'
constexpr U16 kFree = 0x4652; // 'FR'
constexpr U64 kGrain = 32;
constexpr U64 kHeader = sizeof(MEMBlock);
// A split leaves a free block only when it can hold a header and one grain.
constexpr U64 kMinSplit = kHeader + kGrain;

U8* dataOf(MEMBlock* b) {
    return reinterpret_cast<U8*>(b) + kHeader;
}
U8* endOf(MEMBlock* b) {
    return dataOf(b) + b->size;
}
MEMBlock* blockOf(const void* data) {
    return reinterpret_cast<MEMBlock*>(const_cast<U8*>(static_cast<const U8*>(data)) - kHeader);
}
U64 roundUp(U64 n) {
    return (n + kGrain - 1) & ~(kGrain - 1);
}

// ---- doubly linked lists ----

void unlink(MEMBlock*& head, MEMBlock*& tail, MEMBlock* b) {
    (b->prev ? b->prev->next : head) = b->next;
    (b->next ? b->next->prev : tail) = b->prev;
    b->prev = b->next = nullptr;
}

void append(MEMBlock*& head, MEMBlock*& tail, MEMBlock* b) {
    b->prev = tail;
    b->next = nullptr;
    (tail ? tail->next : head) = b;
    tail = b;
}

void insertAfter(MEMBlock*& head, MEMBlock*& tail, MEMBlock* after, MEMBlock* b) {
    b->prev = after;
    b->next = after ? after->next : head;
    (b->next ? b->next->prev : tail) = b;
    (after ? after->next : head) = b;
}

MEMBlock* makeBlock(U8* at, U64 size, U16 signature) {
    MEMBlock* b = reinterpret_cast<MEMBlock*>(at);
    b->signature = signature;
    b->dir = 0;
    b->reserved = 0;
    b->size = size;
    b->prev = b->next = nullptr;
    return b;
}

// Puts a free block into the address-ordered free list, merging it with free neighbours.
void releaseRange(MEMHeapHandle h, MEMBlock* b) {
    b->signature = kFree;
    MEMBlock* after = nullptr;
    for (MEMBlock* f = h->freeHead; f && f < b; f = f->next)
        after = f;
    insertAfter(h->freeHead, h->freeTail, after, b);
    if (b->next && endOf(b) == reinterpret_cast<U8*>(b->next)) {
        MEMBlock* n = b->next;
        unlink(h->freeHead, h->freeTail, n);
        b->size += kHeader + n->size;
    }
    if (b->prev && endOf(b->prev) == reinterpret_cast<U8*>(b)) {
        MEMBlock* p = b->prev;
        unlink(h->freeHead, h->freeTail, b);
        p->size += kHeader + b->size;
    }
}

bool validHeap(MEMHeapHandle h) {
    return h && h->signature == kExpHeapSignature;
}

} // namespace

MEMHeapHandle MEMCreateExpHeapEx(void* start, U32 size, U16 options) {
    U8* lo = memAlignUp(static_cast<U8*>(start), kGrain);
    U8* hi = memAlignDown(static_cast<U8*>(start) + size, kGrain);
    U64 headSize = roundUp(sizeof(MEMiHeapHead));
    if (!start || hi <= lo || U64(hi - lo) < headSize + kMinSplit)
        return nullptr;
    MEMiHeapHead* h = new (lo) MEMiHeapHead{};
    h->signature = kExpHeapSignature;
    h->options = options;
    h->start = lo + headSize;
    h->end = hi;
    MEMBlock* all = makeBlock(h->start, U64(hi - h->start) - kHeader, kFree);
    append(h->freeHead, h->freeTail, all);
    memRegisterHeap(h);
    return h;
}

void* MEMDestroyExpHeap(MEMHeapHandle heap) {
    if (!validHeap(heap))
        return nullptr;
    memUnregisterHeap(heap);
    heap->signature = 0;
    return heap;
}

void* MEMAllocFromExpHeapEx(MEMHeapHandle h, U32 size, S32 alignment) {
    S32 align = alignment < 0 ? -alignment : alignment;
    if (!validHeap(h) || align > S32(kGrain) || (align & (align - 1)) != 0)
        return nullptr;
    U64 want = roundUp(size ? size : 1);
    if (alignment >= 0) {
        for (MEMBlock* f = h->freeHead; f; f = f->next) {
            if (f->size < want)
                continue;
            unlink(h->freeHead, h->freeTail, f);
            if (f->size - want >= kMinSplit) {
                MEMBlock* rest = makeBlock(dataOf(f) + want, f->size - want - kHeader, kFree);
                releaseRange(h, rest);
                f->size = want;
            }
            f->signature = kUsed;
            f->dir = MEM_EXPHEAP_ALLOC_DIR_FRONT;
            h->usedBytes += kHeader + f->size;
            append(h->usedHead, h->usedTail, f);
            return dataOf(f);
        }
        return nullptr;
    }
    for (MEMBlock* f = h->freeTail; f; f = f->prev) {
        if (f->size < want)
            continue;
        MEMBlock* b = f;
        if (f->size - want >= kMinSplit) {
            U8* at = endOf(f) - want - kHeader;
            f->size -= want + kHeader;
            b = makeBlock(at, want, kUsed);
        } else {
            unlink(h->freeHead, h->freeTail, f);
        }
        b->signature = kUsed;
        b->dir = MEM_EXPHEAP_ALLOC_DIR_REAR;
        h->usedBytes += kHeader + b->size;
        append(h->usedHead, h->usedTail, b);
        return dataOf(b);
    }
    return nullptr;
}

bool MEMHostIsUsedBlockExpHeap(MEMHeapHandle h, const void* data) {
    if (!validHeap(h) || !data)
        return false;
    const U8* p = static_cast<const U8*>(data);
    if (p < h->start + kHeader || p >= h->end || (reinterpret_cast<uintptr_t>(p) & (kGrain - 1)) != 0)
        return false;
    MEMBlock* b = blockOf(data);
    return b->signature == kUsed && endOf(b) <= h->end;
}

void MEMFreeToExpHeap(MEMHeapHandle h, void* data) {
    if (!MEMHostIsUsedBlockExpHeap(h, data))
        return;
    MEMBlock* b = blockOf(data);
    h->usedBytes -= kHeader + b->size;
    unlink(h->usedHead, h->usedTail, b);
    releaseRange(h, b);
}

U32 MEMResizeForMBlockExpHeap(MEMHeapHandle h, void* data, U32 size) {
    if (!MEMHostIsUsedBlockExpHeap(h, data))
        return 0;
    MEMBlock* b = blockOf(data);
    U64 want = roundUp(size ? size : 1);
    if (want <= b->size) {
        U64 spare = b->size - want;
        if (spare >= kMinSplit) {
            b->size = want;
            h->usedBytes -= spare;
            releaseRange(h, makeBlock(endOf(b), spare - kHeader, kFree));
        }
        return U32(b->size);
    }
    MEMBlock* next = nullptr;
    for (MEMBlock* f = h->freeHead; f; f = f->next)
        if (reinterpret_cast<U8*>(f) == endOf(b)) {
            next = f;
            break;
        }
    if (!next || b->size + kHeader + next->size < want)
        return 0;
    unlink(h->freeHead, h->freeTail, next);
    U64 total = b->size + kHeader + next->size;
    h->usedBytes -= b->size;
    if (total - want >= kMinSplit) {
        b->size = want;
        releaseRange(h, makeBlock(endOf(b), total - want - kHeader, kFree));
    } else {
        b->size = total;
    }
    h->usedBytes += b->size;
    return U32(b->size);
}

U32 MEMGetSizeForMBlockExpHeap(const void* data) {
    return U32(blockOf(data)->size);
}
U16 MEMGetAllocDirForMBlockExpHeap(const void* data) {
    return blockOf(data)->dir;
}

U32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle h) {
    U64 total = 0;
    if (validHeap(h))
        for (MEMBlock* f = h->freeHead; f; f = f->next)
            total += f->size;
    return U32(total);
}

U64 MEMHostGetFreeBytesExpHeap(MEMHeapHandle h) {
    return validHeap(h) ? U64(h->end - h->start) - h->usedBytes : 0;
}

U32 MEMGetAllocatableSizeForExpHeap(MEMHeapHandle h) {
    U64 best = 0;
    if (validHeap(h))
        for (MEMBlock* f = h->freeHead; f; f = f->next)
            if (f->size > best)
                best = f->size;
    return U32(best);
}

void MEMVisitAllocatedForExpHeap(MEMHeapHandle h, MEMHeapVisitor visitor, uintptr_t userParam) {
    if (!validHeap(h) || !visitor)
        return;
    for (MEMBlock* b = h->usedHead; b;) {
        MEMBlock* next = b->next; // the visitor may free the block
        visitor(dataOf(b), h, userParam);
        b = next;
    }
}
