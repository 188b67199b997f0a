// Attack and exchange queries for the board display, on the start position and a few small
// positions.
#include "ControllerFixture.h"

#include <algorithm>
#include <fstream>
#include <cstdlib>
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
        if (fen)
            ASSERT_TRUE(brask->SetPosition(fen, 0));
        brask->Init();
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

// The book moves of the current position, in the engine's book format: per move two bytes,
// from square (file * 8 + rank) with "last alternative" and "ends the line" bits, then the to square.
TEST_F(AttackTest, OpeningBookMovesOfThePosition) {
    std::string book;
    auto node = [&](const char* m, bool last, bool leaf) {
        book += char((m[0] - 'a') * 8 + (m[1] - '1') | (last ? 0x40 : 0) | (leaf ? 0x80 : 0));
        book += char((m[2] - 'a') * 8 + (m[3] - '1'));
    };
    node("e2e4", false, false), node("e7e5", true, true); // 1.e4 e5
    node("d2d4", true, false), node("g8f6", true, true);  // 1.d4 Nf6
    {
        std::ofstream out(disc / "openings.fbk", std::ios::binary);
        out << book;
    }
    remount();

    start();
    EXPECT_STREQ(brask->GetOpenbookMoves(), "e2e4 d2d4 ");
    ASSERT_TRUE(brask->EnterMove("d2d4", 0));
    EXPECT_STREQ(brask->GetOpenbookMoves(), "g8f6 ");
    ASSERT_TRUE(brask->EnterMove("d7d5", 0));
    EXPECT_STREQ(brask->GetOpenbookMoves(), "") << "out of book";

    // The book is opened only for games from the standard start position.
    brask->Quit();
    start("rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1");
    EXPECT_STREQ(brask->GetOpenbookMoves(), "");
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
