// The home menu's files and a played journal's records are taken inside load scopes at their
// doors: whatever allocation fails, the load is refused by name and the heaps end where they began.
#include "../support/loadSweep.h"

#include "app/kioHomeMenu.h"
#include "console/console.h"
#include "core/memStream.h"
#include "platform/disc/fileStream.h"
#include "platform/event.h"
#include "platform/game/gameInterface.h"
#include "platform/loadScope.h"
#include "sdk/dvd/dvd.h"
#include "sdk/hbm/hbm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The console's lines, counted with the last one kept in a fixed buffer, so that the heaps do not
// move with the log.
U32 gLines = 0;
char gLastLine[512] = "";

void collect(ConsoleLogEntry::Level, const char* line) {
    ++gLines;
    std::snprintf(gLastLine, sizeof gLastLine, "%s", line);
}

class AppLoads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool started = false;
        if (!started) {
            Con::init();
            Con::addConsumer(collect);
            // A disc file's open reports through the console, as in the program.
            FileStream::Hooks hooks;
            hooks.errorf = [](const char* text) { Con::errorf("%s", text); };
            FileStream::setHooks(hooks);
            started = true;
        }
    }
    void TearDown() override { Memory::failScopedAllocation(0); }
    static bool lastLineStarts(const char* text) { return std::strncmp(gLastLine, text, std::strlen(text)) == 0; }
};

// A game whose console-line handler keeps a copy of each line, as a live handler may.
struct KeepingGame : GameInterface {
    std::vector<std::string> kept;
    U32 errors = 0;
    char lastError[512] = "";
    void processConsoleEvent(ConsoleEvent* event) override { kept.emplace_back(event->data); }
    void journalError(const char* message) override {
        ++errors;
        std::snprintf(lastError, sizeof lastError, "%s", message);
    }
    const char* journalName() const override { return "journals/lines.jnl"; }
};

std::string journalOf(const std::vector<std::string>& lines) {
    std::string bytes;
    auto put32 = [&](U32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(v >> (8 * i)));
    };
    put32(GameInterface::JournalMagic);
    put32(GameInterface::JournalVersion);
    for (const std::string& line : lines) {
        ConsoleEvent event;
        std::memcpy(event.data, line.c_str(), line.size() + 1);
        event.size = U16(EventHeaderSize + line.size() + 1);
        U8 stored[MaxEventSize];
        EXPECT_TRUE(GameInterface::encodeEvent(reinterpret_cast<const Event*>(&event), stored));
        bytes.append(reinterpret_cast<const char*>(stored), event.size);
    }
    return bytes;
}

} // namespace

// Every file of the menu and its working memory are taken inside load scopes: failing each
// allocation in turn leaves the menu away with nothing of it held, the refusal names the file
// (or the menu's folder, for its working memory), and the game goes on without the menu. (Before,
// the files and buffers were taken outside every scope: the sweep found no allocation to fail.)
TEST_F(AppLoads, FailureInjectionOverTheHomeMenusFiles) {
    ASSERT_TRUE(DVDHostMount(BRASK_TEST_DATA "/app/homeMenuDisc"));
    U64 named = 0;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            homemenuHostReset();
            gLastLine[0] = 0;
            homemenuInit();
            const bool ready = HBMHostCreated();
            if (!ready) {
                // The file's open may refuse its buffer itself, by the file's name.
                named += lastLineStarts("ReadDvdFile: HomeButton2/") || lastLineStarts("FileStream: HomeButton2/") ||
                         lastLineStarts("HomeButton2: not enough memory");
                homemenuStart(); // nothing happens
                EXPECT_FALSE(g_bHomeMenuOpen);
            }
            return ready;
        },
        [] { homemenuHostReset(); });
    homemenuHostReset();
    std::printf("home menu: %llu allocations, %llu refused, %llu survived\n", (unsigned long long)r.allocations,
                (unsigned long long)r.refused, (unsigned long long)r.survived);
    EXPECT_EQ(named, r.refused);
    // Only the menu's sounds may be done without: no more runs survive than their read makes
    // allocations.
    std::vector<U8> sounds;
    Memory::failScopedAllocation(0);
    ASSERT_TRUE(ReadDvdFile("HomeButton2/HomeButtonSe.arc", sounds));
    EXPECT_LE(r.survived, Memory::scopedAllocations());
}

// A played record is dispatched inside a load scope: a handler that cannot get its memory stops
// the playback by the journal's name, as a damaged record does, and the heaps end where they
// began. (Before, the records were played outside every scope: the sweep found no allocation.)
TEST_F(AppLoads, FailureInjectionOverAJournalsPlayback) {
    KeepingGame game;
    std::string bytes = journalOf({"$a = 1;", std::string(2000, 'x'), "$b = 2;"});
    U64 named = 0;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            MemStream stream(U32(bytes.size()), bytes.data(), true, false);
            game.errors = 0;
            EXPECT_TRUE(game.playJournal(&stream, false));
            for (int i = 0; i < 10 && game.isJournalPlaying(); ++i)
                game.journalProcess();
            EXPECT_FALSE(game.isJournalPlaying());
            const bool whole = game.errors == 0 && game.kept.size() == 3 && game.kept[1].size() == 2000;
            if (!whole) {
                named += game.errors == 1 &&
                         std::strncmp(game.lastError, "journals/lines.jnl: not enough memory for a block of ", 53) == 0;
                std::vector<std::string>().swap(game.kept);
            }
            return whole;
        },
        [&] { std::vector<std::string>().swap(game.kept); });
    std::printf("journal playback: %llu allocations, %llu refused, %llu survived\n", (unsigned long long)r.allocations,
                (unsigned long long)r.refused, (unsigned long long)r.survived);
    EXPECT_EQ(named, r.refused);
    EXPECT_EQ(r.refused, r.allocations);
}
