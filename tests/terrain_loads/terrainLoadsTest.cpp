// Terrain blocks as loads: a block's file is read inside a load scope, so a file the heaps cannot
// hold is refused by name and gives back what it took, and its material names are interned only
// once the file is accepted.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "../terrain/terrainTestSupport.h"

#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "scene/container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace terraintest;

namespace {

constexpr size_t kSamples = 256 * 256;

// A saved file given a first material of `name`, painted everywhere: the version byte, the
// heights and material bytes, then the eight name slots (empty in a file without materials), the
// named slot's alpha map and the scripts.
std::string withMaterial(const std::string& bytes, const std::string& name) {
    const size_t at = 1 + 3 * kSamples;
    return bytes.substr(0, at) + char(name.size()) + name + bytes.substr(at + 1, 7) + std::string(kSamples, '\xff') +
           bytes.substr(at + 8);
}

bool logged(const std::string& text) {
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class TerrainLoads : public TerrainTest {
protected:
    void TearDown() override {
        Memory::failScopedAllocation(0);
        TerrainTest::TearDown();
    }
};

// Blocks naming different files until the heaps are full: the block the heaps cannot hold is
// refused by name, the game goes on, and once the others are gone it is placed. Before, the 30th
// to 39th block ended the game in the file's read ("kioAlloc: alloc failed", exit 134).
TEST_F(TerrainLoads, ABlockWhoseFileTheHeapsCannotHoldIsRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    const std::string bytes = saveToBytes(*flatFile(100));
    const int kFiles = 80;
    for (int i = 0; i < kFiles; ++i)
        writeDiscFile("terrains/block" + std::to_string(i) + ".ter", bytes);
    std::vector<TerrainBlock*> blocks;
    int refused = -1;
    for (int i = 0; i < kFiles && refused < 0; ++i) {
        TerrainBlock* block = addBlock("terrains/block" + std::to_string(i) + ".ter");
        if (block)
            blocks.push_back(block);
        else
            refused = i;
    }
    ASSERT_GE(refused, 1) << "the heaps held " << kFiles << " blocks";
    std::printf("block %d refused after %zu placed\n", refused + 1, blocks.size());
    const std::string name = "block" + std::to_string(refused) + ".ter: not enough memory";
    EXPECT_TRUE(logged(name)) << name;
    for (TerrainBlock* block : blocks)
        block->deleteObject();
    TerrainBlock* again = addBlock("terrains/block" + std::to_string(refused) + ".ter");
    EXPECT_TRUE(again);
}

// A file refused for what it holds leaves no material name in the string table, which keeps
// every name it is given; the same file whole loads and interns it.
TEST_F(TerrainLoads, ARefusedFileInternsNoMaterialName) {
    const char* const material = "terrain.onlyInARefusedFile";
    const std::string good = withMaterial(saveToBytes(*flatFile(100)), material);
    writeDiscFile("terrains/damaged.ter", good.substr(0, good.size() - 1000));
    writeDiscFile("terrains/good.ter", good);
    EXPECT_FALSE(addBlock("terrains/damaged.ter"));
    EXPECT_FALSE(StringTable->lookup(material, true));
    TerrainBlock* block = addBlock("terrains/good.ter");
    ASSERT_TRUE(block);
    EXPECT_TRUE(StringTable->lookup(material, true));
    EXPECT_EQ(block->materialFileName[0], StringTable->lookup(material, true));
}

// Failure injection over a block's load, its file with a material and scripts.
TEST_F(TerrainLoads, EveryFailingAllocationOfABlockRefusesItAndGivesBackAll) {
    writeDiscFile("terrains/sweep.ter", withMaterial(saveToBytes(*randomFile(7, 400)), "terrain.sweep"));
    TerrainBlock* block = nullptr;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            block = addBlock("terrains/sweep.ter");
            // The captured console lines would count against the heaps.
            std::vector<std::string>().swap(lines());
            return block != nullptr;
        },
        [&] {
            block->deleteObject();
            block = nullptr;
        });
    std::printf("terrain block (sweep.ter): %llu allocations, %llu refused, %llu survived\n",
                static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                static_cast<unsigned long long>(r.survived));
    RecordProperty("terrainBlock",
                   std::to_string(r.allocations) + "/" + std::to_string(r.refused) + "/" + std::to_string(r.survived));
    lines().clear();
    Memory::failScopedAllocation(1);
    EXPECT_FALSE(addBlock("terrains/sweep.ter"));
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(logged("sweep.ter: not enough memory"));
}

// The bin records a block's registration takes come from the container's pool, whose first block
// (160 KiB) is made by the first object a container places: on a mission's server side that is
// the terrain. Each allocation of the pool's first record fails in turn, also the growth of its
// list of blocks after the block itself was made. (Before, that refusal kept the block: 163,904
// bytes of MEM1 for each refused terrain.)
TEST(SceneRecordLoads, EveryFailingAllocationOfAPoolsFirstRecordGivesBackAll) {
    for (bool added : {false, true}) {
        SCOPED_TRACE(added ? "a block added ahead" : "a record asked for");
        const loadSweep::Result r = loadSweep::sweep(
            [&] {
                SceneObjectRefPool pool;
                return Memory::tryLoad([&] {
                    if (added)
                        pool.addBlock();
                    EXPECT_NE(pool.allocate(), nullptr);
                });
            },
            [] {});
        EXPECT_EQ(r.allocations, 2u);
        EXPECT_EQ(r.refused, 2u);
    }
}

} // namespace
