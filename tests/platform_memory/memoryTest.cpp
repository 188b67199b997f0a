/*
 * Checks where allocations land and what their callers get back. Requests of up to 512 bytes go to
 * unit heaps of fixed block size, larger ones to console heaps that keep a tagged header with each
 * block. The tests allocate through the d*, _kio* or operator new entry points, then ask
 * kioGetUnitHeapClass and kioGetAllocHeader which heap answered. All tests work on the same
 * process-wide heaps and panic switch, so each has to give back its blocks and reset the switch
 * for the next one.
 */
#include "core/stringTable.h"
#include "platform/platform.h"

#include "sdk/mem/mem.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

#if BRASK_SYSTEM_MALLOC
// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, before
// any allocation. Tests without it make claims that hold for the host malloc too.
#define SKIP_WITH_SYSTEM_MALLOC() GTEST_SKIP() << "allocation goes to the host malloc in this build"
#else
#define SKIP_WITH_SYSTEM_MALLOC()
#endif

bool inMem1(const void* p) {
    return p >= MEMGetHeapStartAddress(kioGetMem1Heap()) && p < kioGetMem1HeapEnd();
}

// Fills a unit class until it is full; frees everything on destruction.
struct ClassFiller {
    std::vector<void*> blocks;
    // Takes blocks until the heap answers null. No count is worked out beforehand, because growing
    // the vector goes through operator new and may itself take or return unit blocks on the way.
    explicit ClassFiller(U32 cls) {
        MEMiHeapHead* heap = kioGetUnitHeap(cls);
        // The SDK call below bypasses the dMalloc layer, so the heap lock is taken by hand and
        // held until the class is full.
        kioLockHeaps();
        while (void* p = MEMAllocFromUnitHeap(heap))
            blocks.push_back(p);
        kioUnlockHeaps();
    }
    // Every block is owned here, so a filler must not be copied: both copies would free the same
    // pointers.
    ~ClassFiller() {
        for (void* p : blocks)
            dFree(p);
    }
};

TEST(UnitHeaps, RequestGoesToTheFirstClassLargeEnough) {
    SKIP_WITH_SYSTEM_MALLOC();
    // Each class limit stands beside the first size past it: 64 still fits class 1, 65 needs class
    // 2. The step after 128 is 512, so 129 already takes a 512-byte block, and 513 fits no class,
    // which is reported as -1.
    struct Case {
        dsize_t size;
        S32 cls;
    } cases[] = {{0, 0}, {1, 0}, {32, 0}, {33, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {512, 3}, {513, -1}};
    for (const Case& c : cases) {
        void* p = dMalloc_r(c.size, "test", 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(kioGetUnitHeapClass(p), c.cls) << "size " << c.size;
        dFree(p);
    }
}

TEST(UnitHeaps, GlobalNewUsesUnitHeapsAndConsoleHeapsBeyond512) {
    SKIP_WITH_SYSTEM_MALLOC();
    // A zero-length array still needs a real pointer, which comes from the smallest class.
    char* small = new char[0];
    EXPECT_EQ(kioGetUnitHeapClass(small), 0);
    delete[] small;
    char* large = new char[513];
    EXPECT_EQ(kioGetUnitHeapClass(large), -1);
    ASSERT_NE(kioGetAllocHeader(large), nullptr);
    EXPECT_TRUE(inMem1(large)) << "MEM1 is tried first";
    // Plain new has no caller's file to record, so the header carries a fixed tag instead.
    EXPECT_STREQ(kioGetAllocHeader(large)->file, "platformMemory");
    delete[] large;
}

TEST(UnitHeaps, FullClassPassesToTheNextOnAllocation) {
    SKIP_WITH_SYSTEM_MALLOC();
    // Twenty bytes would normally go to class 0; with that class full the request moves up to the
    // 64-byte class. The filler is destroyed after p is freed.
    ClassFiller full(0);
    void* p = dMalloc_r(20, "test", 1);
    EXPECT_EQ(kioGetUnitHeapClass(p), 1);
    dFree(p);
}

TEST(Realloc, UnitBlockRules) {
    SKIP_WITH_SYSTEM_MALLOC();
    void* z = dRealloc_r(nullptr, 0, "test", 1);
    EXPECT_EQ(kioGetUnitHeapClass(z), 0) << "realloc(null, 0) gives a 32-byte block";
    EXPECT_EQ(dRealloc_r(z, 0, "test", 1), z) << "a unit block never shrinks";
    // Sizes 0 and 32 both fit the 32-byte block already held, so the same pointer comes back and z
    // is freed only once.
    EXPECT_EQ(dRealloc_r(z, 32, "test", 1), z);
    dFree(z);

    auto* p = static_cast<U8*>(dMalloc_r(64, "test", 1));
    ASSERT_EQ(kioGetUnitHeapClass(p), 1);
    for (int i = 0; i < 64; ++i)
        p[i] = U8(i);
    // Class 1 holds 64 bytes, so 100 forces a move and p is dead afterwards. Only the first 64
    // bytes are compared, since the rest were never written.
    auto* q = static_cast<U8*>(dRealloc_r(p, 100, "test", 1));
    EXPECT_EQ(kioGetUnitHeapClass(q), 2) << "64-byte block grown to 100 moves to the 128-byte class";
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], U8(i));
    dFree(q);
}

TEST(Realloc, FullTargetClassSendsTheBlockToTheConsoleHeaps) {
    SKIP_WITH_SYSTEM_MALLOC();
    void* p = dMalloc_r(64, "test", 1);
    std::memset(p, 0x5A, 64);
    // Filled after p exists, and p sits in class 1, so only the target class of the realloc is
    // exhausted. A fresh allocation would try the next class here; a realloc goes straight to the
    // console heaps.
    ClassFiller full(2);
    void* q = dRealloc_r(p, 100, "grow", 7);
    EXPECT_EQ(kioGetUnitHeapClass(q), -1) << "the 512-byte class is not tried";
    ASSERT_NE(kioGetAllocHeader(q), nullptr);
    EXPECT_EQ(kioGetAllocHeader(q)->line, 7u);
    // Byte 63 is the last one of the old block, so the whole content was carried over.
    EXPECT_EQ(static_cast<U8*>(q)[63], 0x5A);
    EXPECT_EQ(dRealloc_r(q, 0, "test", 1), nullptr) << "size 0 frees a console block";
}

TEST(ConsoleHeaps, AllocExZeroIsNullAndTagsAreWritten) {
    SKIP_WITH_SYSTEM_MALLOC();
    EXPECT_EQ(_kioAllocEx(0, 0, "x", 1), nullptr);
    EXPECT_EQ(_kioAlloc(0, "x", 1), nullptr);
    void* p = _kioAllocEx(1000, 0, "file.cpp", 42);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    const THeapAllocHeader* h = kioGetAllocHeader(p);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->file, "file.cpp");
    EXPECT_EQ(h->line, 42u);
    for (U32 g : h->guard)
        EXPECT_EQ(g, kHeapGuardWord);
    EXPECT_TRUE(_kioFree(p));
    EXPECT_FALSE(_kioFree(nullptr));
    // A stack address lies in none of the heaps; the free has to refuse it and report false.
    int local;
    EXPECT_FALSE(_kioFree(&local));
}

TEST(ConsoleHeaps, FromTopComesFromTheHighEndOfMem2) {
    SKIP_WITH_SYSTEM_MALLOC();
    void* top = _kioAllocFromMem2(4096, 1, "top", 1);
    void* bottom = _kioAllocFromMem2(4096, 0, "bottom", 1);
    EXPECT_GT(top, bottom);
    EXPECT_LE(static_cast<char*>(top) + 4096, static_cast<char*>(kioGetMem2HeapEnd()));
    // a realloc that must move keeps the direction
    void* blocker = _kioAllocFromMem2(64, 1, "blocker", 1);
    // Growing from 4096 to 65536 bytes cannot be done in place, so the block is copied to a new
    // one and top is no longer valid.
    void* moved = _kioRealloc(top, 64 * 1024, "grow", 2);
    // The SDK's block starts at the 32-byte tag header, not at the pointer callers hold, hence the
    // step back.
    EXPECT_EQ(MEMGetAllocDirForMBlockExpHeap(static_cast<char*>(moved) - 32), MEM_EXPHEAP_ALLOC_DIR_REAR);
    _kioFree(moved);
    _kioFree(bottom);
    _kioFree(blocker);
}

TEST(ConsoleHeaps, ReallocOfTheSameSizeRewritesOnlyTheTag) {
    SKIP_WITH_SYSTEM_MALLOC();
    char* p = static_cast<char*>(_kioAlloc(96, "a", 1)); // 96 + 32 fills whole 32-byte grains
    std::strcpy(p, "kept");
    char* q = static_cast<char*>(_kioRealloc(p, 96, "b", 2));
    EXPECT_EQ(q, p);
    EXPECT_STREQ(kioGetAllocHeader(q)->file, "b");
    EXPECT_STREQ(q, "kept");
    char* r = static_cast<char*>(_kioRealloc(q, 32, "c", 3));
    EXPECT_EQ(r, p) << "shrinks in place";
    EXPECT_STREQ(r, "kept");
    _kioFree(r);
}

TEST(ConsoleHeaps, CallocZeroesAndRefusesOverflowingProducts) {
    auto* p = static_cast<U8*>(_kioCalloc(10, 100, "c", 1));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(p[i], 0);
    _kioFree(p);
    OSHostSetPanicThrows(true);
    // The product is 0x100010000, which cut to 32 bits leaves 0x10000. Without the check the
    // caller would get 64 KB for a request of over 4 GB.
    EXPECT_THROW(_kioCalloc(0x10000, 0x10001, "c", 1), OSPanicError);
    OSHostSetPanicThrows(false);
}

TEST(ConsoleHeaps, ExhaustionPanicsWithDie) {
    SKIP_WITH_SYSTEM_MALLOC();
    OSHostSetPanicThrows(true);
    try {
        // The request equals the whole arena, so the block's own header already makes it too
        // large.
        _kioAllocFromMem1(OS_MEM1_ARENA_SIZE, 0, "huge", 1);
        ADD_FAILURE() << "no panic";
    } catch (const OSPanicError& e) {
        EXPECT_STREQ(e.what(), "Die");
    }
    OSHostSetPanicThrows(false);
}

// The fallible entry points answer null where the ordinary ones halt, and leave the heaps usable.
TEST(FallibleAllocation, AnswersNullWhereTheOrdinaryEntryPointsHalt) {
    OSHostSetPanicThrows(true); // a halt would show as an exception, never as a crash
    // One block has to come from one heap, so a size equal to both arenas together can never be
    // met.
    const dsize_t tooBig = OS_MEM1_ARENA_SIZE + OS_MEM2_ARENA_SIZE;
    EXPECT_EQ(dTryMalloc(tooBig), nullptr);
    EXPECT_EQ(_kioTryAllocFromMem2(OS_MEM2_ARENA_SIZE, 0, "huge", 1), nullptr);
    // Unlike dMalloc_r, which serves size 0 from the smallest class, the fallible call answers
    // null.
    EXPECT_EQ(dTryMalloc(0), nullptr);
    EXPECT_EQ(new (std::nothrow) char[tooBig], nullptr);
    EXPECT_FALSE(Memory::fits(tooBig));
    EXPECT_TRUE(Memory::fits(1 << 20));

    // A block that cannot grow stays as it was, whether it sits in a unit heap or a console heap.
    for (dsize_t start : {dsize_t(100), dsize_t(4000)}) {
        auto* p = static_cast<U8*>(dTryMalloc(start));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, start);
        // Null here means that p is still owned by the caller with its content untouched, which
        // the loop verifies.
        EXPECT_EQ(dTryRealloc(p, tooBig), nullptr);
        for (dsize_t i = 0; i < start; ++i)
            ASSERT_EQ(p[i], 0x5A) << start;
        // Tripling gives 300 and 12000 bytes, both obtainable. On success p is replaced by q, and
        // only q may be freed.
        auto* q = static_cast<U8*>(dTryRealloc(p, start * 3));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q[start - 1], 0x5A);
        dFree(q);
    }
    OSHostSetPanicThrows(false);
}

TEST(FallibleAllocation, FitsFollowsWhatTheHeapsHoldNow) {
    SKIP_WITH_SYSTEM_MALLOC();
    U64 before = Memory::largestFreeBlock();
    ASSERT_GT(before, U64(16) << 20);
    // Asking for exactly the reported size must succeed, so the figure already allows for the
    // block's header.
    void* big = dTryMalloc(dsize_t(before));
    ASSERT_NE(big, nullptr);
    EXPECT_LT(Memory::largestFreeBlock(), before);
    EXPECT_EQ(dTryMalloc(dsize_t(before)), nullptr);
    dFree(big);
    // The exact old value returns only if the freed block joins its free neighbours again.
    EXPECT_EQ(Memory::largestFreeBlock(), before);
}

TEST(TaggedNew, KeepsTheCallersTag) {
    SKIP_WITH_SYSTEM_MALLOC();
    // 2000 bytes is past the unit classes, so there is a header to read the tag from.
    char* p = new ("tagged.cpp", 9) char[2000];
    ASSERT_NE(kioGetAllocHeader(p), nullptr);
    EXPECT_STREQ(kioGetAllocHeader(p)->file, "tagged.cpp");
    delete[] p;
}

TEST(Concurrency, ThreadsAllocateFreeAndIntern) {
    auto work = [](int seed) {
        std::vector<void*> live;
        U32 x = U32(seed);
        for (int i = 0; i < 20000; ++i) {
            // Unsigned wraparound gives each seed its own repeatable sequence. Separate bits of x
            // steer the step: bit 0 frees, bit 1 picks the allocator, bit 2 reallocates, and bits
            // 8 and up give a size of 0 to 1199, on both sides of the 512-byte limit.
            x = x * 1664525u + 1013904223u;
            dsize_t size = (x >> 8) % 1200;
            if (live.size() > 64 || (x & 1)) {
                if (!live.empty()) {
                    dFree(live.back());
                    live.pop_back();
                }
            }
            void* p = (x & 2) ? dMalloc_r(size, "thread", 1) : ::operator new(size ? size : 1);
            std::memset(p, int(x), size);
            // Stored before the realloc, so that the pointer it returns overwrites the old one and
            // no dead pointer stays in live.
            live.push_back(p);
            if (x & 4)
                live.back() = dRealloc_r(live.back(), size + 40, "thread", 2);
        }
        for (void* p : live)
            dFree(p);
    };
    // Interning allocates from the same heaps, under the table's own lock.
    auto intern = [](int seed) {
        for (int i = 0; i < 5000; ++i) {
            // 31 and 1500 share no factor, so any 1500 steps in a row visit every name once. 5000
            // steps cover them all in both threads, which makes the final count exactly 1500 in
            // whatever order the threads run.
            std::string name = "name" + std::to_string((i * 31 + seed) % 1500);
            const char* p = StringTable->insert(name.c_str());
            ASSERT_STREQ(p, name.c_str());
        }
    };
    // The table must exist before the threads start and outlive them, so destroy comes after the
    // last join.
    _StringTable::create();
    std::thread a(work, 1), b(work, 2), c(intern, 1), d(intern, 2);
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(StringTable->getItemCount(), 1500u);
    _StringTable::destroy();
}

} // namespace
