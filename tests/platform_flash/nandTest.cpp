// The flash memory stand-in: result codes, quotas, the directory listing and the banner header.
#include "sdk/nand/nand.h"

#include "flashDirFixture.h"

#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using NandTest = FlashDirTest;

TEST_F(NandTest, FilesAnswerWithTheConsolesResultCodes) {
    NANDFileInfo info;
    U8 type = 0;
    EXPECT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_ERR_NO_FILE);
    EXPECT_EQ(NANDGetType("a.dat", &type), NAND_ERR_NO_FILE);
    EXPECT_EQ(NANDCreate("a.dat", 0x30, 0), NAND_OK);
    EXPECT_EQ(NANDCreate("a.dat", 0x30, 0), NAND_ERR_EXISTS);
    EXPECT_EQ(NANDCreate("d/a.dat", 0x30, 0), NAND_ERR_NO_FILE) << "no such directory";
    EXPECT_EQ(NANDCreateDir("d", 0x30, 0), NAND_OK);
    EXPECT_EQ(NANDGetType("d", &type), NAND_OK);
    EXPECT_EQ(type, NAND_TYPE_DIR);
    for (const char* bad : {"../x", "/x", "", "a//b", ".hidden", "averylongname"})
        EXPECT_EQ(NANDCreate(bad, 0x30, 0), NAND_ERR_INVALID) << bad;

    ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_OK);
    EXPECT_EQ(NANDWrite(&info, "x", 1), NAND_ERR_ACCESS);
    EXPECT_EQ(NANDClose(&info), NAND_OK);
    EXPECT_EQ(NANDClose(&info), NAND_ERR_ACCESS) << "already closed";

    ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_RW), NAND_OK);
    EXPECT_EQ(NANDWrite(&info, "hello", 5), 5);
    EXPECT_EQ(NANDSeek(&info, 6, 0), NAND_ERR_INVALID) << "beyond the end";
    EXPECT_EQ(NANDSeek(&info, 1, 0), 1);
    char buf[8] = {};
    EXPECT_EQ(NANDRead(&info, buf, 8), 4);
    EXPECT_EQ(std::string(buf), "ello");
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 0u) << "nothing reaches the directory before the close";
    EXPECT_EQ(NANDClose(&info), NAND_OK);
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 5u);

    // An injected fault hits the named file once.
    NANDHostInjectFault(NANDHostOp::Open, "A.DAT", NAND_ERR_FILE_DAMAGED);
    EXPECT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_ERR_FILE_DAMAGED);
    EXPECT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_OK);
    NANDClose(&info);
    EXPECT_EQ(NANDDelete("d"), NAND_OK);
    EXPECT_EQ(NANDDelete("d"), NAND_ERR_NO_FILE);
}

TEST_F(NandTest, QuotasOfBlocksAndEntries) {
    NANDHostSetCapacity(3, 2);
    U32 answer = 0;
    ASSERT_EQ(NANDCheck(3, 2, &answer), NAND_OK);
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(NANDCheck(4, 3, &answer), NAND_OK);
    EXPECT_EQ(answer, U32(NAND_SHORT_HOME_BLOCKS | NAND_SHORT_HOME_ENTRIES));

    ASSERT_EQ(NANDCreate("a", 0x30, 0), NAND_OK);
    ASSERT_EQ(NANDCreate("b", 0x30, 0), NAND_OK);
    EXPECT_EQ(NANDCreate("c", 0x30, 0), NAND_ERR_NO_ENTRIES);
    NANDFileInfo info;
    ASSERT_EQ(NANDOpen("a", &info, NAND_ACCESS_RW), NAND_OK);
    const std::string block(NAND_BLOCK_SIZE, 'x');
    EXPECT_EQ(NANDWrite(&info, block.data(), NAND_BLOCK_SIZE), S32(NAND_BLOCK_SIZE));
    EXPECT_EQ(NANDWrite(&info, block.data(), NAND_BLOCK_SIZE), S32(NAND_BLOCK_SIZE));
    EXPECT_EQ(NANDWrite(&info, block.data(), NAND_BLOCK_SIZE), S32(NAND_BLOCK_SIZE));
    ASSERT_EQ(NANDClose(&info), NAND_OK);
    ASSERT_EQ(NANDOpen("b", &info, NAND_ACCESS_RW), NAND_OK);
    EXPECT_EQ(NANDWrite(&info, "x", 1), NAND_ERR_NO_BLOCKS);
    // Rewriting within the blocks a file has needs none more.
    ASSERT_EQ(NANDOpen("a", &info, NAND_ACCESS_RW), NAND_OK);
    EXPECT_EQ(NANDWrite(&info, "y", 1), 1);
    EXPECT_EQ(NANDClose(&info), NAND_OK);
}

TEST_F(NandTest, TheHomeDirectoryListsItsEntriesButNoTemporaryFile) {
    char home[64];
    ASSERT_EQ(NANDGetHomeDir(home, sizeof home), NAND_OK);
    EXPECT_EQ(NANDChangeDir(home), NAND_OK);
    EXPECT_EQ(NANDChangeDir("/elsewhere"), NAND_ERR_NO_FILE);
    NANDCreate("b.dat", 0x30, 0);
    NANDCreate("a.dat", 0x30, 0);
    NANDCreateDir("sub", 0x30, 0);
    std::ofstream(dir / ".~a.dat") << "leftover";
    U32 count = 0;
    ASSERT_EQ(NANDReadDir(home, nullptr, &count), NAND_OK);
    ASSERT_EQ(count, 3u);
    char names[64];
    count = 2;
    ASSERT_EQ(NANDReadDir(home, names, &count), NAND_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(names), "a.dat");
    EXPECT_EQ(std::string(names + 6), "b.dat");
}

namespace {
void crashBeforeTheFilesRename(const char*) {
    _exit(7);
}
} // namespace

// Every file keeps a check of what was written: a byte changed outside the store, or bytes cut
// off, make the file fail its check when opened; written again through the store, it opens. A
// file laid down without a check opens as it is. A crash between a commit's write and its rename
// leaves the old contents, which still open, also for a file that had no check. Deleting a file
// takes its check with it.
TEST_F(NandTest, AFileWhoseBytesChangedOutsideTheStoreFailsItsCheck) {
    NANDFileInfo info;
    ASSERT_EQ(NANDCreate("a.dat", 0x30, 0), NAND_OK);
    ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_RW), NAND_OK);
    ASSERT_EQ(NANDWrite(&info, "Player 1", 8), 8);
    ASSERT_EQ(NANDClose(&info), NAND_OK);
    const auto hostWrite = [&](const std::string& bytes) { std::ofstream(dir / "a.dat", std::ios::binary) << bytes; };
    for (const std::string damaged : {"Pl yer 1", "Player 0", "Player ", "Player 1 "}) {
        SCOPED_TRACE(damaged);
        hostWrite(damaged);
        EXPECT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_ERR_CHECK_FAILED);
        EXPECT_EQ(info.access, 0) << "left closed";
    }
    hostWrite("Player 1");
    ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_RW), NAND_OK);
    ASSERT_EQ(NANDWrite(&info, "Player 2", 8), 8);
    ASSERT_EQ(NANDClose(&info), NAND_OK);
    ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_OK);
    NANDClose(&info);

    EXPECT_EXIT(
        {
            NANDHostSetCommitHook(crashBeforeTheFilesRename);
            NANDOpen("a.dat", &info, NAND_ACCESS_RW);
            NANDWrite(&info, "Player 3", 8);
            NANDClose(&info);
        },
        ::testing::ExitedWithCode(7), "");
    ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_OK);
    char name[9] = {};
    EXPECT_EQ(NANDRead(&info, name, 8), 8);
    EXPECT_EQ(std::string(name), "Player 2");
    NANDClose(&info);

    std::ofstream(dir / "b.dat", std::ios::binary) << "laid down";
    EXPECT_EQ(NANDOpen("b.dat", &info, NAND_ACCESS_READ), NAND_OK);
    NANDClose(&info);
    // Its first commit through the store, cut short, leaves it opening too.
    EXPECT_EXIT(
        {
            NANDHostSetCommitHook(crashBeforeTheFilesRename);
            NANDOpen("b.dat", &info, NAND_ACCESS_RW);
            NANDWrite(&info, "rewritten", 9);
            NANDClose(&info);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(NANDOpen("b.dat", &info, NAND_ACCESS_READ), NAND_OK);
    NANDClose(&info);

    ASSERT_EQ(NANDDelete("a.dat"), NAND_OK);
    hostWrite("anything");
    EXPECT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_READ), NAND_OK) << "no check left behind";
    NANDClose(&info);
}

// A file larger than the whole store was never written by it: it opens as damaged, unread, and
// one at the store's size still opens.
TEST_F(NandTest, AFileLargerThanTheStoreOpensAsDamagedWithoutBeingRead) {
    NANDFileInfo info;
    const U64 store = U64(2048) * NAND_BLOCK_SIZE;
    for (const auto& [size, expected] : std::vector<std::pair<U64, S32>>{
             {store + 1, NAND_ERR_FILE_DAMAGED}, {U64(4) << 30, NAND_ERR_FILE_DAMAGED}, {store, NAND_OK}}) {
        SCOPED_TRACE(size);
        std::ofstream(dir / "big.dat", std::ios::binary).close();
        std::filesystem::resize_file(dir / "big.dat", size);
        EXPECT_EQ(NANDOpen("big.dat", &info, NAND_ACCESS_READ), expected);
        if (expected == NAND_OK) {
            EXPECT_EQ(info.data.size(), size);
            NANDClose(&info);
        }
    }
}

// The end of the process (the power button's watch) waits for a commit under way, which reaches
// the disk whole, and holds back any commit that would begin after it.
TEST_F(NandTest, SettlingWaitsForTheCommitUnderWayAndHoldsBackTheNext) {
    static std::mutex lock;
    static std::condition_variable change;
    static bool inCommit = false, letGo = false;
    inCommit = letGo = false;
    ASSERT_EQ(NANDCreate("a.dat", 0x30, 0), NAND_OK);
    NANDHostSetCommitHook([](const char*) {
        std::unique_lock held(lock);
        inCommit = true;
        change.notify_all();
        change.wait(held, [] { return letGo; });
    });
    std::thread saver([] {
        NANDFileInfo info;
        ASSERT_EQ(NANDOpen("a.dat", &info, NAND_ACCESS_RW), NAND_OK);
        NANDWrite(&info, "whole", 5);
        EXPECT_EQ(NANDClose(&info), NAND_OK);
    });
    {
        std::unique_lock held(lock);
        change.wait(held, [] { return inCommit; });
    }
    EXPECT_FALSE(NANDHostSettle(0)) << "a commit is under way";
    std::thread settler([] { EXPECT_TRUE(NANDHostSettle(60000)); });
    {
        std::lock_guard held(lock);
        letGo = true;
    }
    change.notify_all();
    saver.join();
    settler.join();
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 5u);
    // Settled, a later commit waits for good (here until the reset lets commits go again).
    NANDHostSetCommitHook(nullptr);
    std::thread late([] {
        NANDFileInfo info;
        NANDOpen("a.dat", &info, NAND_ACCESS_RW);
        NANDWrite(&info, "later!", 6);
        EXPECT_EQ(NANDClose(&info), NAND_OK);
    });
    EXPECT_TRUE(NANDHostSettle(0));
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 5u);
    NANDHostReset();
    late.join();
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 6u);
}

TEST(NandBanner, HeaderFieldsAndTexts) {
    std::vector<U8> banner(NAND_BANNER_SIZE, 0xee);
    const U16 title[] = {'B', 'r', 0};
    const U16 empty[] = {0};
    NANDInitBanner(banner.data(), 0x10, title, empty);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(banner.data()), 4), "WIBN");
    EXPECT_EQ(banner[7], 0x10);
    EXPECT_EQ(banner[32], 0);
    EXPECT_EQ(banner[33], 'B');
    EXPECT_EQ(banner[35], 'r');
    EXPECT_EQ(banner[37], 0);
    EXPECT_EQ(banner[97], ' ') << "an empty comment is one space";
    EXPECT_EQ(banner[99], 0);
    EXPECT_EQ(banner[NAND_BANNER_SIZE - 1], 0) << "cleared";
}

} // namespace
