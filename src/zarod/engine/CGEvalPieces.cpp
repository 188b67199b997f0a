/*
 * Scores knights, bishops, rooks, development and king safety, as terms in White's favour. Each
 * method computes a value per side and subtracts Black's. The terms share state: holes, passed
 * pawns and colour counts come from m_Pawns, file states and shelter from m_KingPawns, and the
 * weights from m_Material. getRookScore and getQueenScore also add file pressure to m_nWhiteAttack
 * and m_nBlackAttack, which getKingsafetyScore reads, so they have to run before it. None of these
 * methods resets those counters.
 */
#include "zarod/engine/CGEval.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Tables symmetric top to bottom: rows for ranks 1/8, 2/7, 3/6, 4/5 by file a..h.
const S8 kKnight[4][8] = {{-30, -20, -20, -20, -20, -20, -20, -30},
                          {-15, -10, -8, -6, -6, -8, -10, -15},
                          {-10, 0, 10, 7, 7, 10, 0, -10},
                          {-8, 0, 8, 15, 15, 8, 0, -8}};
const S8 kBishop[4][8] = {{-20, -10, -10, -10, -10, -10, -10, -20},
                          {-5, 7, 2, 2, 2, 2, 7, -5},
                          {2, 5, 7, 7, 7, 7, 5, 2},
                          {2, 8, 10, 10, 10, 10, 8, 2}};
// Folds the rank onto the nearer edge, so indices 0 to 7 give rows 0, 1, 2, 3, 3, 2, 1, 0 and both
// colours can use the tables without mirroring.
int rowOf(int s) {
    const int r = s & 7;
    return r < 4 ? r : 7 - r;
}
int KnightPosition(int s) {
    return kKnight[rowOf(s)][s >> 4];
}
int BishopPosition(int s) {
    return kBishop[rowOf(s)][s >> 4];
}
// Central files earn up to 4 points, while a rook on the a or h file between its owner's fifth and
// seventh ranks loses 10.
int RookPosition(int colour, int s) {
    static const S8 kFiles[8] = {0, 0, 2, 4, 4, 2, 0, 0};
    const int f = s >> 4, r = colour ? 7 - (s & 7) : (s & 7);
    if ((f == 0 || f == 7) && r >= 4 && r <= 6)
        return -10;
    return kFiles[f];
}

// Attack units 0, 1, 2, ... start at index 5; the index is clamped to the table's end.
const S32 KSAttacks[40] = {0,   0,   0,   0,   0,   0,   10,  25,  48,  70,  105, 150, 200, 270,
                           350, 430, 510, 590, 670, 720, 750, 750, 750, 750, 750, 750, 750, 750,
                           750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750, 750};
// Indexed by the number of free squares around a king, 0 to 8; from three squares on there is no
// penalty.
const S32 KSEndgame[9] = {80, 40, 20, 0, 0, 0, 0, 0, 0};
const S32 ScaleDown[32] = {16, 16, 16, 16, 15, 14, 13, 12, 12, 11, 11, 11, 11, 10, 10, 10,
                           10, 10, 9,  9,  9,  9,  9,  8,  8,  8,  8,  8,  8,  8,  7,  7};

// Three units read entry 8 and give 48. Units must not fall below -5, and getKingsafetyScore
// raises negative totals to 0 before calling.
int ksAttacks(int units) {
    const int i = units + 5;
    return KSAttacks[i > 39 ? 39 : i];
}

// Square of a colour counted from its own side: rank index r of `colour` on file f.
int own(int colour, int file, int rank) {
    if (file < 0 || file > 7 || rank < 0 || rank > 7)
        return 0x88;
    return file * 16 + (colour ? 7 - rank : rank);
}

} // namespace

long CGEval::getKnightScore() {
    const CGBoard& b = m_Board;
    long term = 0;
    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BKNIGHT : WKNIGHT;
        // These are the holes in the opponent's half, where no enemy pawn can drive the knight
        // away.
        const U64 holes = colour ? m_Pawns.whiteHoles : m_Pawns.blackHoles;
        const U8 theirPawn = colour ? WPAWN : BPAWN;
        long v = 0;
        // Each set bit is a slot within the colour's sixteen entries of b.pieces, and m &= m - 1
        // clears the lowest one.
        for (U16 m = b.pieceMasks[code]; m; m &= m - 1) {
            const int s = b.pieces[colour * 16 + __builtin_ctz(m)].pos;
            v += KnightPosition(s);
            if (holes & bbBitmask[s])
                v += m_Material.phase;
            // Trapped in the enemy corner behind a pawn.
            if ((s == own(colour, 0, 7) && b.squares[own(colour, 0, 6)] == theirPawn) ||
                (s == own(colour, 7, 7) && b.squares[own(colour, 7, 6)] == theirPawn))
                v -= 130;
        }
        term += colour ? -v : v;
    }
    return term;
}

long CGEval::getBishopScore() {
    const CGBoard& b = m_Board;
    long term = 0;
    int colours[2] = {0, 0}; // bit 0 light, bit 1 dark, by side
    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BBISHOP : WBISHOP;
        const U64 holes = colour ? m_Pawns.whiteHoles : m_Pawns.blackHoles;
        const U8 theirPawn = colour ? WPAWN : BPAWN;
        long v = 0;
        for (U16 m = b.pieceMasks[code]; m; m &= m - 1) {
            const int s = b.pieces[colour * 16 + __builtin_ctz(m)].pos;
            colours[colour] |= ColorTab(s) ? 2 : 1;
            v += BishopPosition(s);
            if (holes & bbBitmask[s])
                v += m_Material.phase / 2;
            auto pawnAt = [&](int sq) { return !(sq & 0x88) && b.squares[sq] == theirPawn; };
            const int a7 = own(colour, 0, 6), b6 = own(colour, 1, 5), h7 = own(colour, 7, 6), g6 = own(colour, 6, 5);
            const int h1 = own(colour, 7, 0), f3 = own(colour, 5, 2), a1 = own(colour, 0, 0), c3 = own(colour, 2, 2);
            // A bishop that took on the a7 or h7 square of its view is shut in by an enemy pawn on
            // b6 or g6. The 130 points apply if hungScore finds that pawn not hanging, since
            // winning it would let the bishop out.
            if ((s == a7 && pawnAt(b6) && b.hungScore(U8(b6)) == 0) ||
                (s == h7 && pawnAt(g6) && b.hungScore(U8(g6)) == 0))
                v -= 130;
            else if ((s == h1 && pawnAt(f3)) || (s == a1 && pawnAt(c3)))
                v -= 50;
        }
        term += colour ? -v : v;
    }
    // Value 3 means bishops on both square colours; two bishops on the same colour earn nothing
    // here.
    if (colours[0] == 3)
        term += 11;
    if (colours[1] == 3)
        term -= 11;
    // Each side has bishops on one colour and the colours differ. The flag is set here but not
    // cleared, so it must be 0 on entry.
    if ((colours[0] == 1 && colours[1] == 2) || (colours[0] == 2 && colours[1] == 1))
        m_bOppositeBishops = 1;
    // Bishops hemmed in by their own pawns on their colour.
    if (colours[0] == 1 && !(colours[1] & 2))
        term -= m_Pawns.whiteLightPawns * ScaleDown[m_Material.whitePieces] / 2;
    else if (colours[0] == 2 && !(colours[1] & 1))
        term -= m_Pawns.whiteDarkPawns * ScaleDown[m_Material.whitePieces] / 2;
    // The same for Black with the signs turned. The penalty is skipped if the opponent has a
    // bishop on the other square colour. Four light pawns with factor 16 cost 4 * 16 / 2 = 32,
    // with factor 8 only 16, where the factor follows the bishop owner's own piece points.
    if (colours[1] == 1 && !(colours[0] & 2))
        term += m_Pawns.blackLightPawns * ScaleDown[m_Material.blackPieces] / 2;
    else if (colours[1] == 2 && !(colours[0] & 1))
        term += m_Pawns.blackDarkPawns * ScaleDown[m_Material.blackPieces] / 2;
    // At phase 1 exactly, enemy pawns on the bishop's colour count as targets worth 3 points each.
    if (m_Material.phase == 1) {
        if (colours[0] == 1)
            term += 3 * m_Pawns.blackLightPawns;
        else if (colours[0] == 2)
            term += 3 * m_Pawns.blackDarkPawns;
        if (colours[1] == 1)
            term -= 3 * m_Pawns.whiteLightPawns;
        else if (colours[1] == 2)
            term -= 3 * m_Pawns.whiteDarkPawns;
    }
    return term;
}

namespace {

// The king-attack walk of a rook or queen up (White) or down (Black) its file towards the enemy
// king's rank; `bonus` is what reaching or outnumbering on the target counts.
int fileAttack(const CGBoard& b, int colour, int s, int enemyKing, int bonus) {
    const int f = s >> 4, r = s & 7;
    // Pressure counts on the king's own file and the two files beside it.
    if (std::abs(f - (enemyKing >> 4)) > 1)
        return 0;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    // No pawn on the file ahead of the piece.
    for (int c = 0; c < 2; ++c) {
        if (!(pi.pawnFiles[c] & (1 << f)))
            continue;
        // Takes the pawn of each colour that stands farthest in the direction the piece looks. If
        // even that pawn is behind the piece, the file ahead has no pawn of that colour.
        const int near = colour == 0 ? (c == 0 ? pi.frontSquare[0][f] : pi.rearSquare[1][f]) & 7
                                     : (c == 1 ? pi.frontSquare[1][f] : pi.rearSquare[0][f]) & 7;
        if (colour == 0 ? near > r : near < r)
            return 0;
    }
    const int target = f * 16 + (enemyKing & 7);
    const U8 idx = b.indexboard[s];
    const U16 mine = b.Attacks(colour, U8(target)), theirs = b.Attacks(colour ^ 1, U8(target));
    // The piece already hits the target square, so the bonus depends on its side outnumbering the
    // defenders there.
    if (mine & pmPiecemask[idx])
        return __builtin_popcount(mine) > __builtin_popcount(theirs) ? bonus : 0;
    int units = 0;
    const int dir = colour ? -1 : 1;
    const U8 queen = colour ? BQUEEN : WQUEEN, rook = colour ? BROOK : WROOK;
    // Otherwise walk along the file. Own rooks and queens on the way add one unit each, other own
    // men are stepped over, and an enemy man before the target ends the walk. Units gathered up to
    // that point are kept, even when the target is not reached.
    for (int q = s + dir; !(q & 0x88); q += dir) {
        if (q == target) {
            units += bonus;
            break;
        }
        const U8 c = b.squares[q];
        if (c == EMPTY)
            continue;
        if ((c >> 3) != colour)
            break;
        if (c == queen || c == rook)
            ++units;
    }
    return units;
}

} // namespace

long CGEval::getRookScore() {
    const CGBoard& b = m_Board;
    long term = 0;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BROOK : WROOK;
        const U8 ownPawn = colour ? BPAWN : WPAWN;
        const U8 enemyKing = colour ? m_WhiteKing : m_BlackKing;
        const int dir = colour ? -1 : 1;
        long v = 0;
        int earlier = -1;
        U16 remaining = b.pieceMasks[code];
        for (const CGPiece* p = b.pieceList[colour]; p; p = p->next) {
            if (p->piece != code)
                continue;
            const int s = p->pos, f = s >> 4, r = s & 7, rr = colour ? 7 - r : r;
            v += RookPosition(colour, s);
            // remaining holds the rooks not yet passed in the list, including the current one, so
            // the test asks whether a later rook protects the previous one. That way a connected
            // pair is paid once.
            if (earlier >= 0 && (b.Attacks(colour, U8(earlier)) & remaining))
                v += 10;
            remaining &= pmNPiecemask[b.indexboard[s]];
            const U8 state = m_KingPawns.fileState[f];
            // The fileState bits say which colour has no pawn on the file: 1 for White and 2 for
            // Black. A fully open file is worth 20, a half-open one 8.
            const bool noOwn = state & (colour ? 2 : 1), noTheirs = state & (colour ? 1 : 2);
            if (noOwn)
                v += noTheirs ? 20 : 8;
            else {
                const auto ownPawnAt = [&](int q) { return !(q & 0x88) && b.squares[q] == ownPawn; };
                // A rook on the rim with an own pawn beside it is boxed in: 50 points if another
                // own pawn stands right in front, 25 if the file's front pawn is further ahead. At
                // most one of the two edges can match f.
                for (int edge : {7, 0}) {
                    const int beside = edge == 7 ? 6 : 1;
                    if (f == edge && ownPawnAt(beside * 16 + r)) {
                        const int front = pi.frontSquare[colour][f] & 7;
                        if (ownPawnAt(s + dir))
                            v -= 50;
                        else if (pi.pawnFiles[colour] & (1 << f) && (colour ? r > front : r < front))
                            v -= 25;
                    }
                }
            }
            // The units go to the shared counter, not to v, so they affect the total through
            // getKingsafetyScore.
            int& counter = colour ? m_nBlackAttack : m_nWhiteAttack;
            counter += fileAttack(b, colour, s, enemyKing, 1);
            // A rook on the seventh rank of its view earns double while the enemy king is held on
            // the seventh or eighth.
            if (rr == 6)
                v += (colour ? 7 - (enemyKing & 7) : (enemyKing & 7)) >= 6 ? 20 : 10;
            if (m_Material.phase < 6) {
                const U16 bit = pmPiecemask[b.indexboard[s]];
                const U64 ownPassed = colour ? m_Pawns.blackPassed : m_Pawns.whitePassed;
                const U64 theirPassed = colour ? m_Pawns.whitePassed : m_Pawns.blackPassed;
                // The rook has to stand behind its own passed pawn and protect it. The block after
                // it rewards a rook behind an enemy passed pawn, seen along that pawn's path, and
                // attacking it.
                if (pi.pawnFiles[colour] & (1 << f)) {
                    const int q = pi.frontSquare[colour][f];
                    if ((ownPassed & bbBitmask[q]) && (colour ? (q & 7) < r : (q & 7) > r) &&
                        (b.Attacks(colour, U8(q)) & bit))
                        v += 15;
                }
                if (pi.pawnFiles[colour ^ 1] & (1 << f)) {
                    const int q = pi.frontSquare[colour ^ 1][f];
                    if ((theirPassed & bbBitmask[q]) && (colour ? (q & 7) > r : (q & 7) < r) &&
                        (b.Attacks(colour, U8(q)) & bit))
                        v += 25;
                }
            }
            earlier = s;
        }
        term += colour ? -v : v;
    }
    return term;
}

long CGEval::getQueenScore() {
    const CGBoard& b = m_Board;
    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BQUEEN : WQUEEN;
        int& counter = colour ? m_nBlackAttack : m_nWhiteAttack;
        // Queens get no score of their own here: the method returns 0 and works through the attack
        // counters, with 2 as the bonus for the target square.
        for (U16 m = b.pieceMasks[code]; m; m &= m - 1)
            counter += fileAttack(b, colour, b.pieces[colour * 16 + __builtin_ctz(m)].pos,
                                  colour ? m_WhiteKing : m_BlackKing, 2);
    }
    return 0;
}

long CGEval::getDevelopmentScore() {
    const CGBoard& b = m_Board;
    const int a = m_Material.phase;
    const U8 castle = b.currentIncremental->castle;
    long term = 0;
    for (int colour = 0; colour < 2; ++colour) {
        // White's castling rights are the low two bits and Black's the next two, so both sides are
        // handled as 0 to 3.
        const U8 rights = colour ? (castle >> 2) & 3 : castle & 3;
        const U8 pawn = colour ? BPAWN : WPAWN, knight = colour ? BKNIGHT : WKNIGHT;
        const U8 bishop = colour ? BBISHOP : WBISHOP, rook = colour ? BROOK : WROOK;
        const U8 queen = colour ? BQUEEN : WQUEEN;
        const int king = colour ? m_BlackKing : m_WhiteKing;
        auto at = [&](int file, int rank) { return b.squares[own(colour, file, rank)]; };
        long v = 0;
        if (rights) {
            // Holding both rights costs nothing; with a single one left the price is a quarter or
            // half of the phase, depending on which it is.
            if (rights == 1)
                v -= a / 4;
            else if (rights == 2)
                v -= a / 2;
            // A d or e pawn still at home with any man in front of it blocks the development
            // behind it.
            if (at(3, 1) == pawn && at(3, 2) != EMPTY)
                v -= 2 * a;
            if (at(4, 1) == pawn && at(4, 2) != EMPTY)
                v -= 2 * a;
        } else {
            const int kf = king >> 4;
            // With no rights left, a king on the d to f files is penalised and one nearer a wing
            // rewarded by the same amount. The squares tested below catch a king that has moved
            // toward the wing by hand and locked its rook into the corner.
            v += (kf >= 3 && kf <= 5) ? -a : a;
            if (king == own(colour, 5, 0)) {
                if (at(6, 0) == rook || at(7, 0) == rook)
                    v -= 25;
            } else if (king == own(colour, 6, 0)) {
                if (at(7, 0) == rook)
                    v -= 25;
            } else if (king == own(colour, 2, 0)) {
                if (at(0, 0) == rook || at(1, 0) == rook)
                    v -= 25;
            } else if (king == own(colour, 1, 0)) {
                if (at(0, 0) == rook)
                    v -= 25;
            }
        }
        const int n = (at(1, 0) == knight) + (at(6, 0) == knight);
        const int m = (at(2, 0) == bishop) + (at(5, 0) == bishop);
        // At phase 12, two knights and one bishop at home cost 12 + 4 = 16 points, and a queen
        // that has already left her square adds 12 * 3 / 2 = 18.
        v -= a * n / 2 + a * m / 3;
        if (at(3, 0) != queen)
            v -= a * (n + m) / 2;
        term += colour ? -v : v;
    }
    return term;
}

long CGEval::getKingsafetyScore() {
    const CGBoard& b = m_Board;
    long a = 0;
    int units[2] = {0, 0}; // attack units against White's king [0] and Black's [1]
    for (int colour = 0; colour < 2; ++colour) {
        const int k = colour ? m_BlackKing : m_WhiteKing, kf = k >> 4, kr = k & 7, dir = colour ? -1 : 1;
        const U8 pawn = colour ? BPAWN : WPAWN, bishop = colour ? BBISHOP : WBISHOP;
        for (int df = -1; df <= 1; ++df) {
            const int f = kf + df, r = kr + dir;
            if (f < 0 || f > 7 || r < 0 || r > 7)
                continue;
            const int s = f * 16 + r;
            // Each square in front of the king costs 5 points unless an own pawn or bishop stands
            // on it or an own bishop covers it.
            if (b.squares[s] != pawn && b.squares[s] != bishop && !(b.Attacks(colour, U8(s)) & b.pieceMasks[bishop]))
                a += colour ? 5 : -5;
        }
        int u = 0;
        for (int d : {-15, 17, -17, 15, 1, -16, 16, -1}) {
            const int s = k + d;
            if (s & 0x88)
                continue;
            const int attackers = __builtin_popcount(b.Attacks(colour ^ 1, U8(s)));
            const int defenders = __builtin_popcount(b.Attacks(colour, U8(s)));
            // One defender is discounted, so two attackers against two defenders still give 2 - (2
            // - 1) = 1 unit. Squares with more defenders than attackers add nothing.
            if (attackers && attackers >= defenders)
                u += attackers - (defenders - 1);
        }
        units[colour] = u;
    }
    // The units found near one king belong to the other side's attack, hence the crossed indices.
    // The rook and queen counters join in here.
    int uw = units[1] + m_nWhiteAttack, ub = units[0] + m_nBlackAttack;
    uw = uw < 0 ? 0 : uw;
    ub = ub < 0 ? 0 : ub;
    const U8 castle = m_Board.currentIncremental->castle;
    // Pawn shelter counts in full against more than three attack units, by half for one to three
    // and by a third when there is no attack. It is applied once the side has lost its castling
    // rights, and both shelters are added as they stand, without a sign change for Black.
    auto shelter = [](S32 value, int u) { return u == 0 ? value / 3 : (u <= 3 ? value / 2 : value); };
    if (!(castle & 3))
        a += shelter(m_KingPawns.whiteShelter, ub);
    if (!(castle & 12))
        a += shelter(m_KingPawns.blackShelter, uw);
    // Only the cover and shelter part shrinks with the phase; the attack tables enter at full
    // weight.
    return ksAttacks(uw) - ksAttacks(ub) + a * m_Material.phase / 16;
}

long CGEval::getKingsafetyScoreEndgame() {
    const CGBoard& b = m_Board;
    int free[2] = {0, 0};
    for (int colour = 0; colour < 2; ++colour) {
        const int k = colour ? m_BlackKing : m_WhiteKing;
        for (int d : {-15, 17, -17, 15, 1, -16, 16, -1}) {
            const int s = k + d;
            // A free square is empty and not attacked by the enemy. A black king with none against
            // a white king with three or more gives 80 in White's favour.
            if (!(s & 0x88) && b.squares[s] == EMPTY && !b.Attacks(colour ^ 1, U8(s)))
                ++free[colour];
        }
    }
    return KSEndgame[free[1]] - KSEndgame[free[0]];
}
