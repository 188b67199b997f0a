// A free list of notification records emptied for a test, so that the next record taken inside a
// load asks the heaps for it.
#pragma once

#include "platform/loadScope.h"
#include "sim/simObjectPtr.h"

#include <gtest/gtest.h>

#include <vector>

// Points pointers at `target` until the free list of notification records is empty, so that the
// next record taken inside a load asks the heaps for it. Gives them back as it goes.
class FreeListDrain {
public:
    explicit FreeListDrain(SimObject* target) : mPointers(1 << 16) {
        Memory::failScopedAllocation(0);
        Memory::tryLoad([&] {
            for (SimObjectPtr<SimObject>& pointer : mPointers) {
                pointer = target;
                if (Memory::scopedAllocations() > 0)
                    return;
            }
        });
        EXPECT_GT(Memory::scopedAllocations(), 0u) << "more free records than the drain holds";
    }

private:
    std::vector<SimObjectPtr<SimObject>> mPointers;
};
