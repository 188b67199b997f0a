// Memory entry points of the engine: unit heaps of fixed-size blocks for small requests, two tagged
// console heaps (MEM1, MEM2) for the rest. Every entry point is thread-safe. With
// BRASK_SYSTEM_MALLOC every entry point goes to the host's malloc, so sanitizers see each block.
//
// Memory is a budget, not a panic. The ordinary entry points never return null: a failure there
// is the program's own fault and halts with a heap report. A request whose size comes from
// outside data (a file, a packet, a script value) goes through the fallible ones instead
// (dTryMalloc, dTryRealloc, _kioTryAllocFromMem2, nothrow new), which answer null when the heaps
// cannot hold it; the caller then fails as it does for bad data, naming the file and what did not
// fit ("not enough memory for ..."). Readers also check what their counts cost (Memory::fits)
// before they allocate anything.
//
// A load is a transaction (platform/loadScope.h): inside a load scope the ordinary entry points
// throw Memory::OutOfMemory instead of halting, the scope's boundary refuses the load, and the
// unwinding gives back everything the load took. Inside a scope, and for the fallible entry
// points everywhere, a request that would leave less than Memory::kReserve free is refused.
//
// Tag header in front of every console-heap block (the caller gets the address behind it):
//   offset  width  meaning
//   0       8      file: source file name of the caller (may be null)
//   8       4      line: source line of the caller
//   12      20     guard: five words 0x3468ABD2
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <new>

struct MEMiHeapHead;

struct THeapAllocHeader {
    const char* file;
    U32 line;
    U32 guard[5];
};
static_assert(sizeof(THeapAllocHeader) == 32, "the tag header keeps console-heap data 32-byte aligned");

constexpr U32 kHeapGuardWord = 0x3468ABD2;

// Unit-heap classes: block size and nominal block count.
constexpr U32 kUnitHeapClasses = 4;
extern const U32 g_unitHeapBlockSize[kUnitHeapClasses];
extern const U32 g_unitHeapBlockCount[kUnitHeapClasses];

// ---- engine entry points ----

void* dMalloc_r(dsize_t size, const char* file, U32 line);
void dFree(void* p);
void* dRealloc_r(void* p, dsize_t size, const char* file, U32 line);
// Console heaps only, never the unit heaps (block tracking).
void* dRealMalloc_r(dsize_t size, const char* file, U32 line);
void dRealFree(void* p);

#define dMalloc(size) dMalloc_r((size), __FILE__, __LINE__)
#define dRealloc(p, size) dRealloc_r((p), (size), __FILE__, __LINE__)

// ---- fallible entry points, for sizes that outside data decides ----

// Null when neither heap can hold `size` (or when size is 0); never halts.
void* dTryMalloc_r(dsize_t size, const char* file, U32 line);
// Null when the block cannot grow; `p` then stays valid and unchanged. Size 0 frees and answers null.
void* dTryRealloc_r(void* p, dsize_t size, const char* file, U32 line);
// MEM2 only, from the top when `fromTop`; null when MEM2 cannot hold `size`.
void* _kioTryAllocFromMem2(dsize_t size, int fromTop, const char* file, U32 line);

#define dTryMalloc(size) dTryMalloc_r((size), __FILE__, __LINE__)
#define dTryRealloc(p, size) dTryRealloc_r((p), (size), __FILE__, __LINE__)

// ---- console heaps ----

void kioAllocInit();
void* _kioAlloc(dsize_t size, const char* file, U32 line);
void* _kioAllocEx(dsize_t size, int fromTop, const char* file, U32 line);
void* _kioAllocFromMem1(dsize_t size, int fromTop, const char* file, U32 line);
void* _kioAllocFromMem2(dsize_t size, int fromTop, const char* file, U32 line);
void* _kioCalloc(dsize_t count, dsize_t size, const char* file, U32 line);
void* _kioRealloc(void* p, dsize_t size, const char* file, U32 line);
bool _kioFree(void* p);
void* __sys_alloc(dsize_t size);
void __sys_free(void* p);

MEMiHeapHead* kioGetMem1Heap();
MEMiHeapHead* kioGetMem2Heap();
void* kioGetMem1HeapEnd();
void* kioGetMem2HeapEnd();

// The tag header of a console-heap block, or null for any other pointer.
const THeapAllocHeader* kioGetAllocHeader(const void* p);
// The unit-heap class holding `p` (0-3), or -1.
S32 kioGetUnitHeapClass(const void* p);
MEMiHeapHead* kioGetUnitHeap(U32 cls);

// The lock that serialises every allocation (recursive), for code that walks the heaps.
void kioLockHeaps();
void kioUnlockHeaps();

// ---- tagged operator new ----

// Tagged forms of new. They free with the ordinary delete: in programs that keep the host's
// allocator they forward to it, in the game they go to the engine heaps with their tags.
void* operator new(std::size_t size, const char* file, U32 line);
void* operator new[](std::size_t size, const char* file, U32 line);
void operator delete(void* p, const char* file, U32 line) noexcept;
void operator delete[](void* p, const char* file, U32 line) noexcept;

namespace Memory {
// Set by the game's replacement of the global new and delete, so tagged new keeps its tags.
extern void* (*gTaggedNew)(std::size_t size, const char* file, U32 line);
// The full heap report, printed before the program halts on a failed allocation (set by the
// application's start-up).
extern void (*gHeapReport)();

// The largest single block the console heaps could give now to outside data (the bigger of the two
// heaps' largest free blocks, less the tag header, and no more than leaves the reserve free). With
// the host's allocator: the two arenas' sizes together, less a header.
U64 largestFreeBlock();
// Whether a request of `bytes` could be met now: the cost check a reader makes before it allocates
// what its counts ask for. Not a promise: the allocation itself may still fail and must be checked.
inline bool fits(U64 bytes) {
    return bytes <= largestFreeBlock();
}
} // namespace Memory
