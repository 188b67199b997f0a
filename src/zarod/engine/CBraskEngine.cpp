/*
 * Ties the game's position, the search board, the evaluation, the hash tables and the clock into
 * one engine. An accepted position or move changes m_SimpleBoard first; m_pBoard is then rebuilt
 * from it and its key joins the history. Analyse turns the time settings into limits and runs the
 * search, which receives the engine and can call its stop tests. The constructor calls neither
 * Init nor SetPosition, so both belong before the first Analyse.
 */
#include "zarod/engine/CBraskEngine.h"

#include <cstdio>
#include <cstring>

CBraskEngine::CBraskEngine(const char*, int) {
    m_pBoard = new CGBoard;
    // The evaluation is built on the board, so the board is created before it and deleted after
    // it.
    m_pEval = new CGEval(*m_pBoard);
    m_pTable = new CGHashtable;
    m_Search = new CGSearch;
    m_BestMove = oIllegalmove;
    m_SimpleBoard.SetStartPosition();
}

CBraskEngine::~CBraskEngine() {
    delete m_Search;
    delete m_pTable;
    delete m_pEval;
    delete m_pBoard;
}

void CBraskEngine::Init(int kilobytes) {
    // A negative size becomes 0, which SetHashtables then raises to its minimum of 64.
    m_nBudget = kilobytes < 0 ? 0 : U32(kilobytes);
    SetHashtables();
}

// Splits the budget into three power-of-two tables. With 64 KB, B is 65536: t ends at 11 (40960
// bytes), leaving R = 24576; u ends at 10 (12288 bytes); rest is 12288 / 136 = 90, so K is 64.
// Together that is 61952 bytes, within the budget.
void CBraskEngine::SetHashtables() {
    if (m_nBudget < 64)
        m_nBudget = 64;
    const U64 B = U64(m_nBudget) * 1024;
    int t = 0;
    // The main table doubles only while more than a quarter of B would remain for the evaluation.
    // The first comparison guards the second, whose unsigned subtraction would otherwise wrap.
    while (B > 20 * (U64(1) << (t + 1)) && B - 20 * (U64(1) << (t + 1)) > B / 4)
        ++t;
    const U64 R = B - 20 * (U64(1) << t);
    int u = 0;
    while (12 * (U64(1) << (u + 1)) < R)
        ++u;
    const U64 rest = (R - 12 * (U64(1) << u)) / 136;
    U64 K = 1;
    while (K * 2 <= rest)
        K *= 2;
    m_pEval->Allocate(unsigned(U64(1) << u), unsigned(K));
    m_pTable->Allocate((unsigned long)(U64(1) << t));
}

void CBraskEngine::ClearHashtables() {
    m_pTable->Clear();
    m_pBoard->clearTables();
}

// False means that nothing was stored. popKey decrements without a check, so it may only be paired
// with a push that returned true.
bool CBraskEngine::pushKey(const CGHashkey& key) {
    if (m_nKeyCount >= kKeyHistory)
        return false; // a game past the bound plays on; repetitions are found among the keys that fit
    m_Keys[m_nKeyCount++] = key;
    return true;
}

void CBraskEngine::setupBoard() {
    m_pBoard->initialize(m_SimpleBoard);
}

bool CBraskEngine::SetPosition(const char* fen) {
    if (fen) {
        // Failure returns before the key count is reset, so the current game keeps its repetition
        // history too.
        if (!m_SimpleBoard.SetPosition(fen))
            return false;
    } else {
        m_SimpleBoard.SetStartPosition();
    }
    m_nKeyCount = 0;
    setupBoard();
    pushKey(m_pBoard->currentIncremental->hashkey);
    return true;
}

bool CBraskEngine::EnterMove(const char* move) {
    if (!IsLegalMove(move))
        return false;
    CGMove m;
    // Only the moving piece and the promotion flag are taken from m; the promotion letter is read
    // from the text.
    GetMove(CGBoardindex::stringToBoardindex(move), CGBoardindex::stringToBoardindex(move + 2), m);
    char text[8];
    std::snprintf(text, sizeof text, "%.4s", move);
    if (m.isPromotion()) {
        // The letter's case names the colour on the simple board: take the mover's.
        const U8 kind = CGSquare::stringToSquare(move + 4, 0);
        if (move[4] == 0 || kind == EMPTY || kind == WKING || kind == WPAWN)
            return false;
        // Overwrites the terminator that snprintf left after the four coordinate characters, so a
        // new one must follow.
        text[4] = CGSquare::squareToChar(U8(kind | (m.piece & 8)));
        text[5] = 0;
    }
    const bool reversible = m_SimpleBoard.EnterMove(text);
    setupBoard();
    // No earlier position can recur after an irreversible move. The history is emptied before the
    // push, so the new position becomes its first key.
    if (!reversible)
        m_nKeyCount = 0;
    pushKey(m_pBoard->currentIncremental->hashkey);
    m_pBoard->currentIncremental->halfmoves = m_nKeyCount;
    return true;
}

void CBraskEngine::GetFEN(char* out, int size) const {
    char text[128];
    int n = 0;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            // Files lie in the high four bits of the index and ranks in the low four, so e4 is 4 *
            // 16 + 3 = 67.
            const U8 c = m_SimpleBoard.squares[file * 16 + rank];
            const char letter = CGSquare::squareToChar(c);
            if (!letter) {
                ++empty;
                continue;
            }
            if (empty)
                text[n++] = char('0' + empty);
            empty = 0;
            text[n++] = letter;
        }
        if (empty)
            text[n++] = char('0' + empty);
        text[n++] = '/';
    }
    text[n++] = ' ';
    text[n++] = m_SimpleBoard.side ? 'b' : 'w';
    text[n++] = ' ';
    const U8 castle = m_SimpleBoard.castle;
    if (!castle)
        text[n++] = '-';
    const char letters[4] = {'K', 'Q', 'k', 'q'};
    // Bit i of castle belongs to letters[i]; a value of 5 gives "Kk".
    for (int i = 0; i < 4; ++i)
        if (castle & (1 << i))
            text[n++] = letters[i];
    text[n++] = ' ';
    // Index 0 is a1, which can never be an en passant square, so it can stand for none.
    if (m_SimpleBoard.epSquare) {
        const char* sq = CGBoardindex::boardindexToString(m_SimpleBoard.epSquare);
        text[n++] = sq[0];
        text[n++] = sq[1];
    } else {
        text[n++] = '-';
    }
    text[n] = 0;
    if (size > 0)
        std::snprintf(out, size_t(size), "%s", text);
}

// Looks the move up by running the board's generator from the start. The function is const, but it
// moves the generator on and may play and take back a move on the shared board. A move that
// matches but fails the legality test is still left in out, so the result must be checked first.
bool CBraskEngine::GetMove(U8 from, U8 to, CGMove& out) const {
    out = oIllegalmove;
    // With file and rank in separate four-bit halves, a bit of 0x88 is set exactly when one of
    // them exceeds 7.
    if ((from & 0x88) || (to & 0x88))
        return false;
    CGBoard& b = *m_pBoard;
    b.initMovegenerator(0);
    for (;;) {
        CGMove m;
        b.getNextMove(m);
        if (m.isIllegal())
            return false;
        if (m.from != from)
            continue;
        if (m.to == to) {
            out = m;
            // The pin test does not cover evasions, en passant or castling: those are tried out.
            if (b.inCheck() || m.isEnPassant() || m.isCastle()) {
                b.doMove(m);
                const bool ok = !b.isIllegal();
                b.undoMove();
                return ok;
            }
            return b.isReallyLegal(m);
        }
    }
}

bool CBraskEngine::IsLegalMove(const char* move) const {
    // Only the two squares are examined, so a promotion without its letter passes here although
    // EnterMove refuses it.
    if (!move || !CGBoardindex::isSquareText(move) || !CGBoardindex::isSquareText(move + 2))
        return false;
    CGMove m;
    return GetMove(CGBoardindex::stringToBoardindex(move), CGBoardindex::stringToBoardindex(move + 2), m);
}

// Files and ranks count from 1. Only the piece and the target rank are tested, not whether the
// pawn can make the move.
bool CBraskEngine::IsPawnPromotionMove(int fromFile, int fromRank, int, int toRank) const {
    if (fromFile < 1 || fromFile > 8 || fromRank < 1 || fromRank > 8)
        return false;
    const U8 c = m_SimpleBoard.squares[(fromFile - 1) * 16 + (fromRank - 1)];
    return (c == WPAWN && (toRank & 15) == 8) || (c == BPAWN && (toRank & 15) == 1);
}

long CBraskEngine::GetScore() {
    long r;
    return m_pEval->evaluatePosition(-32000, 31999, r);
}

void CBraskEngine::SetTime(int movesToGo, int seconds, int depth) {
    m_nMovesToGo = movesToGo;
    m_nTimeLeft = seconds;
    m_nMaxDepth = depth;
    m_bFixedDepth = false;
}

void CBraskEngine::SetBlitz(int seconds, int depth) {
    SetTime(0, seconds, depth);
}

void CBraskEngine::SetDepth(int depth, int) {
    m_nMovesToGo = 1;
    // The time is only a filler: with m_bFixedDepth set, neither the limits nor the stop tests use
    // it.
    m_nTimeLeft = 999999;
    m_nMaxDepth = depth;
    m_bFixedDepth = true;
}

// Works in hundredths of a second, the unit of now(). With 120 seconds for 40 moves, v is 290,
// soft 145, normal 386 and hard 580 after the start. The final clamps keep soft <= normal <= hard.
void CBraskEngine::ComputeTimeLimits() {
    m_nStart = now();
    if (m_bFixedDepth)
        return;
    // Without a move count, the remaining time is planned as if for 30 moves.
    const S64 n = m_nMovesToGo > 0 ? m_nMovesToGo : 30;
    const S64 v = S64(m_nTimeLeft) * 100 / n - 10;
    S64 soft = v / 2 < 50 ? 50 : v / 2;
    S64 normal = v;
    if (m_nMovesToGo > 0) {
        if (n > 25)
            normal = v + v / 3;
        else if (n >= 16)
            normal = v + v / 4;
    }
    if (normal < 100)
        normal = 100;
    S64 hard = 2 * v < 150 ? 150 : 2 * v;
    const S64 start = m_nStart;
    // The latest finish that leaves each of the other n - 1 moves its soft share. It must be
    // worked out while soft is still a duration, before start is added. With 10 seconds for one
    // move, it cuts hard from 1980 to 1000.
    S64 x = start + S64(m_nTimeLeft) * 100 - soft * (n - 1);
    soft += start;
    normal += start;
    hard += start;
    // When even the soft shares do not fit, the whole remaining time becomes the cap; with no time
    // left, the next test grants one second.
    if (x < start)
        x = start + S64(m_nTimeLeft) * 100;
    if (x == start)
        x = start + 100;
    m_nHard = hard < x ? hard : x;
    m_nNormal = normal < m_nHard ? normal : m_nHard;
    m_nSoft = soft < m_nNormal ? soft : m_nNormal;
}

void CBraskEngine::Analyse(int infinite) {
    ComputeTimeLimits();
    m_bInfinite = infinite != 0;
    m_nIterations = 0;
    m_nDepthLimit = m_nMaxDepth;
    m_nStopReason = 0;
    // Clears requests left from an earlier search, so StopAnalyse only counts once this point is
    // passed.
    m_nStop = 0;
    m_nProgress = 0;
    m_Search->search(this, m_pBoard, m_pEval, m_pTable, m_BestMove, m_nBestScore);
    m_nProgress = m_pBoard->nodes;
}

void CBraskEngine::StopAnalyse() {
    // The reason is stored first, so a thread that sees the stop flag also finds why it was set.
    m_nStopReason = 1;
    m_nStop = 1;
}

bool CBraskEngine::IsMate() {
    // Without check, having no moves is stalemate, so the search is not needed.
    if (!m_pBoard->inCheck())
        return false;
    // The one-ply question keeps the caller's clock.
    const S32 movesToGo = m_nMovesToGo, timeLeft = m_nTimeLeft, maxDepth = m_nMaxDepth;
    const bool fixed = m_bFixedDepth;
    SetDepth(1, 1);
    Analyse(0);
    m_nMovesToGo = movesToGo;
    m_nTimeLeft = timeLeft;
    m_nMaxDepth = maxDepth;
    m_bFixedDepth = fixed;
    return m_Search->rootMoveCount == 0;
}

bool CBraskEngine::stopAfterIteration() {
    if (m_nStop)
        return true;
    // The depth limit also binds infinite searches, and it ends them without setting m_nStop or a
    // reason.
    if (++m_nIterations >= m_nDepthLimit)
        return true;
    if (m_bInfinite || m_bFixedDepth)
        return false;
    if (now() >= m_nSoft && m_bEarlyStop) {
        m_nStopReason = 2;
        m_nStop = 1;
        return true;
    }
    return false;
}

bool CBraskEngine::stopAfterFirstRootMove() {
    if (m_nStop)
        return true;
    if (m_bInfinite || m_bFixedDepth)
        return false;
    const S64 t = now();
    // The hard limit always ends a timed search here; the normal one does so only when early
    // stopping is enabled.
    if (t >= m_nHard || (t >= m_nNormal && m_bEarlyStop)) {
        m_nStopReason = 2;
        m_nStop = 1;
        return true;
    }
    return false;
}

bool CBraskEngine::stopAfterAnyRootMove() {
    return stopAfterFirstRootMove();
}

bool CBraskEngine::stopDuringSearch() {
    if (m_nStop)
        return true;
    if (m_bInfinite || m_bFixedDepth)
        return false;
    // Breaking off inside an iteration waits until three have been counted, even if the hard limit
    // has passed.
    if (now() >= m_nHard && m_nIterations > 2) {
        m_nStopReason = 2;
        m_nStop = 1;
        return true;
    }
    return false;
}

void CBraskEngine::reduceTime(short p) {
    if (m_bInfinite || m_bFixedDepth || p > 100)
        return;
    // Only the span since the start is scaled: start 1000, normal 1990 and 50 percent give 1495.
    // The result replaces the limit, so repeated calls compound.
    m_nNormal = m_nStart + (m_nNormal - m_nStart) * p / 100;
    m_nSoft = m_nStart + (m_nSoft - m_nStart) * p / 100;
}

void CBraskEngine::increaseTime(short p) {
    if (m_bInfinite || m_bFixedDepth || p < 100)
        return;
    m_nNormal = m_nStart + (m_nNormal - m_nStart) * p / 100;
    m_nSoft = m_nStart + (m_nSoft - m_nStart) * p / 100;
    // Normal is capped first because soft is then compared with the capped value.
    if (m_nNormal > m_nHard)
        m_nNormal = m_nHard;
    if (m_nSoft > m_nNormal)
        m_nSoft = m_nNormal;
}
