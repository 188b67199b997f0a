#include "sdk/mem/mem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ExpHeapTest : ::testing::Test {
    alignas(64) unsigned char region[64 * 1024];
    MEMHeapHandle heap = nullptr;
    void SetUp() override { heap = MEMCreateExpHeapEx(region, sizeof region, 0); }
    void TearDown() override { MEMDestroyExpHeap(heap); }
};

TEST_F(ExpHeapTest, BottomAndTopAllocationsComeFromTheirEnds) {
    ASSERT_NE(heap, nullptr);
    U32 freeBefore = MEMGetTotalFreeSizeForExpHeap(heap);
    auto* low = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 100, 32));
    auto* high = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 100, -32));
    ASSERT_TRUE(low && high);
    EXPECT_LT(low, high);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(low) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(high) % 32, 0u);
    EXPECT_LE(high + 128, region + sizeof region);
    EXPECT_GE(high + 128, region + sizeof region - 32);
    EXPECT_EQ(MEMGetAllocDirForMBlockExpHeap(low), MEM_EXPHEAP_ALLOC_DIR_FRONT);
    EXPECT_EQ(MEMGetAllocDirForMBlockExpHeap(high), MEM_EXPHEAP_ALLOC_DIR_REAR);
    EXPECT_EQ(MEMGetSizeForMBlockExpHeap(low), 128u);
    MEMFreeToExpHeap(heap, low);
    MEMFreeToExpHeap(heap, high);
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), freeBefore) << "freed blocks merge back into one";
}

TEST_F(ExpHeapTest, ResizeInPlaceGrowsIntoFreeNeighbourAndShrinks) {
    void* a = MEMAllocFromExpHeapEx(heap, 64, 32);
    void* b = MEMAllocFromExpHeapEx(heap, 64, 32);
    void* c = MEMAllocFromExpHeapEx(heap, 64, 32);
    EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, a, 200), 0u) << "a used neighbour blocks growth";
    MEMFreeToExpHeap(heap, b);
    EXPECT_GE(MEMResizeForMBlockExpHeap(heap, a, 128), 128u) << "grows into the freed neighbour";
    EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, a, 32), 32u) << "shrinks, giving the tail back";
    EXPECT_EQ(MEMGetSizeForMBlockExpHeap(a), 32u);
    void* d = MEMAllocFromExpHeapEx(heap, 64, 32);
    EXPECT_LT(d, c) << "the released tail is served first";
}

TEST_F(ExpHeapTest, ExhaustionFailsAndForeignPointersAreIgnored) {
    EXPECT_EQ(MEMAllocFromExpHeapEx(heap, sizeof region, 32), nullptr);
    std::vector<void*> blocks;
    while (void* p = MEMAllocFromExpHeapEx(heap, 1000, 32))
        blocks.push_back(p);
    EXPECT_GT(blocks.size(), 50u);
    U32 freeNow = MEMGetTotalFreeSizeForExpHeap(heap);
    int local = 0;
    MEMFreeToExpHeap(heap, &local);
    MEMFreeToExpHeap(heap, static_cast<char*>(blocks[0]) + 32);
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), freeNow);
    EXPECT_EQ(MEMFindContainHeap(blocks[0]), heap);
    EXPECT_EQ(MEMFindContainHeap(&local), nullptr);
}

TEST_F(ExpHeapTest, VisitSeesUsedBlocksInAllocationOrder) {
    void* a = MEMAllocFromExpHeapEx(heap, 10, 32);
    void* b = MEMAllocFromExpHeapEx(heap, 10, -32);
    std::vector<void*> seen;
    MEMVisitAllocatedForExpHeap(
        heap,
        [](void* block, MEMHeapHandle, uintptr_t user) {
            reinterpret_cast<std::vector<void*>*>(user)->push_back(block);
        },
        reinterpret_cast<uintptr_t>(&seen));
    EXPECT_EQ(seen, (std::vector<void*>{a, b}));
}

} // namespace
