#include "GiveawayTestUtil.h"
#include "zarod/giveaway/GiveawayEndgame.h"

#include <gtest/gtest.h>

namespace {
// The root of the position as a node to evaluate, at the given ply.
sNODE* rootNode(BraskGiveaway& e, const char* fen, int ply = 0) {
    e.SetPosition(fen);
    e.InitMoveList();
    e.m_nodes[0].ply = U8(ply);
    return &e.m_nodes[0];
}

sNODE twoMen(int whiteCode, const char* white, int blackCode, const char* black, int side) {
    sNODE n{};
    n.side = U8(side);
    n.pieces[whiteCode] = U64(1) << sq(white);
    n.pieces[blackCode] |= U64(1) << sq(black);
    n.material = 0x200;
    return n;
}
} // namespace

TEST(GiveawayEval, SideWithoutMenHasWon) {
    auto e = makeEngine();
    struct Case {
        const char* fen;
        int ply;
    } cases[] = {
        {"8/8/8/8/8/8/8/R3K3 b - - 0 1", 0}, {"8/8/8/8/8/8/8/RK6 b - - 0 1", 7}, {"k7/8/8/8/8/8/8/8 w - -", 3}};
    for (const auto& c : cases) {
        sNODE* n = rootNode(*e, c.fen, c.ply);
        EXPECT_EQ(e->EvaluatePosition(n), 1) << c.fen;
        EXPECT_EQ(n->score, -(32759 - c.ply)) << c.fen;
    }
}

TEST(GiveawayEval, KingAgainstKing) {
    auto e = makeEngine();
    sNODE n = twoMen(12, "a1", 13, "b2", 0);
    EXPECT_EQ(e->GetEGValue(&n), -1);
    n = twoMen(12, "a1", 13, "c1", 0);
    EXPECT_EQ(e->GetEGValue(&n), 2);
    n = twoMen(12, "h7", 13, "h8", 1); // black to move, mirrored into the a1 corner
    EXPECT_EQ(e->GetEGValue(&n), -1);
    n = twoMen(12, "a1", 13, "a1", 0);
    EXPECT_EQ(e->GetEGValue(&n), -128);

    sNODE* root = rootNode(*e, "8/8/8/8/8/8/1k6/K7 w - - 0 1", 4);
    EXPECT_EQ(e->EvaluatePosition(root), 1);
    EXPECT_EQ(root->score, 32759 - 4 - 1); // the side that moved wins one ply on
    root = rootNode(*e, "8/8/8/8/8/8/8/K1k5 w - - 0 1", 4);
    EXPECT_EQ(e->EvaluatePosition(root), 1);
    EXPECT_EQ(root->score, -(32759 - 4 - 2));
}

TEST(GiveawayEval, KnightAgainstPawnUsesThePawnTablesWithColoursExchanged) {
    auto e = makeEngine();
    sNODE n = twoMen(4, "b1", 3, "e4", 0);
    // Normalised: the black pawn becomes the first man, ranks mirrored (e5), then files (d5);
    // the knight goes b1 -> b8 -> g8, and black is the first man's side, so its table is used.
    int index = giveaway::nInxBoard2W[sq("d5")] * 64 + sq("g8");
    const giveaway::EGInfo& info = giveaway::aEGInfo[giveaway::nInxTable[0][1]];
    EXPECT_EQ(e->GetEGValue(&n), info.blackToMove[index]);
    n.side = 1;
    EXPECT_EQ(e->GetEGValue(&n), info.whiteToMove[index]);
}

TEST(GiveawayEval, TwoMenOfOneColourAreNotTableEndings) {
    auto e = makeEngine();
    sNODE* n = rootNode(*e, "8/8/8/8/8/8/8/RK6 w - - 0 1");
    EXPECT_EQ(e->GetEGValue(n), -128);
    EXPECT_EQ(e->EvaluatePosition(n), 0);
}

TEST(GiveawayEval, StartPositionScoresItsMaterialAlone) {
    auto e = makeEngine();
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"}) {
        sNODE* n = rootNode(*e, fen);
        EXPECT_EQ(n->posScore, -64);
        EXPECT_EQ(e->EvaluatePosition(n), 0);
        EXPECT_EQ(n->score, n->posScore) << fen;
    }
}
