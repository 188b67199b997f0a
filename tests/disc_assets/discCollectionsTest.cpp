// The sample disc's six game collections as the chess controller meets them: each committed index
// agrees with the controller's own scan of the game text, every game replays with all of its moves,
// and games that record a mate (every puzzle does) end in mate.
#include "sdk/dvd/dvd.h"
#include "zarod/game/CBrask.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kNames[CBrask::PGN_Count] = {
    "2000 History Games", "10 Top Games",       "200 Advanced Tactics",
    "200 Easy Tactics",   "Find the best move", "Mate in one",
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The SAN moves of the game starting at `offset`: the words after its tag lines, up to the next
// tag line, without move numbers and the result.
std::vector<std::string> sanMoves(const std::string& text, size_t offset) {
    std::istringstream in(text.substr(offset));
    std::vector<std::string> moves;
    bool inMoves = false;
    for (std::string line; std::getline(in, line);) {
        const bool tag =
            line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '[';
        if (tag && inMoves)
            break;
        if (tag)
            continue;
        inMoves = true;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            w = std::regex_replace(w, std::regex("^[0-9]+\\.+"), "");
            if (w.empty() || w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*")
                continue;
            moves.push_back(w);
        }
    }
    return moves;
}

// A controller on a disc directory of its own.
struct Disc {
    fs::path dir;
    std::unique_ptr<CBrask> brask;
    explicit Disc(const fs::path& root) : dir(root) {
        EXPECT_TRUE(DVDHostMount(dir.c_str()));
        CBrask::ResetDefaults();
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask = std::make_unique<CBrask>();
        brask->Init();
    }
    ~Disc() {
        brask->Quit();
        brask.reset();
        CBrask::ResetDefaults();
        DVDHostWaitIdle();
    }
};

class DiscCollections : public ::testing::Test {
protected:
    // Scratch discs holding only the game texts, or only the index files, of the real disc.
    fs::path scratch(const char* kind, const char* extension) {
        static int serial = 0;
        const fs::path dir = fs::temp_directory_path() /
                             ("brask-collections-" + std::to_string(getpid()) + "-" + kind + std::to_string(serial++));
        fs::create_directories(dir / "Games");
        for (int c = 0; c < CBrask::PGN_Count; ++c)
            fs::copy_file(fs::path(DISC_DIR) / "Games" / (std::string(kNames[c]) + extension),
                          dir / "Games" / (std::string(kNames[c]) + extension));
        made.push_back(dir);
        return dir;
    }
    void TearDown() override {
        for (const fs::path& d : made)
            fs::remove_all(d);
    }
    std::vector<fs::path> made;
};

TEST_F(DiscCollections, EveryIndexEqualsTheControllersScanOfItsText) {
    std::vector<std::vector<CBrask::SPGNHeaderData>> scanned, indexed;
    {
        Disc textOnly(scratch("text", ".pgn"));
        for (int c = 0; c < CBrask::PGN_Count; ++c)
            scanned.push_back(textOnly.brask->GetCollection(c).m_Headers);
    }
    {
        // Without the game text the headers can only have come from the index file.
        Disc indexOnly(scratch("index", ".pgh"));
        for (int c = 0; c < CBrask::PGN_Count; ++c)
            indexed.push_back(indexOnly.brask->GetCollection(c).m_Headers);
    }
    for (int c = 0; c < CBrask::PGN_Count; ++c) {
        SCOPED_TRACE(kNames[c]);
        EXPECT_FALSE(scanned[size_t(c)].empty());
        ASSERT_EQ(indexed[size_t(c)].size(), scanned[size_t(c)].size());
        for (size_t g = 0; g < scanned[size_t(c)].size(); ++g) {
            const CBrask::SPGNHeaderData &a = indexed[size_t(c)][g], &b = scanned[size_t(c)][g];
            EXPECT_EQ(a.m_nOffset, b.m_nOffset) << "game " << g;
            EXPECT_EQ(a.m_nYear, b.m_nYear) << "game " << g;
            EXPECT_EQ(a.m_nResult, b.m_nResult) << "game " << g;
            EXPECT_EQ(a.m_pWhite, b.m_pWhite) << "game " << g;
            EXPECT_EQ(a.m_pBlack, b.m_pBlack) << "game " << g;
        }
    }
}

TEST_F(DiscCollections, EveryGameReplaysWholeAndRecordedMatesAreMate) {
    Disc disc(DISC_DIR);
    for (int c = 0; c < CBrask::PGN_Count; ++c) {
        SCOPED_TRACE(kNames[c]);
        const std::string text = readFile(fs::path(DISC_DIR) / "Games" / (std::string(kNames[c]) + ".pgn"));
        const std::vector<CBrask::SPGNHeaderData>& games = disc.brask->GetCollection(c).m_Headers;
        ASSERT_FALSE(games.empty());
        const bool puzzles = c != CBrask::PGN_History && c != CBrask::PGN_TopTen;
        for (U32 g = 0; g < games.size(); ++g) {
            SCOPED_TRACE("game " + std::to_string(g));
            const std::vector<std::string> moves = sanMoves(text, games[g].m_nOffset);
            ASSERT_FALSE(moves.empty());
            ASSERT_TRUE(disc.brask->LoadGame(c, g));
            EXPECT_EQ(disc.brask->GetNumPlys() - 1, int(moves.size())) << "every move converts and is legal";
            const bool markedMate = moves.back().back() == '#';
            EXPECT_EQ(disc.brask->IsMate() && disc.brask->InCheck(), markedMate);
            if (puzzles) {
                EXPECT_TRUE(markedMate) << "a puzzle's solution ends in mate";
                EXPECT_EQ(games[g].m_nResult,
                          disc.brask->GetPlyFEN(0)[std::string(disc.brask->GetPlyFEN(0)).find(' ') + 1] == 'w' ? 1 : 0)
                    << "the side to move is the side that mates";
                // Odd length: the solver makes the first and the last move.
                EXPECT_EQ(moves.size() % 2, 1u);
            }
        }
    }
}

// Every collection file on the disc holds what its name says. A count in the name is the number of
// games in the text and in the index, except in "2000 History Games", the name the controller reads
// for the historical games whatever their number; "History Games" and "Top Games" hold games of people, whole
// from the start position (none of the computer against itself); "Tactics", "Find the best move"
// and "Mate in one" hold puzzles, each set up by a FEN, and "Mate in one" solves in one move. A
// file whose name says no kind the disc knows is a fault of its own.
TEST_F(DiscCollections, EveryCollectionsNameSaysItsCountAndKind) {
    const std::regex counted("^([0-9]+) (.*)$");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(DISC_DIR) / "Games")) {
        if (entry.path().extension() != ".pgn")
            continue;
        ++files;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const std::string text = readFile(entry.path());
        // Each game opens with its tag section after a blank line (or the file's start).
        std::vector<size_t> starts;
        for (size_t at = 0; (at = text.find("[Event ", at)) != std::string::npos; ++at)
            if (at == 0 || text[at - 1] == '\n')
                starts.push_back(at);
        ASSERT_FALSE(starts.empty());
        std::smatch m;
        std::string kind = name;
        if (std::regex_match(name, m, counted)) {
            kind = m[2].str();
        }
        if (kind == "History Games") {
            EXPECT_EQ(name, kNames[CBrask::PGN_History]);
        } else if (kind != name) {
            EXPECT_EQ(std::stoul(m[1].str()), starts.size()) << "games in the text";
            const std::vector<U8> index = [&] {
                std::ifstream in(fs::path(entry.path()).replace_extension(".pgh"), std::ios::binary);
                return std::vector<U8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            }();
            ASSERT_GE(index.size(), 19u);
            // The magic as a string (its length byte, "BRASKGAMES"), the version, then the count;
            // little-endian.
            const U32 indexed = U32(index[15]) | U32(index[16]) << 8 | U32(index[17]) << 16 | U32(index[18]) << 24;
            EXPECT_EQ(std::stoul(m[1].str()), indexed) << "games in the index";
        }
        const bool games = kind == "History Games" || kind == "Top Games";
        const bool puzzles =
            std::regex_search(kind, std::regex("Tactics$")) || kind == "Find the best move" || kind == "Mate in one";
        ASSERT_TRUE(games || puzzles) << "a collection the disc's menus have no name for";
        for (size_t g = 0; g < starts.size(); ++g) {
            const std::string game =
                text.substr(starts[g], (g + 1 < starts.size() ? starts[g + 1] : text.size()) - starts[g]);
            SCOPED_TRACE("game " + std::to_string(g + 1));
            const bool setUp = game.find("\n[FEN \"") != std::string::npos;
            if (games) {
                EXPECT_FALSE(setUp) << "a whole game";
                const bool selfPlay = game.find("[White \"Brask Zarod\"]") != std::string::npos &&
                                      game.find("[Black \"Brask Zarod\"]") != std::string::npos;
                EXPECT_FALSE(selfPlay) << "the computer against itself";
                EXPECT_EQ(game.find("self-play"), std::string::npos) << "a game of the computer's";
            } else {
                EXPECT_TRUE(setUp) << "a puzzle's position";
                if (kind == "Mate in one") {
                    const std::vector<std::string> moves = sanMoves(text, starts[g]);
                    ASSERT_EQ(moves.size(), 1u);
                    EXPECT_EQ(moves[0].back(), '#');
                }
            }
        }
    }
    EXPECT_EQ(files, CBrask::PGN_Count) << "the controller reads six collections";
}

} // namespace
