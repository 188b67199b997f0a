// Zarod960 start numbers against a generator written here from the numbering scheme: bishops
// on light and dark squares, the queen, then the knights by their pair index, and the rook, king,
// rook on the three files left.
#include "ControllerFixture.h"

#include <set>
#include <string>

namespace {

std::string referencePlacement(unsigned n) {
    std::string r(8, '.');
    const unsigned lightBishop = n % 4, darkBishop = (n / 4) % 4, queen = (n / 16) % 6, knights = n / 96;
    r[2 * lightBishop + 1] = 'b';
    r[2 * darkBishop] = 'b';
    auto nthEmpty = [&](unsigned k) {
        for (int f = 0; f < 8; ++f)
            if (r[f] == '.' && k-- == 0)
                return f;
        return -1;
    };
    r[nthEmpty(queen)] = 'q';
    // The ten ways of putting two knights on five files, in lexical order of their file pairs.
    unsigned k = 0;
    for (unsigned a = 0; a < 5; ++a)
        for (unsigned b = a + 1; b < 5; ++b, ++k)
            if (k == knights) {
                const int fb = nthEmpty(b), fa = nthEmpty(a);
                r[fb] = 'n';
                r[fa] = 'n';
            }
    r[nthEmpty(0)] = 'r';
    r[nthEmpty(0)] = 'k';
    r[nthEmpty(0)] = 'r';
    return r;
}

std::string referenceFEN(unsigned n) {
    std::string black = referencePlacement(n % 960), white = black;
    for (char& c : white)
        c = char(c - 'a' + 'A');
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w - -";
}

TEST(Zarod960, NumberingTable) {
    struct Case {
        unsigned n;
        const char* fen;
    } cases[] = {
        {0, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w - -"},
        {518, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -"},
        {959, "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w - -"},
        {960, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w - -"},
        {5000, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w - -"},
    };
    for (const Case& c : cases) {
        char fen[64];
        zarod960FEN(c.n, fen);
        EXPECT_STREQ(fen, c.fen) << c.n;
    }
}

TEST(Zarod960, AllStartsMatchTheReferenceAndAreDistinct) {
    std::set<std::string> seen;
    for (unsigned n = 0; n < 960; ++n) {
        char fen[64];
        zarod960FEN(n, fen);
        EXPECT_EQ(referenceFEN(n), fen) << n;
        seen.insert(fen);
    }
    EXPECT_EQ(seen.size(), 960u);
}

class Zarod960Controller : public ControllerTest {};

TEST_F(Zarod960Controller, SetPosition960ResetsTheHistoryAndTheEngine) {
    CBrask::m_ZarodMode = CBrask::ZarodRandom;
    CBrask::m_TimeMode = CBrask::TimeDepth;
    brask->Init();
    brask->EnterMove("e2e4", 0);
    brask->SetPosition960(0);
    EXPECT_STREQ(brask->GetFEN(), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w - -");
    EXPECT_EQ(brask->GetNumPlys(), 1);
    EXPECT_EQ(brask->GetPly(), 0);
    EXPECT_STREQ(brask->GetPiece(1, 1), "B");
    EXPECT_TRUE(brask->IsLegalMove("d1c3")) << "the engine stands on the new start";
    EXPECT_EQ(CBrask::m_ZarodMode, CBrask::ZarodRandom);
}

// Castling rights given by rook files are the rights they name, by decision, and the start record
// writes them as every later record does, so that the start position's third occurrence is seen.
TEST_F(Zarod960Controller, RightsByRookFileAreHeldAndRecordedAsTheEngineWritesThemByDecision) {
    CBrask::m_ZarodMode = CBrask::ZarodRandom;
    CBrask::m_TimeMode = CBrask::TimeDepth;
    ASSERT_TRUE(brask->SetPosition("bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1", 0));
    brask->Init();
    EXPECT_STREQ(brask->GetPlyFEN(0), "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w KQkq - 0 1");
    EXPECT_TRUE(brask->IsLegalMove("f1g1")) << "the king castles onto its rook";
    for (const char* move : {"h1g3", "h8g6", "g3h1", "g6h8"})
        ASSERT_TRUE(brask->EnterMove(move, 0)) << move;
    // The placement (the engine ends it with a '/'), the side and the rights.
    const auto key = [](std::string fen) {
        const size_t blank = fen.find(' ');
        if (blank != std::string::npos && blank > 0 && fen[blank - 1] == '/')
            fen.erase(blank - 1, 1);
        const size_t rights = fen.find(' ', fen.find(' ') + 1);
        return fen.substr(0, fen.find(' ', rights + 1));
    };
    EXPECT_EQ(key(brask->GetPlyFEN(4)), key(brask->GetPlyFEN(0)));
    EXPECT_EQ(key(brask->GetPlyFEN(0)), "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w KQkq");

    // Rights the position cannot use are not written either; a rook that cannot castle is refused.
    ASSERT_TRUE(brask->SetPosition("4k3/8/8/8/8/8/8/R3K3 w HAkq - 3 9", 0));
    EXPECT_STREQ(brask->GetPlyFEN(0), "4k3/8/8/8/8/8/8/R3K3 w Q - 3 9");
    EXPECT_FALSE(brask->SetPosition("4k3/8/8/8/8/8/8/R1R1K3 w C - 0 1", 0));
}

} // namespace
