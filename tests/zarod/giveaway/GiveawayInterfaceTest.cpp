/*
 * Drives the engine the way a caller does: FEN in and out, moves as text, legality, hash size,
 * clock settings and the end of the game. Where cases could affect one another, each row gets a
 * new engine. A refused move or position must leave the current one in place, which is confirmed
 * by writing the FEN again. The last test chains these calls on randomly damaged FEN texts.
 */
#include "GiveawayTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

TEST(GiveawayInterface, FenIsReadTolerantly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -"},
        // The form this engine writes, with a slash after rank 1 and no counters.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -"},
        // An early slash leaves the rest of the rank empty; unknown characters are skipped.
        {"k/8/8/8/8/8/8/K w - -", "k7/8/8/8/8/8/8/K7/ w - -"},
        {"kx?7/8/8/8/8/8/8/7K b - -", "k7/8/8/8/8/8/8/7K/ b - -"},
        // Missing fields take their empty values.
        {"8/8/8/8/8/8/8/R3K3", "8/8/8/8/8/8/8/R3K3/ w - -"},
        {"", "8/8/8/8/8/8/8/8/ w - -"},
        // Placement past the eighth rank is not read.
        {"8/8/8/8/8/8/8/8/PPPP b -", "8/8/8/8/8/8/8/8/ b - -"},
        // En passant only on the rank that fits the side to move.
        {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3/ w - -"},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3/ b - e3"},
        {"4k3/8/8/8/4P3/8/8/4K3 b - z9 0 1", "4k3/8/8/8/4P3/8/8/4K3/ b - -"},
        // Castling letters in any order, other characters ignored.
        {"r3k2r/8/8/8/8/8/8/R3K2R w qkXQK - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R/ w KQkq -"},
    };
    for (const auto& c : cases) {
        auto e = makeEngine();
        // Even an empty text is accepted with 1, so only the FEN written back shows which fields
        // were used.
        EXPECT_EQ(e->SetPosition(c.in), 1) << c.in;
        EXPECT_EQ(fenOf(*e), c.out) << c.in;
    }
}

TEST(GiveawayInterface, FenAfterE4) {
    auto e = makeEngine();
    ASSERT_EQ(e->EnterMove("e2e4"), 1);
    EXPECT_EQ(fenOf(*e), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR/ b KQkq e3");
}

TEST(GiveawayInterface, GetFenHonoursTheBufferSize) {
    auto e = makeEngine();
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    // A size of 8 leaves room for seven characters and the terminator, so buf[8] must keep its
    // filler.
    e->GetFEN(buf, 8);
    EXPECT_STREQ(buf, "rnbqkbn");
    EXPECT_EQ(buf[8], 'x');
}

TEST(GiveawayInterface, MoveTextIsChecked) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {{"e2e4 ", 1}, {"i2i4", 0}, {"e2", 0}, {"", 0}, {"e9e4", 0}, {"e2e5", 0}, {"E2E4", 0}};
    // A trailing space is tolerated, while capitals, squares off the board and short texts are
    // refused; e2e5 is well formed but no pawn move.
    for (const auto& c : cases) {
        auto e = makeEngine();
        EXPECT_EQ(e->EnterMove(c.text), c.result) << '"' << c.text << '"';
        if (!c.result) {
            EXPECT_EQ(fenOf(*e), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -") << c.text;
        }
    }
    auto e = makeEngine();
    EXPECT_EQ(e->EnterMove(nullptr), 0);
    EXPECT_EQ(e->isMovimientoLegal(nullptr), 0);
}

TEST(GiveawayInterface, LegalityFollowsCompulsoryCapture) {
    struct Case {
        const char* fen;
        const char* move;
        int legal;
    } cases[] = {
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e4d5", 1},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "a2a3", 0}, // EnterMove would play it
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e4e5", 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", 1},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1g3", 0},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5e6", 0},
        // An en-passant capture stays legal when another capture exists too.
        {"4k3/8/5p2/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1},
        {"4k3/8/5p2/3pP3/8/8/8/4K3 w - d6 0 1", "e5f6", 1},
        {"4k3/8/5p2/3pP3/8/8/8/4K3 w - d6 0 1", "e1e2", 0},
    };
    // isMovimientoLegal applies compulsory capture. An en-passant capture counts as one, so e5e6
    // is refused while e5d6 is possible.
    for (const auto& c : cases) {
        auto e = makeEngine(c.fen);
        EXPECT_EQ(e->isMovimientoLegal(c.move), c.legal) << c.fen << " " << c.move;
    }
}

TEST(GiveawayInterface, NoMoveMeansTheSideToMoveHasWon) {
    struct Case {
        const char* fen;
        int ahogado;
    } cases[] = {
        {"8/8/8/8/8/8/8/R3K3 b - - 0 1", 1}, // no men
        {"8/8/8/8/8/p7/P7/8 w - - 0 1", 1},  // blocked
        {"8/8/8/8/8/p7/P7/8 b - - 0 1", 1},  // blocked the other way
        {"8/8/8/8/8/n7/P7/8 w - - 0 1", 1},  // blocked by a piece
        {"8/8/8/8/8/1n6/P7/8 w - - 0 1", 0}, // can take
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
    };
    // isAhogado returns 1 both for a side with no men and for one whose men are all blocked; a
    // single capture, a2 takes b3, is enough for 0.
    for (const auto& c : cases) {
        auto e = makeEngine(c.fen);
        EXPECT_EQ(e->isAhogado(), c.ahogado) << c.fen;
    }
}

TEST(GiveawayInterface, HashSizeFromInit) {
    struct Case {
        int kb;
        U32 bytes;
    } cases[] = {{0, 1024}, {1, 1024}, {64, 65536}, {1024, 0x100000}, {100000, 0x100000}, {-1, 0x100000}};
    // Kilobytes become bytes, held between 1024 and 0x100000: 64 gives 65536 and 100000 is cut to
    // the top. A negative size also ends at the top, not the bottom.
    for (const auto& c : cases) {
        BraskGiveaway* e = new BraskGiveaway;
        EXPECT_EQ(e->Init(c.kb), 1);
        EXPECT_EQ(e->m_hashSize, c.bytes) << c.kb;
        e->Quit();
        delete e;
    }
}

TEST(GiveawayInterface, ClockSettings) {
    struct Case {
        int kind; // 0 SetTime, 1 SetBlitz, 2 SetDepth
        int a, b, c;
        S32 target, maximum, depth;
    } cases[] = {
        {0, 0, 300, 10, 100000, 150000, 10},
        {0, 38, 300, 10, 7500, 15000, 10},
        {1, 60, 5, 0, 2000, 4000, 5},
        {0, 1, 1, 3, 333, 500, 3},
        {1, 0, 4, 0, 0, 0, 4},
        {2, 7, 1, 0, -1, -1, 7},
    };
    // In these rows SetTime aims at a third of the time for 0 or 1 and at a fortieth for 38: 300 s
    // gives 100000 or 7500 ms. The maximum is twice the target, capped at half the time, hence
    // 15000 and 150000. SetBlitz takes a thirtieth, so 60 s gives 2000 ms, and doubles it for the
    // maximum. SetDepth puts -1 in both times.
    for (const auto& c : cases) {
        BraskGiveaway* e = new BraskGiveaway;
        if (c.kind == 0)
            e->SetTime(c.a, c.b, c.c);
        if (c.kind == 1)
            e->SetBlitz(c.a, c.b);
        if (c.kind == 2)
            e->SetDepth(c.a, c.b);
        EXPECT_EQ(e->m_targetTime, c.target);
        EXPECT_EQ(e->m_maxTime, c.maximum);
        EXPECT_EQ(e->m_depthLimit, c.depth);
        delete e;
    }
    // With no setter called, the limits come from the constructor.
    BraskGiveaway* e = new BraskGiveaway;
    EXPECT_EQ(e->m_targetTime, 2000);
    EXPECT_EQ(e->m_maxTime, 5000);
    EXPECT_EQ(e->m_depthLimit, 47);
    delete e;
}

TEST(GiveawayInterface, MoveToText) {
    struct Case {
        U32 move;
        const char* text;
    } cases[] = {
        {makeMove(sq("e2"), sq("e4"), 6), "e2e4"},
        {makeMove(sq("b7"), sq("a8"), 1), "b7a8n"},
        {makeMove(sq("b7"), sq("a8"), 5), "b7a8k"},
        {makeMove(sq("e1"), sq("g1"), 8), "e1g1"},
        {makeMove(sq("h2"), sq("h1"), 4) | 0x7F000000u, "h2h1q"},
    };
    auto e = makeEngine();
    // Kinds 1 to 5 are promotions and add a letter; a double step (6) and castling (8) do not. The
    // top byte, where move generation keeps its ordering key, must not reach the text.
    for (const auto& c : cases)
        EXPECT_EQ(moveText(*e, c.move), c.text);
    EXPECT_EQ(e->IsDraw(), 0);
    // Codes of men run from 2 to 13, so 1 and 14 are the nearest values outside and give 0.
    EXPECT_EQ(e->squareToChar(12), 'K');
    EXPECT_EQ(e->squareToChar(1), 0);
    EXPECT_EQ(e->squareToChar(14), 0);
}

TEST(GiveawayInterface, PositionWithTooManyMovesIsRefused) {
    // Thirty-odd white men and no black one: more than 256 moves.
    auto e = makeEngine();
    EXPECT_EQ(e->SetPosition("BQQQQQQQ/B6Q/Q5QB/Q6Q/Q3Q2Q/Q6Q/BQ5Q/RQQQQQQQ w - - 0 1"), 0);
    // A refusal must not disturb the position loaded before, so the start position and its 20
    // moves remain.
    EXPECT_EQ(fenOf(*e), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -");
    EXPECT_EQ(rootMoves(*e).size(), 20u);
}

TEST(GiveawayInterface, DamagedFenAndMoveTextNeverBreakTheEngine) {
    // Mutated position texts (men on the back ranks, too many men, stray characters) are loaded
    // tolerantly; every operation afterwards stays within the engine's bounds.
    const char* seeds[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "P6p/8/8/8/8/8/8/p6P w KQkq e6",
                           "r3k2r/8/8/8/8/8/8/R3K2R b KQkq d3 0 1", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1"};
    const char alphabet[] = "pnbrqkPNBRQK12345678/ -wbKQkqa3e6x";
    // A fixed seed yields the same 400 texts on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    auto e = makeEngine();
    FakeClock clock;
    e->setClock(&clock);
    for (int i = 0; i < 400; ++i) {
        std::string fen = seeds[i % 4];
        // The loop includes 0, giving one to six edits. An index equal to the length can only
        // insert, since there is no character to overwrite; the minus one keeps the alphabet's
        // terminator out.
        for (int k = rng() % 6; k >= 0; --k) {
            size_t at = rng() % (fen.size() + 1);
            if (rng() % 2 && at < fen.size())
                fen[at] = alphabet[rng() % (sizeof alphabet - 1)];
            else
                fen.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
        }
        // The result is not checked: a refused text leaves the earlier position loaded, and the
        // checks below must hold for that one too.
        e->SetPosition(fen.c_str());
        char out[100];
        e->GetFEN(out, sizeof out);
        ASSERT_LT(std::strlen(out), sizeof out);
        e->isAhogado();
        auto moves = rootMoves(*e);
        for (const auto& m : moves)
            ASSERT_EQ(e->isMovimientoLegal(m.c_str()), 1) << fen << " " << m;
        e->SetDepth(2, 1);
        e->Analyse(0);
        // Without a legal move the search leaves m_bestMove at 0 and there is nothing to enter.
        if (!moves.empty()) {
            EXPECT_NE(e->m_bestMove, 0u) << fen;
            EXPECT_EQ(e->EnterMove(moveText(*e, e->m_bestMove).c_str()), 1) << fen;
        }
    }
}
