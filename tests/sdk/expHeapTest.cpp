/*
 * Checks the expanded heap with short hand-written cases, with random runs against a simple model,
 * and with a hundred thousand live blocks. In the random runs each operation goes to the real heap
 * and to the model, and the fixture then walks the real block headers and compares them with the
 * model's map. The model works in offsets from the heap start to a block's header, while the heap
 * hands out data pointers, which lie 32 bytes further on. The model repeats the heap's rounding,
 * splitting and merging rules, so a change to any of these has to be made in both.
 */
#include "sdk/mem/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The heap lives inside the fixture's own aligned region, so each test starts with one untouched
// free block.
struct ExpHeapTest : ::testing::Test {
    alignas(64) unsigned char region[64 * 1024];
    MEMHeapHandle heap = nullptr;
    void SetUp() override { heap = MEMCreateExpHeapEx(region, sizeof region, 0); }
    void TearDown() override { MEMDestroyExpHeap(heap); }
};

TEST_F(ExpHeapTest, BottomAndTopAllocationsComeFromTheirEnds) {
    ASSERT_NE(heap, nullptr);
    U32 freeBefore = MEMGetTotalFreeSizeForExpHeap(heap);
    // The sign of the alignment picks the end: positive takes from the bottom, negative from the
    // top.
    auto* low = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 100, 32));
    auto* high = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 100, -32));
    ASSERT_TRUE(low && high);
    EXPECT_LT(low, high);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(low) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(high) % 32, 0u);
    // 100 bytes round up to 128, so high + 128 is the end of the block. The 32 bytes of slack
    // below allow for the heap rounding its end down.
    EXPECT_LE(high + 128, region + sizeof region);
    EXPECT_GE(high + 128, region + sizeof region - 32);
    EXPECT_EQ(MEMGetAllocDirForMBlockExpHeap(low), MEM_EXPHEAP_ALLOC_DIR_FRONT);
    EXPECT_EQ(MEMGetAllocDirForMBlockExpHeap(high), MEM_EXPHEAP_ALLOC_DIR_REAR);
    EXPECT_EQ(MEMGetSizeForMBlockExpHeap(low), 128u);
    MEMFreeToExpHeap(heap, low);
    MEMFreeToExpHeap(heap, high);
    // Free size leaves out headers, so the figures agree only after a full merge: each extra free
    // block would cost 32 bytes.
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), freeBefore) << "freed blocks merge back into one";
}

TEST_F(ExpHeapTest, ResizeInPlaceGrowsIntoFreeNeighbourAndShrinks) {
    void* a = MEMAllocFromExpHeapEx(heap, 64, 32);
    void* b = MEMAllocFromExpHeapEx(heap, 64, 32);
    void* c = MEMAllocFromExpHeapEx(heap, 64, 32);
    EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, a, 200), 0u) << "a used neighbour blocks growth";
    MEMFreeToExpHeap(heap, b);
    // The two blocks and the header between them make 64 + 32 + 64 = 160 bytes. The 32 left over
    // after 128 are too few to split off, so the result may be larger than asked.
    EXPECT_GE(MEMResizeForMBlockExpHeap(heap, a, 128), 128u) << "grows into the freed neighbour";
    EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, a, 32), 32u) << "shrinks, giving the tail back";
    EXPECT_EQ(MEMGetSizeForMBlockExpHeap(a), 32u);
    // The shrink leaves 96 free bytes in front of c, enough for this block.
    void* d = MEMAllocFromExpHeapEx(heap, 64, 32);
    EXPECT_LT(d, c) << "the released tail is served first";
}

TEST_F(ExpHeapTest, ExhaustionFailsAndForeignPointersAreIgnored) {
    EXPECT_EQ(MEMAllocFromExpHeapEx(heap, sizeof region, 32), nullptr);
    std::vector<void*> blocks;
    // Each block takes 1024 bytes and a 32-byte header, so about 62 would fill the region; the
    // bound of 50 leaves room for the heap's own data.
    while (void* p = MEMAllocFromExpHeapEx(heap, 1000, 32))
        blocks.push_back(p);
    EXPECT_GT(blocks.size(), 50u);
    U32 freeNow = MEMGetTotalFreeSizeForExpHeap(heap);
    int local = 0;
    MEMFreeToExpHeap(heap, &local);
    // This address is inside the heap but is not the start of a block's data, unlike the local,
    // which is outside altogether.
    MEMFreeToExpHeap(heap, static_cast<char*>(blocks[0]) + 32);
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), freeNow);
    EXPECT_EQ(MEMFindContainHeap(blocks[0]), heap);
    EXPECT_EQ(MEMFindContainHeap(&local), nullptr);
}

TEST_F(ExpHeapTest, VisitSeesUsedBlocksInAllocationOrder) {
    void* a = MEMAllocFromExpHeapEx(heap, 10, 32);
    void* b = MEMAllocFromExpHeapEx(heap, 10, -32);
    std::vector<void*> seen;
    // The visitor is a plain function pointer and cannot capture, so the vector's address travels
    // through the integer argument.
    MEMVisitAllocatedForExpHeap(
        heap,
        [](void* block, MEMHeapHandle, uintptr_t user) {
            reinterpret_cast<std::vector<void*>*>(user)->push_back(block);
        },
        reinterpret_cast<uintptr_t>(&seen));
    EXPECT_EQ(seen, (std::vector<void*>{a, b}));
}

// ---- the heap against a plain model of its blocks ----

namespace model {

constexpr U64 kHeader = 32;
// A remainder is split off only if it holds a header and one 32-byte grain; anything smaller stays
// in the block as slack.
constexpr U64 kMinSplit = 64;

// The size counts data only, without the header. The direction is 0 while the block is free.
struct Block {
    U64 size;
    bool used;
    U16 dir;
};

// Rounds up to a multiple of 32, with zero treated as one: 0 gives 32, 33 gives 64. The sum is
// done in 64 bits so that sizes near the U32 limit do not wrap.
U64 roundUp(U32 n) {
    return (U64(n ? n : 1) + 31) & ~U64(31);
}

// The heap as a map from block offset to block, with the allocation order of the used blocks:
// first fit from the bottom in address order, from the top the highest block that fits.
struct Heap {
    // The blocks cover the span without gaps: the end of one is the key of the next, and the last
    // ends at the span.
    std::map<U64, Block> blocks;
    std::vector<U64> order;

    explicit Heap(U64 span) { blocks[0] = {span - kHeader, false, 0}; }

    U64 endOf(U64 at) const { return at + kHeader + blocks.at(at).size; }

    // Merges the free block at `at` with a free block right behind it.
    void joinNext(U64 at) {
        auto next = blocks.find(endOf(at));
        if (next != blocks.end() && !next->second.used) {
            blocks[at].size += kHeader + next->second.size;
            blocks.erase(next);
        }
    }

    // Returns the header offset, or nothing when the alignment is refused or no block fits.
    // Accepted alignments do not move the block, as all offsets are multiples of 32.
    std::optional<U64> alloc(U32 size, S32 alignment) {
        S32 align = alignment < 0 ? -alignment : alignment;
        // Zero passes this test and counts as a bottom allocation; 3 and 64 are refused.
        if (align > 32 || (align & (align - 1)) != 0)
            return std::nullopt;
        U64 want = roundUp(size);
        if (alignment >= 0) {
            for (auto& [at, b] : blocks) {
                if (b.used || b.size < want)
                    continue;
                if (b.size - want >= kMinSplit) {
                    // Inserting into a map leaves references valid, so b can still be changed
                    // afterwards. With 160 bytes free at offset 0 and 96 wanted, the new free
                    // block starts at 128 and holds 32.
                    blocks[at + kHeader + want] = {b.size - want - kHeader, false, 0};
                    b.size = want;
                }
                b.used = true;
                b.dir = MEM_EXPHEAP_ALLOC_DIR_FRONT;
                order.push_back(at);
                return at;
            }
            return std::nullopt;
        }
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
            auto& [at, b] = *it;
            if (b.used || b.size < want)
                continue;
            U64 got = at;
            if (b.size - want >= kMinSplit) {
                // The free part stays at the bottom and the used block goes behind it: 160 bytes
                // at offset 0 with 96 wanted leave 32 free, and the block starts at 64. The size
                // must shrink first, as the next line uses it.
                b.size -= want + kHeader;
                got = at + kHeader + b.size;
                blocks[got] = {want, true, 0};
            }
            blocks[got].used = true;
            blocks[got].dir = MEM_EXPHEAP_ALLOC_DIR_REAR;
            order.push_back(got);
            return got;
        }
        return std::nullopt;
    }

    // Leaves the order list alone, because resize also uses it for a tail that was never in that
    // list. The following block is merged first; merging into the previous one erases this entry.
    void release(U64 at) {
        blocks[at].used = false;
        blocks[at].dir = 0;
        joinNext(at);
        auto it = blocks.find(at);
        if (it != blocks.begin() && !std::prev(it)->second.used)
            joinNext(std::prev(it)->first);
    }

    void free(U64 at) {
        order.erase(std::find(order.begin(), order.end(), at));
        release(at);
    }

    // Returns the resulting size, or 0 with nothing changed if the block cannot grow in place. The
    // block keeps its offset and its place in the order.
    U64 resize(U64 at, U32 size) {
        U64 want = roundUp(size);
        Block& b = blocks[at];
        if (want <= b.size) {
            if (b.size - want >= kMinSplit) {
                U64 spare = b.size - want;
                b.size = want;
                // The tail is entered as used and then released, so that it merges with a free
                // block behind it.
                blocks[endOf(at)] = {spare - kHeader, true, 0};
                release(endOf(at));
            }
            return blocks[at].size;
        }
        auto next = blocks.find(endOf(at));
        if (next == blocks.end() || next->second.used || b.size + kHeader + next->second.size < want)
            return 0;
        // Taken before the erase, which makes next invalid.
        U64 total = b.size + kHeader + next->second.size;
        blocks.erase(next);
        if (total - want >= kMinSplit) {
            b.size = want;
            blocks[endOf(at)] = {total - want - kHeader, false, 0};
        } else {
            b.size = total;
        }
        return b.size;
    }

    U64 totalFree() const {
        U64 n = 0;
        for (auto& [at, b] : blocks)
            n += b.used ? 0 : b.size;
        return n;
    }
    // The largest single free block, which is the biggest request that can succeed, as every size
    // is already a multiple of 32.
    U64 largestFree() const {
        U64 n = 0;
        for (auto& [at, b] : blocks)
            if (!b.used)
                n = std::max(n, b.size);
        return n;
    }
};

} // namespace model

struct ExpHeapModelTest : ::testing::Test {
    static constexpr U32 kSpan = 256 * 1024;
    std::vector<unsigned char> region = std::vector<unsigned char>(kSpan + 1024);
    MEMHeapHandle heap = nullptr;
    U8* base = nullptr;
    void SetUp() override {
        heap = MEMCreateExpHeapEx(region.data(), U32(region.size()), 0);
        ASSERT_NE(heap, nullptr);
        // Offsets count from the start the heap reports, not from the vector, since the heap's own
        // data and any alignment come first.
        base = static_cast<U8*>(MEMGetHeapStartAddress(heap));
    }
    void TearDown() override { MEMDestroyExpHeap(heap); }

    U64 span() const { return U64(static_cast<U8*>(MEMGetHeapEndAddress(heap)) - base); }
    void* dataAt(U64 at) const { return base + at + model::kHeader; }
    U64 offsetOf(void* data) const { return U64(static_cast<U8*>(data) - base) - model::kHeader; }

    // Walks the heap's block headers from bottom to top, as the block layout gives them.
    void expectSame(const model::Heap& m, const char* step) {
        SCOPED_TRACE(step);
        U64 at = 0;
        auto it = m.blocks.begin();
        for (; at < span() && it != m.blocks.end(); ++it) {
            // A header holds a 16-bit signature at 0, the direction at 2 and a 64-bit size at 8.
            const U8* h = base + at;
            U16 sig, dir;
            U64 size;
            std::memcpy(&sig, h, 2);
            std::memcpy(&dir, h + 2, 2);
            std::memcpy(&size, h + 8, 8);
            ASSERT_EQ(at, it->first);
            ASSERT_EQ(size, it->second.size) << "block at " << at;
            ASSERT_EQ(sig, it->second.used ? 0x5544 : 0x4652) << "block at " << at;
            if (it->second.used) {
                ASSERT_EQ(dir, it->second.dir) << "block at " << at;
                ASSERT_TRUE(MEMHostIsUsedBlockExpHeap(heap, dataAt(at)));
            }
            at += model::kHeader + size;
        }
        // Both walks have to end together; otherwise one side has blocks that the other lacks.
        ASSERT_EQ(at, span());
        ASSERT_TRUE(it == m.blocks.end());
        ASSERT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), m.totalFree());
        ASSERT_EQ(MEMGetAllocatableSizeForExpHeap(heap), m.largestFree());
        U64 used = 0;
        for (auto& [a, b] : m.blocks)
            used += b.used ? model::kHeader + b.size : 0;
        // Unlike the total above, this figure counts the headers of free blocks as free.
        ASSERT_EQ(MEMHostGetFreeBytesExpHeap(heap), span() - used);
        std::vector<void*> seen, expected;
        MEMVisitAllocatedForExpHeap(
            heap,
            [](void* block, MEMHeapHandle, uintptr_t user) {
                reinterpret_cast<std::vector<void*>*>(user)->push_back(block);
            },
            reinterpret_cast<uintptr_t>(&seen));
        for (U64 a : m.order)
            expected.push_back(dataAt(a));
        ASSERT_EQ(seen, expected);
    }
};

// Random runs of allocations from both ends, frees and resizes, with sizes from tiny to more than
// the heap holds: every block, every figure and the visiting order match the model after each step.
TEST_F(ExpHeapModelTest, RandomRunsMatchFirstFitModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Each seed needs an empty heap, so the one from the last round is replaced; TearDown
        // destroys the final one.
        MEMDestroyExpHeap(heap);
        SetUp();
        model::Heap m(span());
        std::mt19937 rng(seed);
        auto pick = [&](U32 n) { return U32(rng() % n); };
        // Mostly 1 to 96 bytes, to produce many splits and merges. One case includes zero, and one
        // in 64 of case 2 asks for 40,000 to 339,999 bytes, which can exceed the whole heap.
        auto size = [&]() -> U32 {
            switch (pick(8)) {
            case 0:
                return pick(33);
            case 1:
                return 200 + pick(2000);
            case 2:
                return pick(64) == 0 ? 40000 + pick(300000) : 64 + pick(300);
            default:
                return 1 + pick(96);
            }
        };
        static constexpr S32 kAligns[] = {32, 32, 32, 4, 16, -32, -32, -8, 0, 64, -64, 3};
        for (int step = 0; step < 8000; ++step) {
            std::string what;
            U32 op = pick(10);
            // Half the steps allocate, three in ten free and two in ten resize. An empty heap
            // always allocates, which also keeps pick from dividing by zero.
            if (op < 5 || m.order.empty()) {
                U32 n = size();
                S32 align = kAligns[pick(U32(std::size(kAligns)))];
                what = "alloc " + std::to_string(n) + " align " + std::to_string(align);
                void* got = MEMAllocFromExpHeapEx(heap, n, align);
                auto want = m.alloc(n, align);
                ASSERT_EQ(got, want ? dataAt(*want) : nullptr) << what << " at step " << step;
            } else if (op < 8) {
                U64 at = m.order[pick(U32(m.order.size()))];
                what = "free " + std::to_string(at);
                MEMFreeToExpHeap(heap, dataAt(at));
                m.free(at);
            } else {
                U64 at = m.order[pick(U32(m.order.size()))];
                // Half the resizes ask for up to 199 bytes more than the block has, so growth into
                // a neighbour is tried often.
                U32 n = pick(2) ? size() : U32(m.blocks[at].size) + pick(200);
                what = "resize " + std::to_string(at) + " to " + std::to_string(n);
                ASSERT_EQ(MEMResizeForMBlockExpHeap(heap, dataAt(at), n), m.resize(at, n)) << what;
            }
            expectSame(m, what.c_str());
            // A fatal assertion leaves only expectSame, so the run has to be stopped here.
            if (HasFatalFailure())
                return;
        }
    }
}

// A hundred thousand small blocks held: freed ones are found again lowest first, from the top
// the highest space serves, and freeing everything merges the heap back into one block.
TEST(ExpHeapManyBlocks, HundredThousandSmallBlocksKeepFirstFitOrder) {
    constexpr U32 kCount = 100000;
    constexpr U32 kStride = 64; // header and one grain
    std::vector<unsigned char> region(kCount * kStride + 64 * 1024);
    MEMHeapHandle heap = MEMCreateExpHeapEx(region.data(), U32(region.size()), 0);
    ASSERT_NE(heap, nullptr);
    const U32 whole = MEMGetAllocatableSizeForExpHeap(heap);
    const U32 freeAtStart = MEMGetTotalFreeSizeForExpHeap(heap);
    std::vector<U8*> blocks(kCount);
    for (U32 i = 0; i < kCount; ++i) {
        // Sizes 1 to 32 all take one grain, so the blocks lie exactly 64 bytes apart.
        blocks[i] = static_cast<U8*>(MEMAllocFromExpHeapEx(heap, 1 + i % 32, 32));
        ASSERT_EQ(blocks[i], blocks[0] + U64(i) * kStride) << i;
    }
    const U32 tail = MEMGetAllocatableSizeForExpHeap(heap);
    for (U32 i = 0; i < kCount; i += 2)
        MEMFreeToExpHeap(heap, blocks[i]);
    // The 50,000 holes add 32 bytes each, without their headers. Used blocks on both sides keep
    // them from merging, so the largest free block is still the tail.
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), tail + kCount / 2 * 32);
    EXPECT_EQ(MEMGetAllocatableSizeForExpHeap(heap), tail);

    // Too big for a hole: the first fit is the space behind the last block; from the top, its end.
    auto* big = static_cast<U8*>(MEMAllocFromExpHeapEx(heap, 33, 32));
    EXPECT_EQ(big, blocks[kCount - 1] + kStride);
    auto* top = static_cast<U8*>(MEMAllocFromExpHeapEx(heap, 20, -32));
    EXPECT_EQ(top + 32, static_cast<U8*>(MEMGetHeapEndAddress(heap)));
    // Hole-sized blocks fill the holes from the bottom, the last freed one last.
    for (U32 i = 0; i < kCount; i += 2)
        ASSERT_EQ(MEMAllocFromExpHeapEx(heap, 32, 32), blocks[i]) << i;
    // Growing into a used neighbour fails; into a freed one it works.
    EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, blocks[500], 96), 0u);
    MEMFreeToExpHeap(heap, blocks[501]);
    // 32 bytes, the neighbour's header and its 32 bytes make exactly 96, so nothing is left to
    // split off.
    EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, blocks[500], 96), 96u);

    // Block 501 is skipped because block 500 has absorbed it.
    for (U32 i = kCount; i-- > 0;)
        if (i != 501)
            MEMFreeToExpHeap(heap, blocks[i]);
    MEMFreeToExpHeap(heap, big);
    MEMFreeToExpHeap(heap, top);
    EXPECT_EQ(MEMGetAllocatableSizeForExpHeap(heap), whole);
    EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), freeAtStart);
    // Taking the whole size in one piece, at the first block's address, proves that everything
    // merged.
    EXPECT_EQ(MEMAllocFromExpHeapEx(heap, whole, 32), blocks[0]);
    MEMDestroyExpHeap(heap);
}

} // namespace
