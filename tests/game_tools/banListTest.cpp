#include "game/tools/banList.h"

#include "toolsTestSupport.h"

#include "core/res/resManager.h"
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using toolstest::eval;

namespace {

U32 gNow = 1000;
U32 testClock() {
    return gNow;
}

class BanListTest : public toolstest::ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        gNow = 1000;
        BanList::setClock(testClock);
        gBanList.clear();
    }
    void TearDown() override {
        gBanList.clear();
        BanList::setClock(nullptr);
        ToolsTest::TearDown();
    }
    std::string entries() {
        std::string out;
        for (const BanList::BanInfo& info : gBanList.getList())
            out += std::to_string(info.uniqueId) + "|" + info.transportAddress + "|" +
                   std::to_string(info.bannedUntil) + ";";
        return out;
    }
};

// Adding, expiring and removing bans as scripts do, on the injected wall clock.
TEST_F(BanListTest, AddExpireAndRemove) {
    struct Step {
        U32 now;
        const char* script;
        const char* result;
        const char* list;
    };
    const Step steps[] = {
        // The port of an "ip:" address becomes a wildcard; the end time is now + length.
        {1000, "BanList::add(7, \"IP:10.0.0.5:28000\", 60);", "", "7|IP:10.0.0.5:*|1060;"},
        {1060, "return BanList::isBanned(7, \"\");", "1", "7|IP:10.0.0.5:*|1060;"},
        // Past its end time the entry goes in the sweep of the call that asks.
        {1061, "return BanList::isBanned(7, \"IP:10.0.0.5:*\");", "0", ""},
        // -1 bans for ever.
        {1061, "BanList::add(8, \"ip:host\", -1);", "", "8|ip:host|0;"},
        {900000, "return BanList::isBanned(8, \"\");", "1", "8|ip:host|0;"},
        // An end time in the past stores nothing; one equal to now is stored.
        {900000, "BanList::addAbsolute(9, \"local\", 899999);", "", "8|ip:host|0;"},
        {900000, "BanList::addAbsolute(9, \"local\", 900000);", "", "8|ip:host|0;9|local|900000;"},
        // Adding a listed id again keeps the first address and takes the new end time.
        {900000, "BanList::add(9, \"IP:1.2.3.4:5\", 10);", "", "8|ip:host|0;9|local|900010;"},
        // Removal by id, whatever the address.
        {900000, "BanList::removeBan(8, \"somewhere else\");", "", "9|local|900010;"},
        {900000, "BanList::removeBan(77, \"\");", "", "9|local|900010;"},
        {900000, "return BanList::isBanned(8, \"ip:host\");", "0", "9|local|900010;"},
        // Other kinds of address are kept as they are.
        {900000, "BanList::add(10, \"local:28000\", 5);", "", "9|local|900010;10|local:28000|900005;"},
        // Wrong argument counts are refused before the function runs.
        {900000, "return BanList::isBanned(9);", "", "9|local|900010;10|local:28000|900005;"},
        {900000, "BanList::add(11, \"x\");", "", "9|local|900010;10|local:28000|900005;"},
    };
    for (const Step& step : steps) {
        gNow = step.now;
        EXPECT_EQ(eval(step.script), step.result) << step.script;
        EXPECT_EQ(entries(), step.list) << step.script;
    }
}

// End times are signed 32-bit seconds: a length or an end time beyond them stays at the last
// second instead of wrapping into the past, where the ban would read as expired and be dropped.
TEST_F(BanListTest, BansBeyondTheClocksRangeStayAtItsEnd) {
    gNow = 2000000000;
    struct Step {
        const char* script;
        const char* list;
    };
    const Step steps[] = {
        {"BanList::add(1, \"a\", 2000000000);", "1|a|2147483647;"},
        {"BanList::add(2, \"b\", 99999999999);", "1|a|2147483647;2|b|2147483647;"},
        {"BanList::addAbsolute(3, \"c\", \"4294967296\");", "1|a|2147483647;2|b|2147483647;3|c|2147483647;"},
        // Far in the past is still the past.
        {"BanList::addAbsolute(4, \"d\", \"-99999999999\");", "1|a|2147483647;2|b|2147483647;3|c|2147483647;"},
        // A time written as a number too large for 32 bits is that number, not its low bits (0).
        {"BanList::addAbsolute(5, \"e\", 4294967296);",
         "1|a|2147483647;2|b|2147483647;3|c|2147483647;5|e|2147483647;"},
    };
    for (const Step& step : steps) {
        eval(step.script);
        EXPECT_EQ(entries(), step.list) << step.script;
    }
    gNow = 2100000000;
    EXPECT_EQ(eval("return BanList::isBanned(1, \"\");"), "1");
    EXPECT_EQ(eval("return BanList::isBanned(3, \"\");"), "1");
}

// The sweep removes expired entries on its way and stops at the first match, so an expired
// entry after the match stays until a later call.
TEST_F(BanListTest, SweepStopsAtTheFirstMatch) {
    gBanList.addBan(1, "a", 1100);
    gBanList.addBan(2, "b", 0);
    gBanList.addBan(3, "c", 1100);
    gBanList.addBan(4, "d", 1200);
    gNow = 1150;
    EXPECT_TRUE(gBanList.isBanned(2, ""));
    EXPECT_EQ(entries(), "2|b|0;3|c|1100;4|d|1200;");
    EXPECT_TRUE(gBanList.isBanned(4, ""));
    EXPECT_EQ(entries(), "2|b|0;4|d|1200;");
    EXPECT_FALSE(gBanList.isBanned(5, ""));
}

// Decided deviation: an address is cut at 127 characters (the field holds 128 bytes).
TEST_F(BanListTest, LongAddressIsCutDeviation) {
    const std::string address(300, 'x');
    gBanList.addBan(1, address.c_str(), 0);
    gBanList.addBan(2, ("IP:" + std::string(200, '1') + ":28000").c_str(), 0);
    ASSERT_EQ(gBanList.getList().size(), 2u);
    EXPECT_EQ(std::string(gBanList.getList()[0].transportAddress), std::string(127, 'x'));
    EXPECT_EQ(std::string(gBanList.getList()[1].transportAddress), "IP:" + std::string(124, '1'));
    // The cut falls between whole characters: 126 bytes and an é (two bytes) keep the 126 only.
    gBanList.addBan(3, (std::string(126, 'y') + "\xc3\xa9").c_str(), 0);
    EXPECT_EQ(std::string(gBanList.getList()[2].transportAddress), std::string(126, 'y'));
}

TEST(BanListAddress, Comparison) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"IP:10.0.0.5:28000", "ip:10.0.0.5:28000", true},
        {"IP:10.0.0.5:*", "IP:10.0.0.5:1234", true},
        {"IP:10.0.0.5", "IP:10.0.0.5:1234", true},
        {"IP:10.0.0.5", "IP:10.0.0.50", false},
        {"IP:10.0.0.5:1", "IP:10.0.0.5", false},
        {"*", "", true},
        {"", "", true},
        {"a", "b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BanList::isTAEq(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

class BanListExportTest : public BanListTest {
protected:
    void SetUp() override {
        BanListTest::SetUp();
        mDir = std::filesystem::temp_directory_path() / ("brask-bans-" + std::to_string(::getpid()));
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir / "write");
        hostConfig().writeDir = (mDir / "write").string();
        if (!ResourceManager)
            ResManager::create();
    }
    void TearDown() override {
        hostConfig().writeDir.clear();
        std::filesystem::remove_all(mDir);
        BanListTest::TearDown();
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path mDir;
};

// The export is a script of CR LF lines inside the write directory; running it rebuilds the
// same list. Decided deviation: quotes and backslashes in addresses are escaped, so an address
// cannot break out of its string.
TEST_F(BanListExportTest, GoldenTextAndReExecutionEscapesQuotesDeviation) {
    eval("BanList::add(7, \"IP:10.0.0.5:28000\", -1);"
         "BanList::addAbsolute(12, \"local\", 5000);"
         "BanList::addAbsolute(9, \"evil\\\"); quit(); //\", 0);"
         "BanList::addAbsolute(3, \"a\\\\b\", 4000);");
    const std::string before = entries();
    ASSERT_EQ(before, "7|IP:10.0.0.5:*|0;12|local|5000;9|evil\"); quit(); //|0;3|a\\b|4000;");
    eval("BanList::export(\"prefs/banList.cs\");");
    const std::string written = read(mDir / "write/prefs/banList.cs");
    EXPECT_EQ(written, read(BRASK_TEST_DATA "/game/banListExport.expected"));

    gBanList.clear();
    eval(written);
    EXPECT_EQ(entries(), before);

    // Run later, the entries that have expired meanwhile are refused.
    gBanList.clear();
    gNow = 4500;
    eval(written);
    EXPECT_EQ(entries(), "7|IP:10.0.0.5:*|0;12|local|5000;9|evil\"); quit(); //|0;");
}

// The exported list can be run again in the same session, the file found with its real size.
TEST_F(BanListExportTest, ExportedListRunsInTheSessionThatWroteIt) {
    eval("BanList::add(7, \"IP:10.0.0.5:28000\", -1); BanList::addAbsolute(12, \"local\", 5000);");
    const std::string before = entries();
    eval("BanList::export(\"prefs/bans.cs\");");
    const std::string written = read(mDir / "write/prefs/bans.cs");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(ResourceManager->getSize("prefs/bans.cs"), U32(written.size()));
    gBanList.clear();
    EXPECT_EQ(eval("return exec(\"prefs/bans.cs\");"), "1");
    EXPECT_EQ(entries(), before);
}

TEST_F(BanListExportTest, NothingIsWrittenOutsideTheWriteDirectory) {
    gBanList.addBan(1, "a", 0);
    eval("BanList::export(\"../escape.cs\");");
    eval("BanList::export(\"/tmp/absolute-ban-export.cs\");");
    EXPECT_FALSE(std::filesystem::exists(mDir / "escape.cs"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute-ban-export.cs"));
    hostConfig().writeDir.clear();
    EXPECT_FALSE(gBanList.exportToFile("prefs/banList.cs"));
    EXPECT_FALSE(std::filesystem::exists(mDir / "write/prefs/banList.cs"));
}

} // namespace
