// Record at the start of every heap region (private to the heap library).
#pragma once

#include "sdk/mem/mem.h"

struct MEMBlock;

struct MEMiHeapHead {
    U32 signature; // kExpHeapSignature or kUnitHeapSignature
    U16 options;
    U8* start; // first byte after the record
    U8* end;   // one past the region
    // expanded heaps
    MEMBlock* freeHead; // free blocks in address order
    MEMBlock* freeTail;
    MEMBlock* usedHead; // used blocks in allocation order
    MEMBlock* usedTail;
    U64 usedBytes; // used blocks with their headers, kept as blocks come and go
    // unit heaps
    U32 blockSize;
    U32 blockCount;
    U32 freeCount; // unit heaps: free blocks; expanded heaps: blocks in the free list
    union {
        void* freeList;     // unit heaps: blocks given back, newest first
        MEMBlock* freeRoot; // expanded heaps: the free blocks' search tree
    };
    U8* untouched; // first block never handed out; the blocks from here to the end follow in order
};
// The record's size decides where the first block of every heap lies.
static_assert(sizeof(MEMiHeapHead) == 96, "the heap record keeps its size");

constexpr U32 kExpHeapSignature = 0x45585048;  // 'EXPH'
constexpr U32 kUnitHeapSignature = 0x554E5448; // 'UNTH'

void memRegisterHeap(MEMHeapHandle heap);
void memUnregisterHeap(MEMHeapHandle heap);

inline U8* memAlignUp(U8* p, uintptr_t a) {
    return reinterpret_cast<U8*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
}
inline U8* memAlignDown(U8* p, uintptr_t a) {
    return reinterpret_cast<U8*>(reinterpret_cast<uintptr_t>(p) & ~(a - 1));
}
