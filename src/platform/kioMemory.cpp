#include "platform/platformMemory.h"

#include "sdk/mem/mem.h"
#include "sdk/os/os.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

const U32 g_unitHeapBlockSize[kUnitHeapClasses] = {32, 64, 128, 512};
const U32 g_unitHeapBlockCount[kUnitHeapClasses] = {32768, 32768, 8192, 2048};

namespace Memory {
void* (*gTaggedNew)(std::size_t, const char*, U32) = nullptr;
void (*gHeapReport)() = nullptr;
}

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

void* tryAllocExLocked(dsize_t size, int fromTop, const char* file, U32 line) {
    initLocked();
    if (size == 0)
        return nullptr;
    void* block = allocFrom(g_mem1Heap, size, fromTop);
    if (!block)
        block = allocFrom(g_mem2Heap, size, fromTop);
    return block ? writeHeader(block, file, line) : nullptr;
}

void* allocExLocked(dsize_t size, int fromTop, const char* file, U32 line) {
    void* p = tryAllocExLocked(size, fromTop, file, line);
    if (!p && size != 0)
        allocFailed("kioAlloc: alloc failed\n");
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
    if (want == have || (want <= 0xFFFFFFFFu && MEMResizeForMBlockExpHeap(heap, block, U32(want)) >= want))
        return writeHeader(block, file, line);
    int fromTop = MEMGetAllocDirForMBlockExpHeap(block) == MEM_EXPHEAP_ALLOC_DIR_REAR;
    MEMHeapHandle other = heap == g_mem1Heap ? g_mem2Heap : g_mem1Heap;
    void* fresh = allocFrom(heap, size, fromTop);
    if (!fresh)
        fresh = allocFrom(other, size, fromTop);
    if (!fresh) {
        if (mayFail)
            return nullptr;
        allocFailed("kioRealloc: alloc failed\n");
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

void* _kioAllocEx(dsize_t size, int, const char*, U32) {
    return size ? std::malloc(size) : nullptr;
}
void* _kioAllocFromMem1(dsize_t size, int, const char*, U32) {
    return std::malloc(size ? size : 1);
}
void* _kioAllocFromMem2(dsize_t size, int, const char*, U32) {
    return std::malloc(size ? size : 1);
}
void* _kioRealloc(void* p, dsize_t size, const char*, U32) {
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, size);
}
bool _kioFree(void* p) {
    std::free(p);
    return p != nullptr;
}

void* dMalloc_r(dsize_t size, const char*, U32) {
    return std::malloc(size ? size : 1);
}
void dFree(void* p) {
    std::free(p);
}
// Whether p was a small block that must stay is unknown here; keeping it valid is the safe side.
void* dRealloc_r(void* p, dsize_t size, const char*, U32) {
    return std::realloc(p, size ? size : 1);
}
// The host's allocator has no arenas: a request larger than both of them together, less the
// header each block carries there, is what the console could never meet, and is refused as it
// would be there. MEM2 alone is bounded the same way.
constexpr U64 kSystemLargest = U64(OS_MEM1_ARENA_SIZE) + OS_MEM2_ARENA_SIZE - sizeof(THeapAllocHeader);
constexpr U64 kSystemLargestMem2 = U64(OS_MEM2_ARENA_SIZE) - sizeof(THeapAllocHeader);

void* dTryMalloc_r(dsize_t size, const char*, U32) {
    return size && size <= kSystemLargest ? std::malloc(size) : nullptr;
}
void* dTryRealloc_r(void* p, dsize_t size, const char*, U32) {
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    return size <= kSystemLargest ? std::realloc(p, size) : nullptr;
}
void* _kioTryAllocFromMem2(dsize_t size, int, const char*, U32) {
    return size && size <= kSystemLargestMem2 ? std::malloc(size) : nullptr;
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
    Guard g(heapLock());
    return allocExLocked(size, fromTop, file, line);
}

void* _kioAllocFromMem1(dsize_t size, int fromTop, const char* file, U32 line) {
    Guard g(heapLock());
    initLocked();
    void* block = allocFrom(g_mem1Heap, size, fromTop);
    if (!block)
        allocFailed("kioAllocFromMem1: alloc failed\n");
    return writeHeader(block, file, line);
}

void* _kioAllocFromMem2(dsize_t size, int fromTop, const char* file, U32 line) {
    Guard g(heapLock());
    initLocked();
    void* block = allocFrom(g_mem2Heap, size, fromTop);
    if (!block)
        allocFailed("kioAllocFromMem2: alloc failed\n");
    return writeHeader(block, file, line);
}

void* _kioRealloc(void* p, dsize_t size, const char* file, U32 line) {
    Guard g(heapLock());
    return reallocLocked(p, size, file, line);
}

void* _kioTryAllocFromMem2(dsize_t size, int fromTop, const char* file, U32 line) {
    Guard g(heapLock());
    initLocked();
    if (size == 0)
        return nullptr;
    void* block = allocFrom(g_mem2Heap, size, fromTop);
    return block ? writeHeader(block, file, line) : nullptr;
}

// Large requests skip the unit heaps: what outside data sizes is rarely small, and a small one
// that finds its class full goes to the console heaps like any other.
void* dTryMalloc_r(dsize_t size, const char* file, U32 line) {
    Guard g(heapLock());
    if (size == 0)
        return nullptr;
    if (void* p = unitAllocLocked(size))
        return p;
    return tryAllocExLocked(size, 0, file, line);
}

void* dTryRealloc_r(void* p, dsize_t size, const char* file, U32 line) {
    Guard g(heapLock());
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
    return best > sizeof(THeapAllocHeader) ? best - sizeof(THeapAllocHeader) : 0;
}

bool _kioFree(void* p) {
    Guard g(heapLock());
    return freeLocked(p);
}

void* dMalloc_r(dsize_t size, const char* file, U32 line) {
    Guard g(heapLock());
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
    Guard g(heapLock());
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
