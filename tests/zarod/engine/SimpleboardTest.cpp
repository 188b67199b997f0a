#include "zarod/engine/CSimpleboard.h"
#include "zarod/engine/Encodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

U8 at(const CSimpleboard& b, const char* square) {
    return b.squares[CGBoardindex::stringToBoardindex(square)];
}

} // namespace

TEST(Simpleboard, StartPosition) {
    CSimpleboard b;
    b.SetStartPosition();
    EXPECT_EQ(b.side, 0);
    EXPECT_EQ(b.xside, 1);
    EXPECT_EQ(b.castle, 15);
    EXPECT_EQ(b.epSquare, 0);
    EXPECT_EQ(oOOWhite, CGMove(0x40, WKING, 0x60, 0x27));
    EXPECT_EQ(oOOOWhite, CGMove(0x40, WKING, 0x20, 0x27));
    EXPECT_EQ(oOOBlack, CGMove(0x47, BKING, 0x67, 0x27));
    EXPECT_EQ(oOOOBlack, CGMove(0x47, BKING, 0x27, 0x27));
    EXPECT_EQ(at(b, "d1"), WQUEEN);
    EXPECT_EQ(at(b, "e8"), BKING);
    EXPECT_EQ(b.squares[0x08], BORDER);

    CSimpleboard slash;
    ASSERT_TRUE(slash.SetPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq -"));
    EXPECT_EQ(std::memcmp(b.squares, slash.squares, 128), 0);
    EXPECT_EQ(slash.castle, 15);
}

TEST(Simpleboard, RandomStartCastling) {
    CSimpleboard b;
    ASSERT_TRUE(b.SetPosition("rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1"));
    EXPECT_EQ(oOOWhite, CGMove(0x10, WKING, 0x70, 0x27));
    EXPECT_EQ(oOOOWhite, CGMove(0x10, WKING, 0x00, 0x27));
    EXPECT_EQ(oOOBlack, CGMove(0x17, BKING, 0x77, 0x27));
    EXPECT_FALSE(b.EnterMove("b1h1"));
    EXPECT_EQ(at(b, "g1"), WKING);
    EXPECT_EQ(at(b, "f1"), WROOK);
    EXPECT_EQ(at(b, "b1"), EMPTY);
    EXPECT_EQ(at(b, "h1"), EMPTY);
    EXPECT_EQ(b.castle, 12);
    EXPECT_FALSE(b.EnterMove("b8a8"));
    EXPECT_EQ(at(b, "c8"), BKING);
    EXPECT_EQ(at(b, "d8"), BROOK);
    EXPECT_EQ(b.castle, 0);
}

TEST(Simpleboard, MovesAndTheirEffects) {
    CSimpleboard b;
    b.SetStartPosition();
    EXPECT_FALSE(b.EnterMove("e2e4"));
    EXPECT_EQ(b.epSquare, 0x42);
    EXPECT_EQ(b.side, 1);
    EXPECT_TRUE(b.EnterMove("g8f6"));
    EXPECT_EQ(b.epSquare, 0);

    CSimpleboard ep;
    ASSERT_TRUE(ep.SetPosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"));
    EXPECT_FALSE(ep.EnterMove("e5d6"));
    EXPECT_EQ(at(ep, "d5"), EMPTY);
    EXPECT_EQ(at(ep, "d6"), WPAWN);

    CSimpleboard promo;
    ASSERT_TRUE(promo.SetPosition("7k/4P3/8/8/8/8/8/K7 w - -"));
    EXPECT_FALSE(promo.EnterMove("e7e8Q"));
    EXPECT_EQ(at(promo, "e8"), WQUEEN);
    ASSERT_TRUE(promo.SetPosition("7k/4P3/8/8/8/8/8/K7 w - -"));
    promo.EnterMove("e7e8q");
    EXPECT_EQ(at(promo, "e8"), BQUEEN);
    // A letter that names no piece promotes to nothing: both squares end empty.
    ASSERT_TRUE(promo.SetPosition("7k/4P3/8/8/8/8/8/K7 w - -"));
    EXPECT_FALSE(promo.EnterMove("e7e8x"));
    EXPECT_EQ(at(promo, "e8"), EMPTY);
    EXPECT_EQ(at(promo, "e7"), EMPTY);
    EXPECT_EQ(promo.side, 1);

    CSimpleboard rights;
    ASSERT_TRUE(rights.SetPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"));
    EXPECT_TRUE(rights.EnterMove("h1h5"));
    EXPECT_EQ(rights.castle, 14);
    EXPECT_FALSE(rights.EnterMove("h5h8"));
    EXPECT_EQ(rights.castle, 10);
    ASSERT_TRUE(rights.SetPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"));
    rights.EnterMove("a1a8");
    EXPECT_EQ(rights.castle, 5);
    EXPECT_FALSE(rights.EnterMove("e8g8"));
    EXPECT_EQ(at(rights, "g8"), BKING);
    EXPECT_EQ(at(rights, "f8"), BROOK);
    EXPECT_EQ(at(rights, "h8"), EMPTY);

    // Text that names no squares changes nothing.
    CSimpleboard same;
    same.SetStartPosition();
    EXPECT_FALSE(same.EnterMove("z9z9"));
    EXPECT_FALSE(same.EnterMove("e2"));
    CSimpleboard start;
    start.SetStartPosition();
    EXPECT_EQ(std::memcmp(same.squares, start.squares, 128), 0);
    EXPECT_EQ(same.side, 0);
}

TEST(Simpleboard, CastlingRightsWithoutTheirRookAreDropped) {
    CSimpleboard b;
    ASSERT_TRUE(b.SetPosition("4k3/8/8/8/8/8/8/R3K3 w KQkq -"));
    EXPECT_EQ(b.castle, 2);
    EXPECT_EQ(b.whiteRookOOO, 0x00);
    EXPECT_EQ(b.whiteRookOO, 0xFF);
}

// File letters in the castling field are read as the rights of the rooks they name, by decision
// (the letters were once skipped, so a random start written that way had no castling at all); a
// letter naming a rook that is not the outermost of its side is refused by name.
TEST(Simpleboard, CastlingRightsByRookFileAreReadByDecision) {
    struct Case {
        const char* fen;
        int rights;
        U8 whiteShortRook, whiteLongRook;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 15, 0x70, 0x00},
        {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1", 15, 0x60, 0x40},
        {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w Ge - 0 1", 1 | 8, 0x60, 0xFF},
        {"4k3/8/8/8/8/8/8/R1R1K3 w A - 0 1", 2, 0xFF, 0x00},
        {"4k3/8/8/8/8/8/8/R3K3 w H - 0 1", 0, 0xFF, 0xFF},
        {"r3k3/8/8/8/8/8/8/4K3 w a - 0 1", 8, 0xFF, 0xFF},
        {"4k3/8/8/8/8/8/8/R3K2R w HQ - 0 1", 3, 0x70, 0x00},
    };
    for (const Case& c : cases) {
        CSimpleboard b;
        ASSERT_TRUE(b.SetPosition(c.fen)) << c.fen << ": " << b.GetError();
        EXPECT_EQ(b.castle, c.rights) << c.fen;
        EXPECT_EQ(b.whiteRookOO, c.whiteShortRook) << c.fen;
        EXPECT_EQ(b.whiteRookOOO, c.whiteLongRook) << c.fen;
    }
    CSimpleboard b;
    EXPECT_FALSE(b.SetPosition("4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1"));
    EXPECT_STREQ(b.GetError(), "FEN: castling field names the inner rook on file C; only the outermost castles");
    EXPECT_FALSE(b.SetPosition("1rr1k3/8/8/8/8/8/8/4K3 w c - 0 1"));
    EXPECT_FALSE(b.SetPosition("4k3/8/8/8/8/8/8/R3K3 w I - 0 1"));
}

// The board can hold a pawn on the first or last rank; the controller reports such a position
// invalid rather than refusing it.
TEST(Simpleboard, APawnOnTheFirstOrLastRankIsHeld) {
    CSimpleboard b;
    ASSERT_TRUE(b.SetPosition("rnbqkbnp/ppppppp1/8/8/8/8/PPPPPPPP/pNBQKBNR w kq -")) << b.GetError();
    EXPECT_EQ(b.squares[0x77], BPAWN);
    EXPECT_EQ(b.squares[0x00], BPAWN);
    EXPECT_EQ(b.castle, 8) << "no rook on h8 any more";
}

TEST(Simpleboard, ImpossibleOrMalformedTextIsRefused) {
    struct Case {
        const char* fen;
        const char* error;
    } cases[] = {
        {"", "8 ranks"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq -", "8 ranks"},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "unexpected character"},
        {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "more than 8"},
        {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "does not have 8"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq -", "more than 8 ranks"},
        {"rnbqkbnx/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "unexpected character 'x'"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", "side to move"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "side to move"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq -", "castling"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9", "en-passant"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3", "does not fit"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6", "does not fit"},
        {"rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ -", "one king"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq -", "one king"},
        {"rnbqkbnr/pppppppp/8/8/8/P7/PPPPPPPP/RNBQKBNR w KQkq -", "more than 16"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 "
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "longer than 100"},
    };
    CSimpleboard b;
    b.SetStartPosition();
    CSimpleboard reference;
    reference.SetStartPosition();
    for (const Case& c : cases) {
        EXPECT_FALSE(b.SetPosition(c.fen)) << c.fen;
        EXPECT_NE(std::string(b.GetError()).find(c.error), std::string::npos) << c.fen << ": " << b.GetError();
        EXPECT_EQ(std::memcmp(b.squares, reference.squares, 128), 0) << c.fen;
        EXPECT_EQ(b.castle, 15);
        EXPECT_STREQ(b.positionText, reference.positionText);
    }
    EXPECT_FALSE(b.SetPosition(nullptr));
}

// Whether each side can still mate by material, against an independent library's answer over
// thousands of positions with little material (tests/data/zarod/mating-material.txt, made by
// make-mating-material.mjs beside it), and the cases the rule turns on.
TEST(Simpleboard, CanMateAgreesWithTheReference) {
    std::ifstream in(BRASK_TEST_DATA "/zarod/mating-material.txt");
    ASSERT_TRUE(in) << "mating-material.txt";
    int positions = 0, cannot = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 5)
            continue;
        const std::string fen = line.substr(4);
        CSimpleboard b;
        ASSERT_TRUE(b.SetPosition(fen.c_str())) << fen << ": " << b.GetError();
        EXPECT_EQ(b.canMate(0), line[0] == '1') << "white in " << fen;
        EXPECT_EQ(b.canMate(1), line[2] == '1') << "black in " << fen;
        ++positions;
        cannot += (line[0] == '0') + (line[2] == '0');
    }
    EXPECT_GE(positions, 4000);
    EXPECT_GE(cannot, 2000) << "the reference covers sides that cannot mate";
}

TEST(Simpleboard, CanMateByMaterial) {
    struct Case {
        const char* fen;
        bool white, black;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, false},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", true, false},
        {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", false, false},
        {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", false, false},
        // A knight mates a king boxed in by its own men, but a queen would take it.
        {"4k3/4r3/8/8/8/8/8/1N2K3 w - - 0 1", true, true},
        {"4k3/4q3/8/8/8/8/8/1N2K3 w - - 0 1", false, true},
        {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", true, false},
        {"4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", true, false},
        // Bishops all on one colour mate nothing, unless a pawn or a knight is left to block.
        {"4k3/8/8/8/8/8/8/B1B1K3 w - - 0 1", false, false},
        {"3bk3/8/8/8/8/8/8/4KB2 w - - 0 1", true, true},
        {"2b1k3/8/8/8/8/8/8/4KB2 w - - 0 1", false, false},
        {"2b1k3/7p/8/8/8/8/8/4KB2 w - - 0 1", true, true},
        {"1n2k3/8/8/8/8/8/8/2B1K3 w - - 0 1", true, true},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", true, false},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", true, false},
    };
    for (const Case& c : cases) {
        CSimpleboard b;
        ASSERT_TRUE(b.SetPosition(c.fen)) << c.fen;
        EXPECT_EQ(b.canMate(0), c.white) << c.fen;
        EXPECT_EQ(b.canMate(1), c.black) << c.fen;
    }
}
