#include "core/dataChunker.h"
#include "platform/loadScope.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DataChunker, BlockEdges) {
    DataChunker c;
    auto* first = static_cast<U8*>(c.alloc(16372));
    auto* fits = static_cast<U8*>(c.alloc(4));
    EXPECT_EQ(fits, first + 16372) << "4 more bytes still fit the 16,376-byte block";
    auto* next = static_cast<U8*>(c.alloc(5));
    EXPECT_TRUE(next < first || next >= first + 16376) << "5 bytes start a new block";

    DataChunker d;
    auto* a = static_cast<U8*>(d.alloc(1));
    auto* b = static_cast<U8*>(d.alloc(1));
    EXPECT_EQ(b - a, 4);
}

TEST(DataChunker, RequestLargerThanABlockGetsItsOwnBlock) {
    DataChunker c(64, "test", 1);
    auto* small = static_cast<U8*>(c.alloc(8));
    auto* big = static_cast<U8*>(c.alloc(1000));
    std::memset(big, 0xAB, 1000);
    auto* after = static_cast<U8*>(c.alloc(8));
    EXPECT_EQ(after, small + 8) << "the current block keeps serving";
    EXPECT_EQ(big[999], 0xAB);
    c.freeBlocks();
    EXPECT_NE(c.alloc(8), nullptr);
}

TEST(FreeListChunker, ReusesFreedElementsAndReleasesWhenEmpty) {
    struct Item {
        U32 a, b, c;
    };
    FreeListChunker<Item> f;
    Item* x = f.alloc();
    Item* y = f.alloc();
    f.free(x);
    EXPECT_EQ(f.alloc(), x);
    f.free(x);
    f.free(y); // last one out: every block is released
    Item* z = f.alloc();
    EXPECT_NE(z, nullptr);
    f.free(z);
}

// A block whose memory a load scope refuses, at either of its two requests, leaves nothing taken.
// (Before, the block's record stayed allocated when its data was refused: a packet refused while
// its events' notes grew the chunker kept 32 bytes each time.)
TEST(DataChunker, ABlockRefusedInsideALoadScopeTakesNothing) {
    DataChunker chunker(64, nullptr, 0);
    chunker.alloc(64);
    for (U64 k : {1, 2}) {
        SCOPED_TRACE(k);
        const Memory::HeapFigures before = Memory::heapFigures();
        Memory::failScopedAllocation(k);
        EXPECT_FALSE(Memory::tryLoad([&] { chunker.alloc(16); }));
        Memory::failScopedAllocation(0);
        EXPECT_EQ(Memory::heapFigures(), before);
    }
    EXPECT_NE(chunker.alloc(16), nullptr);
}
