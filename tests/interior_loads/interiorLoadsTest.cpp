// Interiors as loads: the file's read and each placed copy's arrays run inside load scopes, a
// light-slot count no light state can name is refused as damage, and whatever allocation fails,
// the load is refused by name and the heaps are where they were.
#include "../interior_instance/instanceTestSupport.h"
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"

#include "core/res/resManager.h"
#include "gfx/gBitmap.h"
#include "interior/interiorInstance.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/dvd/dvd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace instancetest;

namespace {

// Where the first detail level's light-slot count lies in a file without a preview image: the
// file's version and preview flag, the level count, then the level's version, detail level,
// minimum pixels, box, sphere and alarm flag.
constexpr size_t kLightSlotsAt = 4 + 1 + 4 + 4 + 4 + 4 + 24 + 16 + 1;

class InteriorLoads : public InstanceTest {
protected:
    void TearDown() override {
        Memory::failScopedAllocation(0);
        InstanceTest::TearDown();
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(mRoot + "/" + name, std::ios::binary) << bytes;
        DVDHostMount(mRoot.c_str());
        ResourceManager->searchPath("interiors");
    }
    // The captured console lines, dropped with their memory: they would count against the heaps.
    static void dropLines() { std::vector<std::string>().swap(interiortest::lines()); }
    // A placed server copy made and deleted again, as a mission would: true when it was added.
    bool placeAndDelete(const char* file) {
        TestInstance* placed = place(file);
        if (!placed)
            return false;
        mOwned.pop_back();
        placed->deleteObject();
        return true;
    }
};

// Each placed copy keeps a record per light slot of each level. A light state names its slot in
// 16 bits, so a count beyond that is damage, refused before any copy is placed. Before, 0x20000000
// in the small file ended the game with std::bad_alloc on the first copy, and 2,000,000 cost 48 MB
// a copy and the second copy ended it ("kioAlloc: alloc failed", exit 134).
TEST_F(InteriorLoads, ALightSlotCountNoLightStateCanNameIsRefused) {
    const std::string bytes = interiortest::fixture("../interior_instance/lights.dif");
    ASSERT_GT(bytes.size(), kLightSlotsAt + 4);
    {
        std::unique_ptr<InteriorResource> plain = interiortest::load(bytes);
        ASSERT_TRUE(plain);
        ASSERT_EQ(interiortest::getU32(bytes, kLightSlotsAt), plain->getDetailLevel(0)->mLightSlotCount);
    }
    struct Case {
        U32 slots;
        bool placed;
    } cases[] = {{0x10000, true}, {0x10001, false}, {2000000, false}, {0x20000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        std::string patched = bytes;
        interiortest::putU32(patched, kLightSlotsAt, c.slots);
        const std::string file = "interiors/slots" + std::to_string(c.slots) + ".dif";
        put(file, patched);
        interiortest::lines().clear();
        for (int copy = 0; copy < 3; ++copy)
            EXPECT_EQ(placeAndDelete(file.c_str()), c.placed) << "copy " << copy;
        EXPECT_EQ(interiortest::logged("light slots"), !c.placed);
    }
}

// A file refused for what it holds leaves none of its records' names in the string table, which
// keeps every name it is given; the same file whole loads and interns them. Before, the game
// entity's names were interned as they were read.
TEST_F(InteriorLoads, ARefusedFileInternsNoName) {
    const char* const name = "qzxkv";
    std::string bytes = interiortest::fixture("full-v14.dif");
    const size_t at = bytes.rfind(std::string("\x05") + "crate");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 1, 5, name);
    put("interiors/whole.dif", bytes);
    // The entity's datablock is the last name of the file; the trailing word after it is missing.
    put("interiors/short.dif", bytes.substr(0, bytes.size() - 4));
    EXPECT_FALSE(ResourceManager->loadInstance("interiors/short.dif"));
    EXPECT_FALSE(StringTable->lookup(name));
    std::unique_ptr<ResourceInstance> whole(ResourceManager->loadInstance("interiors/whole.dif"));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(StringTable->lookup(name));
}

// Failure injection over the interior's read through the resource manager.
TEST_F(InteriorLoads, EveryFailingAllocationOfAnInteriorReadRefusesItAndGivesBackAll) {
    ResourceInstance* loaded = nullptr;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            loaded = ResourceManager->loadInstance("interiors/lights.dif");
            dropLines();
            return loaded != nullptr;
        },
        [&] {
            delete loaded;
            loaded = nullptr;
        });
    std::printf("interior read (lights.dif): %llu allocations, %llu refused, %llu survived\n",
                static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                static_cast<unsigned long long>(r.survived));
    RecordProperty("interiorRead",
                   std::to_string(r.allocations) + "/" + std::to_string(r.refused) + "/" + std::to_string(r.survived));
    interiortest::lines().clear();
    Memory::failScopedAllocation(r.allocations / 2);
    EXPECT_FALSE(ResourceManager->loadInstance("interiors/lights.dif"));
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(interiortest::logged("lights.dif: not enough memory"));
}

// Failure injection over a placed copy: the file's read (when the copy is the first) and the
// copy's own arrays.
TEST_F(InteriorLoads, EveryFailingAllocationOfAPlacedInteriorRefusesItAndGivesBackAll) {
    for (const char* file : {"interiors/lights.dif", "interiors/children.dif"}) {
        SCOPED_TRACE(file);
        const loadSweep::Result r = loadSweep::sweep(
            [&] {
                const bool placed = placeAndDelete(file);
                dropLines();
                return placed;
            },
            [] {});
        std::printf("interior instance (%s): %llu allocations, %llu refused, %llu survived\n", file,
                    static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                    static_cast<unsigned long long>(r.survived));
        RecordProperty(std::string("interiorInstance.") + file, std::to_string(r.allocations) + "/" +
                                                                    std::to_string(r.refused) + "/" +
                                                                    std::to_string(r.survived));
    }
}

// A copy whose arrays the heaps cannot hold is refused by name while its file stays good for the
// next copy; a hundred such refusals in a row leave the heaps where the first left them.
TEST_F(InteriorLoads, AHundredRefusedCopiesLeaveTheHeapsAtTheirBaseline) {
    const char* const file = "interiors/lights.dif";
    // One copy to load the file and take the count of the copy's own allocations.
    TestInstance* held = place(file);
    ASSERT_TRUE(held);
    Memory::failScopedAllocation(0);
    ASSERT_TRUE(placeAndDelete(file));
    const U64 copyAllocations = Memory::scopedAllocations();
    ASSERT_GT(copyAllocations, 2u);
    interiortest::lines().clear();
    Memory::failScopedAllocation(copyAllocations / 2);
    EXPECT_FALSE(placeAndDelete(file));
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(interiortest::logged("lights.dif: not enough memory"));
    dropLines();
    const Memory::HeapFigures before = Memory::heapFigures();
    for (int i = 0; i < 100; ++i) {
        Memory::failScopedAllocation(copyAllocations / 2);
        const bool placed = placeAndDelete(file);
        Memory::failScopedAllocation(0);
        dropLines();
        ASSERT_FALSE(placed) << "load " << i;
    }
    const Memory::HeapFigures after = Memory::heapFigures();
    std::printf("100 refused interior copies: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu\n",
                static_cast<unsigned long long>(before.mem1Free), static_cast<unsigned long long>(after.mem1Free),
                static_cast<unsigned long long>(before.mem2Free), static_cast<unsigned long long>(after.mem2Free));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(placeAndDelete(file));
}

} // namespace

// Failure injection over the light maps read again for the light-map manager (the file's open is
// the resource manager's door): each failing allocation refuses the read by the interior's file
// name, hands back no map, and leaves the heaps where they were. (Before, the file was read again outside every scope:
// the sweep found no allocation to fail.)
TEST_F(InteriorLoads, EveryFailingAllocationOfALightMapReadRefusesItByTheFilesName) {
    TestInstance* held = place("interiors/lights.dif");
    ASSERT_TRUE(held);
    std::vector<std::vector<GBitmap*>> maps;
    auto release = [&] {
        for (std::vector<GBitmap*>& level : maps)
            for (GBitmap* map : level)
                delete map;
        std::vector<std::vector<GBitmap*>>().swap(maps);
    };
    U64 named = 0, byDecoder = 0;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            interiortest::lines().clear();
            const bool read = held->readLightmaps(maps);
            if (!read) {
                EXPECT_TRUE(maps.empty());
                // The open is the resource manager's own door: when it refuses, no stream comes
                // and the interior is named as unreadable.
                const bool byName = interiortest::logged("lights.dif: not enough memory for ") ||
                                    interiortest::logged("Unable to load interior: interiors/lights.dif");
                named += byName;
                byDecoder += !byName && (interiortest::logged("GBitmap: not enough memory for a ") ||
                                         interiortest::logged("bytes of PNG decoding"));
            }
            dropLines();
            return read;
        },
        release);
    std::printf("light maps read again (lights.dif): %llu allocations, %llu refused, %llu survived\n",
                static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                static_cast<unsigned long long>(r.survived));
    // The light maps' own pixels come from the decoder's fallible requests, which it reports as
    // the bitmap's, and the file is then refused as damaged.
    EXPECT_EQ(named + byDecoder, r.refused);
    EXPECT_GT(named, 0u);
}
