#include "GiveawayTestUtil.h"

#include <gtest/gtest.h>

using Moves = std::vector<std::string>;

TEST(GiveawayMoveGen, RootListsOfTypicalPositions) {
    struct Case {
        const char* fen;
        Moves expected;
    } cases[] = {
        // A pawn on b7 takes on a8 or c8 with every promotion, queen first, king last.
        {"r1n5/1P6/8/8/8/8/8/7K w - - 0 1",
         {"b7a8q", "b7a8r", "b7a8b", "b7a8n", "b7a8k", "b7c8q", "b7c8r", "b7c8b", "b7c8n", "b7c8k"}},
        // After 1. e4 d5 the capture is compulsory.
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", {"e4d5"}},
        // A pawn that has just double-stepped beside an enemy pawn: only the en-passant capture.
        {"4k3/8/8/3pP3/8/8/8/8 w - d6 0 1", {"e5d6"}},
        // No men left: no moves.
        {"8/8/8/8/8/8/8/R3K3 b - - 0 1", {}},
        // All men blocked.
        {"8/8/8/8/8/p7/P7/8 w - - 0 1", {}},
    };
    for (const auto& c : cases) {
        auto e = makeEngine(c.fen);
        EXPECT_EQ(rootMoves(*e), c.expected) << c.fen;
    }
}

TEST(GiveawayMoveGen, StartPositionHasTwentyQuietMoves) {
    auto e = makeEngine();
    Moves moves = rootMoves(*e);
    EXPECT_EQ(moves.size(), 20u);
    int knightMoves = 0;
    for (const auto& m : moves)
        knightMoves += (m[0] == 'b' || m[0] == 'g') && m[1] == '1';
    EXPECT_EQ(knightMoves, 4);
}

TEST(GiveawayMoveGen, CastlingIgnoresAttackedSquares) {
    // Black rooks bear on e1, f1 and g1 through open files; castling stays available.
    auto e = makeEngine("4kr1r/8/8/8/8/8/P6P/R3K2R w KQ - 0 1");
    Moves moves = rootMoves(*e);
    EXPECT_NE(std::find(moves.begin(), moves.end(), "e1g1"), moves.end());
    EXPECT_NE(std::find(moves.begin(), moves.end(), "e1c1"), moves.end());
    e->InitMoveList();
    EXPECT_EQ(e->TestLegalMove(&e->m_nodes[0], makeMove(sq("e1"), sq("g1"))), makeMove(sq("e1"), sq("g1"), 8));
}

TEST(GiveawayMoveGen, HashMoveAndVictimOrderTheKeys) {
    auto e = makeEngine("8/8/2q1p3/8/3N4/8/8/8 w - - 0 1");
    e->InitMoveList();
    sNODE* root = &e->m_nodes[0];
    ASSERT_EQ(e->GetCaptures(root), 2);
    // Targets come lowest square first; the keys rank the pawn (0x78) above the queen (0x50).
    U32 first = root->listBegin[0], second = root->listBegin[1];
    EXPECT_EQ(first >> 24, U32(0x50));
    EXPECT_EQ(second >> 24, U32(0x78));
    root->listEnd = root->listBegin;
    root->hashMove = makeMove(sq("d4"), sq("e6"));
    ASSERT_EQ(e->GetCaptures(root), 2);
    EXPECT_EQ(root->listBegin[0] >> 24, U32(0x50));
    EXPECT_EQ(root->listBegin[1] >> 24, U32(0xFF));
}

TEST(GiveawayMakeMove, TestLegalMoveTable) {
    struct Case {
        const char* fen;
        const char* from;
        const char* to;
        int expectedKind; // -1 refused
    } cases[] = {
        {"4k3/8/8/8/8/4p3/4P3/4K3 w - - 0 1", "e2", "e3", -1}, // pawn cannot take straight ahead
        {"4k3/8/8/8/8/3p4/4P3/4K3 w - - 0 1", "e2", "d3", 0},  // diagonal capture
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2", "e4", 6},    // double step
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2", "e4", -1}, // blocked double step
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5", "d6", 7},  // en passant
        {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5", "d6", -1},  // no double step before
        {"4k3/8/8/8/8/8/8/4K2r w K - 0 1", "e1", "g1", -1},    // black rook on h1
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1", "g1", 8},     // short castling
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1", "g1", -1},    // no right
        {"4k3/8/8/8/8/8/K7/8 w KQkq - 0 1", "a2", "a4", -1},   // promoted king cannot castle
        {"4k3/8/8/8/8/8/8/R1N1K3 w Q - 0 1", "e1", "c1", -1},  // c1 occupied
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "a1", "a8", 0},     // rook along the file
        {"4k3/8/8/8/p7/8/8/R3K3 w Q - 0 1", "a1", "a8", -1},   // path blocked
        {"4k3/8/8/8/8/8/8/R3K3 b Q - 0 1", "a1", "a2", -1},    // not the side to move
        {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "b1", "c3", 0},    // knight jump
        {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "b1", "b3", -1},   // knight cannot move straight
    };
    for (const auto& c : cases) {
        auto e = makeEngine(c.fen);
        e->InitMoveList();
        U32 r = e->TestLegalMove(&e->m_nodes[0], makeMove(sq(c.from), sq(c.to)));
        if (c.expectedKind < 0)
            EXPECT_EQ(r, 0u) << c.fen << " " << c.from << c.to;
        else
            EXPECT_EQ(r, makeMove(sq(c.from), sq(c.to), c.expectedKind)) << c.fen << " " << c.from << c.to;
    }
}

TEST(GiveawayMakeMove, PromotionKinds) {
    struct Case {
        const char* text;
        U8 code;
    } cases[] = {{"e7e8", 10}, {"e7e8q", 10}, {"e7e8Q", 10}, {"e7e8k", 12}, {"e7e8n", 4}, {"e7e8B", 6}, {"e7e8r", 8}};
    for (const auto& c : cases) {
        auto e = makeEngine("8/4P3/8/8/8/8/8/k7 w - - 0 1");
        ASSERT_EQ(e->EnterMove(c.text), 1) << c.text;
        EXPECT_EQ(e->m_position.board[sq("e8")], c.code) << c.text;
        e->InitMoveList();
        U64 whiteKings = (e->m_nodes[0].material >> 56) & 15;
        EXPECT_EQ(whiteKings, c.code == 12 ? 1u : 0u) << c.text;
    }
}

TEST(GiveawayMakeMove, EnPassantRemovesThePawnAfterSetPosition) {
    struct Case {
        const char* fen;
        const char* move;
        const char* gone;
    } cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "d5"},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", "d4"},
    };
    for (const auto& c : cases) {
        auto e = makeEngine(c.fen);
        ASSERT_EQ(e->EnterMove(c.move), 1) << c.fen;
        EXPECT_EQ(e->m_position.board[sq(c.gone)], 0) << c.fen;
        e->InitMoveList();
        EXPECT_EQ((e->m_nodes[0].material >> 8) & 0xFF, 3u) << c.fen;
    }
}

TEST(GiveawayMakeMove, DoubleStepSetsEnPassantOnlyBesideAnEnemyPawn) {
    auto e = makeEngine("4k3/8/8/8/3p4/8/4P1P1/4K3 w - - 0 1");
    e->InitMoveList();
    sNODE* c = e->DoMove(&e->m_nodes[0], makeMove(sq("e2"), sq("e4"), 6));
    EXPECT_TRUE(c->status & 0x10);
    c = e->DoMove(&e->m_nodes[0], makeMove(sq("g2"), sq("g4"), 6));
    EXPECT_FALSE(c->status & 0x10);
}

TEST(GiveawayMakeMove, StoreMoveDoesNotEnforceCompulsoryCapture) {
    auto e = makeEngine("rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2");
    EXPECT_EQ(e->EnterMove("a2a3"), 1);
    EXPECT_EQ(e->EnterMove("a2a3"), 0); // now there is no white pawn on a2, and it is black's move
}

TEST(GiveawayMakeMove, KeyHistoryKeepsTheLast200Positions) {
    auto e = makeEngine("n6n/8/8/8/8/8/8/N6N w - - 0 1");
    std::vector<U64> keys;
    const char* cycle[4] = {"a1b3", "a8b6", "b3a1", "b6a8"};
    for (int i = 0; i < 250; ++i) {
        keys.push_back(e->m_keyHistory[0]);
        ASSERT_EQ(e->EnterMove(cycle[i % 4]), 1) << i;
    }
    for (int back = 1; back <= 200; ++back)
        EXPECT_EQ(e->m_keyHistory[-back], keys[250 - back]) << back;
    EXPECT_EQ(e->m_keyHistory[0], keys[246]); // the cycle repeats every four moves
}
