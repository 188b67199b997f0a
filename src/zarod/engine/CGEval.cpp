/*
 * Puts the static score together from cached partial records and live piece terms.
 * evaluatePosition looks up the final score first, then the material, pawn and king-pawn records,
 * computing and storing those that are absent. The records stay in members that the term functions
 * read, so the order of these steps matters. Allocate must have run before the first evaluation,
 * because results are stored even when m_bUseHashtables is 0.
 */
#include "zarod/engine/CGEval.h"

#include <cstdlib>

CGEval::CGEval(CGBoard& board) : m_Board(board) {}

// The four tables belong to this object; before Allocate the pointers are null and deleting them
// does nothing.
CGEval::~CGEval() {
    delete m_pPawnHash;
    delete m_pEvalHash;
    delete m_pMaterialHash;
    delete m_pKingPawnHash;
}

// May be called again to resize: the old tables and their contents are dropped.
int CGEval::Allocate(unsigned evalEntries, unsigned otherEntries) {
    delete m_pPawnHash;
    m_pPawnHash = new CPersistenthash<PawnScore>(otherEntries);
    delete m_pEvalHash;
    m_pEvalHash = new CPersistenthash<EvalScore>(evalEntries);
    delete m_pMaterialHash;
    m_pMaterialHash = new CPersistenthash<MaterialScore>(otherEntries);
    delete m_pKingPawnHash;
    m_pKingPawnHash = new CPersistenthash<KingPawnScore>(otherEntries);
    return 0;
}

long CGEval::finish(S32 score, const CGHashkey& key) {
    (void)key;
    // Drawing by the fifty-move rule comes closer: the score shrinks over the last 20 half-moves.
    const int halfmoves = m_Board.currentIncremental->halfmoves;
    // At 90 half-moves a score of 200 becomes 200 * 10 / 20 = 100, and at 100 it is 0. Cached
    // scores are stored before this step, so the clock is applied afresh on each return.
    if (halfmoves > 80)
        score = score * (100 - halfmoves) / 20;
    return score;
}

long CGEval::evaluatePosition(long alpha, long beta, long& result) {
    (void)alpha;
    (void)beta;
    CGBoard& b = m_Board;
    const CGBoard::IncrementalData& inc = *b.currentIncremental;
    // The term functions report through these members, so they are cleared before anything is
    // computed.
    m_bWhiteCannotWin = m_bBlackCannotWin = 0;
    m_bOppositeBishops = 0;
    m_nWhiteAttack = m_nBlackAttack = 0;
    m_WhiteKing = b.kingpos[0];
    m_BlackKing = b.kingpos[1];

    const CGHashkey& key = inc.hashkey;
    EvalScore cached;
    if (m_bUseHashtables && m_pEvalHash->probe(key.high(), key.low(), cached)) {
        result = finish(cached.score, key);
        return result;
    }
    auto storeFinal = [&](S32 score) { m_pEvalHash->store(key.high(), key.low(), EvalScore{score}); };

    if (!(m_bUseHashtables && m_pMaterialHash->probe(inc.materialKey, inc.materialKey, m_Material))) {
        calculateMaterialScoreHash(m_Material);
        m_pMaterialHash->store(inc.materialKey, inc.materialKey, m_Material);
    }
    // A material draw, or a stalemate where the material record asks for that test, ends here with
    // 0.
    if ((m_Material.flags & 1) || ((m_Material.flags & 2) && b.isStalemate())) {
        storeFinal(0);
        result = 0;
        return 0;
    }
    const CGHashkey& pk = inc.pawnHashkey;
    if (!(m_bUseHashtables && m_pPawnHash->probe(pk.high(), pk.low(), m_Pawns))) {
        calculatePawnScoreHash(m_Pawns);
        m_pPawnHash->store(pk.high(), pk.low(), m_Pawns);
    }
    // Has to follow the pawn record, since calculateKingPawnScoreHash reads the passed pawns from
    // m_Pawns.
    const CGHashkey& kk = inc.kingPawnHashkey;
    if (!(m_bUseHashtables && m_pKingPawnHash->probe(kk.high(), kk.low(), m_KingPawns))) {
        calculateKingPawnScoreHash(m_KingPawns);
        m_pKingPawnHash->store(kk.high(), kk.low(), m_KingPawns);
    }

    const int phase = m_Material.phase;
    S32 base = m_Pawns.score + (phase < 6 ? m_KingPawns.kingEndgame : m_KingPawns.kingMiddlegame);
    S32 bound = 0;
    if (applyEndgameRule(bound)) {
        storeFinal(0);
        result = 0;
        return 0;
    }

    S32 score;
    const int endgame = m_Material.endgame;
    if (endgame >= 5 && endgame <= 7) {
        // Pawn endings use this score alone; it already counts 100 per pawn, so m_Material.score
        // is not added. The value 22222 is the draw mark from calculateKingPawnScoreHash.
        score = m_KingPawns.pawnEnding;
        if (score == 22222) {
            m_bWhiteCannotWin = m_bBlackCannotWin = 1;
            score = 0;
        }
    } else {
        score = base + S32(getPassedPawnScore()) + S32(getPawnScore()) + S32(getKnightScore()) + S32(getBishopScore()) +
                S32(getRookScore()) + S32(getQueenScore());
        if (phase >= 4)
            score += S32(getKingsafetyScore());
        else if (m_Material.whitePieces > 8 || m_Material.blackPieces > 8)
            score += S32(getKingsafetyScoreEndgame());
        if (phase >= 6)
            score += S32(getDevelopmentScore());
        score += m_Material.score;
    }

    // A side that cannot win gets no positive score for itself; bound caps the result instead, and
    // with bound 0 it is a draw score.
    if (m_bWhiteCannotWin && m_bBlackCannotWin)
        score = 0;
    else if (m_bWhiteCannotWin && score > 0)
        score = -bound;
    else if (m_bBlackCannotWin && score < 0)
        score = bound;

    const S32 balance = inc.materialBalance;
    if (m_bOppositeBishops && phase < 6 && std::abs(balance) <= 400) {
        int n;
        const int pieces0 = inc.pieceCount[0] - b.currentPly->pawnInfo.pawnCount[0];
        const int pieces1 = inc.pieceCount[1] - b.currentPly->pawnInfo.pawnCount[1];
        if (balance > 0)
            n = pieces0;
        else if (balance < 0)
            n = pieces1;
        else
            n = pieces0 > pieces1 ? pieces0 : pieces1;
        // n counts the non-pawns of the side ahead, or the larger count when level. The clamp to
        // 2..5 keeps n - 2 inside the tables. With balance 100 and n = 2 a score of 120 becomes
        // 54.
        n = n < 2 ? 2 : (n > 5 ? 5 : n);
        static const int kNear[4] = {45, 65, 80, 90}; // n = 2..5, balance up to 200, in percent
        static const int kFar[4] = {60, 80, 90, 95};  // balance 201..400
        const int factor = std::abs(balance) <= 200 ? kNear[n - 2] : kFar[n - 2];
        score = score * factor / 100;
    }

    storeFinal(score);
    result = finish(score, key);
    return result;
}
