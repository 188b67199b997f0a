/*
 * Runs unit heaps inside static buffers and checks how many blocks they hold, where the blocks lie
 * and in which order they are handed out. Each test creates its heap, drains or partly uses it,
 * gives blocks back and destroys it.
 */
#include "sdk/mem/mem.h"

#include <gtest/gtest.h>

#include <set>

TEST(UnitHeap, HandsOutEveryBlockOnceThenFails) {
    alignas(16) static unsigned char region[4096];
    MEMHeapHandle heap = MEMCreateUnitHeapEx(region, sizeof region, 64, 16, 0);
    ASSERT_NE(heap, nullptr);
    U32 count = MEMCountFreeBlockForUnitHeap(heap);
    // 4096 / 64 = 64 is the most the region could hold. From 51 up passes, so up to 13 blocks'
    // worth may go to other uses.
    EXPECT_GT(count, 50u);
    EXPECT_LE(count, 64u);
    std::set<void*> blocks;
    for (U32 i = 0; i < count; ++i) {
        void* p = MEMAllocFromUnitHeap(heap);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // The insert reports false if the same address was handed out twice.
        EXPECT_TRUE(blocks.insert(p).second);
    }
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), nullptr);
    // The heap is empty here, so this block must be the next one handed out.
    MEMFreeToUnitHeap(heap, *blocks.begin());
    EXPECT_EQ(MEMCountFreeBlockForUnitHeap(heap), 1u);
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), *blocks.begin());
    MEMDestroyUnitHeap(heap);
}

// Given-back blocks come back newest first, then the never-used ones in address order; a block
// never handed out cannot be given back.
TEST(UnitHeap, ReusesGivenBackBlocksBeforeFreshOnesInAddressOrder) {
    alignas(16) static unsigned char region[1024];
    MEMHeapHandle heap = MEMCreateUnitHeapEx(region, sizeof region, 32, 16, 0);
    ASSERT_NE(heap, nullptr);
    U32 total = MEMCountFreeBlockForUnitHeap(heap);
    unsigned char* a = static_cast<unsigned char*>(MEMAllocFromUnitHeap(heap));
    unsigned char* b = static_cast<unsigned char*>(MEMAllocFromUnitHeap(heap));
    unsigned char* c = static_cast<unsigned char*>(MEMAllocFromUnitHeap(heap));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b, a + 32);
    EXPECT_EQ(c, b + 32);
    MEMFreeToUnitHeap(heap, c + 32); // never handed out
    // The refused block leaves the count as it was.
    EXPECT_EQ(MEMCountFreeBlockForUnitHeap(heap), total - 3);
    MEMFreeToUnitHeap(heap, a);
    MEMFreeToUnitHeap(heap, b);
    EXPECT_EQ(MEMCountFreeBlockForUnitHeap(heap), total - 1);
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), b);
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), a);
    // With b and a reused, the fresh blocks go on right after c.
    EXPECT_EQ(MEMAllocFromUnitHeap(heap), c + 32);
    MEMDestroyUnitHeap(heap);
}
