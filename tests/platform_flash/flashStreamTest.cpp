// The save store over a temporary flash directory: the start-up check, opening, reading past the
// end, and writes that reach the directory only whole.
#include "platform/flash/flashStream.h"

#include "platform/platformShutdown.h"
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& warnings() {
    static std::vector<std::string> w;
    return w;
}

class FlashStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        dir = fs::temp_directory_path() / ("brask-flash-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(dir);
        hostConfig().flashDir = dir.string();
        FlashStream::reset();
        warnings().clear();
        FlashStream::smWarn = [](const char* text) { warnings().push_back(text); };
    }
    void TearDown() override {
        FlashStream::reset();
        FlashStream::smWarn = nullptr;
        hostConfig().flashDir.clear();
        fs::remove_all(dir);
    }
    std::string contents(const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void put(const char* name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
    bool lastWarningHas(const char* text) {
        return !warnings().empty() && warnings().back().find(text) != std::string::npos;
    }

    const std::vector<FlashStreamEntry> table{{"a.dat", 64}, {"b.dat", 32}};
    fs::path dir;
};

TEST_F(FlashStreamTest, OpenIsRefusedBeforeInitAndAfterAFailedCheck) {
    FlashStream s;
    EXPECT_FALSE(s.open("a.dat", FlashStream::Read));
    EXPECT_TRUE(lastWarningHas("need to run FlashStream::init before accessing flash"));

    put("a.dat", std::string(64, 'x')); // b.dat missing: damaged, and nothing is deleted
    EXPECT_FALSE(FlashStream::init(table));
    EXPECT_EQ(FlashStream::smSizeCheckState, 2);
    EXPECT_EQ(contents("a.dat"), std::string(64, 'x'));
    EXPECT_FALSE(fs::exists(dir / "b.dat"));
    EXPECT_FALSE(s.open("a.dat", FlashStream::Read));
    EXPECT_TRUE(lastWarningHas("size check failed, can't access flash"));
}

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
    EXPECT_EQ(contents("b.dat"), std::string(31, '\0'));
}

TEST_F(FlashStreamTest, ReadsCopyWhatIsLeftAndReportTheEnd) {
    put("a.dat", std::string(40, 'a') + std::string(24, 'b'));
    put("b.dat", std::string(32, '\0'));
    ASSERT_TRUE(FlashStream::init(table));
    FlashStream s;
    ASSERT_TRUE(s.open("A.DAT", FlashStream::Read)); // the table entry is found in capitals
    EXPECT_EQ(s.getStreamSize(), 64u);
    EXPECT_TRUE(warnings().empty());
    ASSERT_TRUE(s.setPosition(44));
    char buf[100];
    std::memset(buf, '.', sizeof buf);
    EXPECT_FALSE(s.read(100, buf));
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    EXPECT_EQ(std::string(buf, 21), std::string(20, 'b') + ".");
    EXPECT_FALSE(s.setPosition(64));
    EXPECT_EQ(s.getStatus(), Stream::UnknownError);
    EXPECT_FALSE(s.write(1, "x"));
    EXPECT_EQ(s.getStatus(), Stream::IllegalCall);
}

TEST_F(FlashStreamTest, WritesReachTheDirectoryOnlyAtCloseAndWhole) {
    ASSERT_TRUE(FlashStream::init(table));
    {
        FlashStream s;
        ASSERT_TRUE(s.open("b.dat", FlashStream::Write));
        ASSERT_TRUE(s.setPosition(4));
        ASSERT_TRUE(s.write(3, "xyz"));
        EXPECT_EQ(contents("b.dat"), std::string(32, '\0')); // not yet
        EXPECT_TRUE(s.close());
    }
    EXPECT_EQ(contents("b.dat"), std::string(4, '\0') + "xyz" + std::string(25, '\0'));
    EXPECT_FALSE(fs::exists(dir / "b.dat.part"));

    // A failed write or commit leaves the old file as it was.
    for (FlashStream::Fault fault : {FlashStream::Fault::Write, FlashStream::Fault::Commit}) {
        FlashStream s;
        ASSERT_TRUE(s.open("b.dat", FlashStream::Write));
        FlashStream::injectFault(fault);
        const bool wrote = s.write(5, "12345");
        EXPECT_EQ(wrote, fault != FlashStream::Fault::Write);
        if (wrote)
            EXPECT_FALSE(s.close());
        else
            s.discard();
        EXPECT_EQ(contents("b.dat"), std::string(4, '\0') + "xyz" + std::string(25, '\0'));
        EXPECT_FALSE(fs::exists(dir / "b.dat.part"));
    }
}

TEST_F(FlashStreamTest, GrowingATableFileWarnsAndStillWrites) {
    ASSERT_TRUE(FlashStream::init(table));
    FlashStream s;
    ASSERT_TRUE(s.open("b.dat", FlashStream::ReadWrite));
    ASSERT_TRUE(s.setPosition(31));
    EXPECT_TRUE(s.write(2, "zz"));
    EXPECT_TRUE(lastWarningHas("b.dat changed size from 32 to 33"));
    EXPECT_TRUE(s.close());
    EXPECT_EQ(contents("b.dat").size(), 33u);
}

TEST_F(FlashStreamTest, NamesOutsideTheTableOpenWithAWarningAndNamesOutsideTheDirectoryNever) {
    ASSERT_TRUE(FlashStream::init(table));
    FlashStream s;
    ASSERT_TRUE(s.open("extra/notes.txt", FlashStream::Write));
    EXPECT_TRUE(lastWarningHas("extra/notes.txt was not specified in FlashStream::init"));
    EXPECT_TRUE(s.write(2, "hi"));
    EXPECT_TRUE(s.close());
    EXPECT_EQ(contents("extra/notes.txt"), "hi");
    for (const char* bad : {"../escape.dat", "/tmp/abs.dat", "", "a/../../b"})
        EXPECT_FALSE(s.open(bad, FlashStream::Write)) << bad;
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.dat"));
    // Reading a file that does not exist creates nothing.
    EXPECT_FALSE(s.open("absent.dat", FlashStream::Read));
    EXPECT_FALSE(fs::exists(dir / "absent.dat"));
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
FlashStream::Answer scriptedDialog(int message, const char* detail, bool yesNo) {
    shown().push_back(message);
    details().push_back(detail ? detail : "");
    if (!yesNo)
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
    const Row rows[] = {
        {"continue without saving", {A::Yes}, false, {10, 11}},
        {"no, then no to deleting, then continue without saving",
         {A::No, A::No, A::Yes}, false, {10, 11, 12, 10, 11}},
        {"the Yes/No box is not shown: the data stays", {}, false, {10, 11}},
        {"the delete box is not shown: the data stays", {A::No}, false, {10, 11, 12}},
        {"no, then yes to deleting", {A::No, A::Yes}, true, {10, 11, 12}},
    };
    for (const Row& row : rows) {
        FlashStream::reset();
        FlashStream::smDialog = scriptedDialog;
        answers() = row.answers;
        shown().clear();
        put("a.dat", std::string(64, 'a'));
        put("b.dat", std::string(7, 'b')); // wrong size: damaged
        put("other.dat", "kept");
        EXPECT_EQ(FlashStream::init(table), row.recreated) << row.what;
        EXPECT_EQ(FlashStream::smSizeCheckState, row.recreated ? 1 : 2) << row.what;
        EXPECT_EQ(shown(), row.messages) << row.what;
        EXPECT_EQ(contents("a.dat"), std::string(64, 'a')) << row.what;
        EXPECT_EQ(contents("other.dat"), "kept") << row.what;
        EXPECT_EQ(contents("b.dat"), row.recreated ? std::string(32, '\0') : std::string(7, 'b')) << row.what;
        EXPECT_FALSE(g_savingFlash.load()) << row.what;
    }
}

TEST_F(FlashStreamTest, WithoutAnyDialogADamagedStoreKeepsEveryFile) {
    put("a.dat", std::string(3, 'a'));
    put("b.dat", std::string(32, 'b'));
    EXPECT_FALSE(FlashStream::init(table));
    EXPECT_EQ(contents("a.dat"), "aaa");
    EXPECT_EQ(contents("b.dat"), std::string(32, 'b'));
}

TEST(FlashStreamBlocks, SizesRoundUpToWholeBlocks) {
    const std::pair<U32, U32> rows[] = {{0, 0}, {1, 1}, {16384, 1}, {16385, 2}, {32768, 2}, {61600, 4}};
    for (auto [bytes, blocks] : rows)
        EXPECT_EQ(FlashStream::fileSizeToBlocks(bytes), blocks) << bytes;
}

namespace {
int gSaveableOff = 0;
int gDataManagement = 0;
} // namespace

TEST_F(FlashStreamTest, AFirstRunWithoutRoomAsksAndCreatesNothing) {
    // The game's table: ten profiles and the banner take 24 blocks and 11 entries.
    std::vector<FlashStreamEntry> game;
    static const char* names[] = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"};
    for (const char* n : names)
        game.push_back({n, 32768});
    game.push_back({"banner.bin", 61600});
    struct Row {
        const char* what;
        U32 blocks, entries;
        std::vector<FlashStream::Answer> answers;
        std::vector<int> messages;
        int dataManagement;
    };
    using A = FlashStream::Answer;
    const Row rows[] = {
        {"blocks short: message 1 with 3, continue", 23, 100, {A::Yes}, {1, 2}, 0},
        {"entries short: message 4", 100, 10, {A::Yes}, {4, 2}, 0},
        {"data management, then continue", 0, 0, {A::No, A::Yes, A::Yes}, {1, 2, 3, 2}, 1},
        {"no box can be shown", 0, 0, {}, {1, 2}, 0},
    };
    for (const Row& row : rows) {
        FlashStream::reset();
        FlashStream::setCapacity(row.blocks, row.entries);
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
        EXPECT_EQ(gSaveableOff, 1) << row.what;
        EXPECT_EQ(gDataManagement, row.dataManagement) << row.what;
        EXPECT_TRUE(fs::is_empty(dir)) << row.what;
    }
    FlashStream::reset();
    FlashStream::setCapacity(24, 11);
    EXPECT_TRUE(FlashStream::init(game));
    EXPECT_EQ(fs::file_size(dir / "banner.bin"), 61600u);
}
