// Move generation with compulsory captures: captures and non-captures come from separate
// generators, and non-captures are only ever asked for when there is no capture.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <functional>

using namespace giveaway;

namespace {
// Squares run up each file, index = file * 8 + rank, so a1 is 0 and a8 is 7. A rank is therefore
// one bit repeated in every byte.
const U64 kRank4 = 0x0808080808080808ull;
const U64 kRank5 = 0x1010101010101010ull;
inline bool onLastRank(int sq) {
    return squareRank(sq) == 0 || squareRank(sq) == 7;
}
} // namespace

// A list lives either in the root move array or on the move stack; its bound is that array's end.
U32* BraskGiveaway::listLimit(const sNODE* n) {
    // The built-in <= gives no specified result for pointers into different arrays;
    // std::less_equal guarantees a total order, and listBegin may point into the other array.
    std::less_equal<const U32*> le;
    if (le(m_rootMoves, n->listBegin) && le(n->listBegin, m_rootMoves + kRootMax))
        return m_rootMoves + kRootMax;
    return m_moveStack + kStackWords;
}

// Lists are bounded: an entry that does not fit is dropped and the overflow is flagged.
inline void BraskGiveaway::append(sNODE* n, U32* limit, U32 entry) {
    if (n->listEnd < limit)
        *n->listEnd++ = entry;
    else
        m_listOverflow = true;
}

// Packs the sort key above the 24-bit move, so comparing whole entries compares keys first. The
// search takes the largest entry, and 0xFF puts the hash move ahead of captures, whose keys end at
// 0x78.
inline U32 BraskGiveaway::withKey(const sNODE* n, U32 move, U8 key) const {
    if (move == n->hashMove)
        key = 0xFF;
    return move | U32(key) << 24;
}

// A target in n->attacked adds 0x40 to the history count, to bring forward moves that offer a man;
// n->attacked must already hold the opponent's attacks.
inline U8 BraskGiveaway::quietKey(const sNODE* n, int from, int to) const {
    return U8(m_history[from][to] + ((n->attacked >> to) & 1 ? 0x40 : 0));
}

void BraskGiveaway::PawnCapt2List(sNODE* n, U32* limit, int from, int to) {
    if (!onLastRank(to)) {
        append(n, limit, withKey(n, makeMove(from, to), CaptureOrder1[n->board[to]]));
        return;
    }
    // The search goes by the keys, but the root strips them and SortMoveList keeps ties in list
    // order, so this sequence, queen first and king last, still decides between equal root moves.
    static const int order[5] = {4, 3, 2, 1, 5};
    for (int kind : order)
        append(n, limit, withKey(n, makeMove(from, to, kind), PromotionOrder[kind]));
}

void BraskGiveaway::Capts2List(sNODE* n, U32* limit, int from, U64 targets) {
    while (targets) {
        int to = FindFirstBit(targets);
        targets &= m_clear[to];
        append(n, limit, withKey(n, makeMove(from, to), CaptureOrder1[n->board[to]]));
    }
}

// En passant (7), double steps (6) and castling (8) all land on an empty square, so the key comes
// from history, not from a captured man.
void BraskGiveaway::Special2List(sNODE* n, U32* limit, int from, int to, int kind) {
    append(n, limit, withKey(n, makeMove(from, to, kind), quietKey(n, from, to)));
}

void BraskGiveaway::PawnStep2List(sNODE* n, U32* limit, int from, int to) {
    if (!onLastRank(to)) {
        append(n, limit, withKey(n, makeMove(from, to), quietKey(n, from, to)));
        return;
    }
    static const int order[5] = {4, 3, 2, 1, 5};
    for (int kind : order)
        append(n, limit, withKey(n, makeMove(from, to, kind), PromotionOrder[kind]));
}

U64 BraskGiveaway::GetRookAttacks(const sNODE* n, int sq) const {
    int f = squareFile(sq), r = squareRank(sq);
    // Only the six inner squares of a line index the table, because a slider stops at the edge
    // whether or not it is occupied. For d5 (28) f is 3, and the shift of 25 brings d2 to d7 down
    // to bits 0 to 5.
    return m_fileAttacks[sq][(n->occ >> (8 * f + 1)) & 63] | m_rankAttacks[sq][(n->occRank >> (8 * r + 1)) & 63];
}

U64 BraskGiveaway::GetBishopAttacks(const sNODE* n, int sq) const {
    int f = squareFile(sq), r = squareRank(sq);
    // The & 7 lets two short diagonals share a byte: f - r = 3 has five squares, f - r = -5 has
    // three, and both give index 3.
    return m_diagAAttacks[sq][(n->occDiagA >> (8 * ((f - r) & 7) + 1)) & 63] |
           m_diagBAttacks[sq][(n->occDiagB >> (8 * ((f + r) & 7) + 1)) & 63];
}

// Appends at listEnd without emptying the list and returns the whole length, so callers start with
// listBegin == listEnd.
int BraskGiveaway::GetCaptures(sNODE* n) {
    U32* limit = listLimit(n);
    int s = n->side;
    U64 enemy = n->pieces[1 - s];
    // A pawn can stand on a back rank only in a damaged position text; it does not move there
    // (a shift would carry it round to the next file).
    U64 pawns = n->pieces[2 + s] & PawnSquares;
    U64 t1, t2;
    int d1, d2;
    // A side 0 pawn on e4 (35) reaches d5 (28) by >> 7 and f5 (44) by << 9; d1 and d2 undo the
    // shift, 28 + 7 = 35. On the a- and h-files the outward shift pushes the bit off the board, so
    // no file mask is needed.
    if (s == 0) {
        t1 = (pawns >> 7) & enemy, d1 = 7;
        t2 = (pawns << 9) & enemy, d2 = -9;
    } else {
        t1 = (pawns >> 9) & enemy, d1 = 9;
        t2 = (pawns << 7) & enemy, d2 = -7;
    }
    while (t1) {
        int to = FindFirstBit(t1);
        t1 &= m_clear[to];
        PawnCapt2List(n, limit, to + d1, to);
    }
    while (t2) {
        int to = FindFirstBit(t2);
        t2 &= m_clear[to];
        PawnCapt2List(n, limit, to + d2, to);
    }
    for (U64 set = n->pieces[4 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        Capts2List(n, limit, from, m_knightAttacks[from] & enemy);
    }
    // Queens go through this loop and the next; diagonal and straight targets never overlap, so no
    // capture is listed twice.
    for (U64 set = n->pieces[6 + s] | n->pieces[10 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        Capts2List(n, limit, from, GetBishopAttacks(n, from) & enemy);
    }
    for (U64 set = n->pieces[8 + s] | n->pieces[10 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        Capts2List(n, limit, from, GetRookAttacks(n, from) & enemy);
    }
    // Pawns may promote to king, so a side can own several, and each is handled like any other
    // man.
    for (U64 set = n->pieces[12 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        Capts2List(n, limit, from, m_kingAttacks[from] & enemy);
    }
    // After d2-d4 (25 to 27) the target is 26, d3, and a black pawn on c4 (19) or e4 (35) may
    // take. The bounds on t keep the lookups on the board when the double step was on the a- or
    // h-file.
    if (n->status & 0x10) {
        int t = moveTo(n->move);
        int target = (moveFrom(n->move) + t) / 2;
        U8 pawn = U8(2 + s);
        if (t < 56 && n->board[t + 8] == pawn)
            Special2List(n, limit, t + 8, target, 7);
        if (t >= 8 && n->board[t - 8] == pawn)
            Special2List(n, limit, t - 8, target, 7);
    }
    return int(n->listEnd - n->listBegin);
}

int BraskGiveaway::GetMoves(sNODE* n, U64 mask) {
    U32* limit = listLimit(n);
    int s = n->side;
    U64 empty = ~n->occ;
    U64 targets = mask & empty;
    U64 pawns = n->pieces[2 + s] & PawnSquares;

    // Steps are tested against empty, not targets, because double steps build on them: from e2
    // (33), square 34 must be free but need not be in mask, while 35 must be in both.
    U64 steps = s == 0 ? (pawns << 1) & empty : (pawns >> 1) & empty;
    int back = s == 0 ? -1 : 1;
    for (U64 set = steps & targets; set; set &= set - 1) {
        int to = FindFirstBit(set);
        PawnStep2List(n, limit, to + back, to);
    }
    U64 doubles = s == 0 ? (steps << 1) & empty & targets & kRank4 : (steps >> 1) & empty & targets & kRank5;
    for (; doubles; doubles &= doubles - 1) {
        int to = FindFirstBit(doubles);
        Special2List(n, limit, to + 2 * back, to, 6);
    }

    auto quiet = [&](int from, U64 set) {
        for (; set; set &= set - 1) {
            int to = FindFirstBit(set);
            append(n, limit, withKey(n, makeMove(from, to), quietKey(n, from, to)));
        }
    };
    for (U64 set = n->pieces[4 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        quiet(from, m_knightAttacks[from] & targets);
    }
    for (U64 set = n->pieces[6 + s] | n->pieces[10 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        quiet(from, GetBishopAttacks(n, from) & targets);
    }
    for (U64 set = n->pieces[8 + s] | n->pieces[10 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        quiet(from, GetRookAttacks(n, from) & targets);
    }
    for (U64 set = n->pieces[12 + s]; set; set &= set - 1) {
        int from = FindFirstBit(set);
        quiet(from, m_kingAttacks[from] & targets);
    }

    // Castling: no square is tested for attack, there is no check in this game.
    const U8* b = n->board;
    // Status bits 0x01 and 0x04 are side 0's short and long rights, 0x02 and 0x08 side 1's.
    // Castling is stored as the king's own move, e1 (32) to 48 or 16; on the long side b1 (8) must
    // be empty too, since the rook passes it.
    if (s == 0 && b[32] == 12) {
        if ((n->status & 0x01) && !b[40] && !b[48] && b[56] == 8)
            Special2List(n, limit, 32, 48, 8);
        if ((n->status & 0x04) && !b[24] && !b[16] && !b[8] && b[0] == 8)
            Special2List(n, limit, 32, 16, 8);
    } else if (s == 1 && b[39] == 13) {
        if ((n->status & 0x02) && !b[47] && !b[55] && b[63] == 9)
            Special2List(n, limit, 39, 55, 8);
        if ((n->status & 0x08) && !b[31] && !b[23] && !b[15] && b[7] == 9)
            Special2List(n, limit, 39, 23, 8);
    }
    return int(n->listEnd - n->listBegin);
}

// Looks only at moves to empty squares, so it settles the matter only once GetCaptures has found
// nothing. Double steps and castling need no test: the first implies a single step, the second a
// free square beside the king.
int BraskGiveaway::HasMoves(const sNODE* n) const {
    int s = n->side;
    U64 empty = ~n->occ;
    U64 pawns = n->pieces[2 + s] & PawnSquares;
    if ((s == 0 ? pawns << 1 : pawns >> 1) & empty)
        return 1;
    for (U64 set = n->pieces[4 + s]; set; set &= set - 1)
        if (m_knightAttacks[FindFirstBit(set)] & empty)
            return 1;
    for (U64 set = n->pieces[6 + s] | n->pieces[10 + s]; set; set &= set - 1)
        if (GetBishopAttacks(n, FindFirstBit(set)) & empty)
            return 1;
    for (U64 set = n->pieces[8 + s] | n->pieces[10 + s]; set; set &= set - 1)
        if (GetRookAttacks(n, FindFirstBit(set)) & empty)
            return 1;
    for (U64 set = n->pieces[12 + s]; set; set &= set - 1)
        if (m_kingAttacks[FindFirstBit(set)] & empty)
            return 1;
    return 0;
}

U64 BraskGiveaway::GetAttackedSquares(const sNODE* n, int side) const {
    U64 pawns = n->pieces[2 + side];
    U64 a = side == 0 ? (pawns >> 7) | (pawns << 9) : (pawns >> 9) | (pawns << 7);
    a &= PawnSquares;
    for (U64 set = n->pieces[4 + side]; set; set &= set - 1)
        a |= m_knightAttacks[FindFirstBit(set)];
    for (U64 set = n->pieces[6 + side] | n->pieces[10 + side]; set; set &= set - 1)
        a |= GetBishopAttacks(n, FindFirstBit(set));
    for (U64 set = n->pieces[8 + side] | n->pieces[10 + side]; set; set &= set - 1)
        a |= GetRookAttacks(n, FindFirstBit(set));
    for (U64 set = n->pieces[12 + side]; set; set &= set - 1)
        a |= m_kingAttacks[FindFirstBit(set)];
    return a;
}

// sum counts side 0 as plus, and posScore turns it to the view of the side not to move, less 64.
// With side 0 a pawn up, sum is -64: posScore is 64 - 64 = 0 if side 0 is to move, otherwise -128.
void BraskGiveaway::computeRootScores(sNODE* n) const {
    S32 sum = 0;
    n->material = 0;
    n->key = 0;
    for (int sq = 0; sq < 64; ++sq) {
        U8 code = n->board[sq];
        if (!code)
            continue;
        S32 v = EvalTables[code][sq] + PieceValue[code];
        sum += (code & 1) ? -v : v;
        n->material += MaterialUpd[code];
        n->key ^= ZobristTable[code - 2][sq];
    }
    n->posScore = (n->side == 0 ? -sum : sum) - 64;
}

void BraskGiveaway::InitMoveList() {
    sNODE* n = &m_nodes[0];
    n->listBegin = n->listEnd = m_rootMoves;
    // This has to come before GetAttackedSquares, which reads the piece sets and occupancies.
    GetBitBoards(n);
    findKingSquares(n);
    n->attacked = GetAttackedSquares(n, 1 - n->side);
    dropCastlingRights(n);
    // After a double step the en passant bit is set afresh: it stays only if a pawn of the side to
    // move stands beside the one that stepped.
    if (moveKind(n->move) == 6) {
        int t = moveTo(n->move);
        U8 pawn = U8(2 + n->side);
        bool ep = (t < 56 && n->board[t + 8] == pawn) || (t >= 8 && n->board[t - 8] == pawn);
        n->status = ep ? (n->status | 0x10) : (n->status & ~0x10);
    }
    computeRootScores(n);
    n->ply = 0;
    n->alpha = -32768;
    n->beta = 32760;
}

void BraskGiveaway::GetRootMoveList() {
    InitMoveList();
    sNODE* root = &m_nodes[0];
    DoNullMove(root);
    EvaluatePosition(&m_nodes[1]);
    root->score = -m_nodes[1].score;
    int count = GetCaptures(root);
    if (count == 0)
        count = GetMoves(root, ~U64(0));
    // Entries beyond kRootMax were already dropped, so count fits the root arrays. The flag is
    // cleared lest SearchMove take it for an overflow of its own list.
    m_listOverflow = false;
    m_rootCount = U32(count);
    for (int i = 0; i < count; ++i) {
        m_rootMoves[i] &= 0xFFFFFF;
        sNODE* c = DoMove(root, m_rootMoves[i]);
        m_rootScores[i] = EvaluatePosition(c) ? 1 : 0;
    }
}

// Bubble sort, best score first, moving both arrays together because the search pairs them by
// index. The strict < leaves equal scores in their previous order.
void BraskGiveaway::SortMoveList() {
    int count = int(m_rootCount);
    for (int pass = 0; pass < count; ++pass) {
        bool swapped = false;
        for (int i = 0; i + 1 < count - pass; ++i) {
            if (m_rootScores[i] < m_rootScores[i + 1]) {
                U32 m = m_rootMoves[i];
                m_rootMoves[i] = m_rootMoves[i + 1];
                m_rootMoves[i + 1] = m;
                S32 s = m_rootScores[i];
                m_rootScores[i] = m_rootScores[i + 1];
                m_rootScores[i + 1] = s;
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

int BraskGiveaway::countRootMoves() {
    if (!m_moveStack)
        return 0;
    InitMoveList();
    sNODE* root = &m_nodes[0];
    // Generating onto the move stack leaves m_rootMoves untouched and makes listLimit pick the
    // stack's bound, so a count above kRootMax can be reported.
    root->listBegin = root->listEnd = m_moveStack;
    m_listOverflow = false;
    int count = GetCaptures(root);
    if (count == 0)
        count = GetMoves(root, ~U64(0));
    // More than the stack can hold, so overflow cannot be confused with a true count.
    if (m_listOverflow)
        count = kStackWords + 1;
    m_listOverflow = false;
    root->listBegin = root->listEnd = m_rootMoves;
    return count;
}
