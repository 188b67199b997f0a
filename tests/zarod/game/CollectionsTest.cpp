// Game collections on the disc: scanning and index files, replaying SAN move text, and the
// historical-game and puzzle selections.
#include "ControllerFixture.h"

#include "console/console.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Extraction with >> skips every run of whitespace, so spacing in a reference line doesn't matter
// and a blank line gives an empty list, which is the move list of a game without moves.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string s; in >> s;)
        out.push_back(s);
    return out;
}

// The binary mode keeps the bytes as they stand in the file, so an offset the controller reports
// can be used as a position in this string. A file that can't be opened gives an empty string.
std::string readFixture(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/zarod/game/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds an index file: magic, version, count, then one record per game.
struct IndexGame {
    U32 offset, year;
    std::string white, black;
    // The result is one byte, so a game with result -1 is written as 255; the reader is expected
    // to turn it back into -1.
    U8 result;
};

// The count is passed apart from the games, so that a test can write a header that promises more
// records than follow. A record takes 11 bytes plus its two names: offset 4, year 4, a length byte
// for each name, and the result.
std::string indexBytes(const char* magic, U32 version, U32 count, const std::vector<IndexGame>& games) {
    std::string b;
    auto u32 = [&](U32 v) {
        // The low byte goes first: 1950 is 0x079E and is written as 9E 07 00 00.
        for (int i = 0; i < 4; ++i)
            b.push_back(char(v >> (8 * i)));
    };
    auto str = [&](const std::string& s) {
        // The length is a single byte and no terminator follows, so a string must be at most 255
        // bytes long for its length to be right.
        b.push_back(char(s.size()));
        b += s;
    };
    // The magic is written like a name, with its length byte; with the ten letters of BRASKGAMES
    // the header takes 1 + 10 + 4 + 4 = 19 bytes.
    str(magic);
    u32(version);
    u32(count);
    for (const IndexGame& g : games) {
        u32(g.offset);
        u32(g.year);
        str(g.white);
        str(g.black);
        b.push_back(char(g.result));
    }
    return b;
}

class CollectionsTest : public ControllerTest {
protected:
    // Init also loads the collections, so a test must put its files on the disc before it calls
    // this.
    void start() {
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask->Init();
    }
    std::vector<int> selection() { return brask->m_Selection; }
    std::vector<std::string> history() {
        std::vector<std::string> moves;
        // Record 0 is the start position and has no move, so the moves begin at 1 and a game of n
        // moves has n + 1 records.
        for (int i = 1; i < brask->GetNumPlys(); ++i)
            moves.push_back(brask->GetPlyMove(U32(i)));
        return moves;
    }
};

TEST_F(CollectionsTest, ScanReadsTagsOffsetsYearsAndResults) {
    putGame("games.pgn", "2000 History Games.pgn");
    start();
    const auto& games = brask->GetCollection(CBrask::PGN_History).m_Headers;
    // This has to stop the test on failure, as the loop below indexes four headers.
    ASSERT_EQ(games.size(), 4u);
    const std::string text = readFixture("games.pgn");
    // The rows follow the order of the games in the text, which is not the order of the years:
    // 1910 comes before 1905. The selection tests rely on the same order.
    struct Expected {
        const char* event;
        int year, result;
        const char *white, *black;
    } expected[] = {
        {"Fixture one", 1858, 1, "Abel, Ann", "Zorn, Bob"},
        {"Fixture two", 1900, 0, "abbot, carl", "Dunn, Eve"},
        {"Fixture three", 1910, -1, "Carr, Dan", "Abbott, Fay"},
        {"Fixture four", 1905, -1, "Bell, Gus", "Ames, Hal"},
    };
    for (size_t i = 0; i < 4; ++i) {
        // The 8 is the length of the opening [Event " before the name, so for "Fixture one" 19
        // characters are compared, beginning exactly at the stored offset. An offset that is off
        // by one byte fails here.
        EXPECT_EQ(text.compare(games[i].m_nOffset, 8 + std::strlen(expected[i].event),
                               std::string("[Event \"") + expected[i].event),
                  0)
            << "offset of game " << i << " is its first tag line";
        EXPECT_EQ(games[i].m_nYear, expected[i].year);
        EXPECT_EQ(games[i].m_nResult, expected[i].result);
        EXPECT_EQ(games[i].m_pWhite, expected[i].white);
        EXPECT_EQ(games[i].m_pBlack, expected[i].black);
    }
    EXPECT_TRUE(brask->GetCollection(CBrask::PGN_TopTen).m_Headers.empty()) << "missing collection";
}

// Every game replays to the move list that pgn-extract gives (see games.lalg.command).
TEST_F(CollectionsTest, ReplayMatchesTheReferenceMoveLists) {
    putGame("games.pgn", "2000 History Games.pgn");
    start();
    std::istringstream reference(readFixture("games.lalg"));
    std::string line;
    // The reference has one line per game in the order of the collection, so the line number is
    // also the game number. Each load replaces the history of the game before it.
    for (U32 game = 0; std::getline(reference, line); ++game) {
        ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, game));
        const std::vector<std::string> want = splitWords(line), got = history();
        ASSERT_EQ(got.size(), want.size()) << "game " << game;
        // Case is ignored because the controller writes a promotion piece in the case of its side,
        // e7e8Q for White and e2e1n for Black.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(strcasecmp(got[i].c_str(), want[i].c_str()), 0) << "game " << game << " ply " << i + 1;
        EXPECT_EQ(brask->GetPly(), brask->GetNumPlys() - 1) << "stands on the last position";
        EXPECT_EQ(brask->m_Game.m_nGame, int(game));
    }
    // Game 2 begins from its own position and not from the usual start, which record 0 must show.
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 2));
    EXPECT_STREQ(brask->GetPlyFEN(0), "4k3/1P6/8/R7/8/8/8/R3K3 w - - 0 1") << "the game starts from its FEN tag";
    // The collection holds games 0 to 3, so 4 is the first number past its end.
    EXPECT_FALSE(brask->LoadGame(CBrask::PGN_History, 4));
    EXPECT_FALSE(brask->LoadGame(CBrask::PGN_TopTen, 0));
}

TEST_F(CollectionsTest, ConvertingSAN) {
    start();
    // A side of 1 is White and 0 is Black, the reverse of what GetTurno returns. An empty move
    // means that the text is refused: Nz4 names no square, a knight on g1 can't reach f4, and Nxf3
    // claims a capture on an empty square. Check and comment signs after the move are ignored, and
    // bb5 with a small letter still finds the bishop when no pawn can make the move.
    struct Case {
        const char* fen;
        const char* san;
        int side;
        const char* move;
    } cases[] = {
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "exd5", 1, "e4d5"},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 1, "e4d5"},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "exd5!?", 1, "e4d5"},
        {"r3k3/8/5n2/8/8/8/8/1n2K3 b - - 0 1", "Nbd2", 0, "b1d2"},
        {"r3k3/8/5n2/8/8/8/8/1n2K3 b - - 0 1", "Nfd7", 0, "f6d7"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", 1, "a1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", 1, "a5a3"},
        {"k7/4P3/8/8/8/8/8/K7 w - - 0 1", "e8=Q", 1, "e7e8Q"},
        {"k7/4P3/8/8/8/8/8/K7 w - - 0 1", "e8Q", 1, "e7e8Q"},
        {"4k3/8/8/8/8/8/4p3/K7 b - - 0 1", "e1=N", 0, "e2e1n"},
        {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", "O-O-O+", 1, "e1c1"},
        {"r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1", "0-0", 1, "e1g1"},
        {"r3k3/8/8/8/8/8/8/R3K2R b KQq - 0 1", "O-O-O", 0, "e8c8"},
        {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "bb5", 1, "f1b5"},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "Nz4", 1, ""},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "Nf4", 1, ""},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "", 1, ""},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "Nxf3", 1, ""},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "Nf3#", 1, "g1f3"},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "Ng1f3", 1, "g1f3"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", 1, "e5d6"},
        // The knight d2 is pinned: only the other one may go to f3.
        {"4k3/8/8/b7/8/8/3N4/4K1N1 w - - 0 1", "Nf3", 1, "g1f3"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(brask->SetPosition(c.fen, 0)) << c.fen;
        // SetPosition only stores the position; the engine that judges the moves gets it from
        // Init, so each case needs both calls in this order.
        brask->Init();
        EXPECT_STREQ(brask->ConvertAlgebraicMove(c.san, c.side), c.move) << c.san << " in " << c.fen;
    }
}

TEST_F(CollectionsTest, BrokenMoveTextStopsAtTheLastLegalMove) {
    // In the first game the king on e1 can't reach e3, so the replay ends after e7e5. Nf3 further
    // on would be legal for White, but it must not be played once a move has failed.
    std::string text = "[Event \"bad\"]\n\n1.e4 e5 2.Ke3 Nc6 3.Nf3 *\n\n"
                       "[Event \"open comment\"]\n\n1.e4 {never closed\n";
    // The filler must be longer than the 100 lines after which an open comment is given up. With
    // 120 lines the end falls inside the filler, whose dots give no move, and e5 is then read as
    // the next move.
    for (int i = 0; i < 120; ++i)
        text += "...\n";
    text += "e5 2.Nf3 *\n";
    putBytes("2000 History Games.pgn", text);
    start();
    ASSERT_EQ(brask->GetCollection(CBrask::PGN_History).m_Headers.size(), 2u);
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 0));
    EXPECT_EQ(history(), (std::vector<std::string>{"e2e4", "e7e5"}));
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 1));
    EXPECT_EQ(history(), (std::vector<std::string>{"e2e4", "e7e5", "g1f3"})) << "parsing resumes after 100 lines";
}

// The index splits games at a tag line that follows any other line, blank ones included; a game
// without move text must end there too, not replay the next game's moves.
TEST_F(CollectionsTest, AGameWithoutMoveTextStaysEmpty) {
    putBytes("2000 History Games.pgn", "[Event \"no moves\"]\n[White \"A\"]\n\n"
                                       "[Event \"second\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1.e4 Kd7 *\n\n"
                                       "[Event \"third\"]\n\n\n1.d4 *\n");
    start();
    ASSERT_EQ(brask->GetCollection(CBrask::PGN_History).m_Headers.size(), 3u);
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 0));
    // LoadGame succeeds for a game without moves; only the start record is there.
    EXPECT_EQ(history(), std::vector<std::string>{});
    EXPECT_STREQ(brask->GetPlyFEN(0), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
        << "the next game's FEN tag is not read either";
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 1));
    // These moves fit the position in this game's own FEN tag, where e2 has a pawn and e8 a king,
    // so the tag counts for the game it belongs to.
    EXPECT_EQ(history(), (std::vector<std::string>{"e2e4", "e8d7"}));
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 2));
    EXPECT_EQ(history(), std::vector<std::string>{"d2d4"}) << "blank lines within the move text";
}

TEST_F(CollectionsTest, BadFENTagLoadsNothing) {
    // The position has three ranks instead of eight. The load still succeeds, but it leaves the
    // usual start alone and plays none of the moves, although e4 would be legal there.
    putBytes("2000 History Games.pgn", "[Event \"x\"]\n[FEN \"8/8/8 w - -\"]\n\n1.e4 *\n");
    start();
    ASSERT_TRUE(brask->LoadGame(CBrask::PGN_History, 0));
    EXPECT_EQ(brask->GetNumPlys(), 1);
    EXPECT_STREQ(brask->GetPlyFEN(0), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

TEST_F(CollectionsTest, GiveawayLoadsNoGame) {
    putGame("games.pgn", "2000 History Games.pgn");
    // The mode is a class-wide setting and must be set before Init; TearDown puts the default back
    // for the next test.
    CBrask::m_ZarodMode = CBrask::ZarodGiveaway;
    start();
    EXPECT_FALSE(brask->LoadGame(CBrask::PGN_History, 0));
}

// The index is taken when it is sound; otherwise the game text is scanned. The index here names
// its players differently from the text, so the names tell which one was read.
TEST_F(CollectionsTest, IndexFilesAreReadOrRejected) {
    putGame("games.pgn", "2000 History Games.pgn");
    // The index has two games where the text has four, so the size also tells which was read.
    // Offset 1 lies within the game text, which a sound record needs.
    const std::vector<IndexGame> index = {{1, 1950, "Index White", "Index Black", 1}, {1, 1960, "W2", "B2", 255}};
    const std::string good = indexBytes("BRASKGAMES", 2, 2, index);
    // Each rejected case breaks one thing and leaves the rest sound. With a count of 3 the reader
    // runs out of bytes at the third record, and an offset of 1u << 30 lies far behind the end of
    // the fixture's text.
    struct Case {
        const char* what;
        std::string bytes;
        bool indexUsed;
    } cases[] = {
        {"sound index", good, true},
        {"magic in lower case", indexBytes("braskgames", 2, 2, index), true},
        {"version 1", indexBytes("BRASKGAMES", 1, 2, index), false},
        {"version 3", indexBytes("BRASKGAMES", 3, 2, index), false},
        {"foreign magic", indexBytes("OTHERGAMES", 2, 2, index), false},
        {"count beyond the file", indexBytes("BRASKGAMES", 2, 0xFFFFFFFFu, index), false},
        {"count one too many", indexBytes("BRASKGAMES", 2, 3, index), false},
        {"offset beyond the game text", indexBytes("BRASKGAMES", 2, 1, {{1u << 30, 1950, "Far", "Away", 1}}), false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        putBytes("2000 History Games.pgh", c.bytes);
        // A new controller per case starts with no headers, so nothing read for one index can pass
        // for the result of the next. LoadGames is enough here, as no game is played.
        CBrask fresh;
        fresh.LoadGames();
        const auto& games = fresh.GetCollection(CBrask::PGN_History).m_Headers;
        ASSERT_FALSE(games.empty()) << c.what;
        EXPECT_EQ(games[0].m_pWhite, c.indexUsed ? "Index White" : "Abel, Ann") << c.what;
        EXPECT_EQ(games.size(), c.indexUsed ? 2u : 4u) << c.what;
        if (c.indexUsed) {
            EXPECT_EQ(games[0].m_nYear, 1950);
            EXPECT_EQ(games[0].m_nResult, 1);
            EXPECT_EQ(games[1].m_nResult, -1);
        }
    }
    // Every truncation of a sound index falls back to the scan.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        putBytes("2000 History Games.pgh", good.substr(0, cut));
        CBrask fresh;
        fresh.LoadGames();
        EXPECT_EQ(fresh.GetCollection(CBrask::PGN_History).m_Headers.size(), 4u) << "cut at " << cut;
    }
}

// The console takes a plain function as its consumer, which can't carry a test's own list, so the
// lines go into one shared list. Tests clear it before the calls they want to watch.
std::vector<std::string>& consoleErrors() {
    static std::vector<std::string> lines;
    return lines;
}

void keepErrors(ConsoleLogEntry::Level level, const char* text) {
    if (level == ConsoleLogEntry::Error)
        consoleErrors().push_back(text);
}

// A collection whose index costs more memory than it may take (a million games of a few bytes
// each) starts with the games that fit and says so; the files on the disc stay as they were.
TEST_F(CollectionsTest, CollectionsTooLargeForMemoryKeepTheGamesThatFit) {
    const std::string tinyGame = "[White \"w\"]\n1.e4\n";
    std::string text;
    // A tiny game has 17 bytes, so the text ends up with 1233619 games in 20971523 bytes. No blank
    // line is needed between them, because a tag line after a move line begins a new game.
    while (text.size() < (20u << 20))
        text += tinyGame;
    const U32 textGames = U32(text.size() / tinyGame.size());
    // With both names empty a record is 11 bytes, the smallest there is, so the count is as large
    // as it can be for the size of the file.
    std::vector<IndexGame> records(1000000, IndexGame{1, 1990, "", "", 1});
    struct Case {
        const char* what;
        std::string pgn, pgh;
        U32 games;
        const char* message;
    } cases[] = {
        {"index of a million 11-byte records", readFixture("games.pgn"),
         indexBytes("BRASKGAMES", 2, U32(records.size()), records), U32(records.size()),
         "Games/2000 History Games.pgh: not enough memory for 1000000 games; the first "},
        {"20 MB of tiny games", text, "", textGames, "Games/2000 History Games.pgn: not enough memory for more than "},
    };
    Con::addConsumer(keepErrors);
    for (const Case& c : cases) {
        // The index of the first case must be gone before the second, or it would be read in place
        // of the scan. The putBytes call that follows mounts the disc again, so the removal is
        // seen.
        std::filesystem::remove(disc / "Games" / "2000 History Games.pgh");
        putBytes("2000 History Games.pgn", c.pgn);
        // An empty string means that no index is written at all, which differs from writing an
        // empty file.
        if (!c.pgh.empty())
            putBytes("2000 History Games.pgh", c.pgh);
        consoleErrors().clear();
        CBrask fresh;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        // The messages come out while Init loads the collections, so the consumer must be
        // registered and the list cleared by now.
        fresh.Init();
        const auto& games = fresh.GetCollection(CBrask::PGN_History).m_Headers;
        EXPECT_GT(games.size(), 1000u) << c.what;
        EXPECT_LT(games.size(), c.games) << c.what;
        // The capacity is measured and not the size, since a vector that grew may hold much more
        // memory than its elements use. The limit is 4 MiB for the headers of this collection.
        EXPECT_LE(games.capacity() * sizeof(CBrask::SPGNHeaderData), 4u << 20) << c.what;
        // Other errors may be logged during Init, so only the lines about memory are counted, and
        // there must be exactly one per case.
        std::vector<std::string> refusals;
        for (const std::string& line : consoleErrors())
            if (line.find("not enough memory") != std::string::npos)
                refusals.push_back(line);
        ASSERT_EQ(refusals.size(), 1u) << c.what;
        // A search backwards from position 0 can only match at the very start, so this tests that
        // the line begins with the message.
        EXPECT_EQ(refusals[0].rfind(c.message, 0), 0u) << refusals[0];
        // The line must name the number of games really kept. The spaces on both sides stop a
        // match inside a longer number.
        EXPECT_NE(refusals[0].find(" " + std::to_string(games.size()) + " "), std::string::npos) << refusals[0];
        // The last game kept plays.
        EXPECT_TRUE(fresh.LoadGame(CBrask::PGN_History, U32(games.size() - 1))) << c.what;
        EXPECT_GT(fresh.GetNumPlys(), 1) << c.what;
        fresh.Quit();
        std::ifstream in(disc / "Games" / (c.pgh.empty() ? "2000 History Games.pgn" : "2000 History Games.pgh"),
                         std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        // The comparison is wrapped in EXPECT_TRUE so that a failure doesn't print both texts,
        // which run to many megabytes.
        EXPECT_TRUE(kept.str() == (c.pgh.empty() ? c.pgn : c.pgh)) << c.what << ": the file on the disc changed";
    }
    Con::removeConsumer(keepErrors);
}

TEST_F(CollectionsTest, HistoricalSelections) {
    putGame("games.pgn", "2000 History Games.pgn");
    putBytes("10 Top Games.pgn", "[White \"Top\"]\n[Black \"Game\"]\n[Date \"1999\"]\n\n1.d4 *\n");
    start();
    // The expected numbers are positions in the collection, in rising order. A name counts for
    // either player: prefix Ab finds game 2 through its Black player, "Abbott, Fay". The upper end
    // of a range takes in names that begin with it, so D to Z finds game 0 through "Zorn, Bob". A
    // second year of 0 asks for the first year alone.
    struct Case {
        const char* what;
        std::function<void()> select;
        std::vector<int> games;
    } cases[] = {
        {"two empty names", [&] { brask->Historical_ByName("", ""); }, {0, 1, 2, 3}},
        {"prefix ab, any case", [&] { brask->Historical_ByName("Ab", ""); }, {0, 1, 2}},
        {"prefix abbott", [&] { brask->Historical_ByName("ABBOTT", ""); }, {2}},
        {"name longer than the prefix text", [&] { brask->Historical_ByName("Abel, Annabel", ""); }, {}},
        {"range D to Z", [&] { brask->Historical_ByName("D", "Z"); }, {0, 1}},
        {"range A to B", [&] { brask->Historical_ByName("a", "b"); }, {0, 1, 2, 3}},
        {"year 1900", [&] { brask->Historical_ByYear(1900, 0); }, {1}},
        {"years 1900 to 1910", [&] { brask->Historical_ByYear(1900, 1910); }, {1, 2, 3}},
        {"year 1858", [&] { brask->Historical_ByYear(1858, 0); }, {0}},
        {"no year", [&] { brask->Historical_ByYear(2020, 0); }, {}},
    };
    for (const Case& c : cases) {
        c.select();
        EXPECT_EQ(selection(), c.games) << c.what;
        EXPECT_EQ(brask->m_nSelectedPGN, CBrask::PGN_History);
        EXPECT_EQ(brask->Historical_NumRecords(), int(c.games.size()));
    }
    // From here the arguments are rows of the selection and not game numbers. The selection is {1,
    // 2, 3}, so row 1 is game 2 and row 2 is game 3 of 1905, and row 3 is the first one past the
    // end.
    brask->Historical_ByYear(1900, 1910);
    EXPECT_STREQ(brask->Historical_WhiteName(1), "Carr, Dan");
    EXPECT_STREQ(brask->Historical_BlackName(0), "Dunn, Eve");
    EXPECT_EQ(brask->Historical_Year(2), 1905);
    EXPECT_EQ(brask->Historical_HowWon(0), 0);
    EXPECT_STREQ(brask->Historical_WhiteName(3), "") << "beyond the selection";
    EXPECT_EQ(brask->Historical_Year(99), 0);
    brask->Historical_Play(0);
    // Row 0 is game 1 of the collection; its nine moves and the start record make 10.
    EXPECT_EQ(brask->GetNumPlys(), 10);
    brask->Historical_Play(7); // nothing happens
    EXPECT_EQ(brask->GetNumPlys(), 10);

    // This changes the selected collection too, so row 0 and Historical_Play(0) now mean the first
    // game of the other file.
    brask->Historical_ByTopTen();
    EXPECT_EQ(brask->Historical_NumRecords(), 1);
    EXPECT_STREQ(brask->Historical_WhiteName(0), "Top");
    EXPECT_EQ(brask->Historical_Year(0), 1999);
    brask->Historical_Play(0);
    EXPECT_EQ(history(), std::vector<std::string>{"d2d4"});
}

// Notes the marks in call order, so a test can check both the puzzle number passed on and that a
// refused call passes nothing on.
struct FakeRecords : PuzzleRecords {
    std::vector<std::string> calls;
    void SetPuzzleSolved(int n) override { calls.push_back("solved " + std::to_string(n)); }
    void SetPuzzleFailed(int n) override { calls.push_back("failed " + std::to_string(n)); }
    // 1203 is puzzle 3 of the mate-in-one set, whose numbers begin at 1200.
    bool GetPuzzleSolved(int n) override { return n == 1203; }
    // Returning the last number of the range makes the random choice predictable and shows which
    // count was passed: first 900 and count 6 give 905, which is index 5 in its set.
    int GetRandomPuzzle(int first, int count) override { return first + count - 1; }
};

TEST_F(CollectionsTest, PuzzlesAreNumberedAcrossTheSets) {
    std::string six;
    const std::string game = "[FEN \"4k3/1P6/8/R7/8/8/8/R3K3 w - - 0 1\"]\n\n1.R1a3 Kd7 2.b8Q Ke6 *\n\n";
    for (int i = 0; i < 6; ++i)
        six += game;
    // The four files have the same content, so only the first number of each set can tell their
    // puzzles apart.
    for (const char* name :
         {"200 Advanced Tactics.pgn", "200 Easy Tactics.pgn", "Find the best move.pgn", "Mate in one.pgn"})
        putBytes(name, six);
    start();
    FakeRecords records;
    // The class keeps a pointer to this local object, so it must be set back to null before the
    // test ends.
    CBrask::SetPuzzleRecords(&records);
    Con::addConsumer(keepErrors);
    struct Case {
        std::function<void()> select;
        int collection, first;
    } cases[] = {
        {[&] { brask->Puzzle_ByHard(); }, CBrask::PGN_Hard, 0},
        {[&] { brask->Puzzle_ByMedium(); }, CBrask::PGN_Medium, 200},
        {[&] { brask->Puzzle_ByBestMove(); }, CBrask::PGN_BestMove, 900},
        {[&] { brask->Puzzle_ByMateInOne(); }, CBrask::PGN_MateInOne, 1200},
    };
    for (const Case& c : cases) {
        c.select();
        EXPECT_EQ(brask->m_nSelectedPGN, c.collection);
        EXPECT_EQ(brask->Puzzle_NumRecords(), 6);
        EXPECT_EQ(CBrask::PuzzleFirst(c.collection), c.first);
        records.calls.clear();
        consoleErrors().clear();
        // The index is counted within the set and the number passed on is counted over all sets:
        // in the medium set, 5 becomes 205 and 2 becomes 202.
        brask->Puzzle_SetSolved(5);
        brask->Puzzle_SetFailed(2);
        // An index outside the selected set is refused by name and reaches no profile.
        brask->Puzzle_SetSolved(6);
        brask->Puzzle_SetFailed(4000);
        // The bound must be checked before the first number is added. In 32 bits 0xFFFFFFFF + 200
        // wraps round to 199, which is a puzzle of the hard set.
        brask->Puzzle_SetSolved(0xFFFFFFFFu);
        EXPECT_EQ(records.calls, (std::vector<std::string>{"solved " + std::to_string(c.first + 5),
                                                           "failed " + std::to_string(c.first + 2)}));
        ASSERT_EQ(consoleErrors().size(), 3u);
        EXPECT_EQ(consoleErrors()[0],
                  "CBrask::Puzzle_SetSolved: puzzle 6 is not in the selected set of 6; the profile is unchanged");
        EXPECT_EQ(brask->Puzzle_GetRandom(), 5);
    }
    // The loop ended on the mate-in-one set, so index 3 asks for 1203 and index 2 for 1202.
    EXPECT_TRUE(brask->Puzzle_GetSolved(3));
    EXPECT_FALSE(brask->Puzzle_GetSolved(2));
    // The hard set begins at 0, so index 1203 would reach the solved number 1203 if it were not
    // held against the six puzzles of the set.
    brask->Puzzle_ByHard();
    EXPECT_FALSE(brask->Puzzle_GetSolved(1203)) << "not a puzzle of the selected set";
    // Without a puzzle set selected there is no puzzle to mark.
    brask->Historical_ByTopTen();
    records.calls.clear();
    brask->Puzzle_SetSolved(0);
    EXPECT_TRUE(records.calls.empty());
    CBrask::SetPuzzleRecords(nullptr);

    // Playing a puzzle stands on its start with the solution kept.
    brask->Puzzle_ByMedium();
    brask->Puzzle_Play(1);
    EXPECT_EQ(brask->GetPly(), 0);
    // The solution has four moves, which with the start record makes five.
    EXPECT_EQ(brask->GetNumPlys(), 5);
    EXPECT_TRUE(brask->IsLegalMove("a1a3"));
    // The move is the first one of the solution. Entering the same move again steps forward and
    // keeps the records behind it, so the reply can be read from record 2.
    ASSERT_TRUE(brask->EnterMove("a1a3", 0));
    EXPECT_EQ(brask->GetNumPlys(), 5) << "the solution's later moves stay";
    EXPECT_STREQ(brask->GetPlyMove(2), "e8d7");
    Con::removeConsumer(keepErrors);
}

// A set with more games than the profile keeps states for (here the hard set, 200 states, with 260
// games) offers only the puzzles that have states: its index 250 would be the medium set's 50.
TEST_F(CollectionsTest, ASetLargerThanItsPuzzleStatesMarksNoOtherSetsPuzzle) {
    std::string many;
    for (int i = 0; i < 260; ++i)
        many += "[FEN \"4k3/1P6/8/R7/8/8/8/R3K3 w - - 0 1\"]\n\n1.R1a3 *\n\n";
    putBytes("200 Advanced Tactics.pgn", many);
    start();
    FakeRecords records;
    CBrask::SetPuzzleRecords(&records);
    brask->Puzzle_ByHard();
    // The set still reports all its games; only marking and the random choice are held to the 200
    // states.
    EXPECT_EQ(brask->Puzzle_NumRecords(), 260);
    // 199 is the last state of the hard set. The next number, 200, is already the first puzzle of
    // the medium set.
    brask->Puzzle_SetSolved(199);
    brask->Puzzle_SetSolved(200);
    brask->Puzzle_SetSolved(250);
    EXPECT_EQ(records.calls, std::vector<std::string>{"solved 199"});
    // The fake returns first + count - 1, so 199 shows that a count of 200 was passed; the full
    // 260 would give 259.
    EXPECT_EQ(brask->Puzzle_GetRandom(), 199) << "the random choice stays among the set's states";
    CBrask::SetPuzzleRecords(nullptr);
}

} // namespace
