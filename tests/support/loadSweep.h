// Failure injection for loads: a load is run again and again with the k-th allocation inside its
// load scope failing, k = 1, 2, 3, ..., until it needs no more allocations than k - 1. Each run
// must refuse (or succeed where it needed fewer allocations) and leave the heaps where they were.
#pragma once

#include "platform/loadScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace loadSweep {

struct Result {
    U64 allocations = 0; // what a clean load makes inside its scopes
    U64 refused = 0;     // runs that refused the load
    U64 survived = 0;    // runs that still succeeded (the failure met a fallible request they could do without)
};

// `load` loads and answers whether it succeeded; `undo` releases what a successful load made (the
// object, the resource), so that the heaps can be compared; `same` (optional) checks that a clean
// load after the sweep gives what the first clean one gave. A baseline is taken after one clean
// load and its undo, so what a first touch makes for good (resource entries, interned names) is
// already there.
inline Result sweep(const std::function<bool()>& load, const std::function<void()>& undo,
                    const std::function<void()>& same = {}, U64 maxRuns = 100000) {
    Result r;
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(load()) << "the clean load must succeed";
    undo();
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(load());
    r.allocations = Memory::scopedAllocations();
    undo();
    if (same)
        same();
    const Memory::HeapFigures base = Memory::heapFigures();
    EXPECT_GT(r.allocations, 0u) << "the load made no allocation inside a load scope";
    for (U64 k = 1; k <= r.allocations && k <= maxRuns; ++k) {
        Memory::failScopedAllocation(k);
        bool ok = load();
        U64 made = Memory::scopedAllocations();
        Memory::failScopedAllocation(0);
        if (ok)
            ++r.survived;
        else
            ++r.refused;
        EXPECT_GE(made, k) << "run " << k << " failed before it reached its failing allocation";
        if (ok)
            undo();
        Memory::HeapFigures now = Memory::heapFigures();
        EXPECT_EQ(now.mem1Free, base.mem1Free) << "MEM1 after run " << k << " of " << r.allocations;
        EXPECT_EQ(now.mem2Free, base.mem2Free) << "MEM2 after run " << k << " of " << r.allocations;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(now.unitFree[c], base.unitFree[c]) << "unit heap " << c << " after run " << k;
        EXPECT_EQ(now.hostLive, base.hostLive) << "live bytes after run " << k;
        if (::testing::Test::HasFailure())
            break;
    }
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(load()) << "a clean load after the sweep";
    if (same)
        same();
    undo();
    return r;
}

} // namespace loadSweep
