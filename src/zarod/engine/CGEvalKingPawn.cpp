/*
 * Scores what depends on kings and pawns together: king placement, passed pawns, shelter, pawn
 * storms and the pure pawn ending. calculateKingPawnScoreHash fills the record and calls
 * calculatePawnendingScore for its last field, which in turn asks the race and support tests
 * whether a passed pawn gets through. All of it reads m_WhiteKing, m_BlackKing, m_Pawns and the
 * current ply's pawnInfo, so evaluatePosition must set these first. Scores are from White's side,
 * with Black's share negated.
 */
#include "zarod/engine/CGEval.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Rank 1 to rank 8 for each file a..h, White's side.
const S8 kKingByRank[8][8] = {
    {2, -6, -12, -18, -27, -27, -27, -27}, {6, -6, -12, -18, -27, -27, -27, -27},
    {6, -9, -12, -18, -27, -27, -27, -27}, {-12, -9, -12, -18, -27, -27, -27, -27},
    {0, -9, -12, -18, -27, -27, -27, -27}, {-12, -9, -12, -18, -27, -27, -27, -27},
    {6, -6, -12, -18, -27, -27, -27, -27}, {2, -6, -12, -18, -27, -27, -27, -27},
};
int KingPositionWhite(int s) {
    return kKingByRank[s >> 4][s & 7];
}
// Flips the rank, so Black's king on g8 reads the entry of g1.
int KingPositionBlack(int s) {
    return kKingByRank[s >> 4][7 - (s & 7)];
}

// Endgame king tables, symmetric top to bottom: rows for ranks 1/8, 2/7, 3/6, 4/5 by file.
const S8 kBothSides[4][8] = {{-40, -20, -20, -20, -20, -20, -20, -40},
                             {-20, -20, 0, 0, 0, 0, -20, -20},
                             {-20, -10, 15, 15, 15, 15, -10, -20},
                             {-20, -10, 15, 20, 20, 15, -10, -20}};
// Favours the a- to d-files; the king-side version reads the same rows with the files reversed.
const S8 kQueenSide[4][8] = {{-20, -20, -20, -20, -20, -40, -60, -80},
                             {-10, 0, 0, 0, -10, -20, -40, -60},
                             {0, 20, 20, 20, -10, -20, -40, -60},
                             {0, 20, 20, 20, -10, -20, -40, -60}};
// Folds the ranks onto four rows: index 5 (rank 6) gives row 2, the same as rank 3.
int rowOf(int s) {
    const int r = s & 7;
    return r < 4 ? r : 7 - r;
}
int KingPositionEndgame_BothSides(int s) {
    return kBothSides[rowOf(s)][s >> 4];
}
int KingPositionEndgame_QueenSide(int s) {
    return kQueenSide[rowOf(s)][s >> 4];
}
int KingPositionEndgame_KingSide(int s) {
    return kQueenSide[rowOf(s)][7 - (s >> 4)];
}

const S32 PassedPawn[8] = {0, 10, 15, 25, 40, 65, 90, 0};
const S32 PassedPawnConnected[8] = {0, 2, 4, 7, 15, 25, 40, 0};
const S32 PawnEndingPassed[8] = {0, 40, 50, 70, 90, 110, 120, 0};
const S32 PawnEndingCanRun[8] = {0, 700, 720, 740, 760, 780, 800, 0};
// Indexed by the moves a runner still needs, unlike the two tables above, which go by rank.
const S32 PawnEndingBonusRunningPasser[8] = {0, 600, 400, 200, 100, 50, 30, 0};
const S32 PawnEndingDistanceOpponentKing[8] = {0, 20, 10, 5, 0, 0, 0, 0};
const S32 PawnEndingIsolated[8] = {20, 20, 20, 20, 20, 20, 20, 20};
const S32 PawnEndingDoubled[8] = {15, 20, 22, 25, 25, 22, 20, 15};

// The same grid as the pawn record uses.
const S8 kPawnByRank[8][8] = {
    {0, 0, 2, 4, 6, 8, 10, 0}, {0, 0, 2, 4, 6, 8, 10, 0}, {0, 0, 3, 5, 7, 9, 10, 0}, {0, 0, 4, 6, 8, 9, 10, 0},
    {0, 0, 4, 6, 8, 9, 10, 0}, {0, 0, 3, 5, 7, 9, 10, 0}, {0, 0, 2, 4, 6, 8, 10, 0}, {0, 0, 2, 4, 6, 8, 10, 0},
};

// Number of king moves between two squares on an empty board: the larger of the file and rank
// differences.
int dist(int a, int b) {
    const int df = std::abs((a >> 4) - (b >> 4)), dr = std::abs((a & 7) - (b & 7));
    return df > dr ? df : dr;
}
// Off-board squares become 0x88, so callers need just the usual mask test.
int sqAt(int file, int rank) {
    return (file < 0 || file > 7 || rank < 0 || rank > 7) ? 0x88 : file * 16 + rank;
}
int mirrorFiles(int s) {
    return ((7 - (s >> 4)) << 4) | (s & 7);
}
int mirrorRanks(int s) {
    return (s & 0xF0) | (7 - (s & 7));
}

// Swaps the nibbles and flips the ranks for White, so both colours run the same way in CanPawnRun:
// White's e2 (0x41) and Black's e7 (0x46) both become 0x64.
int toRaceWhite(int s) {
    return ((((s & 7) << 4) | ((s >> 4) & 7)) ^ 0x70);
}
int toRaceBlack(int s) {
    return (((s & 7) << 4) | ((s >> 4) & 7));
}

} // namespace

// The first argument tells CanPawnRun whether the pawn's own side is to move, hence the comparison
// with 0 here and with 1 for Black.
int CanPawnRunW(U8 sideToMove, U8 defendingKing, U8 pawn, U8 ownKing) {
    return CanPawnRun(sideToMove == 0, toRaceWhite(defendingKing), toRaceWhite(pawn), toRaceWhite(ownKing)) ? 1 : 0;
}

int CanPawnRunB(U8 sideToMove, U8 defendingKing, U8 pawn, U8 ownKing) {
    return CanPawnRun(sideToMove == 1, toRaceBlack(defendingKing), toRaceBlack(pawn), toRaceBlack(ownKing)) ? 1 : 0;
}

// Estimates from distances alone, without search, whether White's king can bring the pawn through
// against the lone king. Rook pawns get rules of their own, since the defender can hold the
// corner. In the comparisons w or t takes one move off the distance of the side to move.
int CGEval::canWhiteKingSupportPawn(U8 sideToMove, U8 wkIn, U8 pIn, U8 bkIn) const {
    const int t = sideToMove == 1 ? 1 : 0;
    const int w = 1 - t; // White to move
    int wk = wkIn, p = pIn, bk = bkIn;
    const int f = p >> 4, r = p & 7;
    if (f == 0 || f == 7) {
        // Brings an a-pawn to the h-file, so the squares g7 and g8 below serve both edges.
        if (f == 0) {
            wk = mirrorFiles(wk);
            p = mirrorFiles(p);
            bk = mirrorFiles(bk);
        }
        const int g7 = 0x66, g8 = 0x67, pr = p & 7;
        const bool wkOnH = (wk >> 4) == 7, bkOnH = (bk >> 4) == 7;
        // dW and dB are the moves each king needs to reach the pawn, corrected below for kings
        // that stand on the pawn's own file in front of it.
        int dW = dist(wk, p) - w;
        const int bkFiles = 7 - (bk >> 4);
        if (wkOnH && (wk & 7) > pr + 1 && bkFiles >= 2)
            dW -= bkFiles - 1;
        int dB = dist(bk, p) - t;
        if (bkOnH && (bk & 7) > pr && !(wkOnH && (bk & 7) > (wk & 7)))
            dB -= 2;
        if (pr == 1 && (wk & 7) > 1)
            dW -= 1;
        // Black reaches the pawn first and wins it.
        if (dB < dW)
            return 0;
        // From g7 or g8 the king covers h8, so the pawn can walk through.
        if (wk == g7 || wk == g8)
            return 1;
        // A black king on f7, f8, g7, g8, h7 or h8 is close enough to the corner to hold or to
        // shut White's king in.
        if (bk == g7 || bk == g8 || bk == 0x76 || bk == 0x77 || bk == 0x56 || bk == 0x57)
            return 0;
        if ((bk == 0x75 || bk == 0x55) && dist(wk, g8) > 1)
            return 0;
        for (int key : {g8, g7}) {
            // White must win the race to g8 or g7, and Black must not reach the pawn in the
            // meantime. King g6, pawn h5, Black on e8, White to move: for g8 1 < 2 holds, then 3
            // >= 2, so the answer is 1.
            if (dist(wk, key) - w < dist(bk, key) - t) {
                const int a = (wkOnH ? dist(wk, p) : dist(p, key)) - w;
                if (dist(bk, p) - t >= a)
                    return 1;
            }
        }
        return 0;
    }
    const auto inFront = [&](int rank) {
        for (int df = -1; df <= 1; ++df)
            if (wk == sqAt(f + df, rank))
                return true;
        return false;
    };
    // With the pawn on the fifth rank, a king on the sixth in front of it or next to that square
    // is enough.
    if (r == 4 && inFront(5))
        return 1;
    if (r <= 4) {
        // Two ranks ahead of the pawn are its key squares; a king standing there wins whoever
        // moves.
        if (inFront(r + 2))
            return 1;
        // The kings face each other with one square between, so whoever must move gives way: pawn
        // e4, kings e5 and e7 win only with Black to move.
        if (inFront(r + 1) && (bk >> 4) == (wk >> 4) && (bk & 7) == (wk & 7) + 2)
            return t ? 1 : 0;
    }
    if (dist(bk, p) - t < dist(wk, p) - w)
        return 0;
    int best = -1;
    // For a pawn on the fifth rank the three squares directly ahead count as key squares too.
    // Squares off the board come out as 0x88 and are skipped; a pawn on the seventh has none left
    // and yields 0.
    const int keys[6] = {sqAt(f - 1, r + 2),
                         sqAt(f, r + 2),
                         sqAt(f + 1, r + 2),
                         r == 4 ? sqAt(f - 1, r + 1) : 0x88,
                         r == 4 ? sqAt(f, r + 1) : 0x88,
                         r == 4 ? sqAt(f + 1, r + 1) : 0x88};
    for (int key : keys) {
        if (key & 0x88)
            continue;
        // Takes the key square nearest to White's king, and among equals the one farthest from
        // Black's.
        if (best < 0 || dist(wk, key) < dist(wk, best) ||
            (dist(wk, key) == dist(wk, best) && dist(bk, key) > dist(bk, best)))
            best = key;
    }
    if (best < 0)
        return 0;
    // White must arrive with a move to spare. Pawn e4, kings d4 and h8, White to move: d6 is
    // chosen, and 2 - 1 < 4 - 0 - 1 gives 1.
    return dist(wk, best) - w < dist(bk, best) - t - 1 ? 1 : 0;
}

int CGEval::canBlackKingSupportPawn(U8 sideToMove, U8 blackKing, U8 pawn, U8 whiteKing) const {
    // The mirror image top to bottom, with the roles of the sides to move exchanged.
    return canWhiteKingSupportPawn(U8(sideToMove ^ 1), U8(mirrorRanks(blackKing)), U8(mirrorRanks(pawn)),
                                   U8(mirrorRanks(whiteKing)));
}

// Fills the whole record from zero. The passed pawns come from m_Pawns, so that record has to
// match the position already.
void CGEval::calculateKingPawnScoreHash(KingPawnScore& out) {
    const CGBoard& b = m_Board;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    const U8 wk = m_WhiteKing, bk = m_BlackKing;
    out = KingPawnScore{};
    for (int f = 0; f < 8; ++f)
        out.fileState[f] = U8(((pi.pawnFiles[0] >> f) & 1 ? 0 : 1) | ((pi.pawnFiles[1] >> f) & 1 ? 0 : 2));

    auto whitePawn = [&](int s) { return !(s & 0x88) && b.squares[s] == WPAWN; };
    auto blackPawn = [&](int s) { return !(s & 0x88) && b.squares[s] == BPAWN; };

    out.kingMiddlegame = KingPositionWhite(wk) - KingPositionBlack(bk);
    // Picks the table by the enemy's pawns: on files a to d only, the king belongs on the queen
    // side; on e to h only, on the king side; on both or none, in the centre.
    auto endgameTable = [](U8 files, int s) {
        if ((files & 0x0F) && !(files & 0xF0))
            return KingPositionEndgame_QueenSide(s);
        if (!(files & 0x0F) && (files & 0xF0))
            return KingPositionEndgame_KingSide(s);
        return KingPositionEndgame_BothSides(s);
    };
    out.kingEndgame = endgameTable(pi.pawnFiles[1], wk) - endgameTable(pi.pawnFiles[0], bk);

    // Passed pawns measured against both kings.
    int lowest[2] = {-1, -1}, highest[2] = {-1, -1};
    for (int colour = 0; colour < 2; ++colour) {
        const U64 passed = colour ? m_Pawns.blackPassed : m_Pawns.whitePassed;
        const int dir = colour ? -1 : 1;
        const U8 own = colour ? bk : wk, their = colour ? wk : bk;
        S32 sum = 0;
        // Bits are ordered by file and then rank, so the first pawn met lies on the lowest file
        // and the last on the highest; lowest and highest rely on this.
        for (U64 m = passed; m; m &= m - 1) {
            const int bit = __builtin_ctzll(m);
            const int f = bit >> 3, r = bit & 7, s = f * 16 + r;
            if (lowest[colour] < 0)
                lowest[colour] = s;
            highest[colour] = s;
            const int rr = colour ? 7 - r : r;
            S32 v = PassedPawn[rr];
            auto passedAt = [&](int file, int rank) {
                const int q = sqAt(file, rank);
                return !(q & 0x88) && (passed & bbBitmask[q]);
            };
            // Connected means another passed pawn beside it or one rank behind on a neighbouring
            // file. Of two pawns in a chain just the front one gets the bonus; side by side both
            // do.
            if (passedAt(f - 1, r - dir) || passedAt(f - 1, r) || passedAt(f + 1, r - dir) || passedAt(f + 1, r))
                v += PassedPawnConnected[rr];
            const int kr = colour ? 7 - (own & 7) : (own & 7);
            if (std::abs((own >> 4) - f) <= 1) {
                if (rr == 5 && kr >= 5)
                    v += 15;
                else if (rr == 6 && kr >= 6)
                    v += 30;
            }
            v -= dist(own, s);
            // The enemy king is measured to the square in front of the pawn and counts double.
            // White pawn d5 with kings e4 and f8: 40 - 1 + 2 * 2 = 43.
            v += 2 * dist(their, s + dir);
            sum += colour ? -v : v;
        }
        (colour ? out.blackPassers : out.whitePassers) = sum;
    }

    // Outside passed pawns.
    const int Lw = lowest[0] < 0 ? 7 : lowest[0] >> 4, Rw = highest[0] < 0 ? 0 : highest[0] >> 4;
    // Without passed pawns the left limit is 7 and the right one 0, so that side cannot count as
    // outside and hardly hinders the other.
    const int Lb = lowest[1] < 0 ? 7 : lowest[1] >> 4, Rb = highest[1] < 0 ? 0 : highest[1] >> 4;
    // The passer must lie at least two files outside the enemy's outermost one and on the outer
    // three files. On the c- or f-file the enemy may also have no pawn on the rook file beyond it.
    const bool whiteOutside = (Lw < Lb - 1 && Lw <= 2 && (Lw != 2 || !(pi.pawnFiles[1] & 0x01))) ||
                              (Rw > Rb + 1 && Rw >= 5 && (Rw != 5 || !(pi.pawnFiles[1] & 0x80)));
    const bool blackOutside = (Lb < Lw - 1 && Lb <= 2 && (Lb != 2 || !(pi.pawnFiles[0] & 0x01))) ||
                              (Rb > Rw + 1 && Rb >= 5 && (Rb != 5 || !(pi.pawnFiles[0] & 0x80)));
    if (whiteOutside && !blackOutside) {
        // The bonus grows with the rank: a pawn on a5 adds 7 * 4 = 28. With a passer on both wings
        // both are rewarded.
        if (Lw <= 2 && lowest[0] >= 0)
            out.whitePassers += 7 * (lowest[0] & 7);
        if (Rw >= 5 && highest[0] >= 0)
            out.whitePassers += 7 * (highest[0] & 7);
    } else if (blackOutside && !whiteOutside) {
        if (Lb <= 2 && lowest[1] >= 0)
            out.blackPassers -= 7 * (7 - (lowest[1] & 7));
        if (Rb >= 5 && highest[1] >= 0)
            out.blackPassers -= 7 * (7 - (highest[1] & 7));
    }

    // Pawn shelter in front of each king.
    for (int colour = 0; colour < 2; ++colour) {
        const int k = colour ? bk : wk, kf = k >> 4, kr = k & 7, dir = colour ? -1 : 1;
        auto own = [&](int q) { return colour ? blackPawn(q) : whitePawn(q); };
        S32 shelter = 0;
        // Looks at the king's file and its two neighbours. An own pawn directly in front costs
        // nothing, one a step further 8, one elsewhere on the file 26, and none at all 43. King g1
        // with pawns f2, g2 and h3 gives -8.
        for (int df = -1; df <= 1; ++df) {
            const int s1 = sqAt(kf + df, kr + dir);
            if (s1 & 0x88) {
                shelter -= 12;
                continue;
            }
            if (own(s1))
                continue;
            const int s2 = sqAt(kf + df, kr + 2 * dir);
            if (!(s2 & 0x88) && !own(s2))
                shelter -= (pi.pawnFiles[colour] & (1 << (kf + df))) ? 26 : 43;
            else
                shelter -= 8;
        }
        if (kf == 3 || kf == 4)
            shelter -= 20;
        (colour ? out.blackShelter : out.whiteShelter) = colour ? -shelter : shelter;
    }

    // Pawns that have left the side the king may still castle to.
    const U8 castle = b.currentIncremental->castle;
    // While a castling right remains, each pawn missing from its home square on that wing costs 6.
    if (castle & 1)
        for (int s : {0x51, 0x61, 0x71})
            out.kingMiddlegame -= whitePawn(s) ? 0 : 6;
    if (castle & 2)
        for (int s : {0x01, 0x11})
            out.kingMiddlegame -= whitePawn(s) ? 0 : 6;
    if (castle & 4)
        for (int s : {0x56, 0x66, 0x76})
            out.kingMiddlegame += blackPawn(s) ? 0 : 6;
    if (castle & 8)
        for (int s : {0x06, 0x16})
            out.kingMiddlegame += blackPawn(s) ? 0 : 6;

    // Pawn storms against kings on opposite wings.
    const int wkf = wk >> 4, bkf = bk >> 4;
    if (std::abs(wkf - bkf) >= 4) {
        // Selects the wing away from the own king, where the enemy king stands. A White pawn still
        // on g2 costs 2 * (6 - 1) = 10, on g5 only 4; files without an own pawn count nothing.
        const int blackWing = wkf <= 3 ? 5 : 0, whiteWing = bkf <= 3 ? 5 : 0;
        for (int f = blackWing; f < blackWing + 3; ++f)
            if (pi.pawnFiles[0] & (1 << f))
                out.kingMiddlegame -= 2 * (6 - (pi.frontSquare[0][f] & 7));
        for (int f = whiteWing; f < whiteWing + 3; ++f)
            if (pi.pawnFiles[1] & (1 << f))
                out.kingMiddlegame += 2 * ((pi.frontSquare[1][f] & 7) - 1);
    }

    // Pure pawn ending, with the drawn rook-pawn endings marked.
    S32 ending = S32(calculatePawnendingScore());
    // The stronger side has pawns on one rook file alone and the defending king is within a step
    // of the promotion corner, from which it cannot be driven. evaluatePosition turns 22222 into a
    // draw.
    if ((pi.pawnFiles[0] & 0x7E) == 0 && ending > 0) {
        if ((pi.pawnFiles[0] == 0x01 && dist(bk, 0x07) <= 1) || (pi.pawnFiles[0] == 0x80 && dist(bk, 0x77) <= 1))
            ending = 22222;
    } else if ((pi.pawnFiles[1] & 0x7E) == 0 && ending < 0) {
        if ((pi.pawnFiles[1] == 0x01 && dist(wk, 0x00) <= 1) || (pi.pawnFiles[1] == 0x80 && dist(wk, 0x70) <= 1))
            ending = 22222;
    }
    out.pawnEnding = ending;
}

// Counts each pawn as 100 and adds its structure or its chances to promote. Passed pawns that
// outrun the enemy king are set aside in best and second and scored after both colours are known,
// since their worth depends on whether the other side has a runner too.
long CGEval::calculatePawnendingScore() {
    const CGBoard& b = m_Board;
    const CGBoard::PawnInfo& pi = b.currentPly->pawnInfo;
    const U8 wk = m_WhiteKing, bk = m_BlackKing;
    const U8 stm = b.side;
    long score = 0;
    // Runners: the fastest and the one it replaced, by moves needed and rank index.
    struct Runner {
        int m = -1, rank = 0;
    } best[2], second[2];

    for (int colour = 0; colour < 2; ++colour) {
        const U8 code = colour ? BPAWN : WPAWN;
        const int sign = colour ? -1 : 1;
        const int dir = colour ? -1 : 1;
        const U8 own = colour ? bk : wk, their = colour ? wk : bk;
        const U64 passed = colour ? m_Pawns.blackPassed : m_Pawns.whitePassed;
        const bool ownToMove = stm == colour;
        // Stops at the first piece that is not a pawn, so it relies on the pawns standing at the
        // head of the list.
        for (const CGPiece* p = b.pieceList[colour]; p && p->piece == code; p = p->next) {
            const int s = p->pos, f = s >> 4, rank = s & 7, r = colour ? 7 - rank : rank;
            score += sign * 100;
            if (!(passed & bbBitmask[s])) {
                score += sign * kPawnByRank[f][r];
                const bool left = f > 0 && (pi.pawnFiles[colour] & (1 << (f - 1)));
                const bool right = f < 7 && (pi.pawnFiles[colour] & (1 << (f + 1)));
                if (!left && !right)
                    score -= sign * PawnEndingIsolated[f];
                if (__builtin_popcount(U8(pi.pawnBits[colour] >> (f * 8))) > 1)
                    score -= sign * PawnEndingDoubled[f];
                // The squares one rank behind on the neighbouring files, from which an own pawn
                // would defend this one.
                const int l = sqAt(f - 1, rank - dir), rt = sqAt(f + 1, rank - dir);
                const bool defended = (!(l & 0x88) && b.squares[l] == code) || (!(rt & 0x88) && b.squares[rt] == code);
                if (!defended) {
                    const int d = dist(their, s);
                    // The enemy king attacks the undefended pawn, is to move, and the own king is
                    // not beside it: the pawn counts as lost, which cancels its 100.
                    if (d == 1 && dist(own, s) > 1 && !ownToMove)
                        score -= sign * 100;
                    else
                        score -= sign * PawnEndingDistanceOpponentKing[d];
                }
                continue;
            }
            const bool runs = colour ? CanPawnRunB(stm, wk, U8(s), bk) : CanPawnRunW(stm, bk, U8(s), wk);
            if (runs) {
                // A pawn on the fifth rank needs three moves, or two when its side is to move.
                const int m = 7 - r - (ownToMove ? 1 : 0);
                // On a tie the later pawn becomes the best and the earlier one moves to second.
                if (best[colour].m < 0 || m <= best[colour].m) {
                    second[colour] = best[colour];
                    best[colour] = Runner{m, r};
                }
                continue;
            }
            const bool supported =
                colour ? canBlackKingSupportPawn(stm, bk, U8(s), wk) : canWhiteKingSupportPawn(stm, wk, U8(s), bk);
            // A pawn that can neither run nor be escorted earns its rank value less 5 per king
            // step: on the fifth rank with the king two steps away, 90 - 10 = 80.
            if (!supported)
                score += sign * (PawnEndingPassed[r] - 5 * dist(own, s));
            else if (m_Pawns.flags & (colour ? 4 : 8))
                score += sign * (PawnEndingCanRun[r] / 2 - 10 * dist(own, s));
        }
    }
    const bool white = best[0].m >= 0, black = best[1].m >= 0;
    // Only one side has a runner: it gets nearly a queen's worth by rank, and half as much again
    // for a replaced one.
    if (white && !black) {
        score += PawnEndingCanRun[best[0].rank];
        if (second[0].m >= 0)
            score += PawnEndingCanRun[second[0].rank] / 2;
    } else if (black && !white) {
        score -= PawnEndingCanRun[best[1].rank];
        if (second[1].m >= 0)
            score -= PawnEndingCanRun[second[1].rank] / 2;
    } else if (white && black) {
        // With runners on both sides the speed decides: White needing 2 moves against Black's 4
        // gives 400 - 100 = 300.
        score += PawnEndingBonusRunningPasser[best[0].m] - PawnEndingBonusRunningPasser[best[1].m];
    }
    return score;
}
