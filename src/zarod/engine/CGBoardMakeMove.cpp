/*
 * Plays a move on the board and takes it back, keeping positions, attack masks, hash keys,
 * material and piece lists in step. doMove copies the current IncrementalData to the next stack
 * slot and edits the copy, leaving en passant, castling and promotion to helpers that run after
 * side and xside are swapped. undoMove drops that slot, which brings back masks, keys and material
 * at once, then restores squares, indexboard, pieces, pieceMasks, kingpos and the lists by hand.
 * Attack masks are changed by XOR in updateAttacks, so its calls must keep their exact place among
 * the writes to squares.
 */
#include "zarod/engine/CGBoard.h"

#include <cstdio>
#include <cstring>

namespace {

// Squares are numbered file * 16 + rank, so 1 is one rank up and 16 one file to the right; -15 is
// one file left and one rank up.
const S8 kKingSteps[8] = {-15, 17, -17, 15, 1, -16, 16, -1};
const S8 kKnightSteps[8] = {-14, 18, 33, 31, 14, -18, -33, -31};
const S8 kBishopSteps[4] = {-15, 17, -17, 15};
const S8 kRookSteps[4] = {1, -16, 16, -1};

// e keeps its own next and previous after leaving the list, which lets relink put it back without
// a search.
inline void unlink(CGPiece* e, CGPiece*& head) {
    if (e->next)
        e->next->previous = e->previous;
    if (e->previous)
        e->previous->next = e->next;
    else
        head = e->next;
}

// Relies on the neighbours stored in e being adjacent again, so removals from a list must be
// undone in reverse order.
inline void relink(CGPiece* e, CGPiece*& head) {
    if (e->next)
        e->next->previous = e;
    if (e->previous)
        e->previous->next = e;
    else
        head = e;
}

} // namespace

// Toggles the attacks of the piece on square, so it must run while squares and indexboard both
// hold that piece: before a removal, after a placement. A second call on the same board cancels
// the first. keepRays is nonzero when the square stays occupied across the change, as in a
// capture, because the rays of other sliders then end there before and after.
void CGBoard::updateAttacks(U8 square, int keepRays) {
    U8* const indexboard = this->indexboard; // a local copy: byte stores would force reloads of the member
    const U8 c = squares[square];
    // The bit is the piece's number within its colour: pieces 0 to 15 are white and 16 to 31
    // black, so piece 19 owns bit 3 of the black masks.
    const U16 b = pmPiecemask[indexboard[square] & 31];
    U16* masks = (c & 8) ? blackAttacks : whiteAttacks;
    auto slide = [&](const S8* steps, int n) {
        for (int i = 0; i < n; ++i) {
            int s = square;
            for (;;) {
                s += steps[i];
                // One test catches every edge: 0x70 + 16 gives 0x80, 0x47 + 1 gives 0x48, 0x40 - 1
                // gives 0x3F, and a negative s has its high bits set.
                if (s & 0x88)
                    break;
                // The first occupied square is toggled before the walk stops, whatever its colour,
                // so the masks also record which own pieces are defended.
                masks[s] ^= b;
                if (squares[s] != EMPTY)
                    break;
            }
        }
    };
    switch (c) {
    case WKING:
    case BKING:
        for (S8 d : kKingSteps)
            if (!((square + d) & 0x88))
                masks[square + d] ^= b;
        break;
    case WKNIGHT:
    case BKNIGHT:
        for (S8 d : kKnightSteps)
            if (!((square + d) & 0x88))
                masks[square + d] ^= b;
        break;
    case WBISHOP:
    case BBISHOP:
        slide(kBishopSteps, 4);
        break;
    case WROOK:
    case BROOK:
        slide(kRookSteps, 4);
        break;
    case WQUEEN:
    case BQUEEN:
        slide(kBishopSteps, 4);
        slide(kRookSteps, 4);
        break;
    case WPAWN:
        if (!((square - 15) & 0x88))
            masks[square - 15] ^= b;
        if (!((square + 17) & 0x88))
            masks[square + 17] ^= b;
        break;
    case BPAWN:
        if (!((square - 17) & 0x88))
            masks[square - 17] ^= b;
        if (!((square + 15) & 0x88))
            masks[square + 15] ^= b;
        break;
    // Such a code has no attacks to toggle; the masks, rays of other pieces included, stay as they
    // were.
    default:
        printTablero();
        std::fprintf(stderr, ":%d\n", c);
        return;
    }
    if (keepRays)
        return;

    // Rays of sliders that reach the square continue beyond it (square just emptied) or stop on it
    // (square just filled): the same walk toggles both ways.
    for (int colour = 0; colour < 2; ++colour) {
        U16* m = colour ? blackAttacks : whiteAttacks;
        const int base = colour * 16;
        const U8 colourBit = U8(colour << 3);
        // m[square] holds the pieces that reach the square; king, knight and pawn are filtered out
        // because their attacks do not run on past it.
        U16 sliders = m[square] & (pieceMasks[WBISHOP | colourBit] | pieceMasks[WROOK | colourBit] |
                                   pieceMasks[WQUEEN | colourBit]);
        while (sliders) {
            int bit = __builtin_ctz(sliders);
            sliders &= sliders - 1;
            const CGPiece& p = pieces[base + bit];
            // The step from the slider to the square is also the way its ray goes on: a rook on
            // 0x03 reaching 0x33 has step 16, and the walk starts at 0x43.
            const int d = stepTowards(mdQueenDifference, p.pos, square);
            const U16 pb = U16(1u << bit);
            int s = square;
            for (;;) {
                s += d;
                if (s & 0x88)
                    break;
                m[s] ^= pb;
                if (squares[s] != EMPTY)
                    break;
            }
        }
    }
}

// Takes the move as it comes: nothing here tests whether it is legal or leaves the mover's king
// attacked.
void CGBoard::doMove(const CGMove& move) {
    U8* const indexboard = this->indexboard; // a local copy: byte stores would force reloads of the member
    ++nodes;
    ++ply;
    // The old slot stays untouched, so undoing it is one step back of the pointer. There must be a
    // free slot after the current one.
    std::memcpy(currentIncremental + 1, currentIncremental, sizeof(IncrementalData));
    ++currentIncremental;
    // Both colours share one array: the low digit of a valid square is 0 to 7, so the black masks
    // fit in the gaps. For square 0x43 white uses entry 0x43 and black 0x4B.
    whiteAttacks = currentIncremental->attackMasks;
    blackAttacks = currentIncremental->attackMasks + 8;
    currentPly->move = move;
    PlyData* prev = currentPly;
    ++currentPly;

    // From here on xside is the mover and side the opponent whose pieces are captured; the helpers
    // depend on this.
    side ^= 1;
    xside ^= 1;
    IncrementalData& inc = *currentIncremental;
    // 0 can mean "none" because square 0 is a corner. The key leaves all three hashes because D
    // carried it into all three when the square was set.
    if (inc.epSquare) {
        const CGHashkey& k = epKey(inc.epSquare);
        inc.hashkey ^= k;
        inc.pawnHashkey ^= k;
        inc.kingPawnHashkey ^= k;
        inc.epSquare = 0;
    }
    ++inc.halfmoves;

    if (move != oNullmove) {
        // Flags: 0x80 capture, 0x40 en passant, 0x20 castling, 0x10 promotion, low four bits the
        // captured code. In a promotion, piece is already the new piece, so D does not fit and
        // doPromotion works out its own key change.
        const U8 p = move.piece, f = move.from, t = move.to, x = move.flags;
        CGHashkey D = pieceKey(p, f) ^ pieceKey(p, t);
        const U8 i = indexboard[f];
        if (inc.castle) {
            // Both ends count: a right can go when a piece leaves its home square or when a rook
            // is captured on it.
            U8 rights = inc.castle & castleMask[f] & castleMask[t];
            if (rights != inc.castle) {
                CGHashkey k = castleKey(inc.castle) ^ castleKey(rights);
                inc.hashkey ^= k;
                inc.kingPawnHashkey ^= k;
                inc.castle = rights;
            }
        }
        if (x & 0x40) {
            doEnPassant(move, f, t, D);
        } else if (x & 0x20) {
            doCastle(move);
        } else {
            const bool capture = (x & 0x80) != 0;
            if (capture) {
                const U8 v = x & 15;
                const U8 j = indexboard[t];
                prev->capturedIndex = j;
                inc.halfmoves = 0;
                // The victim's attacks must go while it still stands on t. The mover refills the
                // square, so squares[t] is not emptied in between and rays ending there stay
                // valid.
                updateAttacks(t, 1);
                pieceMasks[v] &= pmNPiecemask[j];
                inc.material[side] -= scPiecevalue[v];
                --inc.pieceCount[side];
                const CGHashkey& vk = pieceKey(v, t);
                inc.hashkey ^= vk;
                if ((v & 7) == WPAWN) {
                    inc.pawnHashkey ^= vk;
                    inc.kingPawnHashkey ^= vk;
                }
                // n is the count after the removal: when one of two rooks is captured, the term
                // for 2 goes out and the term for 1 comes in.
                int n = __builtin_popcount(pieceMasks[v]);
                inc.materialKey ^= materialTerm(n + 1, v) ^ materialTerm(n, v);
                unlink(&pieces[j], pieceList[side]);
            }
            if (!(x & 0x10)) {
                // The mover must still stand on f here. Rays through f are lengthened and stop on
                // t if a victim's code is still there.
                updateAttacks(f, 0);
                squares[f] = EMPTY;
                squares[t] = p;
                indexboard[f] = 32;
                indexboard[t] = i;
                pieces[i].pos = t;
                if ((p & 7) == WPAWN) {
                    if (t == f + 2) {
                        // The skipped square is recorded when an enemy pawn attacks it, so an
                        // unusable double step does not alter the keys. After 0x41 to 0x43 the
                        // square tested is 0x42.
                        if (pieceMasks[BPAWN] & blackAttacks[f + 1]) {
                            inc.epSquare = U8(f + 1);
                            D ^= epKey(U8(f + 1));
                        }
                    } else if (t + 2 == f) {
                        if (pieceMasks[WPAWN] & whiteAttacks[f - 1]) {
                            inc.epSquare = U8(f - 1);
                            D ^= epKey(U8(f - 1));
                        }
                    }
                    inc.pawnHashkey ^= D;
                    inc.kingPawnHashkey ^= D;
                    inc.halfmoves = 0;
                } else if ((p & 7) == WKING) {
                    inc.kingPawnHashkey ^= D;
                    kingpos[xside] = t;
                }
                inc.hashkey ^= D;
                updateAttacks(t, capture ? 1 : 0);
            } else {
                doPromotion(move, f, t, capture);
            }
        }
        inc.materialBalance = inc.material[0] - inc.material[1];
    }

    // Pawn information of the new position, from the cache when it is there.
    const CGHashkey& pk = inc.pawnHashkey;
    // low() picks the slot and both key halves are compared, so an entry for other pawns is
    // noticed and overwritten. Lookup and store both use the key as it is before setSide below.
    auto& entry = pawnHash->entry(pk.low());
    if (entry.keyHigh == pk.high() && entry.keyLow == pk.low()) {
        currentPly->pawnInfo = entry.data;
    } else {
        calculatePawnInfo(currentPly->pawnInfo);
        entry.keyHigh = pk.high();
        entry.keyLow = pk.low();
        entry.data = currentPly->pawnInfo;
    }

    currentPly->inCheck = Attacks(xside, kingpos[side]) ? 1 : 0;
    inc.hashkey.setSide(side);
    inc.pawnHashkey.setSide(side);
    inc.kingPawnHashkey.setSide(side);
}

// Runs after doMove has taken off any victim on t. The pawn keeps its index and its CGPiece; the
// piece code is what changes.
void CGBoard::doPromotion(const CGMove& m, U8 f, U8 t, bool capture) {
    U8* const indexboard = this->indexboard; // a local copy: byte stores would force reloads of the member
    IncrementalData& inc = *currentIncremental;
    const U8 q = m.piece;
    const U8 pawn = (q & 8) | WPAWN;
    const int mover = xside;
    const U8 i = indexboard[f];
    inc.halfmoves = 0;
    updateAttacks(f, 0);
    squares[f] = EMPTY;
    squares[t] = q;
    indexboard[f] = 32;
    indexboard[t] = i;
    // The pawn's predecessor is stored for undoMove, because the reordering below overwrites e's
    // links. The ply of this move is currentPly - 1, as doMove has already advanced.
    CGPiece* e = &pieces[i];
    (currentPly - 1)->promotedPrev = e->previous;
    e->pos = t;
    e->piece = q;

    // Keep the list ordered by value: the new piece goes before the first piece worth as much.
    CGPiece* stop = e->next;
    // There is no end-of-list test: some piece after the pawn must be worth at least as much as q.
    while (scPiecevalue[stop->piece] < scPiecevalue[q])
        stop = stop->next;
    // Here stop is at least two places after e, so it still has a predecessor once e is out, and
    // unlink has dealt with the head.
    if (stop != e->next) {
        unlink(e, pieceList[mover]);
        e->previous = stop->previous;
        e->next = stop;
        stop->previous->next = e;
        stop->previous = e;
    }

    const CGHashkey& pk = pieceKey(pawn, f);
    // The pawn leaves all three keys, while the new piece enters the full key alone.
    inc.hashkey ^= pk ^ pieceKey(q, t);
    inc.pawnHashkey ^= pk;
    inc.kingPawnHashkey ^= pk;

    pieceMasks[pawn] &= pmNPiecemask[i];
    pieceMasks[q] |= pmPiecemask[i];
    // 100 stands for the pawn given up and must agree with scPiecevalue, which captures subtract.
    inc.material[mover] += scPiecevalue[q] - 100;

    int n = __builtin_popcount(pieceMasks[pawn]);
    inc.materialKey ^= materialTerm(n + 1, pawn) ^ materialTerm(n, pawn);
    int mcount = __builtin_popcount(pieceMasks[q]);
    inc.materialKey ^= materialTerm(mcount - 1, q) ^ materialTerm(mcount, q);

    updateAttacks(t, capture ? 1 : 0);
}

void CGBoard::doEnPassant(const CGMove& m, U8 f, U8 t, const CGHashkey& delta) {
    U8* const indexboard = this->indexboard; // a local copy: byte stores would force reloads of the member
    IncrementalData& inc = *currentIncremental;
    const U8 p = m.piece;
    // The captured pawn is one rank behind t as the mover sees it: a white pawn landing on 0x45
    // takes the one on 0x44.
    const U8 c = (p & 8) ? U8(t + 1) : U8(t - 1);
    const U8 j = indexboard[c];
    const U8 v = p ^ 8;
    const U8 i = indexboard[f];
    (currentPly - 1)->capturedIndex = j;
    inc.halfmoves = 0;

    // Unlike an ordinary capture this leaves a square empty, so rays through it are lengthened
    // too. c must be EMPTY before f is handled: the two are neighbours on one rank, and a rook's
    // ray may have to run over both.
    updateAttacks(c, 0);
    pieceMasks[v] &= pmNPiecemask[j];
    inc.material[side] -= scPiecevalue[v];
    --inc.pieceCount[side];
    const CGHashkey& vk = pieceKey(v, c);
    inc.hashkey ^= vk;
    inc.pawnHashkey ^= vk;
    inc.kingPawnHashkey ^= vk;
    int n = __builtin_popcount(pieceMasks[v]);
    inc.materialKey ^= materialTerm(n, v) ^ materialTerm(n + 1, v);
    unlink(&pieces[j], pieceList[side]);
    squares[c] = EMPTY;
    indexboard[c] = 32;

    updateAttacks(f, 0);
    squares[f] = EMPTY;
    squares[t] = p;
    indexboard[f] = 32;
    indexboard[t] = i;
    pieces[i].pos = t;
    inc.hashkey ^= delta;
    inc.pawnHashkey ^= delta;
    inc.kingPawnHashkey ^= delta;
    updateAttacks(t, 0);
}

void CGBoard::doCastle(const CGMove& m) {
    U8* const indexboard = this->indexboard; // a local copy: byte stores would force reloads of the member
    IncrementalData& inc = *currentIncremental;
    const U8 f = m.from;
    const bool black = (m.piece & 8) != 0;
    // m.to just tells the side; the final squares follow from side and colour. Black castling
    // short puts the king on 0x67 and the rook on 0x57.
    const bool shortSide = f < m.to;
    const U8 rank = black ? 7 : 0;
    const U8 r = shortSide ? (black ? blackRookOO : whiteRookOO) : (black ? blackRookOOO : whiteRookOOO);
    const U8 kingTarget = U8((shortSide ? 0x60 : 0x20) + rank);
    const U8 rookTarget = U8((shortSide ? 0x50 : 0x30) + rank);
    const U8 kingCode = m.piece;
    const U8 rookCode = U8((kingCode & 8) | WROOK);
    // Both indices are read before any square is written, since a target may be a square the king
    // or rook started on.
    const U8 k = indexboard[f], j = indexboard[r];
    inc.halfmoves = 0;

    // Lift the rook, then the king, each square emptied right after its attacks are taken off, so
    // a ray from one to the other is extended over both (random start positions put them side by side).
    updateAttacks(r, 0);
    squares[r] = EMPTY;
    updateAttacks(f, 0);
    squares[f] = EMPTY;
    indexboard[f] = indexboard[r] = 32;

    // Place and update one piece at a time, so every ray walk sees the board its masks describe.
    squares[kingTarget] = kingCode;
    indexboard[kingTarget] = k;
    pieces[k].pos = kingTarget;
    kingpos[black ? 1 : 0] = kingTarget;
    updateAttacks(kingTarget, 0);
    squares[rookTarget] = rookCode;
    indexboard[rookTarget] = j;
    pieces[j].pos = rookTarget;
    updateAttacks(rookTarget, 0);

    CGHashkey kk = pieceKey(kingCode, f) ^ pieceKey(kingCode, kingTarget);
    inc.kingPawnHashkey ^= kk;
    inc.hashkey ^= kk ^ pieceKey(rookCode, r) ^ pieceKey(rookCode, rookTarget);
}

// Needs a move to have been played. After the swap, side is the mover and xside the opponent, the
// reverse of what doMove's helpers see.
void CGBoard::undoMove() {
    U8* const indexboard = this->indexboard; // a local copy: byte stores would force reloads of the member
    --currentIncremental;
    --currentPly;
    --ply;
    whiteAttacks = currentIncremental->attackMasks;
    blackAttacks = currentIncremental->attackMasks + 8;
    side ^= 1;
    xside ^= 1;

    const CGMove m = currentPly->move;
    if (m == oNullmove)
        return;
    const U8 f = m.from, t = m.to;

    if (m.flags & 0x20) {
        const bool black = (m.piece & 8) != 0;
        const bool shortSide = f < t;
        const U8 rank = black ? 7 : 0;
        const U8 r = shortSide ? (black ? blackRookOO : whiteRookOO) : (black ? blackRookOOO : whiteRookOOO);
        const U8 kingTarget = U8((shortSide ? 0x60 : 0x20) + rank);
        const U8 rookTarget = U8((shortSide ? 0x50 : 0x30) + rank);
        const U8 k = indexboard[kingTarget];
        const U8 j = indexboard[rookTarget];
        // Both targets are cleared before the start squares are filled, as they can overlap: with
        // the king from 0x50 castling short, the rook's target is 0x50 too, and clearing it later
        // would wipe out the king.
        squares[kingTarget] = EMPTY;
        indexboard[kingTarget] = 32;
        squares[rookTarget] = EMPTY;
        indexboard[rookTarget] = 32;
        squares[f] = m.piece;
        indexboard[f] = k;
        pieces[k].pos = f;
        kingpos[side] = f;
        squares[r] = U8((m.piece & 8) | WROOK);
        indexboard[r] = j;
        pieces[j].pos = r;
        return;
    }

    const U8 i = indexboard[t];
    squares[f] = m.piece;
    indexboard[f] = i;
    pieces[i].pos = f;
    // The low bits are written back as they are, so a quiet move must carry the code of EMPTY
    // there.
    squares[t] = m.flags & 15;
    indexboard[t] = 32;
    if ((m.piece & 7) == WKING)
        kingpos[side] = f;

    if (m.flags & 0x40) {
        const U8 j = currentPly->capturedIndex;
        CGPiece* v = &pieces[j];
        // A captured piece keeps its pos and code while off the list, so the pawn returns to
        // v->pos, and t must end up empty.
        squares[t] = EMPTY;
        indexboard[t] = 32;
        squares[v->pos] = v->piece;
        indexboard[v->pos] = j;
        pieceMasks[v->piece] |= pmPiecemask[j];
        relink(v, pieceList[xside]);
    } else if (m.flags & 0x80) {
        const U8 j = currentPly->capturedIndex;
        CGPiece* v = &pieces[j];
        indexboard[t] = j;
        pieceMasks[v->piece] |= pmPiecemask[j];
        relink(v, pieceList[xside]);
    }

    // The piece code written to f above is the promoted one and has to be replaced by the pawn.
    if (m.flags & 0x10) {
        const U8 pawn = (m.piece & 8) | WPAWN;
        squares[f] = pawn;
        pieceMasks[m.piece] &= pmNPiecemask[i];
        pieceMasks[pawn] |= pmPiecemask[i];
        CGPiece* e = &pieces[i];
        e->piece = pawn;
        CGPiece* before = currentPly->promotedPrev;
        // An equal predecessor means the promotion did not move the pawn in its list. The victim
        // relinked above belongs to the other colour's list, so the two repairs do not disturb
        // each other.
        if (e->previous != before) {
            unlink(e, pieceList[side]);
            if (before) {
                e->previous = before;
                e->next = before->next;
                if (before->next)
                    before->next->previous = e;
                before->next = e;
            } else {
                // The pawn was the head. The list cannot be empty, because e had a predecessor a
                // moment ago.
                e->previous = nullptr;
                e->next = pieceList[side];
                pieceList[side]->previous = e;
                pieceList[side] = e;
            }
        }
    }
}
