#include "BoardCheck.h"
#include "EngineTest.h"

#include <algorithm>

using Movegen = EngineTest;

namespace {

std::vector<std::string> allMoves(CGBoard& b, int mode, std::vector<long>* scores = nullptr) {
    std::vector<std::string> out;
    b.initMovegenerator(mode);
    for (;;) {
        CGMove m;
        long score = 0;
        b.getNextMove(m, score);
        if (m.isIllegal())
            return out;
        char buf[8];
        m.toString(buf);
        out.push_back(buf);
        if (scores)
            scores->push_back(score);
    }
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

} // namespace

TEST_F(Movegen, StartPositionOrder) {
    CGBoard b;
    EXPECT_EQ(join(allMoves(b, 0)), "d2d3 d2d4 e2e3 e2e4 c2c3 c2c4 f2f3 f2f4 b2b3 b2b4 g2g3 g2g4 a2a3 a2a4 h2h3 h2h4 "
                                    "b1a3 b1c3 g1f3 g1h3");
    EXPECT_TRUE(allMoves(b, 1).empty());
}

TEST_F(Movegen, KillerHashAndCaptureStages) {
    CGBoard b;
    // White: Qd1 takes the undefended knight on d5 (wins), Rb1 takes the defended pawn on b7 (loses).
    ASSERT_TRUE(setupBoard(b, "2b1k3/1p6/8/3n4/8/8/8/1R1QK3 w - -"));
    std::vector<long> scores;
    std::vector<std::string> plain = allMoves(b, 0, &scores);
    ASSERT_GE(plain.size(), 3u);
    EXPECT_EQ(plain[0], "d1d5");
    EXPECT_EQ(scores[0], 330);
    EXPECT_EQ(plain[1], "b1b7");
    EXPECT_LT(scores[1], 0);

    // A quiet killer comes after the winning capture and before the losing one.
    CGMove killer = findMove(b, "d1d4");
    b.setKillermove(killer);
    std::vector<std::string> withKiller = allMoves(b, 0);
    EXPECT_EQ(withKiller[0], "d1d5");
    EXPECT_EQ(withKiller[1], "d1d4");
    EXPECT_EQ(withKiller[2], "b1b7");
    EXPECT_EQ(std::count(withKiller.begin(), withKiller.end(), "d1d4"), 1);
    EXPECT_EQ(withKiller.size(), plain.size());

    // A killer that is a winning capture comes once, with the captures, and is then used up.
    b.setKillermove(findMove(b, "d1d5"));
    std::vector<std::string> captureKiller = allMoves(b, 0);
    EXPECT_EQ(std::count(captureKiller.begin(), captureKiller.end(), "d1d5"), 1);
    EXPECT_TRUE(b.currentPly->killer.isIllegal());

    // The hash move is never delivered, even when it is also the killer.
    b.setKillermove(killer);
    b.initMovegenerator(0);
    b.setHashmove(killer);
    int seen = 0;
    for (;;) {
        CGMove m;
        b.getNextMove(m);
        if (m.isIllegal())
            break;
        seen += m == killer;
    }
    EXPECT_EQ(seen, 0);
}

TEST_F(Movegen, Evasions) {
    CGBoard b;
    // Double check by rook and knight: only king moves, none along the rook's line away from it.
    ASSERT_TRUE(setupBoard(b, "4r1k1/8/8/8/8/3n4/8/4K3 w - -"));
    std::vector<std::string> kingOnly = allMoves(b, 0);
    EXPECT_FALSE(kingOnly.empty());
    for (const std::string& m : kingOnly)
        EXPECT_EQ(m.substr(0, 2), "e1") << m;
    EXPECT_EQ(std::count(kingOnly.begin(), kingOnly.end(), std::string("e1e2")), 0);

    // A knight pinned against its king never answers a check, not even by capturing.
    ASSERT_TRUE(setupBoard(b, "4r1k1/8/8/8/1b6/8/4N3/4K3 w - -"));
    for (const std::string& m : allMoves(b, 0))
        EXPECT_NE(m.substr(0, 2), "e2") << m;
    // Unpinned, the same knight blocks.
    ASSERT_TRUE(setupBoard(b, "6k1/8/8/8/1b6/8/4N3/4K3 w - -"));
    std::vector<std::string> evasions = allMoves(b, 0);
    EXPECT_NE(std::find(evasions.begin(), evasions.end(), "e2c3"), evasions.end());
}

TEST_F(Movegen, HistoryTable) {
    CGBoard b;
    CGMove e4 = findMove(b, "e2e4");
    b.incrementHistoryscore(e4, 6);
    EXPECT_EQ(b.history[0x43][0x41], 128u);
    b.history[0x43][0x41] = 1000;
    b.history[0x22][0x10] = 64;
    b.history[0x25][0x16 + 8] = 40; // a black entry is scaled by its own largest
    b.adjustHistorytable();
    EXPECT_EQ(b.history[0x43][0x41], 1000u >> 5);
    EXPECT_EQ(b.history[0x22][0x10], 64u >> 5);
    EXPECT_EQ(b.history[0x25][0x16 + 8], 40u >> 3);
}

// Decided: in Zarod960 a castling whose rook lands on the king's own square (king on f1 castling
// short, on d1 castling long) is legal: the king leaves that square in the same move.
TEST_F(Movegen, CastlingOntoTheKingsOwnSquareAsDecided) {
    struct Case {
        const char* fen;
        const char* king; // where king and rook stand after castling
        const char* rook;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/5K1R w K - 0 1", "g1", "f1"},
        {"4k3/8/8/8/8/8/8/R2K4 w Q - 0 1", "c1", "d1"},
        {"r2k4/8/8/8/8/8/8/4K3 b q - 0 1", "c8", "d8"},
        {"5k1r/8/8/8/8/8/8/4K3 b k - 0 1", "g8", "f8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        CGBoard b;
        ASSERT_TRUE(setupBoard(b, c.fen));
        const U8 colour = b.side ? 8 : 0;
        BoardSnapshot before(b);
        CGMove castle = oIllegalmove;
        b.initMovegenerator(0);
        for (;;) {
            CGMove m;
            b.getNextMove(m);
            if (m.isIllegal())
                break;
            if (m.isCastle())
                castle = m;
        }
        ASSERT_FALSE(castle.isIllegal()) << "no castling generated";
        b.doMove(castle);
        EXPECT_FALSE(b.isIllegal());
        EXPECT_EQ(b[CGBoardindex::stringToBoardindex(c.king)], U8(WKING | colour));
        EXPECT_EQ(b[CGBoardindex::stringToBoardindex(c.rook)], U8(WROOK | colour));
        EXPECT_EQ(checkBoard(b), "");
        b.undoMove();
        EXPECT_TRUE(BoardSnapshot(b) == before);
    }
}
