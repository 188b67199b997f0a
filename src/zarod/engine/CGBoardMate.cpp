/*
 * Tells whether a colour, taken to be on move, can mate at once, by trying checks on the square
 * array instead of playing them. canMateFor goes through line checks, knight checks, pawn checks
 * and promotions; tryLineChecks passes discovered checks to mateByMoving. A try counts when the
 * own king is not attacked, the enemy king is in check without a flight square, and no capture or
 * interposition is found. The attack masks are not updated for a try, so Attacks() describes the
 * position before it, and lines opened by the move need tests of their own. Pinned defenders count
 * as defenders, so 0 means that no mate was found, not that none exists.
 */
#include "zarod/engine/CGBoard.h"

#include <initializer_list>

// Every template below takes C, the colour that tries to mate; the defender is C ^ 1. Candidate
// moves are written into `squares` only and always written back before returning.

namespace {

const S8 kKingSteps[8] = {-15, 17, -17, 15, 1, -16, 16, -1};
const S8 kKnightSteps[8] = {-14, 18, 33, 31, 14, -18, -33, -31};
const S8 kBishopSteps[4] = {-15, 17, -17, 15};
const S8 kRookSteps[4] = {1, -16, 16, -1};

// Black codes have bit 8 set; for white, WQUEEN must stay the highest code.
inline bool ofColour(U8 code, int colour) {
    return colour ? (code & 8) != 0 : code <= WQUEEN;
}

// Writes codes into the square array and puts the old ones back when it goes out of scope.
class Scratch {
public:
    explicit Scratch(U8* squares) : mSquares(squares) {}
    ~Scratch() {
        // Undone from last to first, so a square written twice gets its oldest code back, and
        // nested objects unwind correctly.
        while (mCount)
            --mCount, mSquares[mSaved[mCount].square] = mSaved[mCount].code;
    }
    void set(int square, U8 code) {
        mSaved[mCount++] = {U8(square), mSquares[square]};
        mSquares[square] = code;
    }

private:
    struct Saved {
        U8 square, code;
    };
    U8* mSquares;
    // Room for four writes; set does not check the count.
    Saved mSaved[4];
    int mCount = 0;
};

} // namespace

// Looks at check and flight squares alone; whether the checking piece can be captured is left to
// the caller. A square with a piece of C on it is a flight square too unless C guards it.
template <int C> int CGBoard::kingMatedByPN(U8 king) const {
    if (!squareAttackedBy<C>(king, true))
        return 0;
    for (S8 d : kKingSteps) {
        const int s = king + d;
        if ((s & 0x88) || ofColour(squares[s], C ^ 1))
            continue;
        if (!squareAttackedBy<C>(U8(s), true))
            return 0;
    }
    return 1;
}

template <int C> int CGBoard::kingMatedByBRQ(U8 king) {
    // Check is tested with the king still in place; it is lifted for the flight squares
    // afterwards.
    if (!squareAttackedBy<C>(king, true))
        return 0;
    Scratch scratch(squares);
    scratch.set(king, EMPTY); // a square behind the king on the checking line is attacked too
    for (S8 d : kKingSteps) {
        const int s = king + d;
        if ((s & 0x88) || ofColour(squares[s], C ^ 1))
            continue;
        if (!squareAttackedBy<C>(U8(s), true))
            return 0;
    }
    return 1;
}

// Finds defending sliders that were blocked by the piece on from and can now reach a square
// between to and the king. With a rook on 0x03, a queen going from 0x33 to 0x30 and the king on
// 0x74, the rook runs over 0x43 and 0x53 to 0x63, which lies on the checking line, so the result
// is 1.
template <int C> int CGBoard::defendFromBehind(U8 from, U8 to, U8 king) const {
    const S8 line = stepTowards(mdQueenDifference, to, king);
    if (!line)
        return 0;
    auto between = [&](int s) {
        for (int q = to + line; q != king; q += line)
            if (q == s)
                return true;
        return false;
    };
    const int d = C ^ 1;
    U16 sliders = Attacks(d, from) &
                  (pieceMasks[(d << 3) | WBISHOP] | pieceMasks[(d << 3) | WROOK] | pieceMasks[(d << 3) | WQUEEN]);
    for (; sliders; sliders &= sliders - 1) {
        const U8 q = pieces[d * 16 + __builtin_ctz(sliders)].pos;
        const S8 step = stepTowards(mdQueenDifference, q, from);
        // The walk starts beyond from, because the moving piece has left that square.
        for (int s = from + step; !(s & 0x88) && squares[s] == EMPTY; s += step)
            if (between(s))
                return 1;
    }
    return 0;
}

// Tells whether a defender can move to a square from start up to, but not including, end. The king
// is left out, as it cannot block a check against itself.
template <int C> int CGBoard::interrupt(U8 start, U8 end, S8 step) const {
    const int d = C ^ 1;
    const U8 pawn = U8((d << 3) | WPAWN), knight = U8((d << 3) | WKNIGHT);
    const U8 bishop = U8((d << 3) | WBISHOP), rook = U8((d << 3) | WROOK), queen = U8((d << 3) | WQUEEN);
    const int behind = d ? 1 : -1; // where a defending pawn stands to push onto a square
    const int doubleRank = d ? 4 : 3;
    for (int s = start; s != end && !(s & 0x88); s += step) {
        // For a black defender and s = 0x44, a pawn on 0x45 can push there, and one on 0x46 can if
        // 0x45 is empty.
        const int p1 = s + behind, p2 = s + 2 * behind;
        if (!(p1 & 0x88) && squares[p1] == pawn)
            return 1;
        if ((s & 7) == doubleRank && squares[p1] == EMPTY && squares[p2] == pawn)
            return 1;
        if (attackedByN(U8(s), knight))
            return 1;
        // Looks outward from s: the first piece met on a line can reach s if it moves along that
        // line.
        for (S8 e : kBishopSteps) {
            int q = s + e;
            while (!(q & 0x88) && squares[q] == EMPTY)
                q += e;
            if (!(q & 0x88) && (squares[q] == bishop || squares[q] == queen))
                return 1;
        }
        for (S8 e : kRookSteps) {
            int q = s + e;
            while (!(q & 0x88) && squares[q] == EMPTY)
                q += e;
            if (!(q & 0x88) && (squares[q] == rook || squares[q] == queen))
                return 1;
        }
    }
    return 0;
}

// Tries the moves of a piece of C that stands between its own slider and the enemy king, so that
// moving it uncovers the check.
template <int C> int CGBoard::mateByMoving(U8 blocker, U8 slider, S8 step, U8 king) {
    const U8 code = squares[blocker];
    const int d = C ^ 1;
    U8 ownKing = kingpos[C];
    auto tryMove = [&](int to, U8 placed) {
        Scratch scratch(squares);
        scratch.set(blocker, EMPTY);
        scratch.set(to, placed);
        // If the blocker is C's king, its safety must be tested on the new square, not on kingpos.
        const U8 k = (code & 7) == WKING ? U8(to) : ownKing;
        // interrupt covers the squares from the blocker's old one out to the slider. Those nearer
        // the king were already tested by tryLineChecks, which leaves a line once a defender can
        // step in.
        if (squareAttackedBy<C ^ 1>(k, true) || squareAttackedBy<C ^ 1>(slider, false) ||
            interrupt<C>(blocker, slider, step))
            return false;
        // A blocker that moved along the line and still shuts it fails the check test in here.
        return kingMatedByBRQ<C>(king) != 0;
    };
    auto target = [&](int to) { return !(to & 0x88) && !ofColour(squares[to], C); };
    switch (code & 7) {
    case WKING:
        for (S8 e : kKingSteps)
            if (target(blocker + e) && !squareAttackedBy<C ^ 1>(U8(blocker + e), true) && tryMove(blocker + e, code))
                return 1;
        return 0;
    case WKNIGHT:
        for (S8 e : kKnightSteps)
            if (target(blocker + e) && tryMove(blocker + e, code))
                return 1;
        return 0;
    case WBISHOP:
    case WROOK:
    case WQUEEN: {
        const int kind = code & 7;
        for (S8 e : {-15, 17, -17, 15, 1, -16, 16, -1}) {
            const bool diagonal = e == 15 || e == -15 || e == 17 || e == -17;
            if ((kind == WBISHOP && !diagonal) || (kind == WROOK && diagonal))
                continue;
            for (int to = blocker + e; target(to); to += e) {
                if (tryMove(to, code))
                    return 1;
                // tryMove has restored the board by now, so this sees the original content: a
                // capture is tried, but nothing beyond it.
                if (squares[to] != EMPTY)
                    break;
            }
        }
        return 0;
    }
    case WPAWN: {
        const int dir = C ? -1 : 1;
        const int lastRank = C ? 0 : 7, secondRank = C ? 6 : 1;
        auto tryPawn = [&](int to) {
            // A pawn reaching the last rank is tried as a queen and as a knight, the knight for
            // checks and guarded squares a queen does not give.
            if ((to & 7) == lastRank)
                return tryMove(to, U8((C << 3) | WQUEEN)) || tryMove(to, U8((C << 3) | WKNIGHT));
            return tryMove(to, code);
        };
        const int one = blocker + dir;
        if (!(one & 0x88) && squares[one] == EMPTY) {
            if (tryPawn(one))
                return 1;
            const int two = one + dir;
            if ((blocker & 7) == secondRank && squares[two] == EMPTY && tryPawn(two))
                return 1;
        }
        // A diagonal step needs an enemy piece on the target, so en passant is not among the
        // tries.
        for (int side : {-16, 16}) {
            const int to = blocker + dir + side;
            if (!(to & 0x88) && ofColour(squares[to], d) && tryPawn(to))
                return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Checks along diagonals (bishops and queens) or files and ranks (rooks and queens).
template <int C> int CGBoard::tryLineChecks(bool diagonal) {
    const int d = C ^ 1;
    const U8 c3 = U8(C << 3);
    const U8 piece = U8(c3 | (diagonal ? WBISHOP : WROOK)), queen = U8(c3 | WQUEEN);
    const U8 bk = kingpos[d], wk = kingpos[C];
    const U16 defenderKingBit = pmPiecemask[king[d] - pieces];
    // Pieces that could move onto an empty square they attack to block a check: not the king, and
    // not pawns, which attack diagonally but reach empty squares by pushing.
    const U16 defenderHeavy = U16(~(defenderKingBit | pieceMasks[(d << 3) | WPAWN]));
    const int defenderPawnBehind = d ? 1 : -1;
    const int doubleRank = d ? 4 : 3;
    const S8 upTheBoard = C ? -1 : 1;
    const S8* steps = diagonal ? kBishopSteps : kRookSteps;
    for (int i = 0; i < 4; ++i) {
        const S8 step = steps[i];
        // Walks away from the defender's king, so every s reached is a square from which a slider
        // of this kind gives check.
        for (int s = bk + step; !(s & 0x88); s += step) {
            const U8 here = squares[s];
            // The first piece of C on the line closes it to direct checks from beyond. With a
            // fitting slider behind it, moving it gives a discovered check.
            if (ofColour(here, C)) {
                int q = s + step;
                while (!(q & 0x88) && squares[q] == EMPTY)
                    q += step;
                if (!(q & 0x88) && (squares[q] == piece || squares[q] == queen) &&
                    mateByMoving<C>(U8(s), U8(q), step, bk))
                    return 1;
                break;
            }
            // A defender other than the king that attacks s could capture the checking piece. The
            // king's own capture is judged by kingMatedByBRQ, where s is one of the flight squares
            // if it is adjacent.
            if (!(Attacks(d, U8(s)) & U16(~defenderKingBit))) {
                U16 movers = Attacks(C, U8(s)) & (pieceMasks[piece] | pieceMasks[queen]);
                for (; movers; movers &= movers - 1) {
                    const U8 from = pieces[C * 16 + __builtin_ctz(movers)].pos;
                    const U8 code = squares[from];
                    Scratch scratch(squares);
                    scratch.set(s, code);
                    scratch.set(from, EMPTY);
                    const S8 back = stepTowards(mdQueenDifference, s, from);
                    // A defending slider behind from was blocked by the mover and is missing from
                    // the masks for s; with from emptied it may now strike s along the same line.
                    const bool behind =
                        back && (C ? isAttackedByWInDirection(U8(s), back) : isAttackedByBInDirection(U8(s), back));
                    if (!behind && !squareAttackedBy<C ^ 1>(wk, true) && kingMatedByBRQ<C>(bk) &&
                        !defendFromBehind<C>(from, U8(s), bk))
                        return 1;
                }
            }
            // Checks from further out would pass over s, so the line is given up once s is
            // occupied or a defender can step onto it.
            if (here != EMPTY || (Attacks(d, U8(s)) & defenderHeavy))
                break;
            // Pawn pushes onto s are skipped in this one direction because the pushing pawn would
            // stand on the line itself, one step further out; the walk must go on to try capturing
            // it.
            if (diagonal || step != upTheBoard) {
                const int p1 = s + defenderPawnBehind, p2 = s + 2 * defenderPawnBehind;
                const U8 pawn = U8((d << 3) | WPAWN);
                if (!(p1 & 0x88) && squares[p1] == pawn)
                    break;
                if ((s & 7) == doubleRank && squares[p1] == EMPTY && squares[p2] == pawn)
                    break;
            }
        }
    }
    return 0;
}

template <int C> int CGBoard::canMateFor() {
    const int d = C ^ 1;
    const U8 c3 = U8(C << 3);
    const U8 bk = kingpos[d], wk = kingpos[C];
    // With its own king in check C gets 0 and no evasions are tried. If the enemy king is already
    // attacked, the answer is 1 without a search.
    if (squareAttackedBy<C ^ 1>(wk, true))
        return 0;
    if (squareAttackedBy<C>(bk, true))
        return 1;
    if ((pieceMasks[c3 | WBISHOP] | pieceMasks[c3 | WQUEEN]) && tryLineChecks<C>(true))
        return 1;
    if ((pieceMasks[c3 | WROOK] | pieceMasks[c3 | WQUEEN]) && tryLineChecks<C>(false))
        return 1;

    const U16 defenderKingBit = pmPiecemask[king[d] - pieces];
    const U8 knight = U8(c3 | WKNIGHT), pawn = U8(c3 | WPAWN);
    if (pieceMasks[knight]) {
        for (S8 e : kKnightSteps) {
            const int s = bk + e;
            // A knight's check cannot be blocked, so an unattacked s and no flight square are
            // enough. The two ends of a knight move share no line, so leaving from cannot open a
            // defender's ray onto s.
            if ((s & 0x88) || Attacks(d, U8(s)) || ofColour(squares[s], C))
                continue;
            for (U16 m = Attacks(C, U8(s)) & pieceMasks[knight]; m; m &= m - 1) {
                const U8 from = pieces[C * 16 + __builtin_ctz(m)].pos;
                Scratch scratch(squares);
                scratch.set(s, knight);
                scratch.set(from, EMPTY);
                if (!squareAttackedBy<C ^ 1>(wk, true) && kingMatedByPN<C>(bk))
                    return 1;
            }
        }
    }

    // Pawn checks: the two squares from which a pawn of C attacks the king.
    const int dir = C ? -1 : 1;
    // For C white and the king on 0x67 these are 0x56 and 0x76. They lie one rank short of the
    // king, so a pawn landing there is not promoting.
    const int checkFrom[2] = {C ? bk + 17 : bk - 17, C ? bk - 15 : bk + 15};
    const int doubleRank = C ? 4 : 3;
    const U8 defenderPawn = U8((d << 3) | WPAWN);
    auto pawnMates = [&](int from, int s) {
        Scratch scratch(squares);
        scratch.set(s, pawn);
        scratch.set(from, EMPTY);
        // The attack on s is tested again because leaving from can open a line to it that the
        // masks do not show.
        return !squareAttackedBy<C ^ 1>(wk, true) && !squareAttackedBy<C ^ 1>(U8(s), false) && kingMatedByPN<C>(bk);
    };
    for (int s : checkFrom) {
        if ((s & 0x88) || (Attacks(d, U8(s)) & U16(~defenderKingBit)))
            continue;
        const int below = s - dir;
        // The pawn needs support against capture by the king: either s is attacked by C already,
        // or a piece behind the pawn on the file will guard it once the pawn has advanced.
        if (!(below & 0x88) && squares[below] == pawn && squares[s] == EMPTY &&
            (Attacks(C, U8(s)) ||
             (C ? isAttackedByBInDirection(U8(below), 1) : isAttackedByWInDirection(U8(below), -1))) &&
            pawnMates(below, s))
            return 1;
        // An enemy pawn beside s could take en passant after the double step, so such a step is
        // not tried.
        if ((s & 7) == doubleRank && squares[s] == EMPTY && squares[below] == EMPTY && squares[below - dir] == pawn &&
            !(!((s - 16) & 0x88) && squares[s - 16] == defenderPawn) &&
            !(!((s + 16) & 0x88) && squares[s + 16] == defenderPawn) && Attacks(C, U8(s)) && pawnMates(below - dir, s))
            return 1;
        if (ofColour(squares[s], d) && squares[s] != EMPTY) {
            for (int side : {-16, 16}) {
                const int from = s - dir + side;
                if (!(from & 0x88) && squares[from] == pawn && pawnMates(from, s))
                    return 1;
            }
        }
    }

    // Promotions from the seventh rank, to a queen checking along a line or to a knight.
    if (getAdvancedPawns(U8(C))) {
        const int seventh = C ? 1 : 6;
        for (int f = 0; f < 8; ++f) {
            const int p = f * 16 + seventh;
            if (squares[p] != pawn)
                continue;
            // The pawn is lifted once for all its targets. If that exposes C's king, none of them
            // is tried, including captures.
            Scratch lift(squares);
            lift.set(p, EMPTY);
            if (squareAttackedBy<C ^ 1>(wk, true))
                continue;
            const int targets[3] = {p + dir, p + dir + 16, p + dir - 16};
            for (int k = 0; k < 3; ++k) {
                const int t = targets[k];
                if (t & 0x88)
                    continue;
                // Straight ahead the square must be empty; on the two diagonals it must hold an
                // enemy piece.
                if (k == 0 ? squares[t] != EMPTY : !ofColour(squares[t], d) || squares[t] == EMPTY)
                    continue;
                if (squareAttackedBy<C ^ 1>(U8(t), false))
                    continue;
                Scratch place(squares);
                place.set(t, U8(c3 | WQUEEN));
                // line is 0 when the queen would not share a line with the king and so cannot
                // check. Otherwise the squares from t up to the king must be out of the defenders'
                // reach.
                const S8 line = stepTowards(mdQueenDifference, t, bk);
                if (line && kingMatedByBRQ<C>(bk) && !interrupt<C>(U8(t), bk, line))
                    return 1;
                // place already holds the old code of t, so the knight can be written directly and
                // the square is still restored.
                squares[t] = U8(c3 | WKNIGHT);
                if (kingMatedByPN<C>(bk))
                    return 1;
            }
        }
    }
    return 0;
}

// 0 asks for white, any other value for black.
int CGBoard::canMate(U8 colour) {
    return colour == 0 ? canWMate() : canBMate();
}
int CGBoard::canWMate() {
    return canMateFor<0>();
}
int CGBoard::canBMate() {
    return canMateFor<1>();
}
// The template argument is the mating side, so questions about the black king or black defenders
// use 0 and those about white use 1.
int CGBoard::isBlackKingMatedByPN(U8 k) const {
    return kingMatedByPN<0>(k);
}
int CGBoard::isBlackKingMatedByBRQ(U8 k) {
    return kingMatedByBRQ<0>(k);
}
int CGBoard::canBDefendFromBehind(U8 from, U8 to, U8 k) const {
    return defendFromBehind<0>(from, to, k);
}
int CGBoard::canBInterrupt(U8 start, U8 end, S8 step) const {
    return interrupt<0>(start, end, step);
}
int CGBoard::mateBByMoving(U8 blocker, U8 slider, S8 step, U8 k) {
    return mateByMoving<0>(blocker, slider, step, k);
}
int CGBoard::isWhiteKingMatedByPN(U8 k) const {
    return kingMatedByPN<1>(k);
}
int CGBoard::isWhiteKingMatedByBRQ(U8 k) {
    return kingMatedByBRQ<1>(k);
}
int CGBoard::canWDefendFromBehind(U8 from, U8 to, U8 k) const {
    return defendFromBehind<1>(from, to, k);
}
int CGBoard::canWInterrupt(U8 start, U8 end, S8 step) const {
    return interrupt<1>(start, end, step);
}
int CGBoard::mateWByMoving(U8 blocker, U8 slider, S8 step, U8 k) {
    return mateByMoving<1>(blocker, slider, step, k);
}
