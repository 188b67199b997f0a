// Evaluation: decided positions (no men left, two-man endings from the tables), otherwise the
// incremental material score plus mobility and the men each side offers or must take.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayEndgame.h"
#include "zarod/giveaway/GiveawayTables.h"

using namespace giveaway;

namespace giveaway {

// Symmetric, so either order of kinds finds the same ending: pawn and rook give 17 both ways.
const U8 nInxTable[6][6] = {
    {20, 15, 16, 17, 18, 19}, {15, 5, 6, 7, 8, 1},    {16, 6, 9, 10, 11, 2},
    {17, 7, 10, 12, 13, 3},   {18, 8, 11, 13, 14, 4}, {19, 1, 2, 3, 4, 0},
};

namespace {
struct SquareIndex {
    S8 v[64];
};
constexpr SquareIndex makeBoard8() {
    SquareIndex t{};
    for (int sq = 0; sq < 64; ++sq)
        t.v[sq] = -1;
    // Numbers the ten triangle squares file by file: a1 0, b1 1, b2 2, c1 3, up to d4 9.
    int next = 0;
    for (int f = 0; f < 4; ++f)
        for (int r = 0; r <= f; ++r)
            t.v[8 * f + r] = S8(next++);
    return t;
}
constexpr SquareIndex makePawnIndex(int files) {
    SquareIndex t{};
    for (int sq = 0; sq < 64; ++sq) {
        int f = sq >> 3, r = sq & 7;
        // Six ranks per file: a2 is 0, a7 is 5, b2 is 6. Four files give 24 indexes, eight give
        // 48.
        t.v[sq] = (f < files && r >= 1 && r <= 6) ? S8(6 * f + r - 1) : S8(-1);
    }
    return t;
}
constexpr SquareIndex kBoard8 = makeBoard8();
constexpr SquareIndex kBoard2W = makePawnIndex(4);
constexpr SquareIndex kBoard2B = makePawnIndex(8);
} // namespace

const S8 (&nInxBoard8)[64] = kBoard8.v;
const S8 (&nInxBoard2W)[64] = kBoard2W.v;
const S8 (&nInxBoard2B)[64] = kBoard2B.v;

void endingKinds(int n, int* first, int* second) {
    for (int a = 0; a < 6; ++a)
        for (int b = a; b < 6; ++b)
            if (nInxTable[a][b] == n) {
                *first = a;
                *second = b;
                return;
            }
    *first = *second = -1;
}

} // namespace giveaway

// Scores the node for the side that made the last move, as posScore does, and returns 1 if the
// result is decided, 0 if it is an estimate. Decided scores shrink with the ply, so a quicker win
// outranks a slower one.
int BraskGiveaway::EvaluatePosition(sNODE* n) const {
    int ply = n->ply;
    int stm = n->side;
    if (!(n->material & PieceTest[stm])) {
        n->score = -(32759 - ply);
        return 1;
    }
    int men = int((n->material >> 8) & 0xFF);
    if (men == 2 && (n->material & PieceTest[stm ^ 1])) {
        int v = GetEGValue(n);
        if (v != -128) {
            // v is for the side to move, so its sign turns. At ply 4, v = 3 gives -(32759 - 7) =
            // -32752 and v = -6 gives 32749.
            n->score = v == 0 ? 0 : v > 0 ? -(32759 - ply - v) : 32759 - ply + v;
            return 1;
        }
    }
    U64 a = GetAttackedSquares(n, stm ^ 1);
    U64 b = GetAttackedSquares(n, stm);
    n->attacked = a;
    U64 m = n->pieces[stm ^ 1];
    U64 t = n->pieces[stm];
    // Captures are forced, so the last mover gains for own men under attack and loses for men he
    // attacks: two offered and one to take add 152.
    n->score = n->posScore + 72 * (popCount(a & ~t) - popCount(b & ~m)) + 152 * (popCount(b & m) - popCount(a & t)) -
               52 * popCount(a & b);
    return 0;
}

int BraskGiveaway::GetEGValue(const sNODE* n) const {
    if (((n->material >> 8) & 0xFF) != 2)
        return -128;
    PieceInfo men[2];
    for (int side = 0; side < 2; ++side) {
        men[side].kind = -1;
        for (int code = 2 + side; code <= 13; code += 2) {
            if (n->pieces[code]) {
                men[side].kind = code & ~1;
                men[side].square = FindFirstBit(n->pieces[code]);
                break;
            }
        }
        if (men[side].kind < 0)
            return -128;
    }
    int stm = n->side;
    // Normalize may exchange the men and then flips stm too; from here stm 0 means that the first
    // man moves.
    Normalize(&men[0], &men[1], &stm, n->status & 0x10);
    const PieceInfo& a = men[0];
    const PieceInfo& b = men[1];
    int ka = (a.kind >> 1) - 1, kb = (b.kind >> 1) - 1;
    int index;
    if (ka == 0 && kb == 0)
        index = nInxBoard2W[a.square] * 48 + nInxBoard2B[b.square];
    else if (ka == 0)
        index = nInxBoard2W[a.square] * 64 + b.square;
    else
        index = nInxBoard8[a.square] * 64 + b.square;
    // A negative square index makes the product negative, or the pawn index may be out of range.
    if ((ka == 0 && nInxBoard2W[a.square] < 0) || (ka != 0 && nInxBoard8[a.square] < 0))
        return -128;
    if (ka == 0 && kb == 0 && nInxBoard2B[b.square] < 0)
        return -128;
    const EGInfo& info = aEGInfo[nInxTable[ka][kb]];
    if (index < 0 || index >= info.entries)
        return -128;
    return (stm == 0 ? info.whiteToMove : info.blackToMove)[index];
}

void BraskGiveaway::Normalize(PieceInfo* a, PieceInfo* b, int* stm, int ep) {
    if (b->kind < a->kind) {
        PieceInfo t = *a;
        *a = *b;
        *b = t;
        // The exchange swaps colours, so the ranks are mirrored to keep pawns advancing the right
        // way.
        a->square ^= 7;
        b->square ^= 7;
        *stm ^= 1;
    }
    // The table index has no room for en passant, so the double-stepped pawn is set back to the
    // passed square, where an ordinary capture ends alike: white e5 against black d5 becomes e5
    // against d6.
    if (ep && a->kind == 2 && b->kind == 2) {
        if (*stm == 0) {
            if ((a->square == b->square - 8 && b->square > 8) || (a->square == b->square + 8 && b->square < 56))
                b->square += 1;
        } else {
            if ((b->square == a->square - 8 && a->square > 8) || (b->square == a->square + 8 && a->square < 56))
                a->square -= 1;
        }
    }
    // With a pawn only the files can be mirrored, because its direction matters.
    if (a->kind == 2) {
        if (squareFile(a->square) >= 4) {
            a->square ^= 0x38;
            b->square ^= 0x38;
        }
        return;
    }
    if (squareRank(a->square) >= 4) {
        a->square ^= 7;
        b->square ^= 7;
    }
    if (squareFile(a->square) >= 4) {
        a->square ^= 0x38;
        b->square ^= 0x38;
    }
    // Mirroring in the a1-h8 diagonal comes last, once the man is in the a1-d4 quarter. g6 goes to
    // g3, b3 and then c2, index 4; the other man follows each step.
    if (squareFile(a->square) < squareRank(a->square)) {
        a->square = ((a->square & 7) << 3) | (a->square >> 3);
        b->square = ((b->square & 7) << 3) | (b->square >> 3);
    }
}
