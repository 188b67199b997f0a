// Starting a game, the ply history and the position queries.
#include "ControllerFixture.h"

#include "zarod/engine/CBraskEngine.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kStart[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class HistoryTest : public ControllerTest {
protected:
    // Sets the mode and the fixed depth before Init, which reads them. A position stored by an
    // earlier SetPosition is kept, so this starts from the usual position only if none was set.
    void startStandard() {
        CBrask::m_ZarodMode = CBrask::ZarodStandard;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask->Init();
    }
    // A refused move ends only this helper, and the calling test goes on with the moves played so
    // far.
    void play(std::initializer_list<const char*> moves) {
        for (const char* m : moves)
            ASSERT_TRUE(brask->EnterMove(m, 0)) << m;
    }
};

TEST_F(HistoryTest, InitChoosesTheDefaultStartByMode) {
    struct Case {
        int mode;
        const char* fen;
    } cases[] = {
        {CBrask::ZarodStandard, kStart},
        {CBrask::ZarodGiveaway, kStart},
        {CBrask::ZarodRandom, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"},
    };
    for (const Case& c : cases) {
        CBrask::ResetDefaults();
        // ResetDefaults covers the class-wide settings but not the position in the object. Without
        // clearing it, Init would start from the position of the case before and not choose one by
        // mode.
        brask->m_szFEN[0] = 0;
        brask->SetZarodMode(c.mode);
        brask->Init();
        EXPECT_STREQ(brask->GetFEN(), c.fen) << c.mode;
        EXPECT_EQ(brask->GetNumPlys(), 1);
        EXPECT_EQ(brask->GetPly(), 0);
        EXPECT_STREQ(brask->GetPlyMove(0), "");
        EXPECT_EQ(brask->GetPlyTime(0), 1800) << "clock value in tournament mode";
        // Only the engine of the chosen mode exists after Init, and after Quit neither does, so
        // code that uses an engine pointer has to look at the mode or at null first.
        EXPECT_EQ(brask->m_pBraskEngine != nullptr, c.mode != CBrask::ZarodGiveaway);
        EXPECT_EQ(brask->m_pGiveawayEngine != nullptr, c.mode == CBrask::ZarodGiveaway);
        brask->Quit();
        EXPECT_EQ(brask->GetNumPlys(), 0);
        EXPECT_EQ(brask->m_pBraskEngine, nullptr);
        EXPECT_EQ(brask->m_pGiveawayEngine, nullptr);
    }
}

TEST_F(HistoryTest, QuitBeforeInitAndInitTwice) {
    // Quit must do nothing when no engine has been made.
    brask->Quit();
    EXPECT_EQ(brask->m_pBraskEngine, nullptr);
    brask->Init();
    brask->EnterMove("e2e4", 0);
    brask->Init(); // quits first: a fresh engine on the last position
    EXPECT_NE(brask->m_pBraskEngine, nullptr);
    // The second Init keeps the current position but not the way to it: the position after e2e4
    // becomes record 0, and there is nothing to step back to.
    EXPECT_EQ(brask->GetNumPlys(), 1);
    EXPECT_EQ(brask->GetPly(), 0);
    EXPECT_STREQ(brask->GetPlyFEN(0), brask->GetFEN());
    // GetTurno gives 0 when White is to move and 1 when Black is.
    EXPECT_EQ(brask->GetTurno(), 1) << "the engine was rebuilt on the position after e2e4";
}

TEST_F(HistoryTest, SettingsAndScoreWindowOrder) {
    // The upper limit comes first and the lower one second.
    brask->SetScores(50, -30);
    EXPECT_EQ(CBrask::m_nMaxScoreWindow, 50);
    EXPECT_EQ(CBrask::m_nMinScoreWindow, -30);
    CBrask::m_TimeMode = CBrask::TimeDepth;
    brask->Init();
    EXPECT_EQ(brask->GetPlyTime(0), 0) << "fixed depth records clock value 0";
}

TEST_F(HistoryTest, BookRuleByLevel) {
    // Levels 1 to 3 allow the book up to ply 4 times the level, the limit included: level 2 still
    // uses it at ply 8 and no longer at 9. Levels 0 and 4 show no such limit, even at plies 80 and
    // 200.
    struct Case {
        int level, ply;
        bool book;
    } cases[] = {{1, 4, true},   {1, 5, false}, {2, 8, true},   {2, 9, false}, {3, 12, true},
                 {3, 13, false}, {0, 80, true}, {4, 200, true}, {1, 0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(bookAllowed(c.level, c.ply), c.book) << c.level << " " << c.ply;
}

TEST_F(HistoryTest, SteppingBackKeepsTheContinuationUntilAnotherMove) {
    startStandard();
    play({"e2e4", "e7e5", "g1f3"});
    EXPECT_EQ(brask->GetNumPlys(), 4);

    // The steps run on one game, so each starts where the last one ended and their order matters.
    // Out-of-range plies are brought to the nearest end: -3 becomes 0, and 99 becomes 2 when there
    // are three records.
    struct Step {
        const char* action; // "ply N" or a move
        int ply, plys;
        const char* moveAt2;
    } steps[] = {
        {"ply 1", 1, 4, "e7e5"},  {"e7e5", 2, 4, "e7e5"}, // the same move: continuation kept
        {"ply 1", 1, 4, "e7e5"},  {"c7c5", 2, 3, "c7c5"}, // different move: later records dropped
        {"ply -3", 0, 3, "c7c5"}, {"ply 99", 2, 3, "c7c5"},
    };
    for (const Step& s : steps) {
        // The number is read from behind the four characters of "ply ", with its sign. Every other
        // text is entered as a move.
        if (!std::strncmp(s.action, "ply ", 4))
            EXPECT_TRUE(brask->SetPly(std::atoi(s.action + 4))) << s.action;
        else
            EXPECT_TRUE(brask->EnterMove(s.action, 7)) << s.action;
        EXPECT_EQ(brask->GetPly(), s.ply) << s.action;
        EXPECT_EQ(brask->GetNumPlys(), s.plys) << s.action;
        EXPECT_STREQ(brask->GetPlyMove(2), s.moveAt2) << s.action;
    }
    EXPECT_FALSE(brask->SetPly(2)) << "the current index";
    EXPECT_STREQ(brask->GetPlyMove(9), "");
    EXPECT_STREQ(brask->GetPlyFEN(9), "");
    EXPECT_EQ(brask->GetPlyTime(9), 0);
    // Record 2 holds the time passed with c7c5, the move that replaced e7e5.
    EXPECT_EQ(brask->GetPlyTime(2), 7);
}

TEST_F(HistoryTest, SetPlyBelowZeroFromZeroStillReportsAChange) {
    startStandard();
    // The ply stays at 0, yet the call returns true, so its result doesn't prove that the position
    // changed. Only asking for the current index itself returns false.
    EXPECT_TRUE(brask->SetPly(-3));
    EXPECT_EQ(brask->GetPly(), 0);
    EXPECT_FALSE(brask->SetPly(0));
}

TEST_F(HistoryTest, EngineFollowsTheCurrentRecord) {
    startStandard();
    play({"e2e4", "e7e5"});
    // Stepping back must move the engine as well as the index. At ply 1 Black is to move, so c7c5
    // is legal and e2e4 no longer is.
    brask->SetPly(1);
    EXPECT_EQ(brask->GetTurno(), 1);
    EXPECT_TRUE(brask->IsLegalMove("c7c5"));
    EXPECT_FALSE(brask->IsLegalMove("e2e4"));
    char fen[100];
    // The engine is asked directly, since the controller could answer from its record while the
    // engine stood somewhere else.
    brask->m_pBraskEngine->GetFEN(fen, sizeof fen);
    EXPECT_STREQ(fen, brask->GetPlyFEN(1));
}

TEST_F(HistoryTest, BadMovesAndPositionsAreRefusedWithoutChange) {
    startStandard();
    play({"e2e4"});
    // This is a copy of the text, so the comparisons below are with the position as it was before
    // the refused calls.
    const std::string fen = brask->GetFEN();
    // Files are lower-case letters.
    for (const char* bad : {"e2e5", "e7e5x", "zz", "", "e4e5e6e7", "i2i4", "E7E5", "e7E5", "E7e5"}) {
        EXPECT_FALSE(brask->IsLegalMove(bad)) << bad;
        EXPECT_FALSE(brask->EnterMove(bad, 0)) << bad;
    }
    EXPECT_TRUE(brask->IsLegalMove("e7e5"));
    EXPECT_FALSE(brask->EnterMove(nullptr, 0));
    EXPECT_EQ(brask->GetNumPlys(), 2);
    EXPECT_EQ(fen, brask->GetFEN());

    // The board without kings is well formed but has nothing for standard chess to play with, and
    // the text of 150 characters is too long to be a position. A refusal leaves both the history
    // and the position alone.
    const std::string tooLong(150, '8');
    for (const char* bad : {"not a fen", "rnbqkbnr/pppppppp/8/8 w", "8/8/8/8/8/8/8/8 w - - 0 1", tooLong.c_str()})
        EXPECT_FALSE(brask->SetPosition(bad, 0)) << bad;
    EXPECT_EQ(brask->GetNumPlys(), 2);
    EXPECT_EQ(fen, brask->GetFEN());
}

TEST_F(HistoryTest, SetPositionTakesEffectAtTheNextInit) {
    EXPECT_TRUE(brask->SetPosition("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 0));
    brask->Init();
    EXPECT_EQ(brask->GetNumPlys(), 1) << "one start record, not two";
    EXPECT_STREQ(brask->GetPlyFEN(0), "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(brask->m_pBook, nullptr);
    EXPECT_TRUE(brask->IsLegalMove("e2e4"));
    // The argument is 1 for Black, who has only the king, and 0 for White, who also has a pawn.
    EXPECT_TRUE(brask->ReySolo(1));
    EXPECT_FALSE(brask->ReySolo(0));
}

TEST_F(HistoryTest, APositionTheEngineCannotHoldGivesWayToTheDefault) {
    // Giveaway takes a position without kings; the standard engine does not.
    CBrask::m_ZarodMode = CBrask::ZarodGiveaway;
    ASSERT_TRUE(brask->SetPosition("8/8/8/3p4/4P3/8/8/8 w - - 0 1", 0));
    brask->Init();
    EXPECT_STREQ(brask->GetPiece(5, 4), "P");
    // Only the mode changes here, so the stored position still has no kings when Init runs again.
    // It is dropped for the usual start, and the empty e4 below shows that the engine was built on
    // that start too.
    CBrask::m_ZarodMode = CBrask::ZarodStandard;
    brask->Init();
    EXPECT_STREQ(brask->GetFEN(), kStart);
    EXPECT_EQ(brask->GetNumPlys(), 1);
    EXPECT_STREQ(brask->GetPiece(5, 4), "");
    EXPECT_TRUE(brask->IsLegalMove("e2e4"));
}

TEST_F(HistoryTest, PieceOnASquare) {
    startStandard();
    // Files and ranks count from 1 to 8, so file 5 and rank 4 mean e4. White's pieces are capital
    // letters and Black's small ones, and both an empty square and one off the board give an empty
    // string.
    struct Case {
        int file, rank;
        const char* letter;
    } cases[] = {{1, 1, "R"}, {5, 8, "k"}, {5, 4, ""}, {4, 1, "Q"}, {8, 7, "p"}, {0, 1, ""}, {1, 9, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(brask->GetPiece(c.file, c.rank), c.letter) << c.file << c.rank;
    play({"e2e4"});
    EXPECT_STREQ(brask->GetPiece(5, 4), "P");
    EXPECT_STREQ(brask->GetPiece(5, 2), "");
}

TEST_F(HistoryTest, MateCheckDrawAndValidity) {
    startStandard();
    // The shortest mate in chess: the queen on h4 checks the king on e1 along the diagonal that f3
    // and g4 opened.
    play({"f2f3", "e7e5", "g2g4", "d8h4"});
    EXPECT_TRUE(brask->InCheck());
    EXPECT_TRUE(brask->IsMate());
    EXPECT_FALSE(brask->IsDraw());
    EXPECT_TRUE(brask->IsValid());

    // The black king on h8 is not attacked, but g8, g7 and h7 all are, so Black has no move and
    // the game is drawn.
    brask->SetPosition("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0);
    brask->Init();
    EXPECT_FALSE(brask->IsMate()) << "stalemate is not mate";
    EXPECT_TRUE(brask->IsDraw());

    // A side to move that could take the king: an invalid position, and no search is started.
    ASSERT_TRUE(brask->SetPosition("4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", 0));
    brask->Init();
    EXPECT_FALSE(brask->IsValid());
    // GetMove is the call that would have the worker search, so an empty answer and a worker
    // status of 0 together show that nothing was begun.
    EXPECT_STREQ(brask->GetMove(), "");
    EXPECT_EQ(brask->WorkerStatus(), 0);
}

// Saved games and history steps hand back what the engines wrote (with a '/' after rank 1).
TEST_F(HistoryTest, PositionsWrittenByEitherEngineAreTakenBack) {
    struct Case {
        int mode;
        std::initializer_list<const char*> moves;
    } cases[] = {
        {CBrask::ZarodStandard, {"e2e4", "e7e5", "g1f3"}},
        {CBrask::ZarodGiveaway, {"e2e4", "d7d5", "e4d5", "d8d5"}},
        {CBrask::ZarodRandom, {"d2d4"}},
    };
    for (const Case& c : cases) {
        CBrask::ResetDefaults();
        brask->m_szFEN[0] = 0;
        CBrask::m_ZarodMode = c.mode;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        brask->Init();
        play(c.moves);
        const std::string written = brask->GetFEN();
        // The first space ends the placement field, and the '/' must stand directly before it, as
        // in "RNBQKBNR/ w". Without this check the test could pass on text that lacks the extra
        // '/'.
        ASSERT_EQ(written.find("/ "), written.find(' ') - 1) << "the engine writes the '/' after rank 1: " << written;
        EXPECT_TRUE(brask->SetPosition(written.c_str(), 0)) << c.mode << ": " << written;
        brask->Init();
        EXPECT_EQ(brask->GetFEN(), written) << c.mode;
        // All three games begin with White, so the number of moves modulo 2 gives the side to
        // move: three moves leave Black, which is 1, and four leave White, which is 0.
        EXPECT_EQ(brask->GetTurno(), int(c.moves.size() % 2)) << c.mode;
        brask->Quit();
    }
}

// A rook or king taken on its home square takes its castling rights with it, in the FEN either
// engine writes: the same as a rook or king that leaves that square.
TEST_F(HistoryTest, ACaptureOnAHomeSquareTakesItsCastlingRights) {
    // A capture from one home square to another costs both sides a right: after h1h8 White loses K
    // because the rook left h1, and Black loses k because the rook on h8 is gone, which leaves Qq.
    // Taking the king on e8 from e2 costs only Black, but both rights at once, which leaves KQ.
    struct Case {
        int mode;
        const char* fen;
        const char* move;
        const char* castling;
    } cases[] = {
        {CBrask::ZarodStandard, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", "Qq"},
        {CBrask::ZarodStandard, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", "Kk"},
        {CBrask::ZarodStandard, "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "h8h1", "Qq"},
        {CBrask::ZarodGiveaway, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", "Qq"},
        {CBrask::ZarodGiveaway, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", "Kk"},
        {CBrask::ZarodGiveaway, "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "a8a1", "Kk"},
        // In giveaway a king is taken like any other man.
        {CBrask::ZarodGiveaway, "r3k2r/8/8/8/8/8/4R3/R3K2R w KQkq - 0 1", "e2e8", "KQ"},
        {CBrask::ZarodGiveaway, "r3k2r/4r3/8/8/8/8/8/R3K2R b KQkq - 0 1", "e7e1", "kq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        CBrask::ResetDefaults();
        CBrask::m_ZarodMode = c.mode;
        CBrask::m_TimeMode = CBrask::TimeDepth;
        ASSERT_TRUE(brask->SetPosition(c.fen, 0));
        brask->Init();
        ASSERT_TRUE(brask->EnterMove(c.move, 0));
        char placement[80], side[4], castling[8];
        // Castling is the third field. Each width is one less than its buffer, which leaves room
        // for the terminator.
        ASSERT_EQ(std::sscanf(brask->GetFEN(), "%79s %3s %7s", placement, side, castling), 3) << brask->GetFEN();
        EXPECT_STREQ(castling, c.castling) << brask->GetFEN();
        brask->Quit();
    }
}

// A pawn on the first or last rank is a position the controller holds but reports invalid: the
// computer never searches it, and every other query on it answers without harm.
TEST_F(HistoryTest, APawnOnTheFirstOrLastRankIsHeldButInvalid) {
    // The positions have pawns of both colours on their own last rank and on their own first rank,
    // with either side to move.
    const char* fens[] = {
        "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",  "4k3/8/8/8/8/8/8/p3K3 b - - 0 1", "P3k3/8/8/8/8/8/8/4K2p w - - 0 1",
        "p3k3/8/8/8/8/8/8/P3K3 b - - 0 1", "4k2P/8/8/8/8/8/8/4K3 b - - 0 1", "p3k3/8/8/8/8/8/8/P3K3 w - - 0 1",
    };
    for (const char* fen : fens) {
        CBrask::ResetDefaults();
        ASSERT_TRUE(brask->SetPosition(fen, 0)) << fen;
        startStandard();
        EXPECT_STREQ(brask->GetFEN(), fen);
        EXPECT_FALSE(brask->IsValid()) << fen;
        // Screens poll GetMove again and again, so a later call must not begin the search that the
        // first one refused.
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_STREQ(brask->GetMove(), "") << fen;
        EXPECT_EQ(brask->WorkerStatus(), 0) << "no search was started for " << fen;
        brask->StorePlayerMoves();
        EXPECT_STREQ(brask->GetPlayerBestMove(), "");

        // Everything else still answers (and must not read outside the board).
        brask->InCheck();
        brask->IsMate();
        brask->IsDraw();
        brask->GetScore();
        brask->GetMoveSpy();
        brask->ReySolo(0);
        // The loops visit all 64 squares whether or not a piece stands there, and their results
        // are dropped: what counts is that each call returns.
        for (int ff = 1; ff <= 8; ++ff)
            for (int fr = 1; fr <= 8; ++fr) {
                brask->GetWAttack(ff, fr);
                brask->GetBAttack(ff, fr);
                brask->HungScore(ff, fr);
                // One step up and one down the file are the moves that lead a pawn onto or off the
                // end ranks. Targets outside ranks 1 to 8 are skipped, so rank 8 tries only rank
                // 7.
                for (int step : {-1, 1}) {
                    const int tr = fr + step;
                    if (tr < 1 || tr > 8)
                        continue;
                    char move[6];
                    std::snprintf(move, sizeof move, "%c%d%c%d", 'a' + ff - 1, fr, 'a' + ff - 1, tr);
                    brask->IsLegalMove(move);
                    brask->ExchangeEvaluator(ff, fr, ff, tr);
                    brask->GetMoveWAttack(ff, fr, ff, tr);
                    brask->GetWAttackers(ff, fr, ff, tr);
                    brask->GetBAttacked(ff, fr, ff, tr);
                }
            }
        // No move is played from it either.
        EXPECT_FALSE(brask->EnterMove(brask->GetTurno() == 0 ? "e1d1" : "e8d8", 0)) << fen;
        EXPECT_EQ(brask->GetNumPlys(), 1);
        EXPECT_STREQ(brask->ConvertAlgebraicMove("Kd1", 1), "");
        brask->Quit();
    }
}

TEST_F(HistoryTest, GiveawayEnforcesCaptures) {
    CBrask::m_ZarodMode = CBrask::ZarodGiveaway;
    brask->Init();
    // After these moves the pawn on e4 can take on d5, so every move that is not a capture is
    // refused.
    play({"e2e4", "d7d5"});
    EXPECT_FALSE(brask->IsLegalMove("a2a3")) << "a capture is compulsory";
    EXPECT_FALSE(brask->IsLegalMove("E4D5")) << "files are lower case";
    EXPECT_FALSE(brask->EnterMove("E4D5", 0));
    EXPECT_FALSE(brask->EnterMove("a2a3", 0));
    EXPECT_TRUE(brask->IsLegalMove("e4d5"));
    // Giveaway knows no check, and the score is reported as 0 in this mode.
    EXPECT_FALSE(brask->InCheck());
    EXPECT_EQ(brask->GetScore(), 0);
    // White is still to move, so the refused moves did not pass the turn on.
    EXPECT_EQ(brask->GetTurno(), 0);
}

} // namespace
