// Memory entry points of the engine: unit heaps of fixed-size blocks for small requests, two tagged
// console heaps (MEM1, MEM2) for the rest. Every entry point is thread-safe. With
// BRASK_SYSTEM_MALLOC every entry point goes to the host's malloc, so sanitizers see each block.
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
} // namespace Memory
