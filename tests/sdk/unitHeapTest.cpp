#include "sdk/mem/mem.h"

#include <gtest/gtest.h>

#include <set>

TEST(UnitHeap, HandsOutEveryBlockOnceThenFails) {
    alignas(16) static unsigned char region[4096];
    MEMHeapHandle heap = MEMCreateUnitHeapEx(region, sizeof region, 64, 16, 0);
    ASSERT_NE(heap, nullptr);
    U32 count = MEMCountFreeBlockForUnitHeap(heap);
    EXPECT_GT(count, 50u);
    EXPECT_LE(count, 64u);
    std::set<void*> blocks;
    for (U32 i = 0; i < count; ++i) {
        void* p = MEMAllocFromUnitHeap(heap);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(blocks.insert(p).second);
    }
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), nullptr);
    MEMFreeToUnitHeap(heap, *blocks.begin());
    EXPECT_EQ(MEMCountFreeBlockForUnitHeap(heap), 1u);
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), *blocks.begin());
    MEMDestroyUnitHeap(heap);
}
