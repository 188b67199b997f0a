// An engine started with the heaps full, under the game's own allocator: it says it could not
// start instead of running without its working memory.
#include "platform/platformMemory.h"
#include "zarod/giveaway/BraskGiveaway.h"

#include <gtest/gtest.h>

#include <vector>

TEST(EngineStartMemory, GiveawayInitEngineAnswers0WithoutItsMoveStack_DecidedDeviation) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "allocation goes to the host malloc in this build";
#endif
    auto* engine = new BraskGiveaway;
    std::vector<void*> held;
    held.reserve(4096);
    for (dsize_t size = dsize_t(64) << 20; size >= 4096; size /= 2)
        while (held.size() < held.capacity())
            if (void* p = dTryMalloc(size))
                held.push_back(p);
            else
                break;
    // Nothing the test framework allocates may come between here and the release below.
    const int full = engine->InitEngine();
    const bool noStack = engine->m_moveStack == nullptr;
    for (void* p : held)
        dFree(p);
    const int later = engine->InitEngine();
    delete engine;
    EXPECT_EQ(full, 0);
    EXPECT_TRUE(noStack);
    EXPECT_EQ(later, 1);
}
