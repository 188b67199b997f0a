/*
 * Sets up a position and derives from the bare square array everything else the board keeps. The
 * initialize overloads end in one routine that checks the input, returns to the root records,
 * copies squares and flags, finds the castling homes and calls setupRecords. From there the order
 * is fixed: piece lists and index board first, then attack masks, material and keys, then the
 * check flag, since the later steps read what the earlier ones wrote.
 */
#include "zarod/engine/CGBoard.h"
#include "platform/loadTripwire.h"

#include "zarod/engine/CSimpleboard.h"

#include <cstring>

namespace {

const char* kStartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

constexpr U8 ffFilemask[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// Orders equal pieces in the lists: White's values by file pair and rank; Black's is mirrored.
constexpr U8 kPosScoreByRank[4][8] = {
    {0, 1, 3, 4, 5, 6, 7, 7}, // files a, h
    {0, 2, 3, 5, 6, 6, 7, 7}, // files b, g
    {0, 3, 4, 6, 7, 7, 8, 8}, // files c, f
    {0, 4, 5, 7, 7, 8, 9, 9}, // files d, e
};

// Files fold onto the nearer edge and Black's ranks are flipped, so mirrored squares score alike:
// a White piece on e4 (0x43) reads column 3, rank 3 and gets 7, as does a Black one on e5 (0x44).
int posScore(int colour, U8 square) {
    int file = square >> 4, rank = square & 7;
    int column = file < 4 ? file : 7 - file;
    return kPosScoreByRank[column][colour ? 7 - rank : rank];
}

} // namespace

CGBoard::CGBoard() {
    // The total has to follow the allocations below: one record of each kind for the root plus
    // kMaxPly moves, 41 in all, the hash with its entries, and 128 * 128 history counters.
    Memory::EngineOwned own(
        "a board's ply records, pawn hash and history table, of fixed sizes",
        (sizeof(IncrementalData) + sizeof(PlyData)) * (kMaxPly + 1) + sizeof(CPersistenthash<PawnInfo>) +
            U64(kPawnHashSize) * sizeof(CPersistenthash<PawnInfo>::CPEntry) + sizeof(U32) * 128 * 128);
    std::memset(squares, 0, sizeof squares);
    incrementalData = new IncrementalData[kMaxPly + 1];
    plyData = new PlyData[kMaxPly + 1];
    currentIncremental = incrementalData;
    currentPly = plyData;
    whiteAttacks = currentIncremental->attackMasks;
    blackAttacks = currentIncremental->attackMasks + 8;
    pawnHash = new CPersistenthash<PawnInfo>(kPawnHashSize);
    history = new U32[128][128];
    std::memset(history, 0, sizeof(U32) * 128 * 128);
    nodes = 0;
    std::memset(castleMask, 15, sizeof castleMask);
    // Has to come last, because setting up a position writes through the record pointers and
    // stores into the pawn hash.
    initializeFEN(kStartFEN);
}

CGBoard::~CGBoard() {
    delete[] history;
    delete pawnHash;
    delete[] plyData;
    delete[] incrementalData;
}

// Move counters in the text are not passed on; initialize starts halfmoves at 0 whatever the FEN
// says.
bool CGBoard::initializeFEN(const char* text) {
    FenPosition pos;
    if (!CSimpleboard::ParseFEN(text, pos, nullptr))
        return false;
    return initialize(pos.squares, pos.side, pos.castle, pos.epSquare);
}

bool CGBoard::initialize(const CSimpleboard& board) {
    return initialize(board.squares, board.side, board.castle, board.epSquare);
}

// Everything is checked before the first write, so a refusal leaves the board as it was.
bool CGBoard::initialize(const U8* squares128, U8 sideToMove, U8 rights, U8 ep) {
    // The piece lists hold 16 entries a side and every list ends with its king.
    int men[2] = {0, 0}, kings[2] = {0, 0};
    for (int s = 0; s < 128; ++s) {
        if (s & 0x88)
            continue;
        U8 c = squares128[s];
        if (c == EMPTY)
            continue;
        if (c > BQUEEN || c == BORDER)
            return false;
        int colour = c >> 3;
        ++men[colour];
        kings[colour] += (c & 7) == WKING;
    }
    // A seventeenth White man would run into Black's half of the piece table, which begins at
    // entry 16.
    if (kings[0] != 1 || kings[1] != 1 || men[0] > 16 || men[1] > 16)
        return false;
    // Zero stands for "no en passant square"; it is also the number of a1, which can never be one.
    if (ep & 0x88)
        ep = 0;

    // Set-up happens at the root.
    currentIncremental = incrementalData;
    // The set-up routines write through these pointers, so they must point at the root before
    // anything is stored.
    currentPly = plyData;
    whiteAttacks = currentIncremental->attackMasks;
    blackAttacks = currentIncremental->attackMasks + 8;
    ply = 0;

    for (int s = 0; s < 128; ++s)
        if (!(s & 0x88))
            squares[s] = squares128[s];
    side = sideToMove & 1;
    xside = side ^ 1;
    currentIncremental->castle = rights & 15;
    currentIncremental->epSquare = ep;
    currentIncremental->halfmoves = 0;
    setCastlingGeometry();
    setupRecords();
    return true;
}

// Finds the king and rook homes and builds castleMask from them. Rights bits 1 and 2 are White's
// short and long side, 4 and 8 Black's. A rook is looked for only if its right is held, and each
// scan starts at the outer edge, so the outermost rook is taken. 0xFF means none was found.
void CGBoard::setCastlingGeometry() {
    IncrementalData& inc = *currentIncremental;
    whiteRookOO = whiteRookOOO = whiteKingHome = 0xFF;
    blackRookOO = blackRookOOO = blackKingHome = 0xFF;
    if (inc.castle & 2)
        for (int f = 0; f < 8 && whiteRookOOO == 0xFF; ++f)
            if (squares[f * 16] == WROOK)
                whiteRookOOO = U8(f * 16);
    if (inc.castle & 1)
        for (int f = 7; f >= 0 && whiteRookOO == 0xFF; --f)
            if (squares[f * 16] == WROOK)
                whiteRookOO = U8(f * 16);
    for (int f = 7; f >= 0 && whiteKingHome == 0xFF; --f)
        if (squares[f * 16] == WKING)
            whiteKingHome = U8(f * 16);
    if (inc.castle & 8)
        for (int f = 0; f < 8 && blackRookOOO == 0xFF; ++f)
            if (squares[f * 16 + 7] == BROOK)
                blackRookOOO = U8(f * 16 + 7);
    if (inc.castle & 4)
        for (int f = 7; f >= 0 && blackRookOO == 0xFF; --f)
            if (squares[f * 16 + 7] == BROOK)
                blackRookOO = U8(f * 16 + 7);
    for (int f = 7; f >= 0 && blackKingHome == 0xFF; --f)
        if (squares[f * 16 + 7] == BKING)
            blackKingHome = U8(f * 16 + 7);

    std::memset(castleMask, 15, sizeof castleMask);
    // 0xFF lies outside the 128-entry mask, so a home that was not found must be skipped. From the
    // usual start the king square 0x40 ends up with 12, and the rook squares 0x70 and 0x00 with 14
    // and 13: a king move drops both White rights, a rook move one.
    auto clear = [this](U8 square, U8 bits) {
        if (square != 0xFF)
            castleMask[square] &= U8(~bits);
    };
    clear(whiteKingHome, 3);
    clear(whiteRookOO, 1);
    clear(whiteRookOOO, 2);
    clear(blackKingHome, 12);
    clear(blackRookOO, 4);
    clear(blackRookOOO, 8);
}

void CGBoard::setupRecords() {
    initPiecetable();
    initIncremental();
    currentPly->inCheck = Attacks(xside, kingpos[side]) ? 1 : 0;
    for (int i = 0; i < kMaxPly; ++i)
        plyData[i].killer = oIllegalmove;
}

// White's men go into entries 0 to 15 and Black's into 16 to 31; each half is then sorted and
// linked. An entry's number also decides its bit in the piece and attack masks, so those must be
// rebuilt whenever this has run.
void CGBoard::initPiecetable() {
    for (auto& p : pieces)
        p = CGPiece();
    int next[2] = {0, 16};
    for (int s = 0; s < 128; ++s) {
        if (s & 0x88)
            continue;
        U8 c = squares[s];
        if (c == EMPTY || c == BORDER)
            continue;
        int colour = c >> 3;
        CGPiece& e = pieces[next[colour]++];
        e.piece = c;
        e.pos = U8(s);
    }
    for (int colour = 0; colour < 2; ++colour) {
        int first = colour * 16, count = next[colour] - first;
        // Bubble sort with one pass per man, at most 16. Cheaper pieces move to the front, and
        // among equal codes the higher posScore goes first: a White pawn on e4 (7) precedes one on
        // a2 (1).
        for (int pass = 0; pass < count; ++pass) {
            for (int i = first; i + 1 < first + count; ++i) {
                CGPiece& a = pieces[i];
                CGPiece& b = pieces[i + 1];
                bool swap = scPiecevalue[a.piece] > scPiecevalue[b.piece] ||
                            (a.piece == b.piece && posScore(colour, a.pos) < posScore(colour, b.pos));
                if (swap) {
                    CGPiece t = a;
                    a = b;
                    b = t;
                }
            }
        }
        for (int i = first; i < first + count; ++i) {
            pieces[i].previous = i > first ? &pieces[i - 1] : nullptr;
            pieces[i].next = i + 1 < first + count ? &pieces[i + 1] : nullptr;
        }
        pieceList[colour] = &pieces[first];
        // Sorting by value has put the king last. A walk that starts here and follows previous
        // meets the most valuable pieces first.
        king[colour] = &pieces[first + count - 1];
        kingpos[colour] = king[colour]->pos;
    }
    // Bit n stands for the nth entry of that colour's half, so both colours use the same 16 bits.
    // SEE turns a bit back into an entry by adding 16 for Black.
    std::memset(pieceMasks, 0, sizeof pieceMasks);
    for (int i = 0; i < 32; ++i)
        if (pieces[i].piece != EMPTY)
            pieceMasks[pieces[i].piece] |= pmPiecemask[i];
    initIndexboard();
}

// 32 is one past the last piece entry and marks a square without a piece. The off-board test on s
// matters for writing too: indexboard[s] at an off-board s could land on a real square.
void CGBoard::initIndexboard() {
    for (int s = 0; s < 128; ++s)
        if (!(s & 0x88))
            indexboard[s] = 32;
    for (int colour = 0; colour < 2; ++colour)
        for (CGPiece* p = pieceList[colour]; p; p = p->next)
            indexboard[p->pos] = U8(p - pieces);
}

// The masks are cleared first so that no bit of a former position survives. The piece lists must
// be complete, since they supply the squares.
void CGBoard::initAttacktables() {
    for (int s = 0; s < 128; ++s)
        if (!(s & 0x88))
            whiteAttacks[s] = blackAttacks[s] = 0;
    for (int colour = 0; colour < 2; ++colour)
        for (CGPiece* p = pieceList[colour]; p; p = p->next)
            updateAttacks(p->pos, 1);
}

// Depends only on how many pieces of each code there are, not on where they stand. BORDER and
// EMPTY lie inside the code range and have to be stepped over.
U32 CGBoard::calculateMaterialKey() const {
    U32 key = 0x12345678;
    for (U8 c = 0; c <= BQUEEN; ++c) {
        if (c == BORDER || c == EMPTY)
            continue;
        key ^= materialTerm(byBitnumtab[pieceMasks[c]], c);
    }
    return key;
}

void CGBoard::initIncremental() {
    IncrementalData& inc = *currentIncremental;
    initAttacktables();
    for (int colour = 0; colour < 2; ++colour) {
        int count = 0, material = 0;
        for (CGPiece* p = pieceList[colour]; p; p = p->next) {
            ++count;
            material += scPiecevalue[p->piece];
        }
        inc.pieceCount[colour] = U8(count);
        // The list includes the king, so its 20000 is taken out again and a lone king counts as 0.
        inc.material[colour] = material - 20000;
    }
    inc.materialBalance = inc.material[0] - inc.material[1];
    calculateHashkeys(inc.pawnHashkey, inc.kingPawnHashkey, inc.hashkey);
    inc.materialKey = calculateMaterialKey();
    calculatePawnInfo(currentPly->pawnInfo);
    // The entry is filed under the pawn key, so the keys must be computed before this store.
    pawnHash->store(inc.pawnHashkey.high(), inc.pawnHashkey.low(), currentPly->pawnInfo);
}

// Three sums start from one seed: pawns with the en passant square, kings with the castling
// rights, and the other pieces. The seed cancels in kingPawnKey and returns in positionKey. The
// side is set at the end, after positionKey has been built from kingPawnKey, so that it enters
// each key once.
void CGBoard::calculateHashkeys(CGHashkey& pawnKey, CGHashkey& kingPawnKey, CGHashkey& positionKey) const {
    const IncrementalData& inc = *currentIncremental;
    CGHashkey pawnAcc(0x12345678, 0x9abcdef0), kingAcc = pawnAcc, pieceAcc = pawnAcc;
    kingAcc ^= castleKey(inc.castle);
    if (inc.epSquare)
        pawnAcc ^= epKey(inc.epSquare);
    for (int s = 0; s < 128; ++s) {
        if (s & 0x88)
            continue;
        U8 c = squares[s];
        if (c == EMPTY || c == BORDER)
            continue;
        const CGHashkey& k = pieceKey(c, U8(s));
        if ((c & 7) == WPAWN)
            pawnAcc ^= k;
        else if ((c & 7) == WKING)
            kingAcc ^= k;
        else
            pieceAcc ^= k;
    }
    pawnKey = pawnAcc;
    kingPawnKey = pawnAcc ^ kingAcc;
    positionKey = kingPawnKey ^ pieceAcc;
    pawnKey.setSide(side);
    kingPawnKey.setSide(side);
    positionKey.setSide(side);
}

void CGBoard::calculatePawnInfo(PawnInfo& info) const {
    std::memset(&info, 0, sizeof info);
    for (int colour = 0; colour < 2; ++colour) {
        U8 pawn = colour ? BPAWN : WPAWN;
        // Pawns are the cheapest men and head the list, so the loop may stop at the first other
        // piece.
        for (const CGPiece* p = pieceList[colour]; p && p->piece == pawn; p = p->next) {
            ++info.pawnCount[colour];
            info.pawnBits[colour] ^= bbBitmask[p->pos];
            info.pawnFiles[colour] |= ffFilemask[p->pos >> 4];
            // One step from promotion: rank index 6 for White, 1 for Black.
            if ((p->pos & 7) == (colour ? 1 : 6))
                info.advancedFiles[colour] |= ffFilemask[p->pos >> 4];
        }
    }
    for (int f = 0; f < 8; ++f) {
        // Each file takes one byte, with bit n for rank index n. White pawns on e2 and e4 give
        // 0x0A, hence rear square 0x41 and front square 0x43. Black's pawns move down, so its
        // front is the lowest bit.
        U8 wByte = U8(info.pawnBits[0] >> (f * 8));
        U8 bByte = U8(info.pawnBits[1] >> (f * 8));
        if (!wByte) {
            // A file without White pawns gets rank 7, one without Black pawns rank 0. Both values
            // satisfy the comparisons for passed pawns further down, so an empty file never stops
            // an enemy pawn from counting as passed.
            info.frontSquare[0][f] = info.rearSquare[0][f] = 7;
            if (bByte)
                info.rearClearFiles[1] |= U8(1 << f);
        } else {
            info.frontSquare[0][f] = U8(f * 16 + byLastbittab[wByte]);
            info.rearSquare[0][f] = U8(f * 16 + byFirstbittab[wByte]);
        }
        if (!bByte) {
            info.frontSquare[1][f] = info.rearSquare[1][f] = 0;
            if (wByte)
                info.rearClearFiles[0] |= U8(1 << f);
        } else {
            info.frontSquare[1][f] = U8(f * 16 + byFirstbittab[bByte]);
            info.rearSquare[1][f] = U8(f * 16 + byLastbittab[bByte]);
            if (wByte) {
                // A set bit means that no enemy pawn stands behind this colour's rearmost pawn on
                // the file.
                if (info.rearSquare[0][f] < info.frontSquare[1][f])
                    info.rearClearFiles[0] |= U8(1 << f);
                if (info.frontSquare[0][f] < info.rearSquare[1][f])
                    info.rearClearFiles[1] |= U8(1 << f);
            }
        }
    }
    for (int f = 0; f < 8; ++f) {
        if (info.pawnFiles[0] & (1 << f)) {
            int front = info.frontSquare[0][f] & 7;
            // Only the front pawn of a file is judged, against the rearmost enemy pawn on its own
            // and the neighbouring files. Level ranks pass: White on e5 against Black on d5 gives
            // 4 >= 4, while Black on d6 makes it 4 >= 5 and fails.
            bool passed = front >= (info.rearSquare[1][f] & 7);
            if (f > 0)
                passed = passed && front >= (info.rearSquare[1][f - 1] & 7);
            if (f < 7)
                passed = passed && front >= (info.rearSquare[1][f + 1] & 7);
            if (passed)
                info.passedFiles[0] |= U8(1 << f);
        }
        if (info.pawnFiles[1] & (1 << f)) {
            int front = info.frontSquare[1][f] & 7;
            bool passed = front <= (info.rearSquare[0][f] & 7);
            if (f > 0)
                passed = passed && front <= (info.rearSquare[0][f - 1] & 7);
            if (f < 7)
                passed = passed && front <= (info.rearSquare[0][f + 1] & 7);
            if (passed)
                info.passedFiles[1] |= U8(1 << f);
        }
    }
}

// Drops killers, pawn hash and history but keeps the position. The record pointers are not moved,
// so the board should stand at its root when this is called.
void CGBoard::clearTables() {
    ply = 0;
    currentPly->inCheck = Attacks(xside, kingpos[side]) ? 1 : 0;
    for (int i = 0; i < kMaxPly; ++i)
        plyData[i].killer = oIllegalmove;
    pawnHash->clear();
    std::memset(history, 0, sizeof(U32) * 128 * 128);
}
