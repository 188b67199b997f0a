// Books written record by record from the file layout.
#include "BoardCheck.h"
#include "EngineTest.h"
#include "console/console.h"
#include "sdk/dvd/dvd.h"
#include "zarod/engine/CBraskEngine.h"
#include "zarod/engine/OpeningBook.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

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

// Subtrees after a capture or a pawn move that the position cannot come from are skipped; the walk
// takes up comparing again at the next alternative.
TEST_F(Book, SkippedSubtreesDoNotHideLaterMoves) {
    // 1.e4 d5 2.exd5 Qxd5 3.Nc3 | 2.Nc3 | 1...e5 | 1.d4 d5
    BookWriter w;
    w.node("e2e4", false, false).node("d7d5", false, false);
    w.node("e4d5", false, false).node("d8d5", true, false).node("b1c3", true, true);
    w.node("b1c3", true, true);
    w.node("e7e5", true, true);
    w.node("d2d4", true, false).node("d7d5", true, true);
    GeneralBook book(w.bytes.data(), w.bytes.size());
    ASSERT_TRUE(book.HasBook());
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", {"d7d5", "e7e5"}},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", {"e4d5", "b1c3"}},
        {"rnb1kbnr/ppp1pppp/8/3q4/8/8/PPPP1PPP/RNBQKBNR w KQkq -", {"b1c3"}},
        {"rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -", {"d7d5"}},
        // Colours reversed: Black has played 1...d5, White answers as Black did after 1.d4.
        {"rnbqkbnr/ppp1pppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq -", {"d2d4"}},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/2N5/PPPP1PPP/R1BQKBNR b KQkq -", {}},
    };
    for (const Case& c : cases) {
        CGBoard b;
        ASSERT_TRUE(setupBoard(b, c.fen));
        EXPECT_EQ(listMoves(book, b), c.moves) << c.fen;
    }
}

// Every position of a generated tree of random legal lines looked up in the book gives exactly the
// moves that a plain walk comparing every node finds: skipping subtrees never hides a move.
TEST_F(Book, LookUpsMatchAPlainWalkOfTheTree) {
    struct Node {
        std::string key; // placement and side to move before the move
        std::string move;
    };
    std::vector<Node> nodes;
    std::vector<std::vector<CGMove>> paths; // the moves leading to each node's position
    std::vector<U8> bytes;
    std::mt19937 rng(99);
    auto keyOf = [](const CGBoard& b, bool mirrored) {
        std::string k;
        for (int f = 0; f < 8; ++f)
            for (int r = 0; r < 8; ++r) {
                const U8 c = b.squares[f * 16 + (mirrored ? 7 - r : r)];
                const bool empty = (c & 7) >= 6;
                k += empty ? '.' : char('A' + (mirrored ? c ^ 8 : c));
            }
        return k + char('0' + (mirrored ? 1 - b.side : b.side));
    };
    auto legal = [](CGBoard& b) {
        std::vector<CGMove> out;
        b.initMovegenerator(0);
        for (;;) {
            CGMove m;
            b.getNextMove(m);
            if (m.isIllegal())
                break;
            if (m.isCastle() || m.isPromotion())
                continue;
            b.doMove(m);
            if (!b.isIllegal())
                out.push_back(m);
            b.undoMove();
        }
        return out;
    };
    static const int branching[] = {3, 3, 2, 2, 2};
    std::vector<CGMove> path;
    std::function<void(CGBoard&, int)> grow = [&](CGBoard& b, int ply) {
        std::vector<CGMove> moves = legal(b);
        std::shuffle(moves.begin(), moves.end(), rng);
        const int n = std::min<int>(ply < 5 ? branching[ply] : 1, int(moves.size()));
        for (int i = 0; i < n; ++i) {
            nodes.push_back(Node{keyOf(b, false), text(moves[i])});
            paths.push_back(path);
            b.doMove(moves[i]);
            path.push_back(moves[i]);
            const bool leaf = ply + 1 >= 10 || legal(b).empty();
            const U8 from = moves[i].from, to = moves[i].to;
            bytes.push_back(U8(((from & 7) * 8 + (from >> 4)) | (i + 1 == n ? 0x40 : 0) | (leaf ? 0x80 : 0)));
            bytes.push_back(U8((to & 7) * 8 + (to >> 4)));
            if (!leaf)
                grow(b, ply + 1);
            path.pop_back();
            b.undoMove();
        }
    };
    CGBoard root;
    grow(root, 0);
    GeneralBook book(bytes.data(), bytes.size());
    ASSERT_TRUE(book.HasBook());

    auto mirrorMove = [](const std::string& m) {
        return std::string{m[0], char('1' + '8' - m[1]), m[2], char('1' + '8' - m[3])};
    };
    int checked = 0;
    for (size_t t = 0; t < paths.size(); t += 3) {
        CGBoard b;
        for (const CGMove& m : paths[t])
            b.doMove(m);
        const std::string direct = keyOf(b, false), reversed = keyOf(b, true);
        std::vector<std::string> expected;
        for (const Node& n : nodes) {
            if (n.key == direct)
                expected.push_back(n.move);
            else if (n.key == reversed)
                expected.push_back(mirrorMove(n.move));
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(listMoves(book, b), expected) << "position " << t;
        ++checked;
    }
    EXPECT_GT(checked, 100);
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
}

std::vector<std::string> gConsoleErrors;

// A disc holding the sample book, a corrupt book, and a book beside the disc's root.
struct BookDisc : EngineTest {
    std::filesystem::path outside, root;
    void SetUp() override {
        EngineTest::SetUp();
        outside = std::filesystem::temp_directory_path() / ("zarod-book-" + std::to_string(getpid()));
        root = outside / "disc";
        std::filesystem::create_directories(root);
        write(root / "openings.fbk", sampleBook().bytes);
        BookWriter truncated = sampleBook();
        truncated.bytes.resize(truncated.bytes.size() - 4);
        write(root / "broken.fbk", truncated.bytes);
        write(outside / "outside.fbk", sampleBook().bytes);
        ASSERT_TRUE(DVDHostMount(root.c_str()));
        gConsoleErrors.clear();
        Con::addConsumer(collect);
    }
    void TearDown() override {
        Con::removeConsumer(collect);
        std::filesystem::remove_all(outside);
    }
    static void write(const std::filesystem::path& path, const std::vector<U8>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static void collect(ConsoleLogEntry::Level level, const char* text) {
        if (level == ConsoleLogEntry::Error)
            gConsoleErrors.push_back(text);
    }
};

TEST_F(BookDisc, BooksAreReadFromTheDiscOnly) {
    GeneralBook book("openings.fbk");
    EXPECT_TRUE(book.HasBook());
    EXPECT_STREQ(book.GetError(), "");
    EXPECT_TRUE(gConsoleErrors.empty());

    struct Case {
        const char* name;
        const char* error;
    };
    const Case refused[] = {
        {"missing.fbk", "cannot open"},
        {"broken.fbk", "corrupt"},
        {"../outside.fbk", "cannot open"}, // no path leaves the disc
    };
    for (const Case& c : refused) {
        gConsoleErrors.clear();
        GeneralBook b(c.name);
        EXPECT_FALSE(b.HasBook()) << c.name;
        EXPECT_NE(std::string(b.GetError()).find(c.error), std::string::npos) << c.name << ": " << b.GetError();
        ASSERT_EQ(gConsoleErrors.size(), 1u) << c.name;
        EXPECT_NE(gConsoleErrors[0].find(c.name), std::string::npos) << gConsoleErrors[0];
    }
}

TEST_F(BookDisc, TheSearchPlaysABookMoveWithoutSearching) {
    CBraskEngine e;
    e.Init(256);
    e.setPauses(false);
    ASSERT_TRUE(e.SetPosition(nullptr));
    EXPECT_EQ(e.SetBook("broken.fbk"), nullptr); // a refused book is closed at once
    ASSERT_NE(e.SetBook("openings.fbk"), nullptr);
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
}

// A position with exactly one legal move answers with it at once and with the static score, seen
// from the side to move, whether a book is open or not: no iteration of the search runs.
TEST_F(BookDisc, OneLegalMoveAnswersAtOnceWithTheStaticScore) {
    struct Case {
        const char* fen;
        const char* move;
        int sign; // the static evaluation is White's view
    } cases[] = {
        {"7k/8/8/8/8/8/6q1/7K w - -", "h1g2", 1},
        {"7k/6Q1/8/8/8/8/8/K7 b - -", "h8g7", -1},
    };
    for (const Case& c : cases)
        for (bool book : {false, true}) {
            SCOPED_TRACE(std::string(c.fen) + (book ? " with the book" : " without a book"));
            CBraskEngine e;
            e.Init(256);
            e.setPauses(false);
            if (book) {
                ASSERT_NE(e.SetBook("openings.fbk"), nullptr);
            }
            e.UseBook(book);
            int iterations = 0;
            e.setIterationListener([&](int, long) { ++iterations; });
            ASSERT_TRUE(e.SetPosition(c.fen));
            const long staticScore = c.sign * e.GetScore();
            e.SetDepth(12);
            e.Analyse(0);
            EXPECT_EQ(text(e.m_BestMove), c.move);
            EXPECT_EQ(e.m_nBestScore, staticScore);
            EXPECT_EQ(e.getSearch()->rootMoveCount, 1);
            EXPECT_EQ(iterations, 0);
        }
}
