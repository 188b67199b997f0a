// Game collections, a game's replay, the opening book and profiles: read inside load scopes; a
// replayed game keeps to the plies a game can have.
#include "../support/loadSweep.h"
#include "../zarod/game/ControllerFixture.h"

#include "platform/flash/flashStream.h"
#include "platform/loadScope.h"
#include "sdk/dvd/dvd.h"
#include "sdk/nand/nand.h"
#include "sdk/os/hostConfig.h"
#include "zarod/engine/OpeningBook.h"
#include "zarod/game/CBraskProfilesKio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Feeds small known inputs to the game's readers and checks what comes back. The sweep tests hand
// loadSweep::sweep two callables: a load that returns true only when the expected values were
// read, and an undo that clears what the load left. The resulting figures are printed here under
// the reader's name. One further test replays an overlong game without a sweep. GameLoads runs the
// game tests on the controller fixture, while ProfileLoads builds its own flash store in a
// temporary directory.
void report(const char* reader, const loadSweep::Result& r) {
    std::printf("reader %s: %llu allocations, %llu refused, %llu survived\n", reader, (unsigned long long)r.allocations,
                (unsigned long long)r.refused, (unsigned long long)r.survived);
}

// The tests depend on these exact games. The first has 8 plies ending in b5, so its replay must
// report 9 entries with "b7b5" at index 8; the second supplies the "Morphy" header.
const char* const kTwoGames = "[Event \"one\"]\n[Date \"1851.06.21\"]\n[White \"Anderssen\"]\n[Black \"Kieseritzky\"]\n"
                              "[Result \"1-0\"]\n\n1. e4 e5 2. f4 exf4 3. Bc4 Qh4+ 4. Kf1 b5 1-0\n\n"
                              "[Event \"two\"]\n[Date \"1852.01.01\"]\n[White \"Morphy\"]\n[Black \"Duke\"]\n"
                              "[Result \"0-1\"]\n\n1. d4 d5 2. c4 0-1\n";

class GameLoads : public ControllerTest {
protected:
    // Reads are done when they are asked for, so no drive request is queued between figures.
    void SetUp() override {
        ControllerTest::SetUp();
        DVDHostSetSynchronous(true);
    }
    void TearDown() override {
        // The setting outlives the fixture object, so it is put back before the base teardown.
        DVDHostSetSynchronous(false);
        ControllerTest::TearDown();
    }
    // Call this after the test's files are written: Init reads the history collection, and the
    // long-game test uses its header with no LoadPGN call of its own.
    void start() {
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask->Init();
    }
};

} // namespace

TEST_F(GameLoads, AGameLongerThanAnyLegalGameStopsAtThePlyBound) {
    // A million plies of knight moves (4 MB). Before, each ply kept a position's text with no
    // bound and the replay halted the game (exit 134) long before the end.
    std::string text = "[Event \"long\"]\n[White \"a\"]\n[Black \"b\"]\n[Result \"*\"]\n\n";
    // 125000 lines of 8 plies make 1,000,000 plies, at 32 bytes a line.
    for (int line = 0; line < 125000; ++line)
        text += "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8\n";
    putBytes("2000 History Games.pgn", text);
    start();
    ASSERT_EQ(brask->GetCollection(CBrask::PGN_History).m_Headers.size(), 1u);
    EXPECT_TRUE(brask->LoadGame(CBrask::PGN_History, 0));
    // The count includes the starting position at index 0, hence the + 1. The moves repeat every 8
    // plies and 17696 is 2212 * 8, so ply 17697 is the first move of a line, Nf3.
    EXPECT_EQ(brask->GetNumPlys(), 17697 + 1);
    EXPECT_STREQ(brask->GetPlyMove(17697), "g1f3");
}

TEST_F(GameLoads, FailureInjectionOverACollectionAndAGamesReplay) {
    putBytes("2000 History Games.pgn", kTwoGames);
    start();
    // The accessor gives a const list, but the sweep has to empty it between runs.
    auto& games = const_cast<std::vector<CBrask::SPGNHeaderData>&>(brask->GetCollection(CBrask::PGN_History).m_Headers);
    const loadSweep::Result collection = loadSweep::sweep(
        [&] {
            // Swapping with a temporary also releases the vector's capacity, which clear() would
            // keep, so each run has to allocate again.
            std::vector<CBrask::SPGNHeaderData>().swap(games);
            return brask->LoadPGN(CBrask::PGN_History) && games.size() == 2 && games[1].m_pWhite == "Morphy";
        },
        [&] { std::vector<CBrask::SPGNHeaderData>().swap(games); });
    report("game collection (scanned)", collection);
    // The undo above empties the list, and the replay needs the header at index 0.
    ASSERT_TRUE(brask->LoadPGN(CBrask::PGN_History));
    const loadSweep::Result replay = loadSweep::sweep(
        [&] {
            const bool loaded = brask->LoadGame(CBrask::PGN_History, 0);
            return loaded && brask->GetNumPlys() == 9 && std::string(brask->GetPlyMove(8)) == "b7b5";
        },
        [&] { brask->SetPosition(nullptr, 0); });
    report("a game's replay", replay);
}

TEST_F(GameLoads, FailureInjectionOverASavedGamesReplay) {
    CBraskProfiles::ResetAll();
    start();
    // Four moves plus the starting position give the 5 entries expected below, with "b8c6" at
    // index 4.
    for (const char* move : {"e2e4", "e7e5", "g1f3", "b8c6"})
        ASSERT_TRUE(brask->EnterMove(move, 0));
    ASSERT_TRUE(brask->ProfileSaveGame(0, "saved", 1));
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            const bool loaded = brask->ProfileLoadGame(0);
            return loaded && brask->GetNumPlys() == 5 && std::string(brask->GetPlyMove(4)) == "b8c6";
        },
        [&] { brask->SetPosition(nullptr, 0); });
    report("a saved game's replay (profile slot)", r);
    CBraskProfiles::ResetAll();
}

TEST_F(GameLoads, FailureInjectionOverTheOpeningBook) {
    // e2e4 with a sibling, d2d4 the last alternative; both end their lines.
    putBytes("book.fbk", std::string("\x8C\x1C\xCB\x1B", 4));
    const std::string name = "Games/book.fbk";
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            // The book is local to the run and destroyed on return, which is why the undo is
            // empty.
            GeneralBook book(name.c_str());
            return book.HasBook();
        },
        [] {});
    report("opening book", r);
}

namespace {

class ProfileLoads : public ::testing::Test {
protected:
    void SetUp() override {
        CBraskProfiles::ResetAll();
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("brask-loads-prof-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        hostConfig().flashDir = dir.string();
        FlashStream::reset();
        std::vector<FlashStreamEntry> table;
        // Each profile file gets an entry of the same fixed size in the table the store is started
        // with.
        for (const char* name : CBraskProfiles::FILENAMES)
            table.push_back({name, CBraskProfilesKio::kFileSize});
        ASSERT_TRUE(FlashStream::init(table));
    }
    void TearDown() override {
        FlashStream::reset();
        NANDHostReset();
        hostConfig().flashDir.clear();
        fs::remove_all(dir);
        CBraskProfiles::ResetAll();
    }
    fs::path dir;
};

} // namespace

TEST_F(ProfileLoads, FailureInjectionOverTheProfilesOnTheFlashStore) {
    CBraskProfiles* profiles = CBraskProfiles::Ref();
    ASSERT_TRUE(profiles->SetActiveProfile(4));
    profiles->SetPlayerName(reinterpret_cast<const unsigned char*>("Zoe"));
    profiles->SetGamesWon(12);
    ASSERT_TRUE(profiles->SaveActiveProfile());
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            // Blanking the slot in memory means the name and the 12 wins can only come from the
            // store. Without it, a load that read nothing would still pass. The index must match
            // the active profile chosen above.
            CBraskProfiles::m_Profiles[4] = CBraskProfiles::SProfile();
            profiles->LoadProfiles();
            return std::string(profiles->GetPlayerName()) == "Zoe" && profiles->GetGamesWon() == 12;
        },
        [] {});
    report("profiles (flash store)", r);
}
