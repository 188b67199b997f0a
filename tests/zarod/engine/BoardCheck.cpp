/*
 * Compares the search board's incrementally kept data with values worked out afresh, and the
 * board's bytes before a move with those after its undo. checkBoard goes through squares, lists,
 * masks, material, attacks, keys, pawn information and the check flag and collects mismatches as
 * text. checkedPerft walks the move tree: it takes a BoardSnapshot, makes the move, runs
 * checkBoard if the position is legal, recurses, undoes the move and compares snapshots.
 * loadPerftCases and setupBoard supply the expected counts and the positions.
 */
#include "BoardCheck.h"

#include "zarod/engine/CSimpleboard.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Steps on a 0x88 board where one rank is 1 and one file is 16: 17 is one file and one rank, 33
// two files and one rank.
const int kKing[8] = {-15, 17, -17, 15, 1, -16, 16, -1};
const int kKnight[8] = {-14, 18, 33, 31, 14, -18, -33, -31};
const int kDiag[4] = {-15, 17, -17, 15};
const int kStraight[4] = {1, -16, 16, -1};

// Attack masks from the square array alone, independent of the board's own walker.
void recomputeAttacks(const CGBoard& b, U16 white[128], U16 black[128]) {
    std::memset(white, 0, 128 * sizeof(U16));
    std::memset(black, 0, 128 * sizeof(U16));
    for (int idx = 0; idx < 32; ++idx) {
        const CGPiece& p = b.pieces[idx];
        if (p.piece == EMPTY)
            continue;
        if (b.indexboard[p.pos] != idx)
            continue; // captured entry
        U16* m = (p.piece & 8) ? black : white;
        // White uses entries 0 to 15 and black 16 to 31, so the low four bits are unique within a
        // colour: entry 20 is bit 4 of the black masks.
        U16 bit = U16(1u << (idx & 15));
        auto mark = [&](int s) {
            // This also rejects negative squares before they index the array: 0 - 17 has the low
            // byte 0xEF, which meets 0x88.
            if (!(s & 0x88))
                m[s] |= bit;
        };
        auto ray = [&](int d) {
            for (int s = p.pos + d; !(s & 0x88); s += d) {
                // Marked before the occupancy test, so the blocking piece's square counts as
                // attacked whatever its colour.
                m[s] |= bit;
                if (b.squares[s] != EMPTY)
                    break;
            }
        };
        switch (p.piece & 7) {
        case WKING:
            for (int d : kKing)
                mark(p.pos + d);
            break;
        case WKNIGHT:
            for (int d : kKnight)
                mark(p.pos + d);
            break;
        case WPAWN:
            if (p.piece & 8) {
                mark(p.pos - 17);
                mark(p.pos + 15);
            } else {
                mark(p.pos - 15);
                mark(p.pos + 17);
            }
            break;
        case WBISHOP:
            for (int d : kDiag)
                ray(d);
            break;
        case WROOK:
            for (int d : kStraight)
                ray(d);
            break;
        case WQUEEN:
            for (int d : kDiag)
                ray(d);
            for (int d : kStraight)
                ray(d);
            break;
        }
    }
}

// Copies raw bytes: a pointer adds its address, not what it points to, and an array goes in whole.
template <class T> void append(std::vector<unsigned char>& v, const T& x) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&x);
    v.insert(v.end(), p, p + sizeof(T));
}

std::string sq(int s) {
    return CGBoardindex::boardindexToString(U8(s));
}

} // namespace

std::string checkBoard(const CGBoard& b) {
    std::ostringstream why;
    const CGBoard::IncrementalData& inc = *b.currentIncremental;
    if (b.xside != (b.side ^ 1))
        why << "xside; ";

    // Squares, index board and entries agree.
    for (int s = 0; s < 128; ++s) {
        if (s & 0x88)
            continue;
        U8 c = b.squares[s];
        U8 i = b.indexboard[s];
        if (c == EMPTY) {
            // The range test comes first because pieces has 32 entries. The last test ties the
            // colour to the half of the array: entry 20 gives 1, so the piece code must have bit 3
            // set.
            if (i != 32)
                why << "index board at empty " << sq(s) << "; ";
        } else if (i >= 32 || b.pieces[i].pos != s || b.pieces[i].piece != c || (i >> 4) != (c >> 3)) {
            why << "entry at " << sq(s) << "; ";
        }
    }

    // Lists ordered by value, linked both ways, ending with the king.
    U16 masks[16] = {};
    int count[2] = {0, 0};
    S32 material[2] = {0, 0};
    for (int colour = 0; colour < 2; ++colour) {
        const CGPiece* prev = nullptr;
        for (const CGPiece* p = b.pieceList[colour]; p; p = p->next) {
            if (p->previous != prev)
                why << "list links; ";
            if (prev && scPiecevalue[prev->piece] > scPiecevalue[p->piece])
                why << "list order; ";
            int idx = int(p - b.pieces);
            if (b.indexboard[p->pos] != idx)
                why << "listed entry not on its square; ";
            masks[p->piece] |= U16(1u << (idx & 15));
            ++count[colour];
            material[colour] += scPiecevalue[p->piece];
            prev = p;
            // Stops after a 17th entry, so a list linked into a ring cannot keep the loop running.
            if (count[colour] > 16)
                break;
        }
        // An empty list leaves prev null, which agrees only with a null king pointer.
        if (prev != b.king[colour] || (prev && (prev->piece & 7) != WKING))
            why << "king is not the tail; ";
        if (b.king[colour] && b.kingpos[colour] != b.king[colour]->pos)
            why << "kingpos; ";
    }
    for (int c = 0; c < 14; ++c)
        if (masks[c] != b.pieceMasks[c])
            why << "piece mask " << c << "; ";
    for (int colour = 0; colour < 2; ++colour) {
        if (inc.pieceCount[colour] != count[colour])
            why << "piece count; ";
        // The list sum includes the king, the board's figure does not: in the start position 24280
        // is summed and 4280 stored.
        if (inc.material[colour] != material[colour] - 20000)
            why << "material; ";
    }
    if (inc.materialBalance != inc.material[0] - inc.material[1])
        why << "material balance; ";

    U16 white[128], black[128];
    recomputeAttacks(b, white, black);
    for (int s = 0; s < 128; ++s) {
        if (s & 0x88)
            continue;
        if (white[s] != b.whiteAttacks[s])
            why << "white mask of " << sq(s) << "; ";
        if (black[s] != b.blackAttacks[s])
            why << "black mask of " << sq(s) << "; ";
    }

    CGHashkey pawnKey, kingPawnKey, positionKey;
    // The reference here is the board's own full calculation, unlike the attack masks above, so
    // this tests the incremental updates against it.
    b.calculateHashkeys(pawnKey, kingPawnKey, positionKey);
    if (!(pawnKey == inc.pawnHashkey))
        why << "pawn key; ";
    if (!(kingPawnKey == inc.kingPawnHashkey))
        why << "king-pawn key; ";
    if (!(positionKey == inc.hashkey))
        why << "position key; ";
    if (b.calculateMaterialKey() != inc.materialKey)
        why << "material key; ";

    CGBoard::PawnInfo info;
    b.calculatePawnInfo(info);
    if (!(info == b.currentPly->pawnInfo))
        why << "pawn info; ";

    // The flag concerns the side to move. Any nonzero attack result becomes 1 before the
    // comparison.
    int inCheck = b.Attacks(b.xside, b.kingpos[b.side]) ? 1 : 0;
    if (inCheck != b.currentPly->inCheck)
        why << "inCheck; ";
    return why.str();
}

// Stored pointers make a snapshot comparable only with one of the same board object. They also
// show whether undo returned to the same incremental and ply records and relinked the lists
// exactly. Of the ply record itself only the pawn information and check flag are kept.
BoardSnapshot::BoardSnapshot(const CGBoard& b) {
    append(bytes, b.side);
    append(bytes, b.xside);
    for (int s = 0; s < 128; ++s)
        if (!(s & 0x88))
            bytes.push_back(b.squares[s]), bytes.push_back(b.indexboard[s]);
    append(bytes, b.ply);
    append(bytes, b.currentIncremental);
    append(bytes, b.currentPly);
    append(bytes, b.whiteAttacks);
    append(bytes, b.blackAttacks);
    const unsigned char* inc = reinterpret_cast<const unsigned char*>(b.currentIncremental);
    bytes.insert(bytes.end(), inc, inc + sizeof(CGBoard::IncrementalData));
    append(bytes, b.currentPly->pawnInfo);
    append(bytes, b.currentPly->inCheck);
    for (const CGPiece& p : b.pieces) {
        append(bytes, p.piece);
        append(bytes, p.pos);
        append(bytes, p.previous);
        append(bytes, p.next);
    }
    append(bytes, b.pieceList);
    append(bytes, b.king);
    append(bytes, b.kingpos);
    append(bytes, b.pieceMasks);
    append(bytes, b.castleMask);
    U8 geometry[6] = {b.whiteRookOO, b.whiteRookOOO, b.whiteKingHome, b.blackRookOO, b.blackRookOOO, b.blackKingHome};
    append(bytes, geometry);
}

bool BoardSnapshot::operator==(const BoardSnapshot& other) const {
    return bytes == other.bytes;
}

// The caller passes an empty fault, since a filled one returns 1 at once without a search. After a
// fault the total is only partial, but the moves made are still undone on the way out.
unsigned long long checkedPerft(CGBoard& board, int depth, std::string& fault) {
    if (depth == 0 || !fault.empty())
        return 1;
    unsigned long long total = 0;
    board.initMovegenerator(0);
    for (;;) {
        CGMove m;
        board.getNextMove(m);
        if (m.isIllegal())
            break;
        // Taken after getNextMove, so that call's own effects do not count as a difference.
        BoardSnapshot before(board);
        board.doMove(m);
        // The generator can hand out moves that leave an illegal position. They are neither
        // checked nor counted, yet they are undone and compared like the others.
        if (!board.isIllegal()) {
            std::string why = checkBoard(board);
            if (!why.empty() && fault.empty()) {
                char text[8];
                m.toString(text);
                fault = std::string("after ") + text + ": " + why;
            }
            total += checkedPerft(board, depth - 1, fault);
        }
        board.undoMove();
        // A fault found deeper down is kept, because the text is written only while fault is
        // empty.
        if (!(BoardSnapshot(board) == before) && fault.empty()) {
            char text[8];
            m.toString(text);
            fault = std::string("undo of ") + text + " did not restore the board";
        }
        if (!fault.empty())
            break;
    }
    return total;
}

std::vector<PerftCase> loadPerftCases() {
    std::vector<PerftCase> cases;
    // If the file cannot be opened the loop never runs and the result is empty, so a caller has to
    // check for that.
    std::ifstream in(BRASK_TEST_DATA "/zarod/perft-expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        PerftCase c;
        // Skips lines that do not start with two numbers. From "1 20 " and a FEN come depth 1,
        // nodes 20 and the rest of the line, spaces included.
        if (!(ls >> c.depth >> c.nodes))
            continue;
        std::getline(ls >> std::ws, c.fen);
        cases.push_back(c);
    }
    return cases;
}

bool setupBoard(CGBoard& board, const std::string& fen) {
    CSimpleboard simple;
    // A FEN refused by the simple board ends the expression before the search board is touched.
    return simple.SetPosition(fen.c_str()) && board.initialize(simple);
}
