/*
 * Scores pawn structure and records the pawn features that other evaluation terms read.
 * calculatePawnScoreHash walks the pawn lists and the per-file pawn data of the current ply and
 * fills a PawnScore with a placement score, backward and passed sets, holes, counts by square
 * colour and flag bits. getPawnScore and getPassedPawnScore then work from m_Pawns and add what
 * depends on the other pieces, such as attackers and blockers, so m_Pawns must be filled for the
 * position first. Squares are file * 16 + rank, bit sets use file * 8 + rank, and scores count in
 * White's favour.
 */
#include "zarod/engine/CGEval.h"

#include <algorithm>

namespace {

// Pawn placement from White's side, rank 1 to rank 8 for each file a..h.
const S8 kPawnByRank[8][8] = {
    {0, 0, 2, 4, 6, 8, 10, 0}, {0, 0, 2, 4, 6, 8, 10, 0}, {0, 0, 3, 5, 7, 9, 10, 0}, {0, 0, 4, 6, 8, 9, 10, 0},
    {0, 0, 4, 6, 8, 9, 10, 0}, {0, 0, 3, 5, 7, 9, 10, 0}, {0, 0, 2, 4, 6, 8, 10, 0}, {0, 0, 2, 4, 6, 8, 10, 0},
};
int PawnPositionWhite(int s) {
    return kPawnByRank[s >> 4][s & 7];
}
// Mirrors the rank so both colours share one table: a black pawn on e5 has rank index 4, reads
// entry 3 and gets 6, the same as a white pawn on e4.
int PawnPositionBlack(int s) {
    return kPawnByRank[s >> 4][7 - (s & 7)];
}

const S32 DoubledPawn[8] = {7, 8, 9, 11, 11, 9, 8, 7};
const S32 IsolatedPawn[8] = {8, 10, 12, 15, 15, 12, 10, 8};
// Indexed by the number of enemy attackers on the weak pawn; the penalty stops growing at eight.
const S32 WeakPawnAttacks[16] = {0, 8, 16, 27, 40, 45, 50, 55, 60, 60, 60, 60, 60, 60, 60, 60};
// Factors in tenths, indexed by the opponent's piece points, which must stay within 0 to 31: 16
// multiplies by 1.6, 7 by 0.7, so passed pawns weigh more as the opponent's pieces go.
const S32 ScaleDown[32] = {16, 16, 16, 16, 15, 14, 13, 12, 12, 11, 11, 11, 11, 10, 10, 10,
                           10, 10, 9,  9,  9,  9,  9,  8,  8,  8,  8,  8,  8,  8,  7,  7};

U64 bitOf(int file, int rank) {
    return U64(1) << (file * 8 + rank);
}

// Pawns of one colour by file and rank, with off-board squares empty.
struct Pawns {
    U64 bits;
    // The bounds are tested before the shift, so callers may probe beyond the edge files and
    // ranks; bitOf itself has no such guard and a negative shift would be undefined.
    bool at(int file, int rank) const {
        return file >= 0 && file < 8 && rank >= 0 && rank < 8 && (bits & bitOf(file, rank));
    }
};

// Backward test from the pawn owner's view: `own` and `their` with ranks counted from the owner's
// side (rank index 0 the owner's first rank).
bool isBackward(const Pawns& own, const Pawns& their, int f, int r) {
    auto wp = [&](int file, int rank) { return own.at(file, rank); };
    auto bp = [&](int file, int rank) { return their.at(file, rank); };
    // A neighbour level with the pawn or one rank behind it already gives support or can be
    // supported, so the pawn is not backward.
    if (wp(f - 1, r - 1) || wp(f + 1, r - 1) || wp(f - 1, r) || wp(f + 1, r))
        return false;
    // On each side, look for a neighbour two ranks back that can step up to guard this pawn. The
    // step square must hold no enemy pawn, and if an enemy pawn on the far file h covers it,
    // another own pawn on h or f has to cover it too.
    for (int side = -1; side <= 1; side += 2) {
        const int g = f + side, h = f + 2 * side;
        if (wp(g, r - 2) && !bp(g, r - 1) && !(bp(h, r) && !wp(h, r - 2) && !wp(f, r - 2)))
            return false;
        // At rank index 4 the helper may still stand on its start rank, index 1, and arrive with a
        // double step. An enemy pawn on h or f at r - 1 could take it in passing, which is
        // tolerated if an own pawn guards the square passed over; otherwise the landing square is
        // tested as above.
        if (r == 4 && wp(g, r - 3) && !bp(g, r - 1) && !bp(g, r - 2)) {
            if (bp(h, r - 1) || bp(f, r - 1)) {
                if (wp(h, r - 3) || wp(f, r - 3))
                    return false;
            } else if (!(bp(h, r) && !wp(h, r - 2) && !wp(f, r - 2))) {
                return false;
            }
        }
    }
    // The pawn can also free itself: it steps up beside an enemy pawn, provided no enemy pawn at r
    // + 2 could capture it there.
    const bool frontEmpty = !wp(f, r + 1) && !bp(f, r + 1);
    if (frontEmpty && (bp(f - 1, r + 1) || bp(f + 1, r + 1)) && !bp(f - 1, r + 2) && !bp(f + 1, r + 2))
        return false;
    // From the start rank a double step also counts when it lands next to an own pawn and neither
    // the square passed over nor the landing square is covered by an enemy pawn.
    if (r == 1 && frontEmpty && !wp(f, r + 2) && !bp(f, r + 2) && (wp(f - 1, r + 2) || wp(f + 1, r + 2)) &&
        !bp(f - 1, r + 2) && !bp(f + 1, r + 2) && !bp(f - 1, r + 3) && !bp(f + 1, r + 3))
        return false;
    return true;
}

// Flips a square set top to bottom: rank r becomes rank 7 - r.
U64 flipRanks(U64 bits) {
    U64 out = 0;
    for (int f = 0; f < 8; ++f) {
        // Each file is one byte of the set, so the ranks are mirrored inside the byte: 0x02, rank
        // index 1, becomes 0x40, rank index 6.
        U8 byte = U8(bits >> (f * 8)), rev = 0;
        for (int r = 0; r < 8; ++r)
            if (byte & (1 << r))
                rev |= U8(1 << (7 - r));
        out |= U64(rev) << (f * 8);
    }
    return out;
}

} // namespace

void CGEval::calculatePawnScoreHash(PawnScore& out) {
    const CGBoard& b = m_Board;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    out = PawnScore{};
    S32 score = 0;
    const Pawns white{pi.pawnBits[0]}, black{pi.pawnBits[1]};
    // The same from Black's side, ranks counted from Black's first rank.
    const Pawns blackView{flipRanks(pi.pawnBits[1])}, whiteView{flipRanks(pi.pawnBits[0])};

    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BPAWN : WPAWN;
        const Pawns& own = colour ? blackView : white;
        const Pawns& their = colour ? whiteView : black;
        // The loop ends at the first man that is not a pawn, so it relies on pawns standing at the
        // head of the piece list.
        for (const CGPiece* p = b.pieceList[colour]; p && p->piece == code; p = p->next) {
            const int s = p->pos, f = s >> 4, rank = s & 7;
            const int r = colour ? 7 - rank : rank;
            const int sign = colour ? -1 : 1;
            score += sign * (colour ? PawnPositionBlack(s) : PawnPositionWhite(s));
            if (__builtin_popcount(U8(pi.pawnBits[colour] >> (f * 8))) > 1)
                score -= sign * DoubledPawn[f];
            const bool left = f > 0 && (pi.pawnFiles[colour] & (1 << (f - 1)));
            const bool right = f < 7 && (pi.pawnFiles[colour] & (1 << (f + 1)));
            if (!left && !right)
                score -= sign * IsolatedPawn[f];
            if (ColorTab(s))
                ++(colour ? out.blackDarkPawns : out.whiteDarkPawns);
            else
                ++(colour ? out.blackLightPawns : out.whiteLightPawns);

            if (isBackward(own, their, f, r))
                (colour ? out.blackBackward : out.whiteBackward) |= bbBitmask[s];

            // Passed: the most advanced pawn of its file with no enemy pawn ahead on its own or a
            // neighbouring file.
            if (pi.frontSquare[colour][f] == s) {
                bool passed = true;
                for (int g = f - 1; g <= f + 1 && passed; ++g) {
                    if (g < 0 || g > 7 || !(pi.pawnFiles[colour ^ 1] & (1 << g)))
                        continue;
                    // The enemy's rearmost pawn is the last one that could stop or capture this
                    // pawn. For White on rank index 4, a black rearmost pawn on 6 blocks the
                    // claim, while one on 4 or below has been passed.
                    const int rear = pi.rearSquare[colour ^ 1][g] & 7;
                    passed = colour ? rear >= rank : rear <= rank;
                }
                if (passed) {
                    (colour ? out.blackPassed : out.whitePassed) |= bbBitmask[s];
                    out.flags |= U16(colour ? 2 : 1);
                    // Files a to c and f to h get wing flags of their own; a passed pawn on d or e
                    // sets just the colour flag.
                    if (f <= 2)
                        out.flags |= U16(colour ? 0x40 : 0x10);
                    if (f >= 5)
                        out.flags |= U16(colour ? 0x80 : 0x20);
                }
            }
        }
    }

    // Blocked pawns: every pawn has an enemy pawn in front and none diagonally in front.
    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BPAWN : WPAWN;
        const int dir = colour ? -1 : 1;
        const Pawns& their = colour ? white : black;
        // Starts true, so a side without pawns also gets the blocked flag.
        bool stuck = true;
        for (const CGPiece* p = b.pieceList[colour]; p && p->piece == code && stuck; p = p->next) {
            const int f = p->pos >> 4, r = (p->pos & 7) + dir;
            stuck = their.at(f, r) && !their.at(f - 1, r) && !their.at(f + 1, r);
        }
        if (stuck)
            out.flags |= U16(colour ? 8 : 4);
    }

    // Holes: squares of the own half that no own pawn can ever defend.
    for (int colour = 0; colour < 2; ++colour) {
        const Pawns& own = colour ? blackView : white;
        U64& holes = colour ? out.blackHoles : out.whiteHoles;
        auto rearmost = [&](int file) {
            if (file < 0 || file > 7 || !(pi.pawnFiles[colour] & (1 << file)))
                return 8;
            const int rear = pi.rearSquare[colour][file] & 7;
            return colour ? 7 - rear : rear;
        };
        for (int f = 0; f < 8; ++f) {
            // A file without own pawns counts as 8, beyond the ranks tested, so it cannot defend
            // anything.
            const int nearest = std::min(rearmost(f - 1), rearmost(f + 1));
            for (int r = 1; r <= 3; ++r) {
                if (own.at(f, r))
                    continue;
                // A pawn can defend squares from one rank ahead of itself onwards. With the
                // nearest neighbour pawn on index 2, index 2 is a hole and index 3 is not; index 1
                // cannot be defended by a pawn at all.
                if (r == 1 || (r == 2 && nearest > 1) || (r == 3 && nearest > 2))
                    holes |= bbBitmask[f * 16 + (colour ? 7 - r : r)];
            }
        }
    }
    out.score = score;
}

long CGEval::getPawnScore() {
    const CGBoard& b = m_Board;
    long term = 0;
    for (int colour = 0; colour < 2; ++colour) {
        const U64 backward = colour ? m_Pawns.blackBackward : m_Pawns.whiteBackward;
        const U64 passed = colour ? m_Pawns.blackPassed : m_Pawns.whitePassed;
        // Backward pawns that are passed are left to getPassedPawnScore. The placement total in
        // PawnScore::score is not part of this result.
        U64 weak = backward & ~passed;
        if (!weak)
            continue;
        const int dir = colour ? -1 : 1;
        const int sign = colour ? -1 : 1;
        const U8 theirPawn = colour ? WPAWN : BPAWN;
        const U8 theirRook = colour ? WROOK : BROOK, theirQueen = colour ? WQUEEN : BQUEEN;
        const U64 theirHolesOwn = colour ? m_Pawns.blackHoles : m_Pawns.whiteHoles;
        const U8 theirFiles = b.currentPly->pawnInfo.pawnFiles[colour ^ 1];
        const int heavy = __builtin_popcount(b.pieceMasks[theirRook]) + __builtin_popcount(b.pieceMasks[theirQueen]);
        for (; weak; weak &= weak - 1) {
            const int bit = __builtin_ctzll(weak);
            const int f = bit >> 3, s = f * 16 + (bit & 7), front = s + dir;
            // An enemy pawn directly in front fixes the weakness and costs 13 instead of 5. With
            // two attackers and a free front square the pawn costs 5 + 16 = 21.
            S32 v = b.squares[front] == theirPawn ? -13 : -5;
            const U16 attackers = b.Attacks(colour ^ 1, U8(s));
            v -= WeakPawnAttacks[__builtin_popcount(attackers)];
            const auto pawnAt = [&](int sq) { return !(sq & 0x88) && b.squares[sq] == theirPawn; };
            // Extra cost when the pawn can be besieged: no enemy pawn on its file, the square
            // ahead is a hole on the owner's side, and an enemy pawn guards that square. Enemy
            // rooks and queens add to it, more so if they already attack the pawn.
            if (!(theirFiles & (1 << f)) && (theirHolesOwn & bbBitmask[front]) &&
                (pawnAt(s - 16 + 2 * dir) || pawnAt(s + 16 + 2 * dir))) {
                v -= 7;
                if (heavy) {
                    v -= 2 * heavy;
                    if (attackers & (b.pieceMasks[theirRook] | b.pieceMasks[theirQueen]))
                        v -= b.squares[front] == theirRook ? 15 : 7;
                }
            }
            term += sign * v;
        }
    }
    return term;
}

long CGEval::getPassedPawnScore() {
    CGBoard& b = m_Board;
    long term = 0;
    for (int colour = 0; colour < 2; ++colour) {
        U64 passed = colour ? m_Pawns.blackPassed : m_Pawns.whitePassed;
        if (!passed)
            continue;
        const int dir = colour ? -1 : 1;
        const int seventh = colour ? 1 : 6;
        S32 sum = 0;
        for (; passed; passed &= passed - 1) {
            const int bit = __builtin_ctzll(passed);
            const int s = (bit >> 3) * 16 + (bit & 7), t = s + dir;
            // Any nonzero hungScore costs the pawn a flat 25, whatever its size.
            S32 v = b.hungScore(U8(s)) != 0 ? -25 : 0;
            const U8 c = b.squares[t];
            const bool enemy = c != EMPTY && ((c >> 3) != colour);
            if (!enemy) {
                // One step from promotion with a free square ahead, a quarter of the exchange gain
                // from queening is added. In other cases where no enemy man stands ahead, 4 points
                // go to a pawn whose next square is attacked at least as often by its own side.
                if ((s & 7) == seventh && c == EMPTY) {
                    const S32 gain = b.SEE(CGMove(U8(s), colour ? BQUEEN : WQUEEN, U8(t), 0x17));
                    if (gain > 0)
                        v += gain / 4;
                } else if (__builtin_popcount(b.Attacks(colour ^ 1, U8(t))) <=
                           __builtin_popcount(b.Attacks(colour, U8(t)))) {
                    v += 4;
                }
            }
            sum += v;
        }
        const int opponentPoints = colour ? m_Material.whitePieces : m_Material.blackPieces;
        // Scaling is done on the side's sum, in integers: a sum of 4 becomes 6 with factor 16 and
        // 2 with factor 7.
        sum = sum * ScaleDown[opponentPoints] / 10;
        term += colour ? -sum : sum;
    }
    return term;
}
