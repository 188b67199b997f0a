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

// Each test here starts with the tripwire armed and its record empty, because the record is shared
// by the whole process. Armed without an argument, it lets the run go on after a site, so tests
// can read the count afterwards.
class Tripwire : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::armTripwireForTest();
        Memory::clearTripwire();
    }
    void TearDown() override { Memory::clearTripwire(); }
};

// Volatile, so the compiler must keep the increment in readFromOutside. Without it the store could
// be dropped, the note would be the last act of the function, and its frame could vanish from the
// recorded stack.
volatile int gReads = 0;

// A reader: the frame the tripwire names. It does something after the note, so that the note is
// a call, not a jump, as in a real reader.
[[gnu::noinline]] void readFromOutside(U64 bytes) {
    Memory::noteOutsideRead("disc file", bytes);
    gReads = gReads + 1;
}

// Kept out of line because a death test below looks for this name in frame 0. The block is given
// back at once, so where the cases below add blocks up, the sum is of what was requested, not of
// what is still held.
[[gnu::noinline]] void largeBlock(U64 bytes) {
    void* p = dMalloc(dsize_t(bytes));
    dFree(p);
}

// Same shape through the entry point that answers null instead of halting. The tripwire treats it
// differently: outside every marker it is no site, but under a marker it counts against the bound.
[[gnu::noinline]] void fallibleBlock(U64 bytes) {
    void* p = dTryMalloc(dsize_t(bytes));
    dFree(p);
}

TEST_F(Tripwire, ReadsAreRecordedOnlyOutsideEveryScopeAndMarker) {
    struct Case {
        const char* name;
        void (*run)();
        U32 sites;
    };
    // The lambdas capture nothing, so they convert to plain function pointers. Scopes and markers
    // are locals of each lambda and have ended by the time the count is read.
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
             // The scope object is still alive here, but suspending it makes the read count as if
             // there were none.
             Memory::LoadScope s;
             Memory::ScopeSuspend off;
             readFromOutside(10);
         },
         1},
        {"marked bounded",
         [] {
             Memory::BoundedReads b("a fixed buffer refilled as it plays", 16);
             readFromOutside(10);
         },
         0},
        {"after the marker ends",
         [] {
             { Memory::BoundedReads b("a fixed buffer", 16); }
             readFromOutside(10);
         },
         1},
    };
    for (const Case& c : cases) {
        // The count is a running total, so without this each case would also see the sites of
        // those before it.
        Memory::clearTripwire();
        c.run();
        EXPECT_EQ(Memory::tripwireSites(), c.sites) << c.name;
    }
}

TEST_F(Tripwire, OneSiteReadManyTimesIsOneRecord) {
    // The byte count differs on each round, from 0 to 49, and still gives one record: a site is
    // told by where it is called from, not by how much it reads.
    for (int i = 0; i < 50; ++i)
        readFromOutside(U64(i));
    EXPECT_EQ(Memory::tripwireSites(), 1u);
    // The reader's own frame is the same as in the loop, so the second record shows that the
    // caller's place is part of what makes a site.
    readFromOutside(1); // another call site
    EXPECT_EQ(Memory::tripwireSites(), 2u);
}

TEST_F(Tripwire, LargeBlocksAreRecordedOutsideScopesUnlessTheEngineOrTheSystemOwnsThem) {
    // The threshold is inclusive: one byte less is ignored here, while exactly kLargeAllocation is
    // recorded further down. The record is not cleared between the steps, so each expectation is
    // on the total so far.
    largeBlock(Memory::kLargeAllocation - 1);
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "a block under the threshold";
    {
        Memory::LoadScope s;
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "inside a scope";
    {
        Memory::EngineOwned own("the test's own table", Memory::kLargeAllocation);
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "marked as the engine's own";
    {
        OSHostOwned own("the stand-in's own copy", Memory::kLargeAllocation);
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 0u) << "marked as the console stand-in's own";
    largeBlock(Memory::kLargeAllocation);
    EXPECT_EQ(Memory::tripwireSites(), 1u) << "outside every scope";
    void* p = dMalloc(16);
    // The first request is only 16 bytes; it is the new size given to dRealloc that makes this a
    // site.
    p = dRealloc(p, dsize_t(Memory::kLargeAllocation * 2));
    dFree(p);
    EXPECT_EQ(Memory::tripwireSites(), 2u) << "a block grown past the threshold";
}

// A marker is a claim with a number: what passes its bound is a site like an unmarked one, and
// the innermost live marker is the one that answers.
TEST_F(Tripwire, AMarkersBoundIsCheckedAndTheInnermostMarkerAnswers) {
    // A constant, so the captureless lambdas can use it by value. Passing it to something that
    // takes a reference would need a capture, and the lambda would no longer convert to a function
    // pointer. With the threshold at 65536, 2 * k is 131072.
    constexpr U64 k = Memory::kLargeAllocation;
    struct Case {
        const char* name;
        void (*run)();
        U32 sites;
    };
    const Case cases[] = {
        {"a block within its marker's bound",
         [] {
             Memory::EngineOwned own("a table of two blocks", 2 * k);
             largeBlock(k);
         },
         0},
        {"a block exactly at the bound",
         [] {
             Memory::EngineOwned own("a table of one block", k);
             largeBlock(k);
         },
         0},
        {"a block past its marker's bound",
         [] {
             Memory::EngineOwned own("a table of one block", k);
             largeBlock(k + 1);
         },
         1},
        {"blocks under one marker add up",
         [] {
             // The sum goes k, 2k, 3k against a bound of 2k, so only the third block is a site,
             // though each was freed before the next was requested.
             Memory::EngineOwned own("a table of two blocks", 2 * k);
             largeBlock(k);
             largeBlock(k);
             largeBlock(k);
         },
         1},
        {"a bound of nothing",
         [] {
             Memory::EngineOwned own("no large block at all", 0);
             largeBlock(k);
         },
         1},
        {"small blocks are not counted",
         [] {
             // Eight halves come to 4k, well past the bound, but each is under the threshold and
             // adds nothing. The full block then fits the bound exactly.
             Memory::EngineOwned own("a table of one block", k);
             for (int i = 0; i < 8; ++i)
                 largeBlock(k / 2);
             largeBlock(k);
         },
         0},
        {"the inner marker's bound applies within it, though the outer's is larger",
         [] {
             Memory::EngineOwned outer("a large table", 8 * k);
             Memory::EngineOwned inner("a small table", k);
             largeBlock(2 * k);
         },
         1},
        {"the inner marker's bound applies within it, though the outer's is smaller",
         [] {
             // The 2k block is past the outer bound of k, yet gives no site: only the inner marker
             // is asked, and the outer one cannot tighten it.
             Memory::EngineOwned outer("a small table", k);
             Memory::EngineOwned inner("a large table", 8 * k);
             largeBlock(2 * k);
         },
         0},
        {"the outer marker answers again once the inner ends, and the inner's blocks are not its",
         [] {
             // After the inner marker ends, the outer total is still 0: the first k reaches its
             // bound and the second passes it. Had the inner 4k been charged to the outer marker,
             // both later blocks would be sites and the count would be 2.
             Memory::EngineOwned outer("a table of one block", k);
             {
                 Memory::EngineOwned inner("a table of four blocks", 4 * k);
                 largeBlock(4 * k);
             }
             largeBlock(k);
             largeBlock(k);
         },
         1},
        {"a load scope inside a marker is a door of its own",
         [] {
             // The scope wins over the marker around it: 4k is four times the bound and still no
             // site.
             Memory::EngineOwned own("a table of one block", k);
             Memory::LoadScope s;
             largeBlock(4 * k);
         },
         0},
        {"a fallible request outside every marker is a door of its own", [] { fallibleBlock(4 * k); }, 0},
        {"a fallible request past its marker's bound",
         [] {
             Memory::EngineOwned own("a table of one block", k);
             fallibleBlock(4 * k);
         },
         1},
        {"a read within its marker's bound",
         [] {
             // Unlike blocks, reads do not add up. The two make 8192 bytes under a bound of 4096,
             // and each is checked alone.
             Memory::BoundedReads b("a piece of 4096 bytes", 4096);
             readFromOutside(4096);
             readFromOutside(4096);
         },
         0},
        {"a read past its marker's bound",
         [] {
             Memory::BoundedReads b("a piece of 4096 bytes", 4096);
             readFromOutside(4097);
         },
         1},
        {"the inner reads marker's bound applies within it",
         [] {
             Memory::BoundedReads outer("a piece of 1 MiB", 1 << 20);
             Memory::BoundedReads inner("a word", 4);
             readFromOutside(8);
         },
         1},
        {"the outer reads marker answers again once the inner ends",
         [] {
             Memory::BoundedReads outer("a piece of 1 MiB", 1 << 20);
             { Memory::BoundedReads inner("a word", 4); }
             readFromOutside(8);
         },
         0},
        {"the system layer's block within its marker's bound",
         [] {
             OSHostOwned own("a copy of two blocks", 2 * k);
             largeBlock(k);
             largeBlock(k);
         },
         0},
        {"the system layer's blocks past its marker's bound",
         [] {
             // The first block leaves the total at k; the second brings it to 3k against 2k and is
             // the one site.
             OSHostOwned own("a copy of two blocks", 2 * k);
             largeBlock(k);
             largeBlock(2 * k);
         },
         1},
        {"the system layer's bound of nothing",
         [] {
             OSHostOwned own("the host library's own memory", 0);
             largeBlock(k);
         },
         1},
        {"the system layer's marker answers before an engine's, inner or outer",
         [] {
             // Both engine markers would allow 2k, so the one site can only come from the system
             // marker's bound of k, even though an engine marker was opened after it.
             Memory::EngineOwned engine("a large table", 8 * k);
             OSHostOwned own("a copy of one block", k);
             Memory::EngineOwned inner("a large table", 8 * k);
             largeBlock(2 * k);
         },
         1},
        {"the inner system marker's bound applies within it",
         [] {
             OSHostOwned outer("a copy of eight blocks", 8 * k);
             OSHostOwned inner("a copy of one block", k);
             largeBlock(2 * k);
         },
         1},
        {"the outer system marker answers again once the inner ends, and the inner's blocks are not its",
         [] {
             // The outer total is still 0 when the last block comes, so k fits exactly. With the
             // inner 4k added it would be 5k and a site.
             OSHostOwned outer("a copy of one block", k);
             {
                 OSHostOwned inner("a copy of four blocks", 4 * k);
                 largeBlock(4 * k);
             }
             largeBlock(k);
         },
         0},
    };
    for (const Case& c : cases) {
        Memory::clearTripwire();
        c.run();
        EXPECT_EQ(Memory::tripwireSites(), c.sites) << c.name;
    }
}

// Each kind of marker answers only for its own kind of site.
TEST_F(Tripwire, AReadsMarkerExcusesNoBlockAndABlocksMarkerNoRead) {
    {
        // The bound is far above the block's size, so the site comes from the marker being of the
        // wrong kind, not from its number.
        Memory::BoundedReads b("a piece of 1 MiB", 1 << 20);
        largeBlock(Memory::kLargeAllocation);
    }
    EXPECT_EQ(Memory::tripwireSites(), 1u);
    Memory::clearTripwire();
    {
        Memory::EngineOwned own("a table of 1 MiB", 1 << 20);
        // One byte is enough: reads have no size threshold as blocks do.
        readFromOutside(1);
    }
    EXPECT_EQ(Memory::tripwireSites(), 1u);
}

TEST(TripwireDeathTest, AnArmedProcessEndsWithTheSiteNamedAndExitCode70) {
    // This style runs the test program again for the child instead of only forking it. The body
    // itself asks for exit code 0, so 70 has to come from the tripwire.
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
    // The child must be a fresh run, since it takes the tripwire's mode from the environment; a
    // style that only forks would not do here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SKIP_WITH_SYSTEM_MALLOC();
    namespace fs = std::filesystem;
    // The child is this program run again, this test from its start: it takes the parent's folder
    // and reads the tripwire's mode from the environment the parent set.
    const char* parents = std::getenv("BRASK_TEST_HALT_DIR");
    // The process id keeps parallel runs apart. The child has another id and would work out
    // another folder, so the path is handed to it through the environment.
    const fs::path dir =
        parents ? fs::path(parents) : fs::temp_directory_path() / ("brask-halt-" + std::to_string(::getpid()));
    // Only the parent empties and makes the folder; the child finds the variable set and leaves it
    // alone.
    if (!parents) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("BRASK_TEST_HALT_DIR", dir.c_str(), 1);
    }
    // The parent's, however the test ends (the child ends in its halt).
    struct Remove {
        fs::path dir;
        ~Remove() {
            // The form that takes an error code does not throw, as a throw out of this destructor
            // would end the test program.
            std::error_code error;
            fs::remove_all(dir, error);
        }
    } remove{dir};
    const char* was = std::getenv("BRASK_TRIPWIRE");
    // Copied before the variable is set below, since that may invalidate the pointer. Afterwards
    // the pointer serves only to tell whether the variable was set at all.
    const std::string kept = was ? was : "";
    ::setenv("BRASK_TRIPWIRE", ("record:" + dir.string()).c_str(), 1);
    // The read comes first so that the record has a site in it when the halt strikes. Reaching the
    // exit call would fail the expected signal.
    EXPECT_EXIT(
        {
            readFromOutside(123);
            dMalloc(dsize_t(200) << 20); // more than both heaps: outside every scope, a halt
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "panic: Die");
    ::unsetenv("BRASK_TEST_HALT_DIR");
    // An empty value and an unset variable are kept apart, so later tests see the environment as
    // it was.
    if (was)
        ::setenv("BRASK_TRIPWIRE", kept.c_str(), 1);
    else
        ::unsetenv("BRASK_TRIPWIRE");
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir))
        records.push_back(entry.path());
    // Fatal, because the first record is opened next and an empty list has none. The folder began
    // empty, so the one file is the child's.
    ASSERT_EQ(records.size(), 1u) << "a halted run wrote no record";
    std::ifstream in(records[0]);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("tripwire: the run halted: kioMemory:"), std::string::npos) << text;
    EXPECT_NE(text.find("tripwire: read of outside bytes outside a load scope: disc file, 1 times, 123 bytes\n"),
              std::string::npos)
        << text;
    // The tool that groups records names the halted run's frames from its map.
    const std::string command =
        "python3 '" BRASK_SOURCE_DIR "/tools/tripwire/summary.py' '" + dir.string() + "' --stacks 2>/dev/null";
    std::string summary;
    // If the tool cannot be started or fails without output, the summary stays empty and the two
    // searches below report it.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            summary.append(buffer, n);
        ::pclose(p);
    }
    EXPECT_NE(summary.find("halted\t"), std::string::npos) << summary;
    EXPECT_NE(summary.find("readFromOutside"), std::string::npos) << summary;
}

// The expected text spells out 65536 and 131072, the threshold and twice it, so a change of
// kLargeAllocation must be carried into it. The frame named is the one that requested the block,
// not the one that opened the marker.
TEST(TripwireDeathTest, AMarkerPassedEndsTheArmedProcessNamingItsReasonAndBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Memory::armTripwireForTest(true);
            Memory::clearTripwire();
            {
                Memory::EngineOwned own("a table of one block", Memory::kLargeAllocation);
                largeBlock(2 * Memory::kLargeAllocation);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(70),
        "tripwire: allocation past its marker's bound of 65536 bytes: a table of one block, 1 times, 131072 bytes\n"
        "    #0 .*largeBlock");
}

} // namespace
