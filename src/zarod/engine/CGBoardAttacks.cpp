/*
 * Answers two kinds of question about a position without changing it. The square tests look
 * outward from a square for knights, sliders, king and pawns, and read the square array alone, so
 * they also work when the attack masks do not match the squares. The stalemate test does rely on
 * the attack masks, king squares and piece lists, and combines them with pin tests to look for a
 * single legal move.
 */
#include "zarod/engine/CGBoard.h"

namespace {

// A step of 16 is one file and a step of 1 is one rank, so 18 means one file and two ranks.
const S8 kKnightProbe[8] = {18, -14, -31, 33, -33, 31, -18, 14};
const S8 kKingProbe[8] = {1, -1, 16, -16, -15, 17, -17, 15};
const S8 kKingSteps[8] = {-15, 17, -17, 15, 1, -16, 16, -1};
const S8 kKnightSteps[8] = {-14, 18, 33, 31, 14, -18, -33, -31};
const S8 kBishopSteps[4] = {-15, 17, -17, 15};
const S8 kRookSteps[4] = {1, -16, 16, -1};
const S8 kQueenSteps[8] = {-15, 17, -17, 15, 1, -16, 16, -1};

} // namespace

// A sum below zero also has bit 0x80 set, so the one mask test catches steps off any edge before
// the array is read.
bool CGBoard::attackedByN(U8 s, U8 code) const {
    for (S8 d : kKnightProbe)
        if (!((s + d) & 0x88) && squares[s + d] == code)
            return true;
    return false;
}

bool CGBoard::attackedByK(U8 s, U8 code) const {
    for (S8 d : kKingProbe)
        if (!((s + d) & 0x88) && squares[s + d] == code)
            return true;
    return false;
}

template <int C> bool CGBoard::squareAttackedBy(U8 s, bool withKing) const {
    constexpr U8 colour = C ? 8 : 0;
    if (attackedByN(s, WKNIGHT | colour))
        return true;
    // A ray that leaves the board yields EMPTY, which matches no slider code, so callers need no
    // separate edge case.
    auto firstOnRay = [&](S8 d) -> U8 {
        int q = s + d;
        while (!(q & 0x88) && squares[q] == EMPTY)
            q += d;
        return (q & 0x88) ? U8(EMPTY) : squares[q];
    };
    for (S8 d : kBishopSteps) {
        const U8 c = firstOnRay(d);
        if (c == (WQUEEN | colour) || c == (WBISHOP | colour))
            return true;
    }
    for (S8 d : kRookSteps) {
        const U8 c = firstOnRay(d);
        if (c == (WQUEEN | colour) || c == (WROOK | colour))
            return true;
    }
    if (withKing && attackedByK(s, WKING | colour))
        return true;
    // Looks back along the pawn's capture direction. For e4 (0x43) White pawns would stand on d3
    // (0x32) and f3 (0x52), Black ones on d5 and f5.
    const int a = C ? s - 15 : s - 17;
    const int b = C ? s + 17 : s + 15;
    return (!(a & 0x88) && squares[a] == (WPAWN | colour)) || (!(b & 0x88) && squares[b] == (WPAWN | colour));
}

bool CGBoard::squareAttackedByW(U8 s) const {
    return squareAttackedBy<0>(s, true);
}
bool CGBoard::squareAttackedByB(U8 s) const {
    return squareAttackedBy<1>(s, true);
}
bool CGBoard::squareAttackedByWNotKing(U8 s) const {
    return squareAttackedBy<0>(s, false);
}
bool CGBoard::squareAttackedByBNotKing(U8 s) const {
    return squareAttackedBy<1>(s, false);
}

// Tells whether the pawn has at least one move that does not expose its king. The double step
// needs no test of its own, since it requires the single step to be free. The pin test walks the
// board, so it runs only once a target square qualifies.
template <int C> bool CGBoard::canPawnMove(const CGPiece* pawn) const {
    const int p = pawn->pos;
    const U8 k = kingpos[C];
    const S8 d = stepTowards(mdQueenDifference, p, k);
    const int dir = C ? -1 : 1;
    const U8 ep = currentIncremental->epSquare;
    auto pinned = [&] { return isPinnedBy<C ^ 1>(U8(p), k); };
    if (squares[p + dir] == EMPTY && (d == 1 || d == -1 || !pinned()))
        return true;
    const int captures[2] = {C ? p - 17 : p - 15, C ? p + 15 : p + 17};
    for (int t : captures) {
        if (t & 0x88)
            continue;
        const U8 c = squares[t];
        const bool enemy = C ? (c <= WQUEEN) : ((c & 8) != 0);
        if (!enemy && !(ep && t == ep))
            continue;
        // A pinned pawn may still capture along the pin line: with the king on e1 and the pawn on
        // f2, d is -17 and the capture on g3 is +17.
        const int line = t - p;
        if (d == line || d == -line || !pinned())
            return true;
    }
    return false;
}

bool CGBoard::canWPawnMove(const CGPiece* pawn) const {
    return canPawnMove<0>(pawn);
}
bool CGBoard::canBPawnMove(const CGPiece* pawn) const {
    return canPawnMove<1>(pawn);
}

bool CGBoard::isStalemate() const {
    if (currentPly->inCheck)
        return false;
    const int C = side;
    const U16* opp = C ? whiteAttacks : blackAttacks;
    const U8 k = kingpos[C];
    auto own = [C](U8 c) { return C ? (c & 8) != 0 : c <= WQUEEN; };
    auto pinned = [&](U8 s) { return C ? isPinnedByW(s, k) : isPinnedByB(s, k); };
    // Starts at the king and follows previous, returning at the first legal move found.
    for (const CGPiece* p = king[C]; p; p = p->previous) {
        const U8 s = p->pos;
        switch (p->piece & 7) {
        case WKING:
            // The king is not in check here, so no enemy ray passes through it, and a square with
            // an empty attack mask is a legal step.
            for (S8 d : kKingSteps)
                if (!((s + d) & 0x88) && !opp[s + d] && !own(squares[s + d]))
                    return false;
            break;
        case WKNIGHT: {
            bool any = false;
            for (S8 d : kKnightSteps)
                if (!((s + d) & 0x88) && !own(squares[s + d]))
                    any = true;
            // No knight step stays on a line through its starting square, so a pinned knight has
            // no move at all.
            if (any && !pinned(s))
                return false;
            break;
        }
        case WBISHOP:
        case WROOK:
        case WQUEEN: {
            const S8* steps = (p->piece & 7) == WBISHOP ? kBishopSteps
                              : (p->piece & 7) == WROOK ? kRookSteps
                                                        : kQueenSteps;
            const int n = (p->piece & 7) == WQUEEN ? 8 : 4;
            const S8 line = stepTowards(mdQueenDifference, s, k);
            for (int i = 0; i < n; ++i) {
                const int e = steps[i];
                // Testing the neighbouring square is enough: if it is blocked by an own piece, the
                // slider cannot go further that way either.
                if (((s + e) & 0x88) || own(squares[s + e]))
                    continue;
                if (e == line || e == -line || !pinned(s))
                    return false;
            }
            break;
        }
        case WPAWN:
            if (C ? canBPawnMove(p) : canWPawnMove(p))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// The template body is in this source file only, so these instantiations let other source files
// link against it.
template bool CGBoard::squareAttackedBy<0>(U8, bool) const;
template bool CGBoard::squareAttackedBy<1>(U8, bool) const;
