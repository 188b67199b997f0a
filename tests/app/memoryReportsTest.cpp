// Memory reports over console-heap blocks with known tags, the unit-heap report and the
// diagnostics of the (empty) block-tracking allocator.
#include "appTestSupport.h"

#include "app/memoryReports.h"
#include "platform/platformMemory.h"
#include "platform/platformProcess.h"

#include "sdk/os/os.h"

#include "sdk/mem/mem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace AppTest;

namespace {

// Gives the first matching log line, or an empty string when there is none. The callers end the
// prefix with a space or more, so a longer file name cannot match by its beginning.
std::string lineStartingWith(const std::string& prefix) {
    for (const auto& line : log())
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "";
}

} // namespace

TEST(MemoryReports, PerFileReportGroupsByFileNameAndKeepsEightLines) {
#ifdef BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "the console heaps are not in use";
#endif
    // Two different pointers to equal names count as one file.
    static const char nameA[] = "fixtureReport.cpp";
    static const char nameB[] = "fixtureReport.cpp";
    std::vector<void*> blocks;
    U32 total = 0;
    for (U32 line = 1; line <= 10; ++line) {
        // Ten blocks of 100 to 1000 bytes, with odd lines under one pointer and even lines under
        // the other. Grouping by pointer would give two entries of five.
        void* p = _kioAllocEx(100 * line, 0, line % 2 ? nameA : nameB, line);
        blocks.push_back(p);
        // Adds the size the heap itself holds for the block, which may be more than was asked for,
        // because that is what the report sums.
        total += MEMGetSizeForMBlockExpHeap(kioGetAllocHeader(p));
    }
    void* small = _kioAllocEx(64, 1, "fixtureSmall.cpp", 77);
    clearLog();
    dumpMemToConsole();
    EXPECT_EQ(log().at(0), "");
    EXPECT_EQ(log().at(1), "kioMemory report");
    // All ten allocations count in the size and the number, but only the first eight line numbers
    // are printed.
    EXPECT_EQ(lineStartingWith("fixtureReport.cpp "),
              "fixtureReport.cpp size " + std::to_string(total) + " in 10 allocations, lines 1 2 3 4 5 6 7 8 ");
    std::string smallLine = lineStartingWith("fixtureSmall.cpp ");
    // The text looked for is 28 characters long, so being found at size - 28 means that it ends
    // the line.
    EXPECT_EQ(smallLine.find(" in 1 allocations, lines 77 "), smallLine.size() - 28) << smallLine;
    // Largest first.
    U32 previous = 0xFFFFFFFF;
    // Starts at 2 to pass over the empty line and the title; each line after them must be an entry
    // with a size.
    for (size_t i = 2; i < log().size(); ++i) {
        size_t at = log()[i].find(" size ");
        ASSERT_NE(at, std::string::npos) << log()[i];
        // " size " is 6 characters long, so the number begins at + 6.
        U32 size = U32(std::stoul(log()[i].substr(at + 6)));
        EXPECT_LE(size, previous);
        previous = size;
    }
    for (void* p : blocks)
        _kioFree(p);
    _kioFree(small);
}

TEST(MemoryReports, NullFileNamesAreListedAsUnknown) {
#ifdef BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "the console heaps are not in use";
#endif
    void* p = _kioAllocEx(4000, 0, nullptr, 5);
    clearLog();
    dumpMemToConsole();
    EXPECT_NE(lineStartingWith("<UNKNOWN> size "), "");
    _kioFree(p);
}

TEST(MemoryReports, UnitHeapReport) {
    clearLog();
    // Not the global function of the same name used above: this one reports the unit heaps.
    Memory::dumpMemToConsole();
    // An assertion rather than an expectation, because the lines below index the log up to 9.
    ASSERT_EQ(log().size(), 10u);
    EXPECT_EQ(log()[1], "*** Malvex Memory manager report ***");
    EXPECT_EQ(log()[2], "total memory used: 0");
    EXPECT_EQ(log()[4], "*** Unit heap report ***");
    EXPECT_EQ(log()[5].find("   Unit heap 0: "), 0u);
    // Only the part from the slash on is checked, so the number of used blocks may vary. 32768
    // blocks of 32 bytes and 2048 of 512 both come to 1048576 bytes.
    EXPECT_NE(log()[5].find(" / 32768 blocks used at 32 bytes per block"), std::string::npos);
    EXPECT_NE(log()[8].find(" / 2048 blocks used at 512 bytes per block"), std::string::npos);
    EXPECT_NE(log()[9].find(" / 5242880 bytes allocated to unit heaps"), std::string::npos);
}

TEST(MemoryReports, FullReportOrder) {
    clearLog();
    kioDumpHeap();
    auto at = [](const char* line) { return std::find(log().begin(), log().end(), line) - log().begin(); };
    EXPECT_LT(at("kioMemory report"), at("*** Malvex Memory manager report ***"));
    clearLog();
    kioDumpHeapLite();
    EXPECT_TRUE(logHas("kioMemory report"));
    EXPECT_FALSE(logHas("*** Unit heap report ***"));
}

TEST(MemoryReports, BlockTrackingDiagnosticsOfAnEmptyAllocator) {
    clearLog();
    eval("FreeMemoryDump(); FlagCurrentAllocs(); dumpMemSnapshot(\"x\");");
    // Comparing the whole log also shows that the three calls print nothing beyond these two
    // lines.
    EXPECT_EQ(log(), (std::vector<std::string>{"Total free blocks: 0  Max Depth: 0  Min Depth: 1000  Average Depth: 0",
                                               "total memory used: 0"}));
    eval("DumpUnflaggedAllocs(\"reports/unflagged.txt\");");
    // A relative name lands under the write directory, and the "reports" part of the path is
    // accepted.
    EXPECT_TRUE(std::filesystem::exists(writeDir() + "/reports/unflagged.txt"));
    // A name that climbs out of the write directory must create no file beside it.
    eval("DumpUnflaggedAllocs(\"../outside.txt\");");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(writeDir()).parent_path() / "outside.txt"));
}

TEST(MemoryReports, DebugBreakPrintsTheShortReportBeforeItStops) {
    clearLog();
    // Here the stop arrives as an exception, so the test goes on and can read what was printed
    // before it.
    EXPECT_THROW(Platform::debugBreak(), OSPanicError);
    EXPECT_TRUE(logHas("kioMemory report"));
    EXPECT_FALSE(logHas("*** Unit heap report ***"));
}
