// Attack and exchange queries for the board display, on the start position and a few small
// positions.
#include "ControllerFixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The squares of a result text, sorted, for lists whose order is the engine's piece order.
std::vector<std::string> squares(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string s; in >> s;)
        out.push_back(s);
    std::sort(out.begin(), out.end());
    return out;
}

class AttackTest : public ControllerTest {
protected:
    void start(const char* fen = nullptr) {
        CBrask::m_TimeMode = CBrask::TimeDepth;
        if (fen) {
            ASSERT_TRUE(brask->SetPosition(fen, 0));
        }
        brask->Init();
    }
    void putBook(const std::string& bytes) {
        {
            std::ofstream out(disc / "openings.fbk", std::ios::binary);
            out << bytes;
        }
        remount();
    }
    // Every attack count of the board, both colours.
    std::vector<int> allCounts() {
        std::vector<int> counts;
        for (int f = 1; f <= 8; ++f)
            for (int r = 1; r <= 8; ++r) {
                counts.push_back(brask->GetWAttack(f, r));
                counts.push_back(brask->GetBAttack(f, r));
            }
        return counts;
    }
};

TEST_F(AttackTest, StartPositionCounts) {
    start();
    struct Case {
        const char* what;
        int value, expected;
    } cases[] = {
        {"black on c3", brask->GetBAttack(3, 3), 0},
        {"white on c3", brask->GetWAttack(3, 3), 3}, // b2, d2, b1
        {"white on f3", brask->GetWAttack(6, 3), 3}, // e2, g2, g1
        {"white on e2", brask->GetWAttack(5, 2), 4}, // Ke1, Qd1, Bf1, Ng1
        {"Ng1-f3: white on f3 without the knight", brask->GetMoveWAttack(7, 1, 6, 3), 2},
        {"Ng1-f3: black on f3", brask->GetMoveBAttack(7, 1, 6, 3), 0},
        {"off the board", brask->GetWAttack(0, 3), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_EQ(brask->GetWAttack(6, 3), 3) << "a single query leaves the tables as they were";
}

TEST_F(AttackTest, LiftingAPieceTwiceRestoresTheTables) {
    start();
    const std::vector<int> before = allCounts();
    brask->UpdateAttacksON(2, 1);
    EXPECT_EQ(brask->GetWAttack(3, 3), 2) << "the knight b1 is lifted";
    EXPECT_NE(allCounts(), before);
    brask->UpdateAttacksOFF(2, 1);
    EXPECT_EQ(allCounts(), before);
    brask->UpdateAttacksON(2, 1);
    brask->UpdateAttacksON(2, 1);
    EXPECT_EQ(allCounts(), before);
    brask->UpdateAttacksON(4, 4); // an empty square changes nothing
    EXPECT_EQ(allCounts(), before);
}

TEST_F(AttackTest, AttackerAndAttackedLists) {
    start("r3k3/8/8/4p3/8/8/3P4/4K1N1 w - - 0 1");
    // After Ng1-f3 the knight attacks the pawn e5; nothing black attacks f3.
    EXPECT_STREQ(brask->GetBAttacked(7, 1, 6, 3), "e5 ");
    EXPECT_STREQ(brask->GetWAttacked(7, 1, 6, 3), "d2 e1 ") << "board order a1, a2, ... h8";
    EXPECT_STREQ(brask->GetWAttackers(7, 1, 6, 3), "") << "the knight does not attack its own square";
    EXPECT_EQ(squares(brask->GetWAttackers(5, 1, 5, 2)), std::vector<std::string>{"g1"});
    EXPECT_STREQ(brask->GetBAttackers(7, 1, 6, 3), "");
    // d2-d4: the pawn is attacked by e5; the list describes the position after the move.
    EXPECT_EQ(squares(brask->GetBAttackers(4, 2, 4, 4)), std::vector<std::string>{"e5"});
    // An illegal move describes the current position.
    EXPECT_EQ(squares(brask->GetBAttackers(4, 2, 4, 7)), std::vector<std::string>{"e8"});
    EXPECT_EQ(brask->GetNumPlys(), 1);
    EXPECT_STREQ(brask->GetPiece(7, 1), "N") << "the queries take their moves back";
}

TEST_F(AttackTest, PromotionIsNeverMadeByTheLists) {
    start("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    // a7-a8 is a promotion: the list is what the pawn attacks from a7, i.e. the knight b8.
    EXPECT_STREQ(brask->GetBAttacked(1, 7, 1, 8), "b8 ");
}

TEST_F(AttackTest, ExchangeValues) {
    start("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    EXPECT_GT(brask->ExchangeEvaluator(5, 4, 4, 5), 0) << "exd5 wins a pawn";
    EXPECT_EQ(brask->ExchangeEvaluator(5, 4, 5, 6), 0) << "not a legal move";
    EXPECT_EQ(std::abs(brask->HungScore(4, 5)), brask->ExchangeEvaluator(5, 4, 4, 5)) << "the pawn d5 hangs";
    EXPECT_EQ(brask->HungScore(1, 1), 0) << "an empty square";
    EXPECT_STREQ(brask->GetOpenbookMoves(), "");
}

// Book records: from square (rank * 8 + file) with the "last alternative" and "ends the line"
// bits, then the to square.
struct BookNode {
    const char* move;
    bool last, leaf;
};
std::string bookBytes(std::initializer_list<BookNode> nodes) {
    auto square = [](const char* s) { return (s[1] - '1') * 8 + (s[0] - 'a'); };
    std::string bytes;
    for (const BookNode& n : nodes) {
        bytes += char(square(n.move) | (n.last ? 0x40 : 0) | (n.leaf ? 0x80 : 0));
        bytes += char(square(n.move + 2));
    }
    return bytes;
}

// The book lists the moves of a position from the last record to the first.
TEST_F(AttackTest, OpeningBookMovesOfThePosition) {
    // 1.e4 e5 | 1.d4 Nf6
    putBook(bookBytes({{"e2e4", false, false}, {"e7e5", true, true}, {"d2d4", true, false}, {"g8f6", true, true}}));
    start();
    EXPECT_STREQ(brask->GetOpenbookMoves(), "d2d4 e2e4 ");
    ASSERT_TRUE(brask->EnterMove("d2d4", 0));
    EXPECT_STREQ(brask->GetOpenbookMoves(), "g8f6 ");
    ASSERT_TRUE(brask->EnterMove("d7d5", 0));
    EXPECT_STREQ(brask->GetOpenbookMoves(), "") << "out of book";

    // The book is opened only for games from the standard start position in standard chess.
    brask->Quit();
    start("rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1");
    EXPECT_STREQ(brask->GetOpenbookMoves(), "");
    brask->Quit();
    CBrask::m_ZarodMode = CBrask::ZarodRandom;
    brask->m_szFEN[0] = 0;
    start();
    EXPECT_STREQ(brask->GetOpenbookMoves(), "");
}

// While the computer thinks the board is the worker's: the book is not asked.
TEST_F(AttackTest, OpeningBookIsNotAskedDuringASearch) {
    putBook(bookBytes({{"d2d4", true, false},
                       {"g8f6", true, false},
                       {"c2c4", true, false},
                       {"e7e6", true, false},
                       {"b1c3", true, false},
                       {"f8b4", true, true}}));
    // Level 1 leaves the book after ply 4, so the search below runs until it is stopped.
    CBrask::m_TimeMode = CBrask::TimeTournament;
    CBrask::m_nTimeLeft = 3600;
    CBrask::m_nTimeMoves = 1;
    CBrask::m_nDepth = 30;
    brask->Init();
    for (const char* m : {"d2d4", "g8f6", "c2c4", "e7e6", "b1c3"})
        ASSERT_TRUE(brask->EnterMove(m, 0)) << m;
    EXPECT_STREQ(brask->GetOpenbookMoves(), "f8b4 ");
    EXPECT_STREQ(brask->GetMove(), "");
    EXPECT_STREQ(brask->GetOpenbookMoves(), "");
    brask->StopAnalyse();
    EXPECT_STREQ(brask->GetOpenbookMoves(), "f8b4 ");
}

TEST_F(AttackTest, GiveawayAnswersNothing) {
    CBrask::m_ZarodMode = CBrask::ZarodGiveaway;
    start();
    EXPECT_EQ(brask->GetWAttack(6, 3), 0);
    EXPECT_EQ(brask->GetMoveWAttack(7, 1, 6, 3), 0);
    EXPECT_EQ(brask->ExchangeEvaluator(5, 2, 5, 4), 0);
    EXPECT_EQ(brask->HungScore(5, 2), 0);
    EXPECT_STREQ(brask->GetWAttackers(7, 1, 6, 3), "");
    EXPECT_STREQ(brask->GetBAttacked(7, 1, 6, 3), "");
    brask->UpdateAttacksON(2, 1);
    EXPECT_FALSE(brask->ReySolo(0));
}

} // namespace
