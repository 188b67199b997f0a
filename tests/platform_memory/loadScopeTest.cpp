// Load scopes: inside one an allocation the heaps cannot hold fails the load, not the game; the
// reserve stays free; the test hook fails the k-th allocation of a load.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"

#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/os/os.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

volatile char sink;

using heaptest::PanicThrows;

// Takes console-heap blocks through the fallible entry point, large ones first, until it refuses
// even small ones: what is then free is the reserve and a little more. Gives them back at the end.
struct HeapFiller {
    std::vector<void*> blocks;
    HeapFiller() {
        for (dsize_t size : {dsize_t(16) << 20, dsize_t(1) << 20, dsize_t(64) << 10, dsize_t(4) << 10})
            while (void* p = dTryMalloc(size))
                blocks.push_back(p);
    }
    ~HeapFiller() {
        for (void* p : blocks)
            dFree(p);
    }
};

TEST(LoadScope, AnAllocationTheHeapsCannotHoldFailsTheScopeNotTheGame) {
    PanicThrows halts;
    const dsize_t tooBig = OS_MEM1_ARENA_SIZE + OS_MEM2_ARENA_SIZE;
    struct Entry {
        const char* name;
        void* (*call)(dsize_t);
    } entries[] = {
        {"dMalloc", [](dsize_t n) { return dMalloc(n); }},
        {"dRealloc", [](dsize_t n) { return dRealloc(nullptr, n); }},
        {"kioAlloc", [](dsize_t n) { return _kioAlloc(n, "t", 1); }},
        {"kioAllocFromMem2", [](dsize_t n) { return _kioAllocFromMem2(n, 0, "t", 1); }},
        {"new", [](dsize_t n) { return static_cast<void*>(new char[n]); }},
    };
    for (const Entry& e : entries) {
        U64 failed = 0;
        void* got = nullptr;
        EXPECT_FALSE(Memory::tryLoad([&] { got = e.call(tooBig); }, &failed)) << e.name;
        EXPECT_EQ(got, nullptr) << e.name;
        EXPECT_EQ(failed, tooBig) << e.name;
        EXPECT_FALSE(Memory::inLoadScope());
    }
#if !BRASK_SYSTEM_MALLOC
    // Outside a scope the ordinary entry points halt as they always did.
    EXPECT_THROW(dMalloc(tooBig), OSPanicError);
#endif
}

TEST(LoadScope, UnwindingGivesBackWhatTheLoadTookAndNestedScopesFailTheOutermostBoundary) {
    const Memory::HeapFigures before = Memory::heapFigures();
    bool innerCaught = false;
    bool ok = Memory::tryLoad([&] {
        std::vector<std::string> names(200, std::string(300, 'x'));
        std::map<int, std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 50; ++i)
            blocks[i].reset(new char[5000]);
        try {
            Memory::LoadScope inner;
            Memory::failScopedAllocation(1);
            std::string late(2000, 'y');
        } catch (const Memory::OutOfMemory&) {
            innerCaught = true;
            throw;
        }
    });
    Memory::failScopedAllocation(0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(innerCaught);
    EXPECT_EQ(Memory::heapFigures(), before);
}

TEST(LoadScope, ScriptCalledFromALoadRunsOutsideItsScope) {
    Memory::tryLoad([] {
        EXPECT_TRUE(Memory::inLoadScope());
        {
            Memory::ScopeSuspend script;
            EXPECT_FALSE(Memory::inLoadScope());
            Memory::failScopedAllocation(1);
            void* p = dMalloc(100); // not counted, never failed: the script's own allocation
            EXPECT_NE(p, nullptr);
            dFree(p);
            EXPECT_EQ(Memory::scopedAllocations(), 0u);
            // A load the script starts (its `new`, its exec) opens a scope of its own.
            EXPECT_FALSE(Memory::tryLoad([] {
                EXPECT_TRUE(Memory::inLoadScope());
                void* q = dMalloc(100);
                dFree(q);
            }));
            EXPECT_FALSE(Memory::inLoadScope());
        }
        EXPECT_TRUE(Memory::inLoadScope());
    });
    Memory::failScopedAllocation(0);
}

TEST(LoadScope, TheHookFailsTheKthAllocationOfEveryEntryPoint) {
    // The fallible entry points answer null for the injected failure; the ordinary ones fail the scope.
    for (int k = 1; k <= 6; ++k) {
        std::vector<void*> fallible;
        fallible.reserve(8); // the test's own bookkeeping stays outside the load
        const Memory::HeapFigures before = Memory::heapFigures();
        bool ok = Memory::tryLoad([&] {
            Memory::failScopedAllocation(U64(k));
            auto keep = [&](void* p) {
                if (p)
                    fallible.push_back(p);
            };
            keep(dTryMalloc(64));                                             // 1
            keep(_kioTryAllocFromMem2(4096, 0, "t", 1));                      // 2
            keep(dTryRealloc(nullptr, 700));                                  // 3
            std::unique_ptr<char[]> a(new char[40]);                          // 4
            std::vector<double> b(1000);                                      // 5
            std::unique_ptr<void, void (*)(void*)> c(dMalloc(100000), dFree); // 6
            sink = a.get()[0] + char(b[0]) + static_cast<char*>(c.get())[0];  // keeps each of them made
        });
        EXPECT_EQ(Memory::scopedAllocations(), U64(k) <= 3 ? 6u : U64(k)) << k;
        Memory::failScopedAllocation(0);
        EXPECT_EQ(ok, k <= 3) << k;
        EXPECT_EQ(fallible.size(), k <= 3 ? 2u : 3u) << k;
        for (void* p : fallible)
            dFree(p);
        EXPECT_EQ(Memory::heapFigures(), before) << k;
    }
}

TEST(LoadScope, OverAlignedNewComesFromTheConsoleHeaps) {
    SKIP_WITH_SYSTEM_MALLOC();
    struct alignas(64) Wide {
        U8 bytes[200];
    };
    const Memory::HeapFigures before = Memory::heapFigures();
    auto* w = new Wide[10];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    EXPECT_LT(Memory::heapFigures().mem1Free + Memory::heapFigures().mem2Free, before.mem1Free + before.mem2Free);
    delete[] w;
    void* p = ::operator new(5000, std::align_val_t(32));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    ::operator delete(p, std::align_val_t(32));
    EXPECT_EQ(Memory::heapFigures(), before);
    // Inside a scope an over-aligned block the heaps cannot hold fails the load.
    void* volatile got = nullptr;
    EXPECT_FALSE(
        Memory::tryLoad([&] { got = ::operator new(OS_MEM1_ARENA_SIZE + OS_MEM2_ARENA_SIZE, std::align_val_t(128)); }));
    EXPECT_EQ(got, nullptr);
}

TEST(LoadScope, FallibleRequestsAndScopesLeaveTheReserveFree) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    HeapFiller fill;
    const Memory::HeapFigures full = Memory::heapFigures();
    const U64 free = full.mem1Free + full.mem2Free;
    EXPECT_GE(free, Memory::kReserve);
    EXPECT_LT(free, Memory::kReserve + (U64(64) << 10)) << "fallible requests took more than leaves the reserve";

    // What would cut into the reserve is refused by the fallible entry points and inside scopes...
    const dsize_t cut = dsize_t(free - Memory::kReserve + (U64(8) << 10));
    EXPECT_EQ(dTryMalloc(cut), nullptr);
    EXPECT_EQ(_kioTryAllocFromMem2(cut, 0, "t", 1), nullptr);
    EXPECT_FALSE(Memory::fits(cut));
    EXPECT_FALSE(Memory::tryLoad([&] { std::unique_ptr<void, void (*)(void*)> p(dMalloc(cut), dFree); }));
    // ... while the engine's own ordinary requests outside every scope may still use it.
    void* engine = dMalloc(dsize_t(Memory::kReserve / 8));
    EXPECT_NE(engine, nullptr);
    dFree(engine);

    // A flood of small fallible requests stops at the reserve, and the next ordinary one is met.
    std::vector<void*> flood;
    while (void* p = dTryMalloc(600))
        flood.push_back(p);
    const Memory::HeapFigures flooded = Memory::heapFigures();
    EXPECT_GE(flooded.mem1Free + flooded.mem2Free, Memory::kReserve);
    void* next = dMalloc(256 * 1024);
    EXPECT_NE(next, nullptr);
    dFree(next);
    for (void* p : flood)
        dFree(p);
}

TEST(LoadScope, TheSweepHelperSeesALeakingLoad) {
    // A load that loses a block when it fails: the sweep must notice it.
    std::vector<void*> kept;
    auto leaky = [&] {
        return Memory::tryLoad([&] {
            void* raw = dMalloc(3000); // not owned: leaks when the next one fails
            void* more = dMalloc(5000);
            dFree(more);
            kept.push_back(raw);
        });
    };
    auto undo = [&] {
        for (void* p : kept)
            dFree(p);
        kept.clear();
    };
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        loadSweep::sweep(leaky, undo);
    }
    EXPECT_GT(failures.size(), 0) << "the sweep passed a load that leaks when it fails";
}

} // namespace
