/*
 * Judges single moves against the current position without playing them. isLegal asks whether a
 * move fits the board, and isReallyLegal whether it leaves the own king exposed. givesCheck and
 * uncoversCheck split checks into those by the moved piece and those by a slider behind it. SEE
 * plays out the captures on one square using the attack masks, and isDraw covers stalemate and
 * bare material.
 */
#include "zarod/engine/CGBoard.h"

namespace {

// Exchange values of recapturing pieces by kind.
const S32 kExchangeValue[8] = {20000, 330, 330, 560, 100, 1040, 0, 0};

// Bishop, rook and queen have the odd codes, so the low bit selects them once EMPTY and BORDER are
// ruled out.
bool isSlider(U8 code) {
    return (code & 1) && code <= BQUEEN && code != BORDER && code != EMPTY;
}

} // namespace

// Besides what fits the board, three moves that no generator makes in this position are refused
// (decided): a move of the side not to move, a promotion to a king, and a bishop, rook or queen
// moving along a line that is not its own (a bishop along a file). A move typed by the player
// comes through here too, and playing any of them would break the position.
bool CGBoard::isLegal(const CGMove& m) const {
    const U8 f = m.from, t = m.to, p = m.piece, x = m.flags;
    if ((f & 0x88) || (t & 0x88))
        return false;
    if (p > BQUEEN || p == BORDER || p == EMPTY || (p >> 3) != side)
        return false;
    if (x & 0x40)
        return t == currentIncremental->epSquare && squares[f] == p;
    // The low four bits of the flags name what stands on the target square. A move kept from
    // another position therefore fails here if that square has changed.
    if ((x & 15) != squares[t])
        return false;
    if (x & 0x10) {
        const U8 pawn = U8((side << 3) | WPAWN);
        return squares[f] == pawn && p != pawn && (p & 7) != WKING;
    }
    if (p != squares[f])
        return false;
    switch (p) {
    case WKNIGHT:
    case BKNIGHT:
        return true;
    case WPAWN:
        // A double step must not jump over a piece; the target square itself was compared above.
        return t != f + 2 || squares[f + 1] == EMPTY;
    case BPAWN:
        return t + 2 != f || squares[f - 1] == EMPTY;
    case WBISHOP:
    case WROOK:
    case WQUEEN:
    case BBISHOP:
    case BROOK:
    case BQUEEN: {
        const S8 d = stepTowards(mdQueenDifference, t, f);
        if (!d || !stepTowards(mdPieceDifference[p], f, t))
            return false;
        // Walks back from the target to the origin. Both are on the board and on one line, so the
        // walk meets f at the latest and needs no edge test.
        int s = t + d;
        while (s != f && squares[s] == EMPTY)
            s += d;
        return s == f;
    }
    case WKING:
    case BKING: {
        if (!(x & 0x20))
            return true;
        // WKING is code 0, so a nonzero p means Black and the eighth rank.
        const int rank = p ? 7 : 0;
        const U16* opp = p ? whiteAttacks : blackAttacks;
        const U8 rights = currentIncremental->castle;
        if (currentPly->inCheck)
            return false;
        if (t == 0x60 + rank)
            return squares[0x50 + rank] == EMPTY && squares[0x60 + rank] == EMPTY && (rights & (p ? 4 : 1)) &&
                   !opp[0x50 + rank] && !opp[0x60 + rank];
        // On the long side the b-file square must be empty, since the rook crosses it, but it may
        // be attacked, since the king does not.
        if (t == 0x20 + rank)
            return squares[0x10 + rank] == EMPTY && squares[0x20 + rank] == EMPTY && squares[0x30 + rank] == EMPTY &&
                   (rights & (p ? 8 : 2)) && !opp[0x20 + rank] && !opp[0x30 + rank];
        return true;
    }
    default:
        return false;
    }
}

// Meant for moves that already fit the board. A piece off every line through its king cannot
// expose it, and one that stays on its line keeps it covered; only the remaining moves need the
// pin test. For pieces other than the king, a check that already stands is not looked at.
bool CGBoard::isReallyLegal(const CGMove& m) const {
    const U8 k = kingpos[side];
    const U8 f = m.from, t = m.to;
    const S8 d = stepTowards(mdQueenDifference, f, k);
    if (!d) {
        if (f == k)
            return Attacks(xside, t) == 0;
        return true;
    }
    const S8 e = stepTowards(mdQueenDifference, t, k);
    if (t != k && (e == d || e == -d))
        return true;
    return side == 0 ? !isPinnedByB(f, k) : !isPinnedByW(f, k);
}

bool CGBoard::isPinnedByB(U8 square, U8 kingSquare) const {
    return isPinnedBy<1>(square, kingSquare);
}
bool CGBoard::isPinnedByW(U8 square, U8 kingSquare) const {
    return isPinnedBy<0>(square, kingSquare);
}

bool CGBoard::isAttackedByBInDirection(U8 square, S8 step) const {
    int s = square + step;
    while (!(s & 0x88) && squares[s] == EMPTY)
        s += step;
    if (s & 0x88)
        return false;
    const U8 c = squares[s];
    return isSlider(c) && (c & 8) && stepTowards(mdPieceDifference[c], s, square) != 0;
}

bool CGBoard::isAttackedByWInDirection(U8 square, S8 step) const {
    int s = square + step;
    while (!(s & 0x88) && squares[s] == EMPTY)
        s += step;
    if (s & 0x88)
        return false;
    const U8 c = squares[s];
    return isSlider(c) && !(c & 8) && stepTowards(mdPieceDifference[c], s, square) != 0;
}

// Covers only checks by the moved piece from its target square. Knight, pawn and king need just
// the right distance, while a slider also needs an empty path to the king.
bool CGBoard::givesCheck(const CGMove& m) const {
    const U8 e = kingpos[xside];
    const U8 t = m.to, p = m.piece;
    if (p > BQUEEN || !mdPieceDifference[p])
        return false;
    const S8 d = stepTowards(mdPieceDifference[p], t, e);
    if (!d)
        return false;
    if (!(p & 1))
        return true;
    int s = t + d;
    while (s != e && squares[s] == EMPTY)
        s += d;
    return s == e;
}

bool CGBoard::uncoversCheck(const CGMove& m) const {
    const U8 e = kingpos[xside];
    const U8 f = m.from, t = m.to;
    const S8 d = stepTowards(mdQueenDifference, e, f);
    if (!d)
        return false;
    // A piece that moves along the line to the enemy king goes on blocking it, so nothing is
    // uncovered.
    const S8 moving = stepTowards(mdQueenDifference, f, t);
    if (moving == d || moving == -d)
        return false;
    int s = e + d;
    while (s != f && squares[s] == EMPTY)
        s += d;
    if (s != f)
        return false;
    // Beyond the vacated square, the first piece must be a slider of the mover's colour that can
    // move along this line.
    s = f + d;
    while (!(s & 0x88) && squares[s] == EMPTY)
        s += d;
    if (s & 0x88)
        return false;
    const U8 c = squares[s];
    const U8 mover = U8(m.piece & 8);
    return isSlider(c) && (c & 8) == mover && stepTowards(mdPieceDifference[c], s, e) != 0;
}

// Plays the cheapest recapture for each side in turn and records every gain in values, then
// settles the list from the end. With pawns at 100, pawn takes pawn, knight retakes, second pawn
// retakes gives 100, 100, 330. The knight would lose 230 by retaking, so that entry becomes 0 and
// the result is 100.
S32 CGBoard::SEE(const CGMove& m) const {
    // The exchange list is local, so exchange questions may run on any thread and board.
    U8* const indexboard = this->indexboard; // a local copy, as in the move maker
    S32 values[34];
    int n = 0;
    const U8 f = m.from, t = m.to, p = m.piece, x = m.flags;
    S32 gain = scPiecevalue[x & 15];
    if (x & 0x10)
        gain += scPiecevalue[p] - 100;
    S32 onSquare = scPiecevalue[p];
    U16 W = whiteAttacks[t], B = blackAttacks[t];
    int last = f;
    bool lastWhite = !(p & 8);

    for (;;) {
        values[n++] = gain;
        if (n == 33)
            break;
        // Pieces behind the last capturer join in.
        S8 d = stepTowards(mdBishopDifference, last, t);
        bool diagonal = d != 0;
        if (!diagonal)
            d = stepTowards(mdRookDifference, last, t);
        if (d) {
            // Searches away from the target square for a queen, or a bishop or rook suited to the
            // line. It had been blocked by the last capturer and now joins its own side's
            // attackers.
            int s = last - d;
            while (!(s & 0x88) && squares[s] == EMPTY)
                s -= d;
            if (!(s & 0x88)) {
                const U8 c = squares[s];
                const U8 kind = c & 7;
                if (kind == WQUEEN || kind == (diagonal ? WBISHOP : WROOK)) {
                    if (c & 8)
                        B |= pmPiecemask[indexboard[s]];
                    else
                        W |= pmPiecemask[indexboard[s]];
                }
            }
        }
        U16& mine = lastWhite ? W : B;
        U16& theirs = lastWhite ? B : W;
        if (!theirs)
            break;
        // The piece that has just captured now stands on the square, so it may not capture again.
        mine &= pmNPiecemask[indexboard[last] & 31];
        const int base = lastWhite ? 8 : 0;
        static const U8 kOrder[5] = {WPAWN, WKNIGHT, WBISHOP, WROOK, WQUEEN};
        int chosenBit = -1;
        U8 chosenKind = WKING;
        for (U8 kind : kOrder) {
            const U16 set = theirs & pieceMasks[base | kind];
            if (set) {
                chosenBit = __builtin_ctz(set);
                chosenKind = kind;
                break;
            }
        }
        if (chosenBit < 0) {
            // The king captures only as a last resort, and only when the other side has no
            // attacker left, because it may not step onto an attacked square.
            const U16 set = theirs & pieceMasks[base | WKING];
            if (!set || mine)
                break;
            chosenBit = __builtin_ctz(set);
        }
        const CGPiece& chosen = pieces[(lastWhite ? 16 : 0) + chosenBit];
        last = chosen.pos;
        lastWhite = !lastWhite;
        // lastWhite has just been flipped, so it names the side now capturing. A promoting pawn
        // gains 940 on top, which is 1040 for the queen less 100 for the pawn, and leaves a queen
        // to be retaken.
        const int promotionRank = lastWhite ? 6 : 1; // the rank a pawn captures from onto its last rank
        if (chosenKind == WPAWN && (last & 7) == promotionRank) {
            gain = onSquare + 940;
            onSquare = 1040;
        } else {
            gain = onSquare;
            onSquare = kExchangeValue[chosenKind];
        }
        if (!W && !B)
            break;
    }
    // This zero is read only when nobody can recapture and n is 1.
    values[n] = 0;
    for (int j = n - 1; j >= 2; --j) {
        // A loss becomes 0 because a side may decline to recapture. The first move is not
        // optional, so the final subtraction has no such floor.
        const S32 v = values[j - 1] - values[j];
        values[j - 1] = v < 1 ? 0 : v;
    }
    return values[0] - values[1];
}

// A move from the square to itself lets the opponent capture first, so what he wins there is
// subtracted from the result.
S32 CGBoard::hungScore(U8 square) const {
    return SEE(CGMove(square, squares[square], square, 0x07));
}

// Besides stalemate, a position counts as drawn when neither side has a pawn, rook or queen and
// each has at most one bishop or knight. Bishop against knight is a draw, two knights are not.
// Repetition and the halfmove counter are not consulted.
bool CGBoard::isDraw() const {
    if (isStalemate())
        return true;
    for (int colour = 0; colour < 2; ++colour) {
        const int c = colour << 3;
        if (pieceMasks[c | WPAWN] || pieceMasks[c | WROOK] || pieceMasks[c | WQUEEN])
            return false;
        if (__builtin_popcount(pieceMasks[c | WBISHOP]) + __builtin_popcount(pieceMasks[c | WKNIGHT]) > 1)
            return false;
    }
    return true;
}
