// What tests of the heaps share: a skip for the host-allocator builds, where the console heaps do
// not exist, and a halt that throws, so that a case which once ended the game fails the test.
#pragma once

#include "sdk/os/os.h"

#include "platform/platformMemory.h"

#include <gtest/gtest.h>

#include <vector>

#if BRASK_SYSTEM_MALLOC
#define SKIP_WITH_SYSTEM_MALLOC() GTEST_SKIP() << "allocation goes to the host malloc in this build"
#else
#define SKIP_WITH_SYSTEM_MALLOC()
#endif

namespace heaptest {

// While it lives, a halt (OSPanic) throws OSPanicError instead of ending the program.
struct PanicThrows {
    PanicThrows() { OSHostSetPanicThrows(true); }
    ~PanicThrows() { OSHostSetPanicThrows(false); }
};

// Takes console-heap blocks until no heap has a free block larger than `target`; gives them back
// when it ends.
struct Squeeze {
    std::vector<void*> blocks;
    explicit Squeeze(U64 target) {
        blocks.reserve(4096);
        for (U64 largest; (largest = Memory::largestFreeBlock()) > target;) {
            void* p = dTryMalloc(dsize_t(largest - target));
            if (!p)
                break;
            blocks.push_back(p);
        }
    }
    ~Squeeze() {
        for (void* p : blocks)
            dFree(p);
    }
    Squeeze(const Squeeze&) = delete;
    Squeeze& operator=(const Squeeze&) = delete;
};

} // namespace heaptest
