#include "platform/platformMemory.h"

#include "platform/loadScope.h"
#include "platform/loadTripwire.h"
#include "sdk/mem/mem.h"
#include "sdk/os/os.h"
#include "sdk/os/osHostEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#if BRASK_SYSTEM_MALLOC
#include <malloc.h>
#endif

const U32 g_unitHeapBlockSize[kUnitHeapClasses] = {32, 64, 128, 512};
const U32 g_unitHeapBlockCount[kUnitHeapClasses] = {32768, 32768, 8192, 2048};

namespace Memory {
void* (*gTaggedNew)(std::size_t, const char*, U32) = nullptr;
void (*gHeapReport)() = nullptr;
} // namespace Memory

namespace {
// The console stand-in sizes some blocks from outside data (a movie's frame table): they come from
// the fallible entry points, so the heaps count them and refuse what they cannot hold.
struct InstallSystemAllocation {
    InstallSystemAllocation() {
        OSHostEngine().tryAlloc = [](U64 bytes) -> void* {
            return bytes <= 0xFFFFFFFFu ? dTryMalloc(dsize_t(bytes ? bytes : 1)) : nullptr;
        };
        OSHostEngine().release = [](void* block) { dFree(block); };
    }
} gInstallSystemAllocation;
} // namespace

namespace {

const char* const kKioMemory = "kioMemory";
const char* const kPlatformMemory = "platformMemory";

// A recursive spin lock: constant-initialised, so allocation works before main and after static
// destruction, and cheap when uncontended, which is nearly always.
class HeapLock {
public:
    constexpr HeapLock() = default;
    void lock() {
        U32 me = selfId();
        if (mOwner.load(std::memory_order_relaxed) == me) {
            ++mDepth;
            return;
        }
        for (U32 spins = 0;; ++spins) {
            U32 expected = 0;
            if (mOwner.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            if (spins > 64)
                std::this_thread::yield();
        }
        mDepth = 1;
    }
    void unlock() {
        if (--mDepth == 0)
            mOwner.store(0, std::memory_order_release);
    }

private:
    static U32 selfId() {
        static std::atomic<U32> next{1};
        thread_local U32 id = 0;
        if (id == 0)
            id = next.fetch_add(1, std::memory_order_relaxed);
        return id;
    }
    std::atomic<U32> mOwner{0};
    U32 mDepth = 0;
};

constinit HeapLock gHeapLock;
HeapLock& heapLock() {
    return gHeapLock;
}

using Guard = std::lock_guard<HeapLock>;

// ---- load scopes ----

thread_local bool tScoped = false;
// Scopes open on this thread, suspended ones included.
thread_local U32 tLoadsOpen = 0;

// Large requests are what the tripwire watches outside load scopes.
inline void noteSize(dsize_t size, bool fallible = false) {
    if (size >= Memory::kLargeAllocation)
        Memory::noteLargeAllocation(size, fallible);
}
std::atomic<U64> gFailAt{0};
std::atomic<U64> gScopedCount{0};
// Loads are numbered as their outermost scopes open, so that a report can say which load a failure
// fell in (two loads of one file, on the server and on a client, are two loads).
std::atomic<U64> gLoadsOpened{0};
std::atomic<U64> gFailedLoad{0};
thread_local U64 tLoad = 0;

bool scopedNow() {
    return tScoped;
}

// Counts an allocation made inside a scope, and answers whether the test hook fails this one.
bool injectedFailure() {
    if (!scopedNow())
        return false;
    U64 n = gScopedCount.fetch_add(1, std::memory_order_relaxed) + 1;
    U64 at = gFailAt.load(std::memory_order_relaxed);
    if (at == 0 || n != at)
        return false;
    gFailedLoad.store(tLoad, std::memory_order_relaxed);
    return true;
}

[[noreturn]] void allocFailed(const char* message);

// A request that cannot be met: inside a scope the load fails, outside it the program halts.
[[noreturn]] void failRequest(dsize_t size, const char* message) {
    if (scopedNow())
        throw Memory::OutOfMemory(size);
    allocFailed(message);
}

MEMHeapHandle g_mem1Heap = nullptr;
MEMHeapHandle g_mem2Heap = nullptr;
bool g_heapsReady = false;

U8* g_unitHeapStart[kUnitHeapClasses] = {};
MEMHeapHandle g_unitHeap[kUnitHeapClasses] = {};

U8* headerOf(void* p) {
    return static_cast<U8*>(p) - sizeof(THeapAllocHeader);
}

void* writeHeader(void* block, const char* file, U32 line) {
    auto* h = static_cast<THeapAllocHeader*>(block);
    h->file = file;
    h->line = line;
    for (U32& g : h->guard)
        g = kHeapGuardWord;
    return static_cast<U8*>(block) + sizeof(THeapAllocHeader);
}

MEMHeapHandle createHeap(void* (*getLo)(), void* (*getHi)(), void (*setLo)(void*), const char* name) {
    uintptr_t lo = (reinterpret_cast<uintptr_t>(getLo()) + 31) & ~uintptr_t(31);
    uintptr_t hi = reinterpret_cast<uintptr_t>(getHi()) & ~uintptr_t(31);
    MEMHeapHandle heap = MEMCreateExpHeapEx(reinterpret_cast<void*>(lo), U32(hi - lo), 0);
    OSReport("%s ExpHeap created %08lX - %08lX, size = %d\n", name, static_cast<unsigned long>(lo),
             static_cast<unsigned long>(hi), static_cast<int>(hi - lo));
    setLo(reinterpret_cast<void*>(hi));
    return heap;
}

void initLocked() {
    if (g_heapsReady)
        return;
    g_mem2Heap = createHeap(OSGetMEM2ArenaLo, OSGetMEM2ArenaHi, OSSetMEM2ArenaLo, "MEM2");
    g_mem1Heap = createHeap(OSGetMEM1ArenaLo, OSGetMEM1ArenaHi, OSSetMEM1ArenaLo, "MEM1");
    g_heapsReady = true;
}

// Runs with the heap lock held. The report is made not to allocate; should anything in it
// allocate all the same and fail, the halt follows at once instead of a second report.
[[noreturn]] void allocFailed(const char* message) {
    static bool reporting = false;
    OSReport("%s", message);
    if (auto report = Memory::gHeapReport; report && !reporting) {
        reporting = true;
        report();
    }
    reporting = false;
    OSPanic(kKioMemory, __LINE__, "Die");
}

void* allocFrom(MEMHeapHandle heap, dsize_t size, int fromTop) {
    // The tag header must not wrap a 32-bit size.
    if (size > 0xFFFFFFFFu - sizeof(THeapAllocHeader))
        return nullptr;
    return MEMAllocFromExpHeapEx(heap, size + sizeof(THeapAllocHeader), fromTop ? -32 : 32);
}

// Whether taking `size` bytes from the console heaps leaves the reserve free.
[[maybe_unused]] bool reserveAllows(U64 size) {
    U64 free = MEMHostGetFreeBytesExpHeap(g_mem1Heap) + MEMHostGetFreeBytesExpHeap(g_mem2Heap);
    return free >= size + 2 * sizeof(THeapAllocHeader) + Memory::kReserve;
}

[[maybe_unused]] void* consoleAllocLocked(dsize_t size, int fromTop, const char* file, U32 line, bool keepReserve) {
    initLocked();
    if (size == 0 || (keepReserve && !reserveAllows(size)))
        return nullptr;
    void* block = allocFrom(g_mem1Heap, size, fromTop);
    if (!block)
        block = allocFrom(g_mem2Heap, size, fromTop);
    return block ? writeHeader(block, file, line) : nullptr;
}

// The fallible path: keeps the reserve everywhere.
[[maybe_unused]] void* tryAllocExLocked(dsize_t size, int fromTop, const char* file, U32 line) {
    return consoleAllocLocked(size, fromTop, file, line, true);
}

// The ordinary path: keeps the reserve inside a scope, halts (or fails the scope) when it cannot.
[[maybe_unused]] void* allocExLocked(dsize_t size, int fromTop, const char* file, U32 line) {
    void* p = consoleAllocLocked(size, fromTop, file, line, scopedNow());
    if (!p && size != 0)
        failRequest(size, "kioAlloc: alloc failed\n");
    return p;
}

MEMHeapHandle consoleHeapOf(void* p) {
    if (!p)
        return nullptr;
    U8* block = headerOf(p);
    if (MEMHostIsUsedBlockExpHeap(g_mem1Heap, block))
        return g_mem1Heap;
    if (MEMHostIsUsedBlockExpHeap(g_mem2Heap, block))
        return g_mem2Heap;
    return nullptr;
}

bool freeLocked(void* p) {
    initLocked();
    MEMHeapHandle heap = consoleHeapOf(p);
    if (!heap)
        return false;
    MEMFreeToExpHeap(heap, headerOf(p));
    return true;
}

// With `mayFail` a block that cannot grow answers null and stays as it was.
[[maybe_unused]] void* reallocLocked(void* p, dsize_t size, const char* file, U32 line, bool mayFail = false) {
    initLocked();
    if (size == 0) {
        freeLocked(p);
        return nullptr;
    }
    if (!p)
        return mayFail ? tryAllocExLocked(size, 0, file, line) : allocExLocked(size, 0, file, line);
    MEMHeapHandle heap = consoleHeapOf(p);
    if (!heap)
        return nullptr; // not a console-heap block: nothing of ours to resize
    U8* block = headerOf(p);
    U64 want = U64(size) + sizeof(THeapAllocHeader);
    U32 have = MEMGetSizeForMBlockExpHeap(block);
    bool mayGrow = want <= have || !(mayFail || scopedNow()) || reserveAllows(want - have);
    if (want == have || (mayGrow && want <= 0xFFFFFFFFu && MEMResizeForMBlockExpHeap(heap, block, U32(want)) >= want))
        return writeHeader(block, file, line);
    int fromTop = MEMGetAllocDirForMBlockExpHeap(block) == MEM_EXPHEAP_ALLOC_DIR_REAR;
    MEMHeapHandle other = heap == g_mem1Heap ? g_mem2Heap : g_mem1Heap;
    void* fresh = nullptr;
    if (!(mayFail || scopedNow()) || reserveAllows(size)) {
        fresh = allocFrom(heap, size, fromTop);
        if (!fresh)
            fresh = allocFrom(other, size, fromTop);
    }
    if (!fresh) {
        if (mayFail)
            return nullptr;
        failRequest(size, "kioRealloc: alloc failed\n");
    }
    U64 keep = (want < have ? want : have) - sizeof(THeapAllocHeader);
    std::memcpy(static_cast<U8*>(fresh) + sizeof(THeapAllocHeader), p, keep);
    MEMFreeToExpHeap(heap, block);
    return writeHeader(fresh, file, line);
}

// ---- unit heaps ----

void unitInitLocked() {
    if (g_unitHeap[0])
        return;
    U32 total = 0;
    for (U32 i = 0; i < kUnitHeapClasses; ++i)
        total += g_unitHeapBlockSize[i] * g_unitHeapBlockCount[i];
    U8* arena = static_cast<U8*>(allocExLocked(total, 0, kPlatformMemory, __LINE__));
    for (U32 i = 0; i < kUnitHeapClasses; ++i) {
        U32 regionSize = g_unitHeapBlockSize[i] * g_unitHeapBlockCount[i];
        g_unitHeapStart[i] = arena;
        // 16-byte alignment: what the host's operator new must give.
        g_unitHeap[i] = MEMCreateUnitHeapEx(arena, regionSize, g_unitHeapBlockSize[i], 16, 0);
        arena += regionSize;
    }
}

[[maybe_unused]] S32 unitClassLocked(const void* p) {
    const U8* b = static_cast<const U8*>(p);
    for (U32 i = 0; i < kUnitHeapClasses; ++i) {
        MEMHeapHandle h = g_unitHeap[i];
        if (h && b >= reinterpret_cast<const U8*>(h) && b < static_cast<const U8*>(MEMGetHeapEndAddress(h)))
            return S32(i);
    }
    return -1;
}

[[maybe_unused]] void* unitAllocLocked(dsize_t size) {
    unitInitLocked();
    for (U32 i = 0; i < kUnitHeapClasses; ++i)
        if (g_unitHeapBlockSize[i] >= size)
            if (void* p = MEMAllocFromUnitHeap(g_unitHeap[i]))
                return p;
    return nullptr;
}

} // namespace

// ---- console heaps ----

void kioAllocInit() {
    Guard g(heapLock());
    initLocked();
}

void kioLockHeaps() {
    heapLock().lock();
}
void kioUnlockHeaps() {
    heapLock().unlock();
}

#if BRASK_SYSTEM_MALLOC

// The host's allocator: every block the entry points hand out is counted, so tests can see the
// heaps come back to where they were in these builds too.
std::atomic<U64> gHostLive{0};

namespace {
void* hostAlloc(dsize_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p)
        gHostLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}
void hostFree(void* p) {
    if (p)
        gHostLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
void* hostRealloc(void* p, dsize_t size) {
    U64 before = p ? malloc_usable_size(p) : 0;
    void* q = std::realloc(p, size ? size : 1);
    if (q) {
        gHostLive.fetch_sub(before, std::memory_order_relaxed);
        gHostLive.fetch_add(malloc_usable_size(q), std::memory_order_relaxed);
    }
    return q;
}
// The host's allocator has no arenas: a request larger than both of them together, less the
// header each block carries there, is what the console could never meet, and is refused as it
// would be there. MEM2 alone is bounded the same way.
constexpr U64 kSystemLargest = U64(OS_MEM1_ARENA_SIZE) + OS_MEM2_ARENA_SIZE - sizeof(THeapAllocHeader);
constexpr U64 kSystemLargestMem2 = U64(OS_MEM2_ARENA_SIZE) - sizeof(THeapAllocHeader);

// The ordinary entry points: only a scope's injected failure or an impossible size fails them.
void refuseImpossible(dsize_t size, const char* message) {
    if (injectedFailure() || (scopedNow() && size > kSystemLargest))
        failRequest(size, message);
}
void* hostOrdinary(dsize_t size, const char* message) {
    refuseImpossible(size, message);
    return hostAlloc(size);
}
} // namespace

void* _kioAllocEx(dsize_t size, int, const char*, U32) {
    noteSize(size);
    return size ? hostOrdinary(size, "kioAlloc: alloc failed\n") : nullptr;
}
void* _kioAllocFromMem1(dsize_t size, int, const char*, U32) {
    noteSize(size);
    return hostOrdinary(size, "kioAllocFromMem1: alloc failed\n");
}
void* _kioAllocFromMem2(dsize_t size, int, const char*, U32) {
    noteSize(size);
    return hostOrdinary(size, "kioAllocFromMem2: alloc failed\n");
}
void* _kioRealloc(void* p, dsize_t size, const char*, U32) {
    noteSize(size);
    if (size == 0) {
        hostFree(p);
        return nullptr;
    }
    refuseImpossible(size, "kioRealloc: alloc failed\n");
    return hostRealloc(p, size);
}
bool _kioFree(void* p) {
    hostFree(p);
    return p != nullptr;
}

void* dMalloc_r(dsize_t size, const char*, U32) {
    noteSize(size);
    return hostOrdinary(size, "kioAlloc: alloc failed\n");
}
void* dHostLibraryMalloc(dsize_t size) {
    return hostAlloc(size);
}
void dFree(void* p) {
    hostFree(p);
}
// Whether p was a small block that must stay is unknown here; keeping it valid is the safe side.
void* dRealloc_r(void* p, dsize_t size, const char*, U32) {
    noteSize(size);
    refuseImpossible(size, "kioRealloc: alloc failed\n");
    return hostRealloc(p, size);
}

void* dTryMalloc_r(dsize_t size, const char*, U32) {
    noteSize(size, true);
    if (injectedFailure())
        return nullptr;
    return size && size <= kSystemLargest ? hostAlloc(size) : nullptr;
}
void* dTryRealloc_r(void* p, dsize_t size, const char*, U32) {
    noteSize(size, true);
    if (size == 0) {
        hostFree(p);
        return nullptr;
    }
    if (injectedFailure())
        return nullptr;
    return size <= kSystemLargest ? hostRealloc(p, size) : nullptr;
}
void* _kioTryAllocFromMem2(dsize_t size, int, const char*, U32) {
    noteSize(size, true);
    if (injectedFailure())
        return nullptr;
    return size && size <= kSystemLargestMem2 ? hostAlloc(size) : nullptr;
}
void* dAlignedMalloc_r(dsize_t size, dsize_t align, const char*, U32) {
    noteSize(size);
    refuseImpossible(size, "kioAlloc: alloc failed\n");
    dsize_t a = align < sizeof(void*) ? sizeof(void*) : align;
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a + (size ? 0 : a));
    if (!p)
        failRequest(size, "kioAlloc: alloc failed\n");
    gHostLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}
void* dTryAlignedMalloc_r(dsize_t size, dsize_t align, const char*, U32) {
    noteSize(size, true);
    if (injectedFailure() || size > kSystemLargest)
        return nullptr;
    dsize_t a = align < sizeof(void*) ? sizeof(void*) : align;
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a + (size ? 0 : a));
    if (p)
        gHostLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}
void dAlignedFree(void* p, dsize_t) {
    hostFree(p);
}
U64 Memory::largestFreeBlock() {
    return kSystemLargest;
}

const THeapAllocHeader* kioGetAllocHeader(const void*) {
    return nullptr;
}
S32 kioGetUnitHeapClass(const void*) {
    return -1;
}

#else

void* _kioAllocEx(dsize_t size, int fromTop, const char* file, U32 line) {
    noteSize(size);
    Guard g(heapLock());
    if (size && injectedFailure())
        failRequest(size, "kioAlloc: alloc failed\n");
    return allocExLocked(size, fromTop, file, line);
}

namespace {
// One heap only: MEM1 or MEM2.
void* allocFromOne(MEMHeapHandle& heap, dsize_t size, int fromTop, const char* file, U32 line, const char* message) {
    Guard g(heapLock());
    initLocked();
    void* block = nullptr;
    if (!injectedFailure() && (!scopedNow() || reserveAllows(size)))
        block = allocFrom(heap, size, fromTop);
    if (!block)
        failRequest(size, message);
    return writeHeader(block, file, line);
}
} // namespace

void* _kioAllocFromMem1(dsize_t size, int fromTop, const char* file, U32 line) {
    noteSize(size);
    return allocFromOne(g_mem1Heap, size, fromTop, file, line, "kioAllocFromMem1: alloc failed\n");
}

void* _kioAllocFromMem2(dsize_t size, int fromTop, const char* file, U32 line) {
    noteSize(size);
    return allocFromOne(g_mem2Heap, size, fromTop, file, line, "kioAllocFromMem2: alloc failed\n");
}

void* _kioRealloc(void* p, dsize_t size, const char* file, U32 line) {
    noteSize(size);
    Guard g(heapLock());
    if (size && injectedFailure())
        failRequest(size, "kioRealloc: alloc failed\n");
    return reallocLocked(p, size, file, line);
}

void* _kioTryAllocFromMem2(dsize_t size, int fromTop, const char* file, U32 line) {
    noteSize(size, true);
    Guard g(heapLock());
    initLocked();
    if (size == 0 || injectedFailure() || !reserveAllows(size))
        return nullptr;
    void* block = allocFrom(g_mem2Heap, size, fromTop);
    return block ? writeHeader(block, file, line) : nullptr;
}

// Large requests skip the unit heaps: what outside data sizes is rarely small, and a small one
// that finds its class full goes to the console heaps like any other.
void* dTryMalloc_r(dsize_t size, const char* file, U32 line) {
    noteSize(size, true);
    Guard g(heapLock());
    if (size == 0 || injectedFailure())
        return nullptr;
    if (void* p = unitAllocLocked(size))
        return p;
    return tryAllocExLocked(size, 0, file, line);
}

void* dTryRealloc_r(void* p, dsize_t size, const char* file, U32 line) {
    noteSize(size, true);
    Guard g(heapLock());
    if (size && injectedFailure())
        return nullptr;
    if (!p)
        return size ? tryAllocExLocked(size, 0, file, line) : nullptr;
    unitInitLocked();
    S32 cls = unitClassLocked(p);
    if (cls < 0)
        return reallocLocked(p, size, file, line, true);
    if (size == 0) {
        MEMFreeToUnitHeap(g_unitHeap[cls], p);
        return nullptr;
    }
    U32 oldSize = g_unitHeapBlockSize[cls];
    if (size <= oldSize)
        return p;
    void* fresh = tryAllocExLocked(size, 0, file, line);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, p, oldSize);
    MEMFreeToUnitHeap(g_unitHeap[cls], p);
    return fresh;
}

U64 Memory::largestFreeBlock() {
    Guard g(heapLock());
    initLocked();
    U64 best = std::max(MEMGetAllocatableSizeForExpHeap(g_mem1Heap), MEMGetAllocatableSizeForExpHeap(g_mem2Heap));
    best = best > sizeof(THeapAllocHeader) ? best - sizeof(THeapAllocHeader) : 0;
    // What outside data may take leaves the reserve free.
    U64 free = MEMHostGetFreeBytesExpHeap(g_mem1Heap) + MEMHostGetFreeBytesExpHeap(g_mem2Heap);
    U64 spare = free > Memory::kReserve + 2 * sizeof(THeapAllocHeader)
                    ? free - Memory::kReserve - 2 * sizeof(THeapAllocHeader)
                    : 0;
    return std::min(best, spare);
}

bool _kioFree(void* p) {
    Guard g(heapLock());
    return freeLocked(p);
}

void* dMalloc_r(dsize_t size, const char* file, U32 line) {
    noteSize(size);
    Guard g(heapLock());
    if (injectedFailure())
        failRequest(size, "kioAlloc: alloc failed\n");
    if (void* p = unitAllocLocked(size))
        return p;
    return allocExLocked(size, 0, file, line);
}

void dFree(void* p) {
    if (!p)
        return;
    Guard g(heapLock());
    S32 cls = unitClassLocked(p);
    if (cls >= 0)
        MEMFreeToUnitHeap(g_unitHeap[cls], p);
    else
        freeLocked(p);
}

void* dRealloc_r(void* p, dsize_t size, const char* file, U32 line) {
    noteSize(size);
    Guard g(heapLock());
    if (size && injectedFailure())
        failRequest(size, "kioRealloc: alloc failed\n");
    if (!p) {
        if (void* q = unitAllocLocked(size))
            return q;
        return reallocLocked(nullptr, size, file, line);
    }
    unitInitLocked();
    S32 cls = unitClassLocked(p);
    if (cls < 0)
        return reallocLocked(p, size, file, line);
    U32 oldSize = g_unitHeapBlockSize[cls];
    if (size <= oldSize)
        return p;
    // Only the first class large enough is tried; when it is full the block leaves the unit heaps.
    void* fresh = nullptr;
    for (U32 j = U32(cls) + 1; j < kUnitHeapClasses; ++j)
        if (g_unitHeapBlockSize[j] >= size) {
            fresh = MEMAllocFromUnitHeap(g_unitHeap[j]);
            break;
        }
    if (!fresh)
        fresh = allocExLocked(size, 0, file, line);
    std::memcpy(fresh, p, oldSize);
    MEMFreeToUnitHeap(g_unitHeap[cls], p);
    return fresh;
}

// Alignments up to 32 are what every console-heap block has; larger ones over-allocate and keep
// the block's own address in the word in front of the aligned one.
namespace {
void* alignBlock(void* raw, dsize_t align) {
    if (!raw || align <= 32)
        return raw;
    uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + align) & ~uintptr_t(align - 1);
    reinterpret_cast<void**>(at)[-1] = raw;
    return reinterpret_cast<void*>(at);
}
} // namespace

void* dAlignedMalloc_r(dsize_t size, dsize_t align, const char* file, U32 line) {
    if (align <= 16)
        return dMalloc_r(size, file, line);
    if (align > 32 && size > 0xFFFFFFFFu - align)
        failRequest(size, "kioAlloc: alloc failed\n");
    return alignBlock(_kioAllocEx((size ? size : 1) + (align > 32 ? align : 0), 0, file, line), align);
}

void* dTryAlignedMalloc_r(dsize_t size, dsize_t align, const char* file, U32 line) {
    if (align <= 16)
        return dTryMalloc_r(size ? size : 1, file, line);
    noteSize(size, true);
    if (align > 32 && size > 0xFFFFFFFFu - align)
        return nullptr;
    Guard g(heapLock());
    if (injectedFailure())
        return nullptr;
    return alignBlock(tryAllocExLocked((size ? size : 1) + (align > 32 ? align : 0), 0, file, line), align);
}

void dAlignedFree(void* p, dsize_t align) {
    if (!p)
        return;
    if (align <= 16)
        dFree(p);
    else
        _kioFree(align <= 32 ? p : static_cast<void**>(p)[-1]);
}

const THeapAllocHeader* kioGetAllocHeader(const void* p) {
    Guard g(heapLock());
    initLocked();
    if (!consoleHeapOf(const_cast<void*>(p)))
        return nullptr;
    return reinterpret_cast<const THeapAllocHeader*>(headerOf(const_cast<void*>(p)));
}

S32 kioGetUnitHeapClass(const void* p) {
    Guard g(heapLock());
    return unitClassLocked(p);
}

#endif

void* _kioAlloc(dsize_t size, const char* file, U32 line) {
    return _kioAllocEx(size, 0, file, line);
}

void* _kioCalloc(dsize_t count, dsize_t size, const char* file, U32 line) {
    U64 total = U64(count) * size;
    if (total > 0xFFFFFFFFu) // an overflowing product must not give a short block
        OSPanic(kKioMemory, __LINE__, "Die");
    void* p = _kioAllocEx(dsize_t(total), 0, file, line);
    if (p)
        std::memset(p, 0, total);
    return p;
}

void* dRealMalloc_r(dsize_t size, const char* file, U32 line) {
    return _kioAllocEx(size, 0, file, line);
}
void dRealFree(void* p) {
    _kioFree(p);
}

void* __sys_alloc(dsize_t size) {
    return _kioAllocEx(size, 0, kKioMemory, __LINE__);
}
void __sys_free(void* p) {
    _kioFree(p);
}

MEMiHeapHead* kioGetMem1Heap() {
    kioAllocInit();
    return g_mem1Heap;
}

MEMiHeapHead* kioGetMem2Heap() {
    kioAllocInit();
    return g_mem2Heap;
}

void* kioGetMem1HeapEnd() {
    return MEMGetHeapEndAddress(kioGetMem1Heap());
}
void* kioGetMem2HeapEnd() {
    return MEMGetHeapEndAddress(kioGetMem2Heap());
}

MEMiHeapHead* kioGetUnitHeap(U32 cls) {
    Guard g(heapLock());
#if !BRASK_SYSTEM_MALLOC
    unitInitLocked();
#endif
    return cls < kUnitHeapClasses ? g_unitHeap[cls] : nullptr;
}

// ---- tagged new: forwards to the game's allocator when it is installed ----

void* operator new(std::size_t size, const char* file, U32 line) {
    if (auto tagged = Memory::gTaggedNew)
        return tagged(size, file, line);
    return ::operator new(size);
}

void* operator new[](std::size_t size, const char* file, U32 line) {
    if (auto tagged = Memory::gTaggedNew)
        return tagged(size, file, line);
    return ::operator new[](size);
}

void operator delete(void* p, const char*, U32) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, const char*, U32) noexcept {
    ::operator delete[](p);
}

// ---- load scopes ----

Memory::LoadScope::LoadScope() : mOuter(tScoped) {
    if (!mOuter)
        tLoad = gLoadsOpened.fetch_add(1, std::memory_order_relaxed) + 1;
    tScoped = true;
    ++tLoadsOpen;
}
Memory::LoadScope::~LoadScope() {
    tScoped = mOuter;
    --tLoadsOpen;
}
Memory::ScopeSuspend::ScopeSuspend() : mOuter(tScoped) {
    tScoped = false;
}
Memory::ScopeSuspend::~ScopeSuspend() {
    tScoped = mOuter;
}
bool Memory::inLoadScope() {
    return scopedNow();
}
bool Memory::loadUnderWay() {
    return tLoadsOpen != 0;
}

void Memory::failScopedAllocation(U64 k) {
    gScopedCount.store(0, std::memory_order_relaxed);
    gLoadsOpened.store(0, std::memory_order_relaxed);
    gFailedLoad.store(0, std::memory_order_relaxed);
    gFailAt.store(k, std::memory_order_relaxed);
}
U64 Memory::scopedAllocations() {
    return gScopedCount.load(std::memory_order_relaxed);
}
U64 Memory::failedLoad() {
    return gFailedLoad.load(std::memory_order_relaxed);
}

Memory::HeapFigures Memory::heapFigures() {
    HeapFigures f;
#if BRASK_SYSTEM_MALLOC
    f.hostLive = gHostLive.load(std::memory_order_relaxed);
#else
    Guard g(heapLock());
    initLocked();
    unitInitLocked();
    f.mem1Free = MEMHostGetFreeBytesExpHeap(g_mem1Heap);
    f.mem2Free = MEMHostGetFreeBytesExpHeap(g_mem2Heap);
    for (U32 i = 0; i < kUnitHeapClasses; ++i)
        f.unitFree[i] = MEMCountFreeBlockForUnitHeap(g_unitHeap[i]);
#endif
    return f;
}
