// The flash store's doors under the heaps' limits: a file is held once, at its size, never doubled
// or read again beside itself; a table file at a size the store never writes is damaged without a
// byte read; a file or a save the heaps cannot hold is refused by name with nothing lost.
#include "../platform_flash/flashDirFixture.h"
#include "../support/heapTestSupport.h"

#include "console/console.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/nand/nand.h"
#include "zarod/game/CBraskProfilesKio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
}
void capture(ConsoleLogEntry::Level, const char* text) {
    lines().push_back(text);
}

// The heaps with one free stretch of about `bytes` left to loads, and nothing else beyond small
// leftovers: a load can take that much once.
struct OnlyRoomFor {
    std::optional<heaptest::Squeeze> rest;
    explicit OnlyRoomFor(U64 bytes) {
        void* hole = dTryMalloc(dsize_t(bytes));
        EXPECT_NE(hole, nullptr);
        rest.emplace(U64(64) << 10);
        dFree(hole);
    }
};

class FlashLoadsTest : public FlashDirTest {
protected:
    void SetUp() override {
        FlashDirTest::SetUp();
        static bool consuming = false;
        if (!consuming)
            Con::addConsumer(capture);
        consuming = true;
        lines().clear();
        FlashStream::smWarn = [](const char* text) { lines().push_back(text); };
    }
    void TearDown() override {
        Memory::failScopedAllocation(0);
        FlashStream::smWarn = nullptr;
        FlashDirTest::TearDown();
    }
    // A file laid down from outside: `size` bytes, zeros after `head`, no check of the store's.
    void lay(const char* name, U64 size, const std::string& head = "") {
        {
            std::ofstream out(dir / name, std::ios::binary);
            out << head;
        }
        fs::resize_file(dir / name, size);
        fs::remove(dir / (std::string(".~check.") + name));
    }
    std::string head(const char* name, size_t n) {
        std::ifstream in(dir / name, std::ios::binary);
        std::string s(n, '\0');
        in.read(s.data(), std::streamsize(n));
        return s.substr(0, size_t(in.gcount()));
    }
    bool said(const std::string& text) {
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// A file of 20 MiB opens into one block of its size when the heaps have room for it once, and
// commits with a megabyte to spare beside it: both calls succeed inside a load scope.
TEST_F(FlashLoadsTest, AnOpenAndACommitHoldOneCopyOfTheFile) {
    SKIP_WITH_SYSTEM_MALLOC();
    heaptest::PanicThrows panics;
    const U64 size = U64(20) << 20;
    lay("big.dat", size, "old!");
    NANDFileInfo info;
    S32 opened = -1, closed = -1;
    {
        OnlyRoomFor room(size + (U64(1) << 20));
        ASSERT_LT(Memory::largestFreeBlock(), 2 * size);
        EXPECT_TRUE(Memory::tryLoad([&] { opened = NANDOpen("big.dat", &info, NAND_ACCESS_RW); }));
        ASSERT_EQ(opened, NAND_OK);
        EXPECT_EQ(info.data.size(), size);
    }
    {
        // With the file held, a megabyte to spare: the old file is read for its check, not copied.
        OnlyRoomFor room(U64(1) << 20);
        EXPECT_EQ(NANDWrite(&info, "new!", 4), 4);
        EXPECT_TRUE(Memory::tryLoad([&] { closed = NANDClose(&info); }));
        EXPECT_EQ(closed, NAND_OK);
    }
    EXPECT_EQ(fs::file_size(dir / "big.dat"), size);
    EXPECT_EQ(head("big.dat", 4), "new!");
    // The commit left a check that the new contents pass.
    ASSERT_TRUE(Memory::tryLoad([&] { opened = NANDOpen("big.dat", &info, NAND_ACCESS_READ); }));
    EXPECT_EQ(opened, NAND_OK);
    NANDHostDiscard(&info);
}

// The flash layer learns a file's length from the directory; a file larger than the store is
// damaged there too, and opening it takes no memory for its bytes.
TEST_F(FlashLoadsTest, LengthsComeFromTheDirectoryAndAnOversizedFileTakesNothing) {
    SKIP_WITH_SYSTEM_MALLOC();
    const U64 store = U64(2048) * NAND_BLOCK_SIZE;
    lay("fits.dat", store);
    lay("over.dat", store + 1);
    U32 length = 0;
    EXPECT_EQ(NANDHostGetLength("fits.dat", &length), NAND_OK);
    EXPECT_EQ(length, store);
    EXPECT_EQ(NANDHostGetLength("over.dat", &length), NAND_ERR_FILE_DAMAGED);
    EXPECT_EQ(NANDHostGetLength("none.dat", &length), NAND_ERR_NO_FILE);
    EXPECT_EQ(NANDHostGetLength("../x", &length), NAND_ERR_INVALID);
    NANDFileInfo info;
    S32 opened = 0;
    heaptest::Squeeze squeeze(U64(64) << 10);
    ASSERT_TRUE(Memory::tryLoad([&] { opened = NANDOpen("over.dat", &info, NAND_ACCESS_READ); }));
    EXPECT_EQ(opened, NAND_ERR_FILE_DAMAGED);
}

// A table file met at a size the store never writes (20 MiB, 31 MiB, a few bytes) opens as
// damaged without a byte of it read: the damaged-data box names it, nothing is lost when nobody
// answers, and "Delete file: Yes" makes that file alone anew at its size.
TEST_F(FlashLoadsTest, ATableFileAtAnotherSizeIsDamagedUnread) {
    SKIP_WITH_SYSTEM_MALLOC();
    heaptest::PanicThrows panics;
    static std::vector<std::string> boxes;
    static std::vector<FlashStream::Answer> answers;
    const std::vector<FlashStreamEntry> table{{"a.dat", 64}, {"b.dat", 32}};
    struct Row {
        U64 size;
        FlashStream::AccessMode mode;
        bool deleteIt;
    };
    const Row rows[] = {{U64(20) << 20, FlashStream::Read, false},
                        {U64(31) << 20, FlashStream::Write, false},
                        {U64(31) << 20, FlashStream::Read, true},
                        {7, FlashStream::ReadWrite, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + (row.deleteIt ? " deleted" : " kept"));
        FlashStream::reset();
        FlashStream::smWarn = [](const char* text) { lines().push_back(text); };
        lay("a.dat", 64);
        lay("b.dat", 32);
        lay("banner.bin", 61600);
        ASSERT_TRUE(FlashStream::init(table));
        lay("a.dat", 64, "keep");
        lay("b.dat", row.size, "padded");
        boxes.clear();
        answers = row.deleteIt ? std::vector<FlashStream::Answer>{FlashStream::No, FlashStream::Yes}
                               : std::vector<FlashStream::Answer>{};
        FlashStream::smDialog = [](FlashStream::BoxKind kind, int message, const char* detail) {
            boxes.push_back(std::to_string(message) + " " + (detail ? detail : ""));
            if (kind != FlashStream::BoxYesNo)
                return FlashStream::Yes;
            if (answers.empty())
                return FlashStream::NotShown;
            const FlashStream::Answer a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        Memory::failScopedAllocation(0);
        FlashStream s;
        EXPECT_EQ(s.open("b.dat", row.mode), row.deleteIt);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front(), "10 b.dat");
        EXPECT_EQ(head("a.dat", 4), "keep");
        if (row.deleteIt) {
            EXPECT_EQ(s.getStreamSize(), 32u);
            s.close();
            EXPECT_EQ(fs::file_size(dir / "b.dat"), 32u);
        } else {
            EXPECT_EQ(Memory::scopedAllocations(), 0u) << "nothing of the file was read";
            EXPECT_EQ(fs::file_size(dir / "b.dat"), row.size);
            EXPECT_EQ(head("b.dat", 6), "padded");
            EXPECT_EQ(FlashStream::smSizeCheckState, 2);
        }
    }
}

// A file outside the table that the heaps cannot hold is refused by name, shows no box, and
// leaves the heaps and the file as they were; at start-up, memory too short for the table's
// files turns saving off for the run and deletes nothing.
TEST_F(FlashLoadsTest, AFileTheHeapsCannotHoldIsRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    heaptest::PanicThrows panics;
    const std::vector<FlashStreamEntry> table{{"a.dat", 64}, {"b.dat", 32}};
    ASSERT_TRUE(FlashStream::init(table));
    lay("extra.dat", U64(20) << 20, "extra");
    static int boxesShown = 0;
    FlashStream::smDialog = [](FlashStream::BoxKind, int, const char*) {
        ++boxesShown;
        return FlashStream::NotShown;
    };
    {
        OnlyRoomFor room(U64(1) << 20);
        const Memory::HeapFigures before = Memory::heapFigures();
        FlashStream s;
        EXPECT_FALSE(s.open("extra.dat", FlashStream::Read));
        EXPECT_FALSE(s.isOpen());
        const Memory::HeapFigures after = Memory::heapFigures();
        EXPECT_EQ(after.mem1Free, before.mem1Free);
        EXPECT_EQ(after.mem2Free, before.mem2Free);
    }
    EXPECT_TRUE(said("extra.dat: not enough memory for ")) << lines().back();
    EXPECT_EQ(boxesShown, 0);
    EXPECT_EQ(fs::file_size(dir / "extra.dat"), U64(20) << 20);
    EXPECT_EQ(head("extra.dat", 5), "extra");

    lines().clear();
    {
        heaptest::Squeeze squeeze(16);
        EXPECT_FALSE(FlashStream::init(table));
    }
    EXPECT_EQ(FlashStream::smSizeCheckState, 2);
    EXPECT_TRUE(said("a.dat: not enough memory for "));
    EXPECT_EQ(boxesShown, 0);
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 64u);
    EXPECT_EQ(fs::file_size(dir / "b.dat"), 32u);
}

// A profile saved while the heaps are short is refused by name, and neither the file on flash nor
// the profile in memory loses anything; every allocation of a save failed in turn does the same,
// and once memory is back the save goes through.
TEST_F(FlashLoadsTest, AProfileSaveUnderHeapPressureIsRefusedByNameWithNothingLost) {
    SKIP_WITH_SYSTEM_MALLOC();
    heaptest::PanicThrows panics;
    CBraskProfiles::ResetAll();
    CBraskProfiles* mgr = CBraskProfiles::Ref();
    std::vector<FlashStreamEntry> table;
    for (const char* name : CBraskProfiles::FILENAMES)
        table.push_back({name, CBraskProfilesKio::kFileSize});
    ASSERT_TRUE(FlashStream::init(table));
    mgr->SetElo(1500);
    ASSERT_TRUE(mgr->SaveActiveProfile());
    const std::string saved = head("prof01.dat", CBraskProfilesKio::kFileSize);
    ASSERT_EQ(saved.size(), CBraskProfilesKio::kFileSize);

    mgr->SetElo(1600);
    lines().clear();
    {
        heaptest::Squeeze squeeze(1024);
        EXPECT_FALSE(mgr->SaveActiveProfile());
    }
    EXPECT_TRUE(said("prof01.dat: not enough memory for ")) << (lines().empty() ? "" : lines().back());
    EXPECT_TRUE(head("prof01.dat", CBraskProfilesKio::kFileSize) == saved) << "the saved file is kept";
    EXPECT_EQ(mgr->GetElo(), 1600);

    // Failed in turn, each allocation of the save refuses it, or falls in the tidying after the
    // file is in place and lets it through; either way the file is one whole save that opens.
    std::string fresh(CBraskProfilesKio::kFileSize, '\0');
    CBraskProfilesKio::BuildFile(CBraskProfiles::m_Profiles[0], reinterpret_cast<U8*>(fresh.data()));
    U64 refused = 0;
    for (U64 k = 1;; ++k) {
        SCOPED_TRACE(k);
        lines().clear();
        Memory::failScopedAllocation(k);
        const bool ok = mgr->SaveActiveProfile();
        const bool reached = Memory::scopedAllocations() >= k;
        Memory::failScopedAllocation(0);
        const std::string now = head("prof01.dat", CBraskProfilesKio::kFileSize);
        if (ok) {
            EXPECT_TRUE(now == fresh) << "a save that went through is on flash";
        } else {
            ++refused;
            EXPECT_TRUE(said("prof01.dat: not enough memory for "));
            EXPECT_TRUE(now == saved || now == fresh) << "a refused save leaves a whole file";
        }
        NANDFileInfo info;
        S32 opened = -1;
        ASSERT_TRUE(Memory::tryLoad([&] { opened = NANDOpen("prof01.dat", &info, NAND_ACCESS_READ); }));
        EXPECT_EQ(opened, NAND_OK) << "the file passes its check";
        NANDHostDiscard(&info);
        if (!reached)
            break;
        ASSERT_LT(k, 1000u);
    }
    EXPECT_GT(refused, 0u) << "a save takes its memory inside a load scope";
    EXPECT_EQ(CBraskProfiles::m_Profiles[0].Elo, 1600);
    mgr->LoadProfiles();
    EXPECT_EQ(mgr->GetElo(), 1600) << "the last save went through";
    CBraskProfiles::ResetAll();
}

} // namespace
