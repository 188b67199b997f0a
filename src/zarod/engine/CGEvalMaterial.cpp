/*
 * Evaluates a position by its material and recognises endgames that need special treatment.
 * calculateMaterialScoreHash turns piece and pawn counts into a score from White's side, a phase,
 * capped piece totals, flag bits and an endgame class number. applyEndgameRule switches on
 * m_Material.endgame, which uses the same class numbers, and adds what counts cannot show: king
 * distances, bishop square colours and the side to move. Its findings go into the two cannot-win
 * members and the caller's bound. The kings, pawn results and material record must therefore
 * already describe the position on the board.
 */
#include "zarod/engine/CGEval.h"

#include <cstdlib>

namespace {

// Corrections for small endgames by the weaker side's pawn count; the stronger side first.
const S32 scKRM_KR[9] = {100, 70, 50, 30, -30, -100, -200, -300, -400};
const S32 scKRRM_KRR[9] = {300, 250, 200, 70, 0, -100, -200, -300, -400};
const S32 scKQM_KQ[9] = {60, 50, 40, 30, 0, -100, -200, -300, -400};
const S32 scKR_KM[9] = {50, 20, -50, -125, -225, -325, -425, -525, -625};
const S32 scKBB_KB[9] = {120, 80, 40, -60, -120, -190, -270, -350, -450};
const S32 scKBB_KN[9] = {350, 280, 240, 170, 70, -30, -130, -230, -330};
const S32 scKBN_KB[9] = {40, 0, -30, -80, -150, -250, -350, -450, -550};
const S32 scKBN_KN[9] = {120, 70, 40, -30, -110, -210, -310, -410, -510};
const S32 scKNN_KB[9] = {0, 0, -40, -110, -210, -310, -410, -510, -610};
const S32 scKNN_KN[9] = {0, 20, 0, -50, -120, -200, -300, -400, -500};
const S32 scKNN_K[9] = {0, 100, 100, 70, -30, -130, -230, -330, -430};
const S32 scKRM_KMM[9] = {-80, -70, -60, -40, -20, -20, -20, -20, -20};
const S32 scKRM_KMMP[9] = {90, 50, -10, -80, -170, -260, -350, -440, -530};
const S32 scKQ_KRMMP[9] = {70, 90, 100, 100, 100, 100, 100, 100, 100};

// Clamps the index to the table's nine entries, so a count outside 0 to 8 reads the nearest end
// instead of running past the array.
S32 at(const S32* table, int pawns) {
    return table[pawns < 0 ? 0 : (pawns > 8 ? 8 : pawns)];
}

// Number of king moves between two squares: the larger of the file and rank differences. Squares
// hold the file in the high four bits and the rank in the low three, so 0x00 is a1, 0x07 is a8 and
// 0x70 is h1. From 0x26 to 0x07 the differences are 2 and 1, giving 2.
int distance(int a, int b) {
    const int df = std::abs((a >> 4) - (b >> 4)), dr = std::abs((a & 7) - (b & 7));
    return df > dr ? df : dr;
}

// Material of one side, as the material record counts it.
struct Side {
    int P, N, B, R, Q;
    int M() const { return N + B; }
};

// Small endgames in which the side with more minor pieces gets a fixed score (queens and rooks
// equal); `weakPawns` is the other side's pawn count. False when no rule applies.
bool minorEndgame(const Side& s, const Side& w, int weakPawns, S32& score, bool& final) {
    final = true;
    if (s.Q == 0 && s.P == 0 && s.M() == 1 && s.R == 1) {
        score = at(scKRM_KR, weakPawns);
        return true;
    }
    if (s.Q == 0 && s.P == 0 && s.M() == 1 && s.R == 2) {
        score = at(scKRRM_KRR, weakPawns);
        return true;
    }
    if (s.R == 0 && s.Q == 1 && s.P == 0 && s.M() == 1) {
        score = at(scKQM_KQ, weakPawns);
        return true;
    }
    // The outer choice goes by the bishops of the stronger side (two, one or none) and the inner
    // one by whether the lone defender is a bishop or a knight. Bishop and knight against a bishop
    // with two pawns reads scKBN_KB[2], which is -30.
    if (s.R == 0 && s.Q == 0 && s.P == 0 && s.M() == 2 && w.M() == 1) {
        const bool vsBishop = w.B == 1;
        const S32* table = s.B == 2   ? (vsBishop ? scKBB_KB : scKBB_KN)
                           : s.B == 1 ? (vsBishop ? scKBN_KB : scKBN_KN)
                                      : (vsBishop ? scKNN_KB : scKNN_KN);
        score = at(table, weakPawns);
        return true;
    }
    // A lone minor piece cannot force mate, so the enemy pawns alone decide the score: three of
    // them give -30.
    if (s.R == 0 && s.Q == 0 && s.P == 0 && s.M() == 1) {
        score = -10 * weakPawns;
        return true;
    }
    // Two knights against a minor piece were dealt with above, so this is reached only against a
    // side that has none.
    if (s.Q == 0 && s.R == 0 && w.M() == 0 && s.B == 0 && s.N == 2 && s.P == 0) {
        score = at(scKNN_K, weakPawns);
        return true;
    }
    final = false;
    return false;
}

} // namespace

void CGEval::calculateMaterialScoreHash(MaterialScore& out) {
    const CGBoard& b = m_Board;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    const Side w{pi.pawnCount[0], __builtin_popcount(b.pieceMasks[WKNIGHT]), __builtin_popcount(b.pieceMasks[WBISHOP]),
                 __builtin_popcount(b.pieceMasks[WROOK]), __builtin_popcount(b.pieceMasks[WQUEEN])};
    const Side k{pi.pawnCount[1], __builtin_popcount(b.pieceMasks[BKNIGHT]), __builtin_popcount(b.pieceMasks[BBISHOP]),
                 __builtin_popcount(b.pieceMasks[BROOK]), __builtin_popcount(b.pieceMasks[BQUEEN])};
    const int wM = w.M(), bM = k.M();

    const int total = 960 * (w.Q + k.Q) + 520 * (w.R + k.R) + 325 * (w.N + k.N) + 340 * (w.B + k.B);
    // Phase runs from 1 with little material to 16 with all of it. The full starting set totals
    // 6660, and (6660 - 1570) / 300 gives 16. The first branch keeps small totals from going to
    // zero or below, which would not survive the conversion to U8.
    const int phase = total <= 1870 ? 1 : (total - 1570) / 300;
    out.phase = U8(phase > 16 ? 16 : phase);
    // Counts 3 for a minor piece, 5 for a rook and 9 for a queen. A full starting set makes
    // exactly 31, so the cap only matters after promotions.
    const int wPoints = 3 * wM + 5 * w.R + 9 * w.Q, bPoints = 3 * bM + 5 * k.R + 9 * k.Q;
    out.whitePieces = U8(wPoints > 31 ? 31 : wPoints);
    out.blackPieces = U8(bPoints > 31 ? 31 : bPoints);

    // Plain material balance, positive when White is ahead. The rules below either add to it or,
    // for some pawnless endgames, replace it.
    S32 score = 1040 * (w.Q - k.Q) + 570 * (w.R - k.R) + 340 * (w.B - k.B) + 323 * (w.N - k.N) + 100 * (w.P - k.P);
    bool final = false;
    if (wM == bM) {
        // no imbalance of minor pieces
    } else if (w.Q == k.Q && w.R == k.R) {
        // Has no initial value and may be read only after minorEndgame returns true.
        S32 fixed;
        if (wM > bM) {
            if (minorEndgame(w, k, k.P, fixed, final))
                score = fixed;
            else
                score += 80;
        } else {
            if (minorEndgame(k, w, w.P, fixed, final))
                score = -fixed; // the mirror: Black's table value negated
            else
                score -= 80;
        }
    } else if (w.Q == k.Q && std::abs(w.R - k.R) == 1) {
        // A rook against at least two extra minor pieces. The bonus goes to the side with the
        // minors and is larger when both sides have the same number of knights, so that the
        // surplus consists of bishops.
        if (wM > bM + 1 && k.R == w.R + 1)
            score += w.N == k.N ? 190 : 150;
        else if (bM > wM + 1 && w.R == k.R + 1)
            score -= w.N == k.N ? 190 : 150;
        else if (w.R == 1 && k.R == 0 && wM == 0 && bM == 1 && w.Q == 0 && k.Q == 0 && w.P == 0)
            score = at(scKR_KM, k.P);
        else if (k.R == 1 && w.R == 0 && bM == 0 && wM == 1 && w.Q == 0 && k.Q == 0 && k.P == 0)
            score = -at(scKR_KM, w.P);
        else if (w.R > k.R && wM == bM + 1)
            score += at(scKRM_KMM, w.P);
        else if (k.R > w.R && bM == wM + 1)
            score -= at(scKRM_KMM, k.P);
        else if (w.Q == 0 && k.Q == 0 && w.R == k.R + 1 && bM == wM + 1 && w.P == 0)
            score = at(scKRM_KMMP, k.P);
        else if (w.Q == 0 && k.Q == 0 && k.R == w.R + 1 && wM == bM + 1 && k.P == 0)
            score = -at(scKRM_KMMP, w.P);
    } else if (w.Q == k.Q && std::abs(w.R - k.R) == 2) {
        if (wM > bM + 2)
            score += 120;
        else if (bM > wM + 2)
            score -= 120;
    } else if (w.R == k.R && std::abs(w.Q - k.Q) == 1) {
        // A queen against extra minor pieces: three or more of them earn a bonus, a single one
        // brings a further penalty, and exactly two leave the plain balance as it is.
        if (wM > bM + 2 && k.Q == w.Q + 1)
            score += 120;
        else if (bM > wM + 2 && w.Q == k.Q + 1)
            score -= 120;
        else if (wM == bM + 1 && k.Q == w.Q + 1)
            score -= 150;
        else if (bM == wM + 1 && w.Q == k.Q + 1)
            score += 150;
    } else if (w.Q == k.Q + 1 && k.R == w.R + 1 && bM == wM + 1) {
        // Queen against rook and minor piece. Each pawn by which White leads is worth 40 more and
        // each white rook 70 more; with equal pawns and one white rook the correction is 10 + 70 =
        // 80. The next branch is the same formula with colours swapped and signs reversed.
        score += 10 - 40 * (k.P - w.P) + 70 * w.R;
    } else if (k.Q == w.Q + 1 && w.R == k.R + 1 && wM == bM + 1) {
        score += 40 * (w.P - k.P) - 10 - 70 * k.R;
    }

    // These tests are independent of the chain above and of each other, so their corrections come
    // on top of whatever the chain added.
    if (!final) {
        // Queen against two rooks. Without a lead in minor pieces the bonus grows with White's own
        // minors: two of them give 25 * 2 + 70 = 120.
        if (w.Q == k.Q + 1 && k.R == w.R + 2)
            score += wM > bM ? 150 : 25 * wM + 70;
        if (k.Q == w.Q + 1 && w.R == k.R + 2)
            score -= bM > wM ? 150 : 25 * bM + 70;
        if (w.Q == 1 && k.Q == 0 && k.R == w.R + 1 && wM == bM)
            score += 140;
        if (k.Q == 1 && w.Q == 0 && w.R == k.R + 1 && wM == bM)
            score -= 140;
        if (w.Q == k.Q && w.R != k.R && wM == bM)
            score += w.R > k.R ? 120 : -120;
        // The table favours the side with rook and two minors and is indexed by that side's pawns,
        // hence the subtraction when White has the queen.
        if (w.Q == k.Q + 1 && k.R == w.R + 1 && bM == wM + 2)
            score -= at(scKQ_KRMMP, k.P);
        if (k.Q == w.Q + 1 && w.R == k.R + 1 && wM == bM + 2)
            score += at(scKQ_KRMMP, w.P);
    }
    // A side that is clearly ahead gains 5 for each of its pawns above four and loses 5 for each
    // one below. Fixed endgame scores pass through here too: White's rook and minor against a bare
    // rook starts at 100 and ends at 100 - 20 = 80.
    if (score >= 100)
        score += 5 * (w.P - 4);
    else if (score <= -100)
        score -= 5 * (k.P - 4);
    out.score = score;

    out.flags = 0;
    // Bit 1 marks positions with only kings and minor pieces where neither side has enough to
    // force a win: bare kings, a single bishop or up to two knights against a bare king, or one
    // bishop each.
    const bool noHeavyOrPawns = !w.P && !k.P && !w.R && !k.R && !w.Q && !k.Q;
    if (noHeavyOrPawns) {
        auto knightsOrBishop = [](const Side& s) {
            return (s.B == 0 && s.N >= 1 && s.N <= 2) || (s.B == 1 && s.N == 0);
        };
        const bool bare = wM == 0 && bM == 0;
        const bool oneSided = (wM == 0 && knightsOrBishop(k)) || (bM == 0 && knightsOrBishop(w));
        const bool bishops = w.B == 1 && w.N == 0 && k.B == 1 && k.N == 0;
        if (bare || oneSided || bishops)
            out.flags |= 1;
    }
    // Bit 2 is set as soon as either side has fewer than four pieces, not counting king and pawns.
    if (w.R + w.Q + wM < 4 || k.R + k.Q + bM < 4)
        out.flags |= 2;

    // The class numbers are a contract with the switch in applyEndgameRule, and 0 means no special
    // endgame. The order of the tests matters because the first match wins: a lone white bishop
    // against no minor pieces becomes 1 or 2, so 8 is left with two or more bishops, and 13 takes
    // two bishops against a minor with pawns before 17 can.
    int cls = 0;
    if (!w.R && !k.R && !w.Q && !k.Q) {
        const bool pawnsOnly = wM == 0 && bM == 0;
        if (pawnsOnly && w.P && !k.P)
            cls = 5;
        else if (pawnsOnly && k.P && !w.P)
            cls = 6;
        else if (pawnsOnly && w.P && k.P)
            cls = 7;
        else if (w.B == 1 && w.N == 0 && bM == 0)
            cls = k.P ? 2 : 1;
        else if (w.B == 1 && w.N == 0 && (w.P == 1 || w.P == 2) && k.B == 1 && k.P == 0)
            cls = 15;
        else if (k.B == 1 && k.N == 0 && wM == 0)
            cls = w.P ? 4 : 3;
        else if (k.B == 1 && k.N == 0 && (k.P == 1 || k.P == 2) && w.B == 1 && w.P == 0)
            cls = 16;
        else if (w.B && !w.N && !w.P && bM == 0)
            cls = 8;
        else if (k.B && !k.N && !k.P && wM == 0)
            cls = 9;
        else if (wM == 1 && w.B == 1 && bM == 1 && k.N == 1 && !w.P && !k.P)
            cls = 10;
        else if (wM == 1 && w.N == 1 && bM == 1 && k.B == 1 && !w.P && !k.P)
            cls = 11;
        else if (!w.N && !k.N && !w.P && !k.P && (w.B || k.B))
            cls = 12;
        else if (wM == 2 && !w.P && bM == 1 && k.P)
            cls = 13;
        else if (bM == 2 && !k.P && wM == 1 && w.P)
            cls = 14;
        else if (w.B && !w.N && !w.P && (k.P || bM))
            cls = 17;
        else if (k.B && !k.N && !k.P && (w.P || wM))
            cls = 18;
        else if (wM == 0 && !w.P && k.N == 1 && k.B == 0 && k.P == 1)
            cls = 19;
        else if (bM == 0 && !k.P && w.N == 1 && w.B == 0 && w.P == 1)
            cls = 20;
    }
    out.endgame = U8(cls);
}

namespace {

struct RuleView {
    const CGBoard& b;
    const CGBoard::PawnInfo& pi;

    int count(U8 code) const { return __builtin_popcount(b.pieceMasks[code]); }
    // Square of the first piece of a kind. Bit n of a piece mask refers to entry n of that
    // colour's half of the piece list, with Black's half starting at 16. The mask must not be
    // empty, since counting trailing zeros of 0 is undefined; callers rely on the endgame class to
    // guarantee a piece.
    U8 firstPiece(U8 code) const {
        const int base = (code & 8) ? 16 : 0;
        return b.pieces[base + __builtin_ctz(b.pieceMasks[code])].pos;
    }
    // All bishops of the colour on squares of one colour (true when there are none).
    bool bishopsOnOneColour(U8 code) const {
        int seen = -1;
        for (U16 m = b.pieceMasks[code]; m; m &= m - 1) {
            const int c = ColorTab(b.pieces[((code & 8) ? 16 : 0) + __builtin_ctz(m)].pos);
            if (seen >= 0 && c != seen)
                return false;
            seen = c;
        }
        return true;
    }
    // Asks whether one particular piece attacks a square, by keeping only that piece's bit from
    // all attackers of its side. Squares off the board give false, so callers may pass a square
    // computed by stepping. `pieceSquare` must be occupied, because its list index supplies both
    // the side and the bit.
    bool attackedByPiece(U8 square, U8 pieceSquare) const {
        if (square & 0x88)
            return false;
        const U8 idx = b.indexboard[pieceSquare];
        return (b.Attacks(idx >> 4, square) & pmPiecemask[idx]) != 0;
    }
};

} // namespace

// Returns true only for bishop against knight without pawns. In the other classes the result lies
// in the cannot-win members, which are set here but never cleared, and in `bound`, which keeps the
// caller's value unless a bishops-only class writes it. Classes without a case change nothing.
bool CGEval::applyEndgameRule(S32& bound) {
    const CGBoard& b = m_Board;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    const RuleView v{b, pi};
    const int wP = pi.pawnCount[0], bP = pi.pawnCount[1];
    const U8 wk = m_WhiteKing, bk = m_BlackKing;
    const bool whiteToMove = b.side == 0;

    switch (m_Material.endgame) {
    case 1:
    case 2: {
        if (bP == 0)
            m_bBlackCannotWin = 1;
        const U8 bishop = v.firstPiece(WBISHOP);
        const bool aPawns = pi.pawnFiles[0] == 0x01, hPawns = pi.pawnFiles[0] == 0x80;
        // Rook pawns whose promotion corner the bishop cannot control: a8 is light, so a
        // dark-squared bishop (1) is the wrong one for a-pawns, and the reverse holds for h-pawns.
        // The defending king then draws if it reaches the corner in time.
        if ((aPawns && ColorTab(bishop) == 1) || (hPawns && ColorTab(bishop) == 0)) {
            const int file = aPawns ? 0 : 7;
            int limit = 1;
            if (!(m_Pawns.whitePassed & bbBitmask[pi.frontSquare[0][file]])) {
                // When the front pawn is not passed, White first has to remove the blocker, which
                // gives the black king more time. The lower the blocker stands, the larger the
                // limit, and if the bishop cannot attack its square the white king's walk there is
                // added. A blocker on a4 (0x03) against a dark-squared bishop, with the white king
                // three steps away, gives 5 - 3 + 3 = 5.
                const U8 stop = (pi.pawnFiles[1] & (1 << file)) ? pi.rearSquare[1][file] : U8(0x00);
                limit = 5 - (stop & 7) + (ColorTab(stop) == ColorTab(bishop) ? 0 : distance(wk, stop));
            }
            // Having the move is worth one more step to the defender. The clamp has to come
            // afterwards, since a blocker on a7 can make the limit negative; a king beside the
            // corner still holds.
            if (!whiteToMove)
                ++limit;
            if (limit < 1)
                limit = 1;
            if (distance(bk, file * 16 + 7) <= limit)
                m_bWhiteCannotWin = 1;
        }
        break;
    }
    case 3:
    case 4: {
        if (wP == 0)
            m_bWhiteCannotWin = 1;
        const U8 bishop = v.firstPiece(BBISHOP);
        const bool aPawns = pi.pawnFiles[1] == 0x01, hPawns = pi.pawnFiles[1] == 0x80;
        // The colours are reversed from White's case because Black promotes on the first rank,
        // where a1 is dark and h1 light.
        if ((aPawns && ColorTab(bishop) == 0) || (hPawns && ColorTab(bishop) == 1)) {
            const int file = aPawns ? 0 : 7;
            int limit = 1;
            if (!(m_Pawns.blackPassed & bbBitmask[pi.frontSquare[1][file]])) {
                const U8 stop = (pi.pawnFiles[0] & (1 << file)) ? pi.rearSquare[0][file] : U8(0x07);
                // The limit above with the rank mirrored: 5 - (7 - r) equals r - 2.
                limit = (stop & 7) - 2 + (ColorTab(stop) == ColorTab(bishop) ? 0 : distance(bk, stop));
            }
            if (whiteToMove)
                ++limit;
            if (limit < 1)
                limit = 1;
            if (distance(wk, file * 16) <= limit)
                m_bBlackCannotWin = 1;
        }
        break;
    }
    case 5:
        // A side without pawns or pieces cannot win. The side with pawns cannot either if they all
        // stand on one rook file and the enemy king is on or next to the promotion corner.
        m_bBlackCannotWin = 1;
        if ((pi.pawnFiles[0] == 0x01 && distance(bk, 0x07) <= 1) ||
            (pi.pawnFiles[0] == 0x80 && distance(bk, 0x77) <= 1))
            m_bWhiteCannotWin = 1;
        break;
    case 6:
        m_bWhiteCannotWin = 1;
        if ((pi.pawnFiles[1] == 0x01 && distance(wk, 0x00) <= 1) ||
            (pi.pawnFiles[1] == 0x80 && distance(wk, 0x70) <= 1))
            m_bBlackCannotWin = 1;
        break;
    case 8:
        // Bishops that all move on one colour cannot mate, however many there are, so only the
        // opposing pawns still count, at 10 each.
        if (v.count(WBISHOP) == 1 || v.bishopsOnOneColour(WBISHOP)) {
            m_bWhiteCannotWin = 1;
            bound = 10 * bP;
        }
        break;
    case 9:
        if (v.count(BBISHOP) == 1 || v.bishopsOnOneColour(BBISHOP)) {
            m_bBlackCannotWin = 1;
            bound = 10 * wP;
        }
        break;
    case 10:
    case 11:
        return true;
    case 12:
        // Each side is judged separately. A side without bishops also passes the test and is
        // marked as unable to win.
        if (v.bishopsOnOneColour(WBISHOP))
            m_bWhiteCannotWin = 1;
        if (v.bishopsOnOneColour(BBISHOP))
            m_bBlackCannotWin = 1;
        break;
    case 15:
    case 16: {
        // Bishop and one or two pawns against a bishop; `c` is the side with the pawns.
        const int c = m_Material.endgame == 15 ? 0 : 1;
        const U8 own = c ? BBISHOP : WBISHOP, their = c ? WBISHOP : BBISHOP;
        const U8 ownBishop = v.firstPiece(own), theirBishop = v.firstPiece(their);
        const U8 defender = c ? wk : bk;
        const int promotionRank = c ? 0 : 7;
        const int dir = c ? -1 : 1;
        int& cannotWin = c ? m_bBlackCannotWin : m_bWhiteCannotWin;
        (c ? m_bWhiteCannotWin : m_bBlackCannotWin) = 1;
        const U8 files = pi.pawnFiles[c];
        const int pawns = pi.pawnCount[c];
        // The bishop that does not control the corner square of a rook pawn.
        const int darkCornerBishop = c ? 0 : 1; // a-file: the wrong bishop's square colour
        // Handles a rook pawn whose corner the defending king already guards. With no pawn on
        // another file the wrong bishop alone makes it a draw. With a second pawn elsewhere, the
        // defender's bishop must run on the corner's colour and also stop that pawn, either on its
        // promotion square or, if it has not got that far, on the square just before it.
        auto rookPawnRule = [&](int file, int wrongColour, int otherFirst, int otherLast, int otherColour) {
            if (ColorTab(ownBishop) != wrongColour)
                return;
            if (files == (1 << file)) {
                cannotWin = 1;
                return;
            }
            // pawnBits holds eight bits per file, so the shift and the cast to U8 isolate the
            // pawns on this file.
            const int onFile = __builtin_popcount(U8(pi.pawnBits[c] >> (file * 8)));
            if (onFile != 1 || ColorTab(theirBishop) == wrongColour)
                return;
            for (int f = otherFirst; f != otherLast; f += otherFirst < otherLast ? 1 : -1) {
                if (!(files & (1 << f)))
                    continue;
                const int q = f * 16 + promotionRank;
                const int front = pi.frontSquare[c][f] & 7;
                const bool belowSeventh = c ? front > 1 : front < 6;
                if ((ColorTab(q) == otherColour && v.attackedByPiece(U8(q), theirBishop)) ||
                    (belowSeventh && v.attackedByPiece(U8(q - dir), theirBishop)))
                    cannotWin = 1;
                return;
            }
        };
        if ((files & 0x01) && distance(defender, promotionRank) <= 1) {
            rookPawnRule(0, darkCornerBishop, 1, 8, 1 - darkCornerBishop);
        } else if ((files & 0x80) && distance(defender, 0x70 + promotionRank) <= 1) {
            // On the h-file the colours swap, because the h-corner on a given rank has the
            // opposite colour to the a-corner.
            rookPawnRule(7, 1 - darkCornerBishop, 0, 7, darkCornerBishop);
        } else if (pawns == 1 && ColorTab(ownBishop) != ColorTab(theirBishop)) {
            const U8 pawn = v.firstPiece(c ? BPAWN : WPAWN);
            const bool defenderToMove = c ? whiteToMove : !whiteToMove;
            const int front1 = pawn + dir, front2 = pawn + 2 * dir;
            if ((v.attackedByPiece(pawn, theirBishop) && defenderToMove) ||
                v.attackedByPiece(U8(front1), theirBishop) ||
                (!(front2 & 0x88) && v.attackedByPiece(U8(front2), theirBishop)))
                cannotWin = 1;
        }
        break;
    }
    case 17:
        if (v.count(WBISHOP) == 1 || v.bishopsOnOneColour(WBISHOP)) {
            m_bWhiteCannotWin = 1;
            const S32 s = m_Pawns.score + m_KingPawns.kingEndgame + m_KingPawns.whitePassers + m_KingPawns.blackPassers;
            // Built from the opponent's material less 150 for each white bishop, plus the size of
            // the pawn and king terms. One knight and three pawns against one bishop give 323 +
            // 300 - 150 = 473 before those terms.
            bound = 323 * v.count(BKNIGHT) + 100 * bP + 340 * v.count(BBISHOP) - 150 * v.count(WBISHOP) + std::abs(s);
        }
        break;
    case 18:
        if (v.count(BBISHOP) == 1 || v.bishopsOnOneColour(BBISHOP)) {
            m_bBlackCannotWin = 1;
            const S32 s = m_Pawns.score + m_KingPawns.kingEndgame + m_KingPawns.whitePassers + m_KingPawns.blackPassers;
            bound = 323 * v.count(WKNIGHT) + 100 * wP + 340 * v.count(WBISHOP) - 150 * v.count(BBISHOP) + s;
        }
        break;
    case 19: {
        m_bWhiteCannotWin = 1;
        // A knight changes square colour with every move and so cannot lose a tempo. With the
        // black king shut in on the corner in front of its own pawn, the knight's colour together
        // with the side to move decides whether the white king can keep it there. With Black on a1
        // and a2 and White's king on c2 (0x21), a dark-squared knight with White to move is held.
        const int n = ColorTab(v.firstPiece(BKNIGHT)); // 1 dark
        const U8 pawn = v.firstPiece(BPAWN);
        bool held = false;
        // From c1 instead of c2 the condition is inverted, because the white king then stands on
        // the other colour. The h-file branch inverts both again, since f2 and c2 differ in
        // colour.
        if (bk == 0x00 && pawn == 0x01)
            held = (wk == 0x21 && ((n && whiteToMove) || (!n && !whiteToMove))) ||
                   (wk == 0x20 && ((!n && whiteToMove) || (n && !whiteToMove)));
        else if (bk == 0x70 && pawn == 0x71)
            held = (wk == 0x51 && ((n && !whiteToMove) || (!n && whiteToMove))) ||
                   (wk == 0x50 && ((!n && !whiteToMove) || (n && whiteToMove)));
        if (held)
            m_bBlackCannotWin = 1;
        break;
    }
    case 20: {
        m_bBlackCannotWin = 1;
        const int n = ColorTab(v.firstPiece(WKNIGHT));
        const U8 pawn = v.firstPiece(WPAWN);
        bool held = false;
        // The same fortress with ranks mirrored: white king on a8 behind enemy control, pawn on
        // a7, black king on c7 or c8. For each square the required side to move is the opposite of
        // the one on the matching square in Black's case, as mirroring the ranks swaps square
        // colours and the defender is now Black.
        if (wk == 0x07 && pawn == 0x06)
            held = (bk == 0x26 && ((n && whiteToMove) || (!n && !whiteToMove))) ||
                   (bk == 0x27 && ((n && !whiteToMove) || (!n && whiteToMove)));
        else if (wk == 0x77 && pawn == 0x76)
            held = (bk == 0x56 && ((n && !whiteToMove) || (!n && whiteToMove))) ||
                   (bk == 0x57 && ((n && whiteToMove) || (!n && !whiteToMove)));
        if (held)
            m_bWhiteCannotWin = 1;
        break;
    }
    default:
        break;
    }
    return false;
}
