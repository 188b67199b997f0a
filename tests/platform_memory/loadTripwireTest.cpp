// The tripwire records reads of outside bytes and large blocks made outside every load scope,
// once per site, and leaves alone what a scope or a marker covers.
#include "platform/loadTripwire.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/os/osHostMemory.h"

#include "../support/heapTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A halt ends the process without its exit handlers: the record is written before it aborts,
// with the sites met so far, the halt's message and the map that names the frames.
TEST(TripwireDeathTest, AHaltedRunWritesItsRecordBeforeItAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SKIP_WITH_SYSTEM_MALLOC();
    namespace fs = std::filesystem;
    // The child is this program run again, this test from its start: it takes the parent's folder
    // and reads the tripwire's mode from the environment the parent set.
    const char* parents = std::getenv("BRASK_TEST_HALT_DIR");
    const fs::path dir =
        parents ? fs::path(parents) : fs::temp_directory_path() / ("brask-halt-" + std::to_string(::getpid()));
    if (!parents) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("BRASK_TEST_HALT_DIR", dir.c_str(), 1);
    }
    // The parent's, however the test ends (the child ends in its halt).
    struct Remove {
        fs::path dir;
        ~Remove() {
            std::error_code error;
            fs::remove_all(dir, error);
        }
    } remove{dir};
    const char* was = std::getenv("BRASK_TRIPWIRE");
    const std::string kept = was ? was : "";
    ::setenv("BRASK_TRIPWIRE", ("record:" + dir.string()).c_str(), 1);
    EXPECT_EXIT(
        {
            readFromOutside(123);
            dMalloc(dsize_t(200) << 20); // more than both heaps: outside every scope, a halt
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "panic: Die");
    ::unsetenv("BRASK_TEST_HALT_DIR");
    if (was)
        ::setenv("BRASK_TRIPWIRE", kept.c_str(), 1);
    else
        ::unsetenv("BRASK_TRIPWIRE");
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir))
        records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u) << "a halted run wrote no record";
    std::ifstream in(records[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("tripwire: the run halted: kioMemory:"), std::string::npos) << text;
    EXPECT_NE(text.find("tripwire: read of outside bytes outside a load scope: disc file, 1 times, 123 bytes\n"),
              std::string::npos)
        << text;
    // The tool that groups records names the halted run's frames from its map.
    const std::string command =
        "python3 '" BRASK_SOURCE_DIR "/tools/tripwire/summary.py' '" + dir.string() + "' --stacks 2>/dev/null";
    std::string summary;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            summary.append(buffer, n);
        ::pclose(p);
    }
    EXPECT_NE(summary.find("halted\t"), std::string::npos) << summary;
    EXPECT_NE(summary.find("readFromOutside"), std::string::npos) << summary;
}

} // namespace
