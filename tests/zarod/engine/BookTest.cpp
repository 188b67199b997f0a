// Books written record by record from the file layout.
#include "BoardCheck.h"
#include "EngineTest.h"
#include "zarod/engine/CBraskEngine.h"
#include "zarod/engine/OpeningBook.h"

#include <cstdio>
#include <fstream>
#include <map>

namespace {

int fileSquare(const char* s) {
    return (s[1] - '1') * 8 + (s[0] - 'a');
}

struct BookWriter {
    std::vector<U8> bytes;
    // One node: its move, whether it is the last alternative at its level, whether it ends the
    // line, and its class (2 marks a move never played).
    BookWriter& node(const char* move, bool last, bool leaf, int cls = 0) {
        bytes.push_back(U8(fileSquare(move) | (last ? 0x40 : 0) | (leaf ? 0x80 : 0)));
        bytes.push_back(U8(fileSquare(move + 2) | (cls << 6)));
        return *this;
    }
};

std::vector<std::string> listMoves(FbkBook& book, const CGBoard& board) {
    BraskMoveList list;
    const int n = book.FilterMoves(list, book.FillMoveList(0, board, list));
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const BraskMoveEntry& e = list.entries[i];
        char text[5] = {char('a' + (e.from >> 3)), char('1' + (e.from & 7)), char('a' + (e.to >> 3)),
                        char('1' + (e.to & 7)), 0};
        out.push_back(text);
    }
    return out;
}

// 1.e4 e5 | 1.d4 d5 2.Nf3 Nf6 | 1.Nf3 d5 2.d4 c6 | 1.c4 (never played)
BookWriter sampleBook() {
    BookWriter w;
    w.node("e2e4", false, false).node("e7e5", true, true);
    w.node("d2d4", false, false).node("d7d5", true, false).node("g1f3", true, false).node("g8f6", true, true);
    w.node("g1f3", false, false).node("d7d5", true, false).node("d2d4", true, false).node("c7c6", true, true);
    w.node("c2c4", true, true, 2);
    return w;
}

} // namespace

using Book = EngineTest;

TEST_F(Book, MovesOfAPosition) {
    BookWriter w = sampleBook();
    GeneralBook book(w.bytes.data(), w.bytes.size());
    ASSERT_TRUE(book.HasBook());
    CGBoard b;
    EXPECT_EQ(listMoves(book, b), (std::vector<std::string>{"e2e4", "d2d4", "g1f3"})); // c4 is filtered

    ASSERT_TRUE(setupBoard(b, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -"));
    EXPECT_EQ(listMoves(book, b), (std::vector<std::string>{"e7e5"}));

    // Reached by two move orders: the moves of both nodes.
    ASSERT_TRUE(setupBoard(b, "rnbqkbnr/ppp1pppp/8/3p4/3P4/5N2/PPP1PPPP/RNBQKB1R b KQkq -"));
    EXPECT_EQ(listMoves(book, b), (std::vector<std::string>{"g8f6", "c7c6"}));

    // Colours reversed: Black to move in the start position plays White's book moves mirrored.
    ASSERT_TRUE(setupBoard(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"));
    EXPECT_EQ(listMoves(book, b), (std::vector<std::string>{"e7e5", "d7d5", "g8f6"}));

    // Out of book.
    ASSERT_TRUE(setupBoard(b, "rnbqkbnr/pppppppp/8/8/8/7P/PPPPPPP1/RNBQKBNR b KQkq -"));
    EXPECT_TRUE(listMoves(book, b).empty());
    EXPECT_TRUE(book.GetRandomMoveWeighted(b).isIllegal());

    // The help list writes each distinct move once.
    CGBoard start;
    QXZarod::STRAYUDADINAMICA help[65];
    EXPECT_EQ(book.getMovimientos(start, help), 3);
}

TEST_F(Book, WeightedChoiceIsThreeTwoOne) {
    BookWriter w;
    w.node("e2e4", false, true).node("d2d4", false, true).node("c2c4", true, true);
    GeneralBook book(w.bytes.data(), w.bytes.size());
    book.seed(2026);
    CGBoard b;
    std::map<std::string, int> counts;
    for (int i = 0; i < 6000; ++i) {
        char text[8];
        book.GetRandomMoveWeighted(b).toString(text);
        ++counts[text];
    }
    EXPECT_NEAR(counts["e2e4"], 3000, 150);
    EXPECT_NEAR(counts["d2d4"], 2000, 150);
    EXPECT_NEAR(counts["c2c4"], 1000, 150);
}

TEST_F(Book, CorruptFilesAreRefused) {
    struct Case {
        std::vector<U8> bytes;
        const char* what;
    };
    BookWriter deep;
    for (int i = 0; i < 300; ++i)
        deep.node(i % 2 ? "g8f6" : "g1f3", true, false); // a line deeper than the line store
    BookWriter truncated = sampleBook();
    truncated.bytes.resize(truncated.bytes.size() - 4); // ends inside a line
    BookWriter noEnd;
    noEnd.node("e2e4", true, false).node("e7e5", true, false);
    const Case cases[] = {
        {{}, "empty"},
        {{0x0C}, "one byte"},
        {deep.bytes, "too deep"},
        {truncated.bytes, "truncated"},
        {noEnd.bytes, "no leaf"},
    };
    for (const Case& c : cases) {
        GeneralBook book(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(book.HasBook()) << c.what;
        CGBoard b;
        EXPECT_TRUE(book.GetRandomMoveWeighted(b).isIllegal()) << c.what;
    }
    // An odd trailing byte is ignored.
    BookWriter w = sampleBook();
    w.bytes.push_back(0xFF);
    GeneralBook odd(w.bytes.data(), w.bytes.size());
    EXPECT_TRUE(odd.HasBook());
    GeneralBook missing("/nonexistent/openings.fbk");
    EXPECT_FALSE(missing.HasBook());
}

TEST_F(Book, TheSearchPlaysABookMoveWithoutSearching) {
    BookWriter w = sampleBook();
    const std::string path = ::testing::TempDir() + "/zarod-openings.fbk";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(w.bytes.data()), std::streamsize(w.bytes.size()));
    }
    CBraskEngine e;
    e.Init(256);
    e.setPauses(false);
    ASSERT_TRUE(e.SetPosition(nullptr));
    ASSERT_NE(e.SetBook(path.c_str()), nullptr);
    e.SetDepth(6);
    e.Analyse(0);
    char text[8];
    e.m_BestMove.toString(text);
    EXPECT_TRUE(std::string(text) == "e2e4" || std::string(text) == "d2d4" || std::string(text) == "g1f3") << text;
    EXPECT_EQ(e.getSearch()->rootMoveCount, 1);
    EXPECT_LT(e.getBoard()->nodes, 100u);
    e.UseBook(false);
    e.Analyse(0);
    EXPECT_GT(e.getSearch()->rootMoveCount, 1);
    EXPECT_EQ(e.SetBook(nullptr), nullptr);
    std::remove(path.c_str());
}
