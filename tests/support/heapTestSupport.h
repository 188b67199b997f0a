// What tests of the heaps share: a skip for the host-allocator builds, where the console heaps do
// not exist, and a halt that throws, so that a case which once ended the game fails the test.
#pragma once

#include "sdk/os/os.h"

#include <gtest/gtest.h>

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

} // namespace heaptest
