// Heaps of the console stand-in: expanded heaps (first fit from either end, resize in place) and
// unit heaps (fixed-size blocks). Neither takes a lock; callers serialise.
//
// Expanded-heap block layout, every block 32-byte aligned:
//   offset  width  meaning
//   0       2      signature: 'UD' used, 'FR' free
//   2       2      allocation direction: 0 from the bottom, 1 from the top
//   4       4      reserved
//   8       8      size of the data area in bytes (a multiple of 32)
//   16      8      previous block of the same list
//   24      8      next block of the same list
//   32      size   data area (what the caller receives)
// A free block's first 32 data bytes hold its node in the free blocks' search tree.
#pragma once

#include "platform/types.h"

#include <cstdint>

struct MEMiHeapHead;
typedef MEMiHeapHead* MEMHeapHandle;

constexpr U16 MEM_EXPHEAP_ALLOC_DIR_FRONT = 0;
constexpr U16 MEM_EXPHEAP_ALLOC_DIR_REAR = 1;

// ---- expanded heaps ----

// Lays a heap over [start, start + size); null when the region is too small.
MEMHeapHandle MEMCreateExpHeapEx(void* start, U32 size, U16 options);
void* MEMDestroyExpHeap(MEMHeapHandle heap);
// A negative alignment allocates from the top end. Alignments up to 32 are served; null on failure.
void* MEMAllocFromExpHeapEx(MEMHeapHandle heap, U32 size, S32 alignment);
// Ignores pointers that are not the data area of a used block of this heap.
void MEMFreeToExpHeap(MEMHeapHandle heap, void* block);
// Grows or shrinks in place; the new data size (at least `size`), or 0 when it cannot grow.
U32 MEMResizeForMBlockExpHeap(MEMHeapHandle heap, void* block, U32 size);
U32 MEMGetSizeForMBlockExpHeap(const void* block);
U16 MEMGetAllocDirForMBlockExpHeap(const void* block);
U32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap);
U32 MEMGetAllocatableSizeForExpHeap(MEMHeapHandle heap);
// Free bytes of the heap (free blocks with their headers), kept as a running figure: O(1).
U64 MEMHostGetFreeBytesExpHeap(MEMHeapHandle heap);
// Whether `block` is the data area of a used block of `heap`.
bool MEMHostIsUsedBlockExpHeap(MEMHeapHandle heap, const void* block);

typedef void (*MEMHeapVisitor)(void* block, MEMHeapHandle heap, uintptr_t userParam);
// Visits used blocks in the order they were allocated.
void MEMVisitAllocatedForExpHeap(MEMHeapHandle heap, MEMHeapVisitor visitor, uintptr_t userParam);

// ---- unit heaps ----

MEMHeapHandle MEMCreateUnitHeapEx(void* start, U32 heapSize, U32 blockSize, S32 alignment, U16 options);
void* MEMDestroyUnitHeap(MEMHeapHandle heap);
void* MEMAllocFromUnitHeap(MEMHeapHandle heap);
void MEMFreeToUnitHeap(MEMHeapHandle heap, void* block);
U32 MEMCountFreeBlockForUnitHeap(MEMHeapHandle heap);
U32 MEMGetMemBlockSizeForUnitHeap(MEMHeapHandle heap);

// ---- any heap ----

void* MEMGetHeapStartAddress(MEMHeapHandle heap);
void* MEMGetHeapEndAddress(MEMHeapHandle heap);
// The innermost live heap whose region holds `p`, or null.
MEMHeapHandle MEMFindContainHeap(const void* p);
