// Copy-make: a move fills the next node of the array from its parent and updates it
// incrementally; the search returns to the parent without any undo.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <cstring>

using namespace giveaway;

namespace {
inline bool onLastRank(int sq) {
    return squareRank(sq) == 0 || squareRank(sq) == 7;
}
inline S32 placement(int code, int sq) {
    return EvalTables[code][sq];
}
} // namespace

// Needs a legal move with a man on the from-square and a free slot after n; nothing is checked
// here. The parent is only read, which is what lets the search go back without undoing.
sNODE* BraskGiveaway::DoMove(sNODE* n, U32 move) {
    sNODE* c = n + 1;
    int from = moveFrom(move), to = moveTo(move), kind = moveKind(move);
    int p = n->board[from];
    ++m_nodeCount;

    std::memcpy(c, n, sizeof(sNODE));
    c->move = move & 0xFFFFFF;
    // A rook or king taken on its home square takes its castling right with it.
    c->status = n->status & CastlingUpdate[from] & CastlingUpdate[to];
    c->side = n->side ^ 1;
    c->ply = U8(n->ply + 1);
    c->reversible = n->reversible < 255 ? U8(n->reversible + 1) : U8(255);
    c->flags = 0x02;
    // A node with a single reply passes its depth on undiminished, so forced moves cost no depth.
    c->depth = S8(n->depth - 1 + (n->flags & 0x01));
    // The child's list starts where the parent's ends, which makes one array serve as a stack of
    // lists.
    c->listBegin = c->listEnd = n->listEnd;

    // Lift the man.
    c->board[from] = 0;
    c->occ ^= m_bit[from];
    c->occRank ^= m_bitRank[from];
    c->occDiagA ^= m_bitDiagA[from];
    c->occDiagB ^= m_bitDiagB[from];
    c->pieces[p] ^= m_bit[from];
    c->pieces[p & 1] ^= m_bit[from];
    c->key ^= ZobristTable[p - 2][from];
    // The parent's posScore is the opponent's view, hence the negation; the man's placement is
    // taken off for its old square here and added for the new one later.
    S32 s = -placement(p, from) - n->posScore - 128;

    if ((p >> 1) == 1) {
        c->reversible = 0;
        if (onLastRank(to)) {
            // A missing or unknown kind becomes a queen: 2 + 2 * 4 = 10 for White. p changes
            // before the man is put down, so the later steps place the new man.
            int k = (kind >= 1 && kind <= 5) ? kind : 4;
            c->material += PromUpd[2 * (k - 1) + (p & 1)];
            p += 2 * k;
            s += PieceValue[p] + 64;
        }
    }

    // Put it down.
    c->pieces[p] ^= m_bit[to];
    c->pieces[p & 1] ^= m_bit[to];
    c->key ^= ZobristTable[p - 2][to];
    s += placement(p, to);
    int x = n->board[to];
    c->board[to] = U8(p);

    // On a capture the to-square stays occupied, so the occupancy boards change only in the other
    // branch.
    if (x) {
        c->material -= MaterialUpd[x];
        c->pieces[x] ^= m_bit[to];
        c->pieces[x & 1] ^= m_bit[to];
        c->key ^= ZobristTable[x - 2][to];
        s += PieceValue[x] + placement(x, to);
        c->reversible = 0;
    } else {
        c->occ ^= m_bit[to];
        c->occRank ^= m_bitRank[to];
        c->occDiagA ^= m_bitDiagA[to];
        c->occDiagB ^= m_bitDiagB[to];
        if (kind == 6) {
            // The bit is set only if an enemy pawn stands beside the target, as it enters the
            // status hash and would otherwise make repeated positions differ. After e2-e4 (35) the
            // squares are d4 (27) and f4 (43).
            U8 pawn = U8(2 + c->side);
            if ((to < 56 && c->board[to + 8] == pawn) || (to >= 8 && c->board[to - 8] == pawn))
                c->status |= 0x10;
        } else if (kind == 7) {
            // The victim stands on the target of the parent's double step, not on the to-square.
            int t = moveTo(n->move);
            int y = c->board[t];
            if (y) {
                c->board[t] = 0;
                c->pieces[y] ^= m_bit[t];
                c->pieces[y & 1] ^= m_bit[t];
                c->occ ^= m_bit[t];
                c->occRank ^= m_bitRank[t];
                c->occDiagA ^= m_bitDiagA[t];
                c->occDiagB ^= m_bitDiagB[t];
                c->key ^= ZobristTable[y - 2][t];
                c->material -= MaterialUpd[y];
                s += PieceValue[y] + placement(y, t);
            }
        } else if (kind == 8) {
            // e1-g1 moves the rook from 56 to 40, e1-c1 from 0 to 24.
            int rf = from < to ? to + 8 : to - 16;
            int rt = from < to ? to - 8 : to + 8;
            int rook = c->board[rf];
            if (rook) {
                c->board[rf] = 0;
                c->board[rt] = U8(rook);
                U64 both = m_bit[rf] | m_bit[rt];
                c->pieces[rook] ^= both;
                c->pieces[rook & 1] ^= both;
                c->occ ^= both;
                c->occRank ^= m_bitRank[rf] | m_bitRank[rt];
                c->occDiagA ^= m_bitDiagA[rf] | m_bitDiagA[rt];
                c->occDiagB ^= m_bitDiagB[rf] | m_bitDiagB[rt];
                c->key ^= ZobristTable[rook - 2][rf] ^ ZobristTable[rook - 2][rt];
                s += placement(rook, rt) - placement(rook, rf);
            }
        }
    }

    c->posScore = s;
    // Deeper nodes get no entry, since the array ends at index 79.
    if (c->ply <= kMaxPly)
        m_keyHistory[c->ply] = c->key ^ StatusHash[c->status & 0x1F];
    return c;
}

// Passes the turn with placement, key and ply copied unchanged. The king-to-itself move has kind
// 0, so TestLegalMove sees no double step to capture.
void BraskGiveaway::DoNullMove(sNODE* n) {
    sNODE* c = n + 1;
    std::memcpy(c, n, sizeof(sNODE));
    int king = n->kingSquare[n->side];
    c->move = makeMove(king, king);
    c->side = n->side ^ 1;
    c->posScore = -n->posScore - 128;
}

// Rebuilds the word from the squares, adding kinds 6 to 8 itself and ignoring the kind passed in;
// promotion is left to StoreMove. 0 can mean refusal because equal squares are rejected first.
U32 BraskGiveaway::TestLegalMove(const sNODE* n, U32 move) const {
    int f = moveFrom(move), t = moveTo(move);
    if (f > 63 || t > 63 || f == t)
        return 0;
    int p = n->board[f];
    if (p < 2 || (p & 1) != n->side)
        return 0;
    U8 shape = m_moveShape[f][t];
    U32 result = makeMove(f, t);
    bool pawn = (p >> 1) == 1;
    if (pawn && !((PawnSquares >> f) & 1))
        return 0; // only in a damaged position: such a pawn never moves

    if (int x = n->board[t]) {
        if ((x & 1) == n->side)
            return 0;
        if (!(CaptureMask[p] & shape))
            return 0;
        if (pawn && !(shape & 0x01))
            return 0;
    } else {
        if (!(MoveMask[p] & shape))
            return 0;
        if (shape & 0x0C) {
            if (!pawn || (shape & 0x02))
                return result;
            U32 last = n->move;
            if (moveKind(last) == 6 && t == (moveFrom(last) + moveTo(last)) / 2)
                return result | 7u << 16;
            return 0;
        }
        if (MoveMask[p] & 0xC0) {
            if (pawn) {
                if (n->board[(f + t) / 2])
                    return 0;
                return result | 6u << 16;
            }
            int side = n->side;
            if (f != (side == 0 ? 32 : 39))
                return 0;
            U8 rook = U8(8 + side);
            const U8* b = n->board;
            if (t > f) {
                if (!(n->status & (side == 0 ? 0x01 : 0x02)))
                    return 0;
                if (b[f + 8] || b[f + 16] || b[f + 24] != rook)
                    return 0;
            } else {
                if (!(n->status & (side == 0 ? 0x04 : 0x08)))
                    return 0;
                if (b[f - 8] || b[f - 16] || b[f - 24] || b[f - 32] != rook)
                    return 0;
            }
            return result | 8u << 16;
        }
    }
    // Knight jumps and single steps have an empty between set, so only longer moves along a line
    // can fail here.
    if (m_between[f][t] & n->occ)
        return 0;
    return result;
}

int BraskGiveaway::StoreMove(U32 move) {
    if (!m_moveStack)
        return 0;
    InitMoveList();
    sNODE* root = &m_nodes[0];
    // Masked because the board is read here before TestLegalMove has checked the range.
    int from = moveFrom(move) & 63, to = moveTo(move) & 63;
    // A promotion kind of 0 is let through; DoMove then makes a queen.
    U32 promotion = ((root->board[from] >> 1) == 1 && onLastRank(to)) ? U32(moveKind(move)) : 0;
    U32 r = TestLegalMove(root, move);
    if (!r)
        return 0;

    // Refuse a move after which the position's move list would not fit the bounded lists.
    root->listBegin = root->listEnd = m_moveStack;
    // A trial run into the second node; a refusal below leaves the root's board as it was.
    sNODE* c = DoMove(root, r | promotion << 16);
    root->listBegin = root->listEnd = m_rootMoves;
    c->listBegin = c->listEnd = m_moveStack;
    m_listOverflow = false;
    // Quiet moves are generated only when there is no capture, since captures are compulsory.
    int count = GetCaptures(c);
    if (count == 0)
        count = GetMoves(c, ~U64(0));
    bool fits = !m_listOverflow && count <= kRootMax;
    m_listOverflow = false;
    if (!fits)
        return 0;

    std::memcpy(root, c, sizeof(sNODE));
    // Shifts the keys down one place: the old root goes to -1, the entry at 1 becomes 0 and the
    // oldest drops off.
    std::memmove(m_keyHistory - kHistoryPast, m_keyHistory - kHistoryPast + 1, sizeof(U64) * (kHistoryPast + 1));
    ReturnBoard(&m_position);
    return 1;
}
