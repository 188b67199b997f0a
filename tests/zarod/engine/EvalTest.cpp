/*
 * Compares the position evaluation, as a whole and term by term, with fixed expected numbers.
 * Tests build a position from a FEN through Evaluated, which pairs a board with an evaluator of
 * its own. Its value() runs the full evaluation, and single scores or the records m_Material and
 * m_KingPawns are read afterwards; the material and pawn records can also be computed directly,
 * without that run. Scores count for White whoever is to move. The symmetry test relies on this:
 * it turns a large set of positions round with flipFen and expects the negated value.
 */
#include "BoardCheck.h"
#include "EngineTest.h"
#include "zarod/engine/CGEval.h"

#include <memory>
#include <random>

namespace {

// The evaluator works on the board it was built with, so the board is declared first: members are
// destroyed in reverse order and the board outlives its evaluator.
struct Evaluated {
    std::unique_ptr<CGBoard> board = std::make_unique<CGBoard>();
    std::unique_ptr<CGEval> eval;

    explicit Evaluated(const std::string& fen) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a FEN
        // that fails to set up is reported here and the test runs on.
        EXPECT_TRUE(setupBoard(*board, fen)) << fen;
        eval = std::make_unique<CGEval>(*board);
        eval->Allocate(1024, 64);
    }
    long value() {
        long result = 0;
        // The window is wide enough not to cut ordinary scores. The value comes back twice, as
        // return value and through the reference, and both must agree.
        long v = eval->evaluatePosition(-32000, 31999, result);
        EXPECT_EQ(v, result);
        return v;
    }
};

// The same position with colours exchanged and the board turned over.
std::string flipFen(const std::string& fen) {
    // The FEN needs at least one space: the placement ends at the first one, and the remaining
    // fields are read from there.
    std::string placement = fen.substr(0, fen.find(' '));
    std::vector<std::string> ranks;
    size_t start = 0;
    for (;;) {
        size_t slash = placement.find('/', start);
        // For the last rank slash is npos, so the length is far too large and substr cuts it at
        // the end of the text.
        ranks.push_back(placement.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    // Ranks are written in reverse order while files keep theirs, so kingside stays kingside and
    // the castling letters need only a change of case.
    for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
        for (char c : *it)
            out += std::isalpha(static_cast<unsigned char>(c))
                       ? char(std::islower(c) ? std::toupper(c) : std::tolower(c))
                       : c;
        out += it + 1 == ranks.rend() ? "" : "/";
    }
    // Only three fields are read, so move counters are dropped. A missing castling or en-passant
    // field stays empty and becomes "-" below.
    std::istringstream rest(fen.substr(fen.find(' ')));
    std::string side, castle, ep;
    rest >> side >> castle >> ep;
    out += side == "w" ? " b " : " w ";
    std::string c2;
    for (char c : castle)
        c2 += c == '-' ? '-' : char(std::islower(c) ? std::toupper(c) : std::tolower(c));
    // Exchanging the case turns "KQkq" into "kqKQ"; sorting by position in "KQkq-" restores the
    // usual order, White's rights first.
    std::sort(c2.begin(), c2.end(), [](char a, char b) {
        auto rank = [](char x) { return std::string("KQkq-").find(x); };
        return rank(a) < rank(b);
    });
    out += (c2.empty() ? "-" : c2) + " ";
    // The file stays and the rank is mirrored: for "d3", '1' + '8' - '3' is '6', which gives "d6".
    out += ep == "-" || ep.empty() ? "-" : std::string(1, ep[0]) + char('1' + '8' - ep[1]);
    return out;
}

} // namespace

using Eval = EngineTest;

// The expected scores break down into parts: a knight up with equal pawns is 323 + 80 = 403, and
// bishop and knight without pawns 340 + 323 + 80 - 20 = 723. The last row has Black to move and
// still expects +723, so the score is White's. In this table flags are 3 only in rows whose score
// is 0 by material.
TEST_F(Eval, MaterialRecord) {
    struct Case {
        const char* fen;
        int score, phase, flags, endgame;
        const char* what;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0, 16, 0, 0, "start"},
        {"4k3/8/8/8/8/8/8/1NN1K3 w - -", 0, 1, 3, 0, "two knights: drawn by material, fixed score"},
        {"4k3/8/8/8/8/8/8/1NB1K3 w - -", 340 + 323 + 80 - 20, 1, 2, 0, "bishop and knight: minor bonus, no pawns"},
        {"4kb2/8/8/8/8/8/8/2B1K3 w - -", 0, 1, 3, 12, "bishops of one colour"},
        {"r3k3/ppp5/8/8/8/8/8/RN2K3 w - -", 30, 1, 2, 0, "rook and minor against rook and three pawns"},
        {"4k3/pppp4/8/8/8/8/PPPPP3/4K3 w - -", 105, 1, 2, 7, "a pawn up, five against four"},
        {"4k3/pp6/8/8/8/8/PPP5/4K3 w - -", 95, 1, 2, 7, "a pawn up, three against two"},
        {"4k3/pppp4/8/8/8/8/PPPP4/1N2K3 w - -", 403, 1, 2, 0, "a knight up"},
        {"r3k1nr/8/8/8/8/8/8/1N1QK3 w - -", -5, 3, 2, 0, "queen against two rooks, a minor each"},
        {"4k3/8/8/8/8/8/8/2B1K3 w - -", 0, 1, 3, 1, "lone minor against bare king: -10 per enemy pawn"},
        {"5k2/8/8/8/8/8/8/1N1BK3 b - -", 723, 1, 2, 0, "bishop and knight, class 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new evaluator for each row keeps records cached for one position away from the next.
        Evaluated e(c.fen);
        CGEval::MaterialScore m;
        e.eval->calculateMaterialScoreHash(m);
        EXPECT_EQ(m.score, c.score);
        EXPECT_EQ(m.phase, c.phase);
        EXPECT_EQ(m.flags, c.flags);
        EXPECT_EQ(m.endgame, c.endgame);
    }
    Evaluated start("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    CGEval::MaterialScore m;
    start.eval->calculateMaterialScoreHash(m);
    EXPECT_EQ(m.whitePieces, 31);
    EXPECT_EQ(m.blackPieces, 31);
}

// A value of 0 and isDraw() are separate answers: two knights give 0 without the draw flag, the
// wrong bishop gives both. With the pawn on the a-file the promotion square a8 is light, so the
// bishop on c1 (dark) cannot help and the one on d1 (light) can.
TEST_F(Eval, EndgameKnowledge) {
    struct Case {
        const char* fen;
        int value; // 999: any non-zero value
        int draw;
        const char* what;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/1NN1K3 w - -", 0, 0, "two knights"},
        {"4k3/8/8/8/8/8/8/2B1K3 w - -", 0, 0, "bishop: drawn by material, no flags"},
        {"4kn2/8/8/8/8/8/8/2B1K3 w - -", 0, 0, "bishop against knight"},
        {"1k6/8/8/8/8/8/P7/2B1K3 w - -", 0, 1, "rook pawn with the wrong bishop"},
        {"1k6/8/8/8/8/8/P7/3BK3 w - -", 999, 0, "rook pawn with the right bishop"},
        {"1k6/8/8/8/8/8/P7/4K3 w - -", 0, 1, "rook pawn, defender at the corner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Evaluated e(c.fen);
        long v = e.value();
        // 999 is a marker and is not compared as a score; such a row only asks that the value is
        // not 0.
        if (c.value == 999)
            EXPECT_NE(v, 0);
        else
            EXPECT_EQ(v, c.value);
        // Asked after value(), so the flag belongs to the evaluation of this position.
        EXPECT_EQ(e.eval->isDraw(), c.draw);
    }
}

TEST_F(Eval, CachesAndFiftyMoveScaling) {
    Evaluated e("4k3/pppp4/8/8/8/8/PPPP4/1N2K3 w - -");
    const long first = e.value();
    EXPECT_GT(first, 0);
    EXPECT_EQ(e.value(), first);
    long r;
    // The window ends at 1 and the value lies above it, yet the full value is expected: a position
    // already evaluated is not cut to the window.
    EXPECT_EQ(e.eval->evaluatePosition(-1, 1, r), first);
    // With the tables switched off the value cannot come from them, so this compares a new
    // calculation with the stored one.
    e.eval->m_bUseHashtables = 0;
    EXPECT_EQ(e.value(), first);
    e.eval->m_bUseHashtables = 1;

    // A value stored at half-move 0 comes back scaled at 90.
    e.board->currentIncremental->halfmoves = 90;
    // All three steps fit a factor of (100 - halfmoves) / 20: 10/20 at 90, 20/20 at 80 and 0 at
    // 100. The counter is written straight into the board's state, so the men stay where they are
    // and only the scaling changes.
    EXPECT_EQ(e.value(), first * 10 / 20);
    e.board->currentIncremental->halfmoves = 80;
    // The full value must return after the halved one, which shows that the scaled result did not
    // replace the stored one.
    EXPECT_EQ(e.value(), first);
    e.board->currentIncremental->halfmoves = 100;
    EXPECT_EQ(e.value(), 0);
}

TEST_F(Eval, PawnStructure) {
    {
        Evaluated e("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
        CGEval::PawnScore p;
        e.eval->calculatePawnScoreHash(p);
        EXPECT_EQ(p.score, 0);
        EXPECT_EQ(p.flags, 0);
        // Joining the four masks with OR tests them together: the result is 0 only if each of them
        // is empty.
        EXPECT_EQ(p.whitePassed | p.blackPassed | p.whiteBackward | p.blackBackward, 0u);
    }
    {
        Evaluated e("4k3/8/8/8/8/8/P7/4K3 w - -");
        CGEval::PawnScore p;
        e.eval->calculatePawnScoreHash(p);
        // Squares are numbered file * 16 + rank, both from 0, so 0x01 is a2. The lone pawn is
        // expected in both masks, passed and backward.
        EXPECT_EQ(p.whitePassed, bbBitmask[0x01]);
        EXPECT_EQ(p.whiteBackward, bbBitmask[0x01]);
        EXPECT_EQ(p.flags & 0x11, 0x11);
        // No full evaluation has run in this block, so the record is put in place by hand before
        // the score is asked for.
        e.eval->m_Pawns = p;
        EXPECT_EQ(e.eval->getPawnScore(), 0);
    }
    {
        Evaluated e("4k3/8/8/8/3P4/3P4/8/4K3 w - -");
        CGEval::PawnScore p;
        e.eval->calculatePawnScoreHash(p);
        // The doubled pawns earn 4 + 6 = 10 and lose 2 * 26 = 52, so the pair counts -42.
        EXPECT_EQ(p.score, 4 + 6 - 2 * (11 + 15));
        EXPECT_EQ(p.flags & 8, 8); // Black has no pawns
    }
    {
        Evaluated e("4k3/4p3/4P3/8/8/8/8/4K3 w - -");
        CGEval::PawnScore p;
        e.eval->calculatePawnScoreHash(p);
        // The pawns on e6 and e7 block each other. Only this bit is tested; other flags may be set
        // as well.
        EXPECT_EQ(p.flags & 4, 4);
    }
    {
        // Undefended promotion: 940 / 4, times 1.6 with no black pieces.
        Evaluated e("8/1P6/8/8/8/8/8/K6k w - -");
        e.value();
        // Integer division makes the order matter: 940 / 4 = 235, 235 * 16 = 3760, and 3760 / 10 =
        // 376.
        EXPECT_EQ(e.eval->getPassedPawnScore(), 940 / 4 * 16 / 10);
    }
}

// A position and its colour-flipped twin score the negated value.
TEST_F(Eval, ColourFlipSymmetry) {
    std::vector<std::string> corpus;
    for (const PerftCase& c : loadPerftCases())
        if (c.depth == 1)
            corpus.push_back(c.fen);
    // Positions reached by random legal moves from a few starts, with a fixed seed.
    std::mt19937 rng(7);
    // A copy, because corpus grows during the games while the choice of starting positions must
    // not change. The modulo below needs at least one entry.
    const std::vector<std::string> starts = corpus;
    for (int game = 0; game < 40; ++game) {
        CGBoard b;
        ASSERT_TRUE(setupBoard(b, starts[game % starts.size()]));
        std::string fen = starts[game % starts.size()];
        // The simple board carries the game forward; the full board generates the moves and is set
        // up again from it after each one.
        CSimpleboard simple;
        simple.SetPosition(fen.c_str());
        for (int ply = 0; ply < 30; ++ply) {
            std::vector<CGMove> legal;
            b.initMovegenerator(0);
            for (;;) {
                CGMove m;
                b.getNextMove(m);
                if (m.isIllegal())
                    break;
                // The generator also yields moves that leave the own king in check. Legality is
                // therefore asked after the move is made, and the move is taken back in either
                // case.
                b.doMove(m);
                if (!b.isIllegal())
                    legal.push_back(m);
                b.undoMove();
            }
            if (legal.empty())
                break;
            // The output of mt19937 for a given seed is fixed by the C++ standard, so the games
            // repeat as long as the generator keeps its move order.
            CGMove m = legal[rng() % legal.size()];
            char text[8];
            m.toString(text);
            if (m.isCastle())
                break; // keep to positions whose FEN the simple board writes back plainly
            simple.EnterMove(text);
            b.initialize(simple);
            // True at plies 5, 11, 17, 23 and 29, so a full game adds five positions and forty
            // games at most 200.
            if (ply % 6 == 5) {
                // Every sixth position joins the corpus, written as FEN.
                std::string out;
                for (int rank = 7; rank >= 0; --rank) {
                    int empty = 0;
                    for (int file = 0; file < 8; ++file) {
                        U8 c = simple.squares[file * 16 + rank];
                        if (c == EMPTY) {
                            ++empty;
                            continue;
                        }
                        // A run of empty squares is written as one digit before the next man, and
                        // once more at the end of the rank if the run reaches the edge.
                        if (empty)
                            out += char('0' + empty);
                        empty = 0;
                        out += CGSquare::squareToChar(c);
                    }
                    if (empty)
                        out += char('0' + empty);
                    if (rank)
                        out += '/';
                }
                // Castling rights and the en-passant square are left out. The corpus position may
                // thus differ from the one in the game, which does no harm: it is only compared
                // with its own flipped twin.
                out += simple.side ? " b - -" : " w - -";
                corpus.push_back(out);
            }
        }
    }
    // The games alone cannot exceed 200, so this also needs the starting positions and fails if
    // too many games end early.
    ASSERT_GT(corpus.size(), 200u);
    int compared = 0;
    for (const std::string& fen : corpus) {
        Evaluated a(fen);
        Evaluated b(flipFen(fen));
        CGEval::MaterialScore m;
        a.eval->calculateMaterialScoreHash(m);
        if (m.endgame == 17 || m.endgame == 18)
            continue; // their bounds differ on purpose: |s| for one colour, s for the other
        // Flipping also changes the side to move. A score counted for the side to move would come
        // out equal, not negated, so this fixes the point of view as White's.
        EXPECT_EQ(a.value(), -b.value()) << fen << " / " << flipFen(fen);
        ++compared;
    }
    // Guards against a test that passes because too many positions were skipped.
    EXPECT_GT(compared, 200);
}

TEST_F(Eval, KingSupportsItsPawn) {
    // The board is only there to build the evaluator; king, pawn and defender squares are passed
    // as arguments, so one instance serves every row.
    Evaluated e("4k3/8/8/8/8/8/8/4K3 w - -");
    auto sq = [](const char* t) { return CGBoardindex::stringToBoardindex(t); };
    struct Case {
        // 0 is White and 1 is Black. The two rows with kings on e5 and e7 and the pawn on e4
        // differ only in this field, and the opposition reverses the answer.
        int sideToMove;
        const char *king, *pawn, *defender;
        int expected;
        const char* what;
    } cases[] = {
        {0, "d6", "e5", "a1", 1, "king in front of a pawn on the fifth rank"},
        {0, "f6", "e5", "e8", 1, "king in front, any defender"},
        {1, "e5", "e4", "e7", 1, "the opposition belongs to White"},
        {0, "e5", "e4", "e7", 0, "White to move loses the opposition"},
        {0, "g7", "h5", "a1", 1, "rook pawn with the king on g7"},
        {0, "e3", "h5", "g8", 0, "defender in the corner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.eval->canWhiteKingSupportPawn(U8(c.sideToMove), sq(c.king), sq(c.pawn), sq(c.defender)),
                  c.expected);
        // The mirror image for Black, ranks reversed and sides exchanged.
        auto flip = [&](const char* t) { return U8((sq(t) & 0xF0) | (7 - (sq(t) & 7))); };
        // In the first row d6, e5 and a1 become d3, e4 and a8 with Black to move, and the answer
        // must stay 1.
        EXPECT_EQ(e.eval->canBlackKingSupportPawn(U8(1 - c.sideToMove), flip(c.king), flip(c.pawn), flip(c.defender)),
                  c.expected);
    }
}

TEST_F(Eval, KingsAndPawns) {
    {
        Evaluated e("8/8/8/3P4/8/8/8/K6k w - -");
        e.value();
        // The king on h1 is seven steps from d8 and the pawn needs three moves, so nothing stops
        // it.
        EXPECT_EQ(e.eval->calculatePawnendingScore(), 100 + 760);
    }
    {
        Evaluated e("8/1k6/8/8/P7/8/P7/4K3 w - -");
        EXPECT_EQ(e.value(), 0);
        // 22222 is a marker, not a score to be added: the value above is 0 and isDraw() below is
        // 1.
        EXPECT_EQ(e.eval->m_KingPawns.pawnEnding, 22222);
        EXPECT_EQ(e.eval->isDraw(), 1);
    }
    {
        Evaluated e("4k3/8/8/8/8/8/3PPP2/4K3 w - -");
        e.value();
        EXPECT_EQ(e.eval->m_KingPawns.whiteShelter, -20);
    }
    {
        Evaluated e("1k6/ppp5/8/8/8/8/5PPP/6K1 w - -");
        e.value();
        EXPECT_EQ(e.eval->m_KingPawns.whiteShelter, 0);
        EXPECT_EQ(e.eval->m_KingPawns.blackShelter, 0);
        // Kings g1 and b8 (6 each) cancel, and no pawn has moved towards the other king.
        EXPECT_EQ(e.eval->m_KingPawns.kingMiddlegame, 0);
        // Storms on the other king's wing: White a4, b2, c2 give -2 * (6 - r): -6 - 10 - 10; Black
        // f7, g7, h7 give +2 * (r - 1): +10 each.
        Evaluated g("1k6/5ppp/8/8/P7/8/1PP5/6K1 w - -");
        g.value();
        // Here r counts ranks from 0: a4 has r = 3 and gives -2 * 3 = -6, f7 has r = 6 and gives 2
        // * 5 = 10. The kings stand as before and cancel, which leaves 4.
        EXPECT_EQ(g.eval->m_KingPawns.kingMiddlegame, -26 + 30);
    }
}

TEST_F(Eval, PiecesDevelopmentAndKingSafety) {
    {
        Evaluated e("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
        e.value();
        EXPECT_EQ(e.eval->getKnightScore(), 0);
        EXPECT_EQ(e.eval->getBishopScore(), 0);
        EXPECT_EQ(e.eval->getDevelopmentScore(), 0);
        EXPECT_EQ(e.eval->getKingsafetyScore(), 0);
    }
    {
        // Knight on e5, a hole no Black pawn can reach: 15 + phase 16, against two home knights.
        Evaluated e("rnbqkbnr/ppp1p1pp/8/4N3/8/8/PPPPPPPP/RNBQKB1R w KQkq -");
        e.value();
        // White has 31 for the knight on e5 and -20 for the one on b1, Black -40 for two at home:
        // 11 + 40 = 51.
        EXPECT_EQ(e.eval->getKnightScore(), (-20 + 15 + 16) - (-20 - 20));
    }
    {
        Evaluated e("4kb2/8/8/8/8/8/8/3BK3 w - -");
        e.value();
        // Called for the flag read next; the returned score is not used. The bishop on f8 stands
        // on a dark square, the one on d1 on a light one.
        e.eval->getBishopScore();
        EXPECT_EQ(e.eval->m_bOppositeBishops, 1);
    }
    {
        Evaluated e("6k1/4R3/8/8/8/8/8/4K3 w - -");
        e.value();
        EXPECT_EQ(e.eval->getRookScore(), 4 + 20 + 20); // table, open file, seventh rank with the king on eight
        Evaluated f("8/4R3/6k1/8/8/8/8/4K3 w - -");
        f.value();
        // The king has left the eighth rank, so the rook on the seventh earns 10 instead of 20.
        EXPECT_EQ(f.eval->getRookScore(), 4 + 20 + 10);
        Evaluated g("6k1/4p3/8/8/8/8/8/4R1K1 w - -");
        g.value();
        EXPECT_EQ(g.eval->getRookScore(), 4 + 8); // half-open file
    }
    {
        Evaluated e("4k3/8/8/3Q4/8/8/8/4K3 w - -");
        e.value();
        EXPECT_EQ(e.eval->getQueenScore(), 0);
    }
    {
        // Phase 15 (a knight is missing). No castling rights: king g1 (+15) with its rook shut in
        // (-25), a knight and two bishops at home (-7 - 10); Black with both rights and four minors
        // at home (+15 + 10).
        Evaluated e("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BKR w kq -");
        e.value();
        // The expected terms below hold for this phase, so it is checked first to show where a
        // failure comes from.
        EXPECT_EQ(e.eval->m_Material.phase, 15);
        EXPECT_EQ(e.eval->getDevelopmentScore(), (15 - 25 - 7 - 10) + (15 + 10));
    }
    {
        Evaluated e("k7/8/8/8/8/8/PP6/KB6 w - -");
        e.value();
        // The king on a1 has its own men on all three neighbouring squares.
        EXPECT_EQ(e.eval->getKingsafetyScoreEndgame(), 0 - 80);
    }
}
