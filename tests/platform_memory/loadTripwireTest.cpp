// The tripwire records reads of outside bytes and large blocks made outside every load scope,
// once per site, and leaves alone what a scope or a marker covers.
#include "platform/loadTripwire.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/os/osHostMemory.h"

#include <gtest/gtest.h>

namespace {

class Tripwire : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::armTripwireForTest();
        Memory::clearTripwire();
    }
    void TearDown() override { Memory::clearTripwire(); }
};

volatile int gReads = 0;

// A reader: the frame the tripwire names. It does something after the note, so that the note is
// a call, not a jump, as in a real reader.
[[gnu::noinline]] void readFromOutside(U64 bytes) {
    Memory::noteOutsideRead("disc file", bytes);
    gReads = gReads + 1;
}

[[gnu::noinline]] void largeBlock(U64 bytes) {
    void* p = dMalloc(dsize_t(bytes));
    dFree(p);
}

TEST_F(Tripwire, ReadsAreRecordedOnlyOutsideEveryScopeAndMarker) {
    struct Case {
        const char* name;
        void (*run)();
        U32 sites;
    };
    const Case cases[] = {
        {"no scope", [] { readFromOutside(10); }, 1},
        {"inside a scope",
         [] {
             Memory::LoadScope s;
             readFromOutside(10);
         },
         0},
        {"a nested scope",
         [] {
             Memory::LoadScope a;
             Memory::LoadScope b;
             readFromOutside(10);
         },
         0},
        // Script run from a load suspends the scope: what it reads there is its own door's business.
        {"scope suspended",
         [] {
             Memory::LoadScope s;
             Memory::ScopeSuspend off;
             readFromOutside(10);
         },
         1},
        {"marked bounded",
         [] {
             Memory::BoundedReads b("a fixed buffer refilled as it plays");
             readFromOutside(10);
         },
         0},
        {"after the marker ends",
         [] {
             { Memory::BoundedReads b("a fixed buffer"); }
             readFromOutside(10);
         },
         1},
    };
    for (const Case& c : cases) {
        Memory::clearTripwire();
        c.run();
        EXPECT_EQ(Memory::tripwireSites(), c.sites) << c.name;
    }
}

TEST_F(Tripwire, OneSiteReadManyTimesIsOneRecord) {
    for (int i = 0; i < 50; ++i)
        readFromOutside(U64(i));
    EXPECT_EQ(Memory::tripwireSites(), 1u);
    readFromOutside(1); // another call site
    EXPECT_EQ(Memory::tripwireSites(), 2u);
}

TEST_F(Tripwire, LargeBlocksAreRecordedOutsideScopesUnlessTheEngineOrTheSystemOwnsThem) {
    largeBlock(Memory::kLargeAllocation - 1);
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "a block under the threshold";
    {
        Memory::LoadScope s;
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "inside a scope";
    {
        Memory::EngineOwned own("the test's own table");
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "marked as the engine's own";
    {
        OSHostOwned own("the stand-in's own copy");
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "marked as the console stand-in's own";
    largeBlock(Memory::kLargeAllocation);
    EXPECT_EQ(Memory::tripwireSites(), 1u) << "outside every scope";
    void* p = dMalloc(16);
    p = dRealloc(p, dsize_t(Memory::kLargeAllocation * 2));
    dFree(p);
    EXPECT_EQ(Memory::tripwireSites(), 2u) << "a block grown past the threshold";
}

TEST(TripwireDeathTest, AnArmedProcessEndsWithTheSiteNamedAndExitCode70) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Memory::armTripwireForTest(true);
            Memory::clearTripwire();
            readFromOutside(123);
            std::exit(0);
        },
        ::testing::ExitedWithCode(70),
        "tripwire: read of outside bytes outside a load scope: disc file, 1 times, 123 bytes\n"
        "    #0 .*readFromOutside");
}

} // namespace
