// The save store over a temporary flash directory: the start-up check, opening, reading past the
// end, writes that reach the directory only whole, and what the player gets for each failure of
// the flash memory.
#include "platform/flash/flashStream.h"

#include "flashDirFixture.h"

#include "platform/platformShutdown.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// One static list serves every test, since gtest builds a new fixture object per test; SetUp has
// to empty it, or a warning of the previous test would satisfy lastWarningHas.
std::vector<std::string>& warnings() {
    static std::vector<std::string> w;
    return w;
}

class FlashStreamTest : public FlashDirTest {
protected:
    // The base goes first, so the directory exists and the store has been reset before the warning
    // hook is in place.
    void SetUp() override {
        FlashDirTest::SetUp();
        warnings().clear();
        FlashStream::smWarn = [](const char* text) { warnings().push_back(text); };
    }
    void TearDown() override {
        // The hook is taken out before the base resets the store, so nothing said during that
        // reset lands in the list.
        FlashStream::smWarn = nullptr;
        FlashDirTest::TearDown();
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file, so tests
    // that care about the difference ask fs::exists as well.
    std::string contents(const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Bytes laid down from outside the store, without the check it keeps of what it wrote: taken
    // as they are.
    void put(const char* name, const std::string& bytes) {
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the check beside them is removed.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        const fs::path written = dir / name;
        // The check lies in the same directory as its file: for sub/inner.dat it is
        // sub/.~check.inner.dat. Removing one that is not there is no error.
        fs::remove(written.parent_path() / (".~check." + written.filename().string()));
    }
    // The store always keeps the banner beside the table's files.
    void putBanner() { put("banner.bin", std::string(61600, '\0')); }
    // Only the newest warning is searched, for a part of its text; with no warning at all the
    // answer is false and back() is not reached.
    bool lastWarningHas(const char* text) {
        return !warnings().empty() && warnings().back().find(text) != std::string::npos;
    }

    // Each file takes one block of 16384 bytes and the banner takes four, so a complete store
    // holds 6 blocks and 3 entries. The capacity limits in the error tests below are built on
    // these sums.
    const std::vector<FlashStreamEntry> table{{"a.dat", 64}, {"b.dat", 32}};
};

TEST_F(FlashStreamTest, OpenIsRefusedBeforeInitAndAfterAFailedCheck) {
    FlashStream s;
    EXPECT_FALSE(s.open("a.dat", FlashStream::Read));
    EXPECT_TRUE(lastWarningHas("need to run FlashStream::init before accessing flash"));

    put("a.dat", std::string(64, 'x')); // b.dat missing: damaged, and nothing is deleted
    EXPECT_FALSE(FlashStream::init(table));
    // A passed check leaves 1 here and a failed one 2. In the failed state open is refused with a
    // different text from the one given before init.
    EXPECT_EQ(FlashStream::smSizeCheckState, 2);
    EXPECT_EQ(contents("a.dat"), std::string(64, 'x'));
    EXPECT_FALSE(fs::exists(dir / "b.dat"));
    EXPECT_FALSE(s.open("a.dat", FlashStream::Read));
    EXPECT_TRUE(lastWarningHas("size check failed, can't access flash"));
}

// The directory starts empty, which is what makes this a first run: with one table file present
// and the other missing, as in the test above, init creates nothing. Comparing with a counted
// string of zero bytes checks length and contents together.
TEST_F(FlashStreamTest, FirstRunCreatesEveryFileWholeAndZeroed) {
    ASSERT_TRUE(FlashStream::init(table));
    EXPECT_EQ(FlashStream::smSizeCheckState, 1);
    EXPECT_EQ(contents("a.dat"), std::string(64, '\0'));
    EXPECT_EQ(contents("b.dat"), std::string(32, '\0'));
    // A second start finds them in order.
    EXPECT_TRUE(FlashStream::init(table));
}

TEST_F(FlashStreamTest, AFileOfTheWrongSizeFailsTheCheck) {
    put("a.dat", std::string(64, '\0'));
    put("b.dat", std::string(31, '\0'));
    EXPECT_FALSE(FlashStream::init(table));
    // The file must still be one byte short of its 32: a failed check neither pads it nor makes it
    // anew.
    EXPECT_EQ(contents("b.dat"), std::string(31, '\0'));
}

TEST_F(FlashStreamTest, ReadsCopyWhatIsLeftAndReportTheEnd) {
    put("a.dat", std::string(40, 'a') + std::string(24, 'b'));
    put("b.dat", std::string(32, '\0'));
    putBanner();
    ASSERT_TRUE(FlashStream::init(table));
    FlashStream s;
    ASSERT_TRUE(s.open("A.DAT", FlashStream::Read)); // the table entry is found in capitals
    EXPECT_EQ(s.getStreamSize(), 64u);
    EXPECT_TRUE(warnings().empty());
    // Position 44 is four bytes into the run of b, which leaves 64 - 44 = 20 bytes. The read of
    // 100 copies those 20, returns false with EOS, and buf[20] must still hold the dot laid down
    // before.
    ASSERT_TRUE(s.setPosition(44));
    char buf[100];
    std::memset(buf, '.', sizeof buf);
    EXPECT_FALSE(s.read(100, buf));
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    EXPECT_EQ(std::string(buf, 21), std::string(20, 'b') + ".");
    // Position 64 equals the size, so there is no byte at it, and the move is refused.
    EXPECT_FALSE(s.setPosition(64));
    EXPECT_EQ(s.getStatus(), Stream::UnknownError);
    // The stream was opened for reading, so the write is turned down as an illegal call.
    EXPECT_FALSE(s.write(1, "x"));
    EXPECT_EQ(s.getStatus(), Stream::IllegalCall);
}

TEST_F(FlashStreamTest, WritesReachTheDirectoryOnlyAtCloseAndWhole) {
    ASSERT_TRUE(FlashStream::init(table));
    {
        FlashStream s;
        ASSERT_TRUE(s.open("b.dat", FlashStream::Write));
        // Three bytes at position 4 leave 32 - 4 - 3 = 25 behind them: the size stays the same,
        // and the bytes around the write must survive the commit.
        ASSERT_TRUE(s.setPosition(4));
        ASSERT_TRUE(s.write(3, "xyz"));
        EXPECT_EQ(contents("b.dat"), std::string(32, '\0')); // not yet
        EXPECT_TRUE(s.close());
    }
    EXPECT_EQ(contents("b.dat"), std::string(4, '\0') + "xyz" + std::string(25, '\0'));
    // The commit goes through a temporary file of this name, which is renamed over the old one;
    // none may remain after a successful close.
    EXPECT_FALSE(fs::exists(dir / ".~b.dat"));

    // A failed write or commit leaves the old file as it was.
    for (NANDHostOp op : {NANDHostOp::Write, NANDHostOp::Close}) {
        FlashStream s;
        ASSERT_TRUE(s.open("b.dat", FlashStream::Write));
        // The fault is set after the open and strikes once, so it meets this stream's own write or
        // close.
        NANDHostInjectFault(op, "b.dat", NAND_ERR_ACCESS);
        const bool wrote = s.write(5, "12345");
        EXPECT_EQ(wrote, op != NANDHostOp::Write);
        // A write fault shows at write, and the stream is then discarded without a commit. A close
        // fault lets write succeed and shows only at close. Both ways must end with the previous
        // contents and no temporary file.
        if (wrote)
            EXPECT_FALSE(s.close());
        else
            s.discard();
        EXPECT_EQ(contents("b.dat"), std::string(4, '\0') + "xyz" + std::string(25, '\0'));
        EXPECT_FALSE(fs::exists(dir / ".~b.dat"));
    }
}

TEST_F(FlashStreamTest, GrowingATableFileWarnsAndStillWrites) {
    ASSERT_TRUE(FlashStream::init(table));
    FlashStream s;
    ASSERT_TRUE(s.open("b.dat", FlashStream::ReadWrite));
    // Two bytes from position 31 end at 33, one past the table's 32, which is the smallest overrun
    // that still begins inside the file.
    ASSERT_TRUE(s.setPosition(31));
    EXPECT_TRUE(s.write(2, "zz"));
    EXPECT_TRUE(lastWarningHas("b.dat changed size from 32 to 33"));
    EXPECT_TRUE(s.close());
    EXPECT_EQ(contents("b.dat").size(), 33u);
}

TEST_F(FlashStreamTest, NamesOutsideTheTableOpenWithAWarningAndNamesOutsideTheDirectoryNever) {
    ASSERT_TRUE(FlashStream::init(table));
    FlashStream s;
    // Nothing has made the directory extra, so this open has to create it along with the file;
    // NANDCreate by itself refuses a path whose directory is missing.
    ASSERT_TRUE(s.open("extra/notes.txt", FlashStream::Write));
    EXPECT_TRUE(lastWarningHas("extra/notes.txt was not specified in FlashStream::init"));
    EXPECT_TRUE(s.write(2, "hi"));
    EXPECT_TRUE(s.close());
    EXPECT_EQ(contents("extra/notes.txt"), "hi");
    // Among these are a climb out of the directory, an absolute path, a path that goes down once
    // and up twice, and the prefix kept for temporary files. The last name has 13 characters;
    // extra/notes.txt has 15 and was accepted above, so the length limit applies to each part of a
    // path.
    for (const char* bad : {"../escape.dat", "/tmp/abs.dat", "", "a/../../b", ".~a.dat", "thirteen.char"})
        EXPECT_FALSE(s.open(bad, FlashStream::Write)) << bad;
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.dat"));
    // A file that does not exist is created empty, whatever the mode.
    EXPECT_TRUE(s.open("absent.dat", FlashStream::Read));
    EXPECT_EQ(s.getStreamSize(), 0u);
    EXPECT_TRUE(fs::exists(dir / "absent.dat"));
}

} // namespace

namespace {

// The player's answers, in order; an exhausted script shows no box.
std::vector<FlashStream::Answer>& answers() {
    static std::vector<FlashStream::Answer> a;
    return a;
}
std::vector<int>& shown() {
    static std::vector<int> s;
    return s;
}
std::vector<std::string>& details() {
    static std::vector<std::string> d;
    return d;
}
// Each box is logged before it is answered, so a box that finds the script exhausted still appears
// in shown(). Only Yes/No boxes use up an answer; the other kinds return Yes and leave the script
// alone.
FlashStream::Answer scriptedDialog(FlashStream::BoxKind kind, int message, const char* detail) {
    shown().push_back(message);
    details().push_back(detail ? detail : "");
    if (kind != FlashStream::BoxYesNo)
        return FlashStream::Yes;
    if (answers().empty())
        return FlashStream::NotShown;
    FlashStream::Answer a = answers().front();
    answers().erase(answers().begin());
    return a;
}

} // namespace

TEST_F(FlashStreamTest, ADamagedFileIsRecreatedAloneAndOnlyWithThePlayersConsent) {
    using A = FlashStream::Answer;
    struct Row {
        const char* what;
        std::vector<A> answers;
        bool recreated;
        std::vector<int> messages;
    };
    // In the second row 10 is a notice, 11 gets No, 12 gets No, and the dialogue starts over with
    // 10 and 11, where Yes ends it. Only a No to 11 followed by a Yes to 12 recreates the file; an
    // unshown box counts as no consent.
    const Row rows[] = {
        {"continue without saving", {A::Yes}, false, {10, 11}},
        {"no, then no to deleting, then continue without saving", {A::No, A::No, A::Yes}, false, {10, 11, 12, 10, 11}},
        {"the Yes/No box is not shown: the data stays", {}, false, {10, 11}},
        {"the delete box is not shown: the data stays", {A::No}, false, {10, 11, 12}},
        {"no, then yes to deleting", {A::No, A::Yes}, true, {10, 11, 12}},
    };
    for (const Row& row : rows) {
        // Every row starts from a store that has not been checked, with the dialog set after the
        // reset and all files laid down again, because a row may have replaced b.dat.
        FlashStream::reset();
        FlashStream::smDialog = scriptedDialog;
        answers() = row.answers;
        shown().clear();
        put("a.dat", std::string(64, 'a'));
        put("b.dat", std::string(7, 'b')); // wrong size: damaged
        // This file is not in the table; its survival shows that consenting to the deletion costs
        // only the damaged file.
        put("other.dat", "kept");
        putBanner();
        EXPECT_EQ(FlashStream::init(table), row.recreated) << row.what;
        EXPECT_EQ(FlashStream::smSizeCheckState, row.recreated ? 1 : 2) << row.what;
        EXPECT_EQ(shown(), row.messages) << row.what;
        EXPECT_EQ(contents("a.dat"), std::string(64, 'a')) << row.what;
        EXPECT_EQ(contents("other.dat"), "kept") << row.what;
        EXPECT_EQ(contents("b.dat"), row.recreated ? std::string(32, '\0') : std::string(7, 'b')) << row.what;
        // The flag has to be down again once init returns, also in the row that really wrote to
        // the flash.
        EXPECT_FALSE(g_savingFlash.load()) << row.what;
    }
}

// With nobody to ask, the failed check must leave both the damaged file and the intact one
// untouched.
TEST_F(FlashStreamTest, WithoutAnyDialogADamagedStoreKeepsEveryFile) {
    put("a.dat", std::string(3, 'a'));
    put("b.dat", std::string(32, 'b'));
    EXPECT_FALSE(FlashStream::init(table));
    EXPECT_EQ(contents("a.dat"), "aaa");
    EXPECT_EQ(contents("b.dat"), std::string(32, 'b'));
}

TEST(FlashStreamBlocks, SizesRoundUpToWholeBlocks) {
    // The rows sit on both sides of each block edge: 16384 bytes fill one block and 16385 need
    // two. The banner's 61600 bytes exceed three blocks (49152) and so take four.
    const std::pair<U32, U32> rows[] = {{0, 0}, {1, 1}, {16384, 1}, {16385, 2}, {32768, 2}, {61600, 4}};
    for (auto [bytes, blocks] : rows)
        EXPECT_EQ(FlashStream::fileSizeToBlocks(bytes), blocks) << bytes;
}

namespace {
// These counters are at namespace scope so that the hooks, lambdas without captures, can reach
// them; every row sets them back to zero.
int gSaveableOff = 0;
int gDataManagement = 0;
} // namespace

TEST_F(FlashStreamTest, AFirstRunWithoutRoomAsksAndCreatesNothing) {
    // The game's table: ten profiles and the banner take 24 blocks and 11 entries.
    std::vector<FlashStreamEntry> game;
    static const char* names[] = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"};
    for (const char* n : names)
        game.push_back({n, 32768});
    struct Row {
        const char* what;
        U32 blocks, entries;
        std::vector<FlashStream::Answer> answers;
        std::vector<int> messages;
        int dataManagement;
    };
    using A = FlashStream::Answer;
    // Each profile takes 2 blocks, so ten take 20 and the banner 4 more. The first row is one
    // block short and the second one entry short. With both short, message 1 is shown and not 4.
    // Message 3 appears only on the way to data management, after which 2 is asked again.
    const Row rows[] = {
        {"blocks short: message 1 with 3, continue", 23, 100, {A::Yes}, {1, 2}, 0},
        {"entries short: message 4", 100, 10, {A::Yes}, {4, 2}, 0},
        {"data management, then continue", 0, 0, {A::No, A::Yes, A::Yes}, {1, 2, 3, 2}, 1},
        {"no box can be shown", 0, 0, {}, {1, 2}, 0},
    };
    for (const Row& row : rows) {
        FlashStream::reset();
        NANDHostSetCapacity(row.blocks, row.entries);
        FlashStream::smDialog = scriptedDialog;
        FlashStream::smSaveableOff = [] { ++gSaveableOff; };
        FlashStream::smDataManagement = [] { ++gDataManagement; };
        answers() = row.answers;
        shown().clear();
        details().clear();
        gSaveableOff = gDataManagement = 0;
        EXPECT_FALSE(FlashStream::init(game)) << row.what;
        EXPECT_EQ(FlashStream::smSizeCheckState, 2) << row.what;
        EXPECT_EQ(shown(), row.messages) << row.what;
        EXPECT_EQ(details()[0], "3") << row.what;
        // Saving is switched off exactly once per refused start, also when the dialogue passes
        // through data management and returns to its question.
        EXPECT_EQ(gSaveableOff, 1) << row.what;
        EXPECT_EQ(gDataManagement, row.dataManagement) << row.what;
        EXPECT_TRUE(fs::is_empty(dir)) << row.what;
    }
    FlashStream::reset();
    // An exact fit is enough: 24 blocks and 11 entries pass, where 23 or 10 were refused.
    NANDHostSetCapacity(24, 11);
    EXPECT_TRUE(FlashStream::init(game));
    EXPECT_EQ(fs::file_size(dir / "banner.bin"), 61600u);
}

namespace {

struct Box {
    FlashStream::BoxKind kind;
    int message;
    // Lets whole vectors of boxes be compared, so a test checks number, order, kind and message at
    // once.
    bool operator==(const Box&) const = default;
};
std::vector<Box>& boxes() {
    static std::vector<Box> b;
    return b;
}
// Unlike scriptedDialog it keeps the kind of each box too, and it answers NotShown to all of them,
// so no dialogue here ever gets consent to delete.
FlashStream::Answer recordingDialog(FlashStream::BoxKind kind, int message, const char*) {
    boxes().push_back({kind, message});
    return FlashStream::NotShown;
}

// Leaving the game throws in tests; reset and power are the platform's own between cases.
class FlashErrorTest : public FlashStreamTest {
protected:
    // With throwing switched on, leaving the game arrives as an OSHostExitError that a test can
    // catch, and the test process goes on.
    void SetUp() override {
        FlashStreamTest::SetUp();
        OSHostSetExitThrows(true);
        restoreButtons();
    }
    // The fatal path replaces the button callbacks, and these and the shutdown state are global,
    // so they are put back here or the next test would start with dead buttons.
    void TearDown() override {
        OSHostSetExitThrows(false);
        restoreButtons();
        g_shutdownState.store(ShutdownNone);
        FlashStreamTest::TearDown();
    }
    static void restoreButtons() {
        OSSetResetCallback(_resetButton);
        OSSetPowerCallback(_powerButton);
    }
    // Whether the reset button still records a request.
    static bool resetWorks() {
        // The state is cleared before the press so that an older request does not count, and after
        // it so that the probe leaves no request behind.
        g_shutdownState.store(ShutdownNone);
        OSHostPressReset();
        const bool works = g_shutdownState.load() != ShutdownNone;
        g_shutdownState.store(ShutdownNone);
        return works;
    }
    void freshStore() {
        FlashStream::reset();
        NANDHostReset();
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_TRUE(FlashStream::init(table));
        // The dialog goes in only after init has passed, so the recorded boxes come from what the
        // test itself provokes.
        FlashStream::smDialog = recordingDialog;
        boxes().clear();
    }
};

} // namespace

TEST_F(FlashErrorTest, EveryFlashResultReachesItsRowOfTheErrorTable) {
    using K = FlashStream::BoxKind;
    using Op = NANDHostOp;
    const Box damaged{K::BoxOk, 10}, fatal{K::BoxPopup, 13};
    struct Row {
        Op op;
        S32 result;
        std::vector<Box> boxes;
        bool toMenu;     // the game leaves for the system menu
        bool buttonsOff; // reset and power were made to do nothing first
    };
    // The rows fall into groups. Damaged data met in an open stream shows box 10 and leaves for
    // the menu with the buttons alive. Fatal results show popup 13 and disable the buttons before
    // leaving. Others show nothing and only set the status. Damage met while opening stays in the
    // game, because that dialogue can still offer a choice.
    const Row rows[] = {
        {Op::Read, -5, {damaged}, true, false},
        {Op::Read, -15, {damaged}, true, false},
        {Op::Write, -4, {fatal}, true, true},
        {Op::Close, -9, {fatal}, true, true},
        {Op::GetLength, -11, {fatal}, true, true},
        {Op::Read, -1, {}, false, false},
        {Op::Write, -8, {}, false, false},
        {Op::Close, -3, {}, false, false},
        // A failed seek only sets the status.
        {Op::Seek, -4, {}, false, false},
        // Opening a damaged file asks the damaged-data dialogue; unanswered, it keeps the file.
        {Op::Open, -5, {damaged, {K::BoxYesNo, 11}}, false, false},
        {Op::Open, -15, {damaged, {K::BoxYesNo, 11}}, false, false},
        {Op::Open, -4, {fatal}, true, true},
        {Op::Open, -2, {}, false, false},
    };
    for (const Row& row : rows) {
        const std::string what = "op " + std::to_string(int(row.op)) + " result " + std::to_string(row.result);
        freshStore();
        restoreButtons();
        // Non-zero bytes of the right size: the file opens normally, and a loss or a recreation
        // with zeros would show at the end of the row.
        put("a.dat", std::string(64, 'a'));
        bool leftForMenu = false;
        Stream::Status status = Stream::Ok;
        bool ok = true;
        try {
            // The stream lives inside the try block, so when an exit is thrown it is destroyed
            // before the catch runs, possibly with unsaved bytes; the last check of the row covers
            // that too.
            FlashStream s;
            if (row.op == Op::Open) {
                NANDHostInjectFault(row.op, "a.dat", row.result);
                ok = s.open("a.dat", FlashStream::ReadWrite);
            } else {
                ASSERT_TRUE(s.open("a.dat", FlashStream::ReadWrite)) << what;
                NANDHostInjectFault(row.op, "a.dat", row.result);
                char buf[8];
                switch (row.op) {
                // A read seeks first, so an injected seek fault comes out of the same call as a
                // read fault.
                case Op::Read:
                case Op::Seek:
                    ok = s.read(8, buf);
                    break;
                case Op::Write:
                    ok = s.write(8, "12345678");
                    break;
                case Op::Close:
                    // The write must succeed for the close to be tried, since only the commit
                    // carries the fault.
                    ok = s.write(8, "12345678") && s.close();
                    break;
                default:
                    // Only GetLength gets here, Open having been handled above; asking for the
                    // size is what queries the memory.
                    ok = s.getStreamSize() == 64;
                    break;
                }
            }
            status = s.getStatus();
        } catch (const OSHostExitError& e) {
            // Only the exit to the menu counts; with any other exit code the flag stays false and
            // the row fails.
            leftForMenu = e.code == OSHostExit::ReturnToMenu;
        }
        EXPECT_EQ(boxes(), row.boxes) << what;
        EXPECT_EQ(leftForMenu, row.toMenu) << what;
        EXPECT_EQ(!resetWorks(), row.buttonsOff) << what;
        // When the call threw, ok and status still hold their starting values, so they are judged
        // only where the call returned.
        if (!row.toMenu) {
            EXPECT_FALSE(ok) << what;
        }
        if (row.boxes.empty()) {
            EXPECT_EQ(status, Stream::UnknownError) << what;
        }
        // Whatever failed, the file keeps its old bytes.
        EXPECT_EQ(contents("a.dat"), std::string(64, 'a')) << what;
    }
}

TEST_F(FlashErrorTest, AFullMemoryAndAMemoryWithoutFreeEntriesEndOnTheFatalPopup) {
    const Box fatal{FlashStream::BoxPopup, 13};
    // Table files and banner fill 6 blocks; with no block to spare a file cannot grow.
    freshStore();
    NANDHostSetCapacity(6, 100);
    {
        FlashStream s;
        ASSERT_TRUE(s.open("a.dat", FlashStream::ReadWrite));
        // Writing 16384 bytes from position 63 ends at 16447, which needs a second block, and all
        // 6 are taken.
        ASSERT_TRUE(s.setPosition(63));
        EXPECT_THROW(s.write(16384, std::string(16384, 'x').data()), OSHostExitError);
    }
    EXPECT_EQ(boxes(), std::vector<Box>{fatal});
    EXPECT_FALSE(resetWorks());
    EXPECT_EQ(contents("a.dat"), std::string(64, '\0'));

    // Three entries in use: a new file finds none free.
    freshStore();
    // The popup of the first half disabled the buttons, and freshStore does not bring them back.
    restoreButtons();
    NANDHostSetCapacity(100, 3);
    {
        FlashStream s;
        EXPECT_THROW(s.open("new.dat", FlashStream::Write), OSHostExitError);
    }
    EXPECT_EQ(boxes(), std::vector<Box>{fatal});
    EXPECT_FALSE(fs::exists(dir / "new.dat"));
}

TEST_F(FlashErrorTest, AFailedRecreationShowsTheFatalPopupAndKeepsTheOtherSaves) {
    put("a.dat", std::string(64, 'a'));
    put("b.dat", std::string(5, 'b'));
    putBanner();
    FlashStream::smDialog = scriptedDialog;
    answers() = {FlashStream::No, FlashStream::Yes};
    shown().clear();
    // The consent given above leads to b.dat being deleted and created again, and that creation
    // fails. Popup 13 then follows the three boxes of the dialogue, but init returns false here
    // and does not leave the game: an escaping OSHostExitError would fail the test.
    NANDHostInjectFault(NANDHostOp::Create, "b.dat", NAND_ERR_NO_BLOCKS);
    EXPECT_FALSE(FlashStream::init(table));
    EXPECT_EQ(shown(), (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(FlashStream::smSizeCheckState, 2);
    EXPECT_FALSE(resetWorks());
    EXPECT_FALSE(g_savingFlash.load());
    EXPECT_EQ(contents("a.dat"), std::string(64, 'a'));
}

TEST_F(FlashStreamTest, DeleteAllEmptiesTheHomeDirectoryAlsoOfFilesOutsideTheTable) {
    ASSERT_TRUE(FlashStream::init(table));
    put("other.dat", "x");
    // A directory with a file in it shows that the deletion also goes below the top level.
    fs::create_directories(dir / "sub");
    put("sub/inner.dat", "y");
    FlashStream::deleteAll();
    EXPECT_TRUE(fs::is_empty(dir));
    // createInitial puts the table back at its sizes and raises the save flag for its caller.
    EXPECT_TRUE(FlashStream::createInitial());
    EXPECT_TRUE(g_savingFlash.load());
    g_savingFlash.store(false);
    EXPECT_EQ(fs::file_size(dir / "a.dat"), 64u);
    EXPECT_EQ(fs::file_size(dir / "banner.bin"), 61600u);
    EXPECT_FALSE(FlashStream::createInitial()) << "the files exist";
    g_savingFlash.store(false);
}

namespace {
// _exit ends the process at once, without destructors or buffered output, much as a power cut
// would; the code 7 tells the parent that the hook was reached.
void crashBeforeRename(const char*) {
    _exit(7);
}
} // namespace

TEST_F(FlashStreamTest, ACrashBetweenWriteAndRenameLeavesTheOldFileByteIdentical) {
    ASSERT_TRUE(FlashStream::init(table));
    std::string old(32, '\0');
    // Gives 32 different non-zero bytes, from 1 up to 31 * 7 + 1 = 218, so a shifted, cut or
    // zeroed file cannot pass for the old one.
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = char(i * 7 + 1);
    {
        FlashStream s;
        ASSERT_TRUE(s.open("b.dat", FlashStream::Write));
        ASSERT_TRUE(s.write(U32(old.size()), old.data()));
        ASSERT_TRUE(s.close());
    }
    ASSERT_EQ(contents("b.dat"), old);
    // The block runs in a child process: the commit hook and the open stream vanish with it, while
    // the directory on disk is shared, so the parent sees what the crash left.
    EXPECT_EXIT(
        {
            NANDHostSetCommitHook(crashBeforeRename);
            FlashStream s;
            s.open("b.dat", FlashStream::Write);
            s.write(32, std::string(32, 'N').data());
            s.close();
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(contents("b.dat"), old);
    // The next start finds the store in order, and the next save replaces the leftover.
    FlashStream::reset();
    // The leftover temporary file must not upset the check, which has to find b.dat at its proper
    // size.
    EXPECT_TRUE(FlashStream::init(table));
    FlashStream s;
    ASSERT_TRUE(s.open("b.dat", FlashStream::Write));
    ASSERT_TRUE(s.write(32, std::string(32, 'N').data()));
    ASSERT_TRUE(s.close());
    EXPECT_EQ(contents("b.dat"), std::string(32, 'N'));
    EXPECT_FALSE(fs::exists(dir / ".~b.dat"));
}
