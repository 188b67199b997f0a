// Engine set-up, square tables and loading of positions.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"
#include "zarod/giveaway/GiveawayTables.h"

#include <cstring>
#include <new>

using namespace giveaway;

// m_keyHistory points 200 entries into its store, so index 0 is the root, negative indexes reach
// back into the game and 1 to 79 serve the search.
BraskGiveaway::BraskGiveaway()
    : m_targetTime(2000), m_maxTime(5000), m_depthLimit(47), m_position{}, m_nodeCount(0), m_bestMove(0), m_control(0),
      m_stop(0), m_hashSize(0x1000000), m_hashBlock(nullptr), m_lastSearchTime(0), m_searchStart(0), m_rootCount(0),
      m_rootIndex(0), m_bestScore(0), m_aspirationStep(0), m_searchMax(0),
      m_searchTarget(0), m_rootMoves{}, m_rootScores{}, m_passScores{},
      m_moveStack(nullptr), m_moveShape{}, m_history{}, m_nodes{}, m_keyHistoryStore{},
      m_keyHistory(m_keyHistoryStore + kHistoryPast), m_hashPages{}, m_hashBase(nullptr),
      m_clock(GiveawayClock::host()), m_listOverflow(false), m_nodeCalls(0) {}

BraskGiveaway::~BraskGiveaway() {
    KillEngine();
}

void BraskGiveaway::setClock(GiveawayClock* clock) {
    m_clock = clock ? clock : GiveawayClock::host();
}

// x ^ (x - 1) keeps the lowest set bit and the bits below it; folding and multiplying turn that
// mask into a six-bit table index. The argument must not be empty: 0 gives the same all-ones mask
// as bit 63 alone, so the answer could not be told from h8.
int BraskGiveaway::FindFirstBit(U64 x) {
    U64 t = x ^ (x - 1);
    U32 folded = U32(t) ^ U32(t >> 32);
    return ffb_table[(folded * 0x78291ACFu) >> 26];
}

void BraskGiveaway::InitTables() {
    for (int sq = 0; sq < 64; ++sq) {
        int f = squareFile(sq), r = squareRank(sq);
        m_bit[sq] = U64(1) << sq;
        m_clear[sq] = ~m_bit[sq];
        m_bitRank[sq] = U64(1) << (8 * r + f);
        // Wrapping the diagonal number to three bits puts two diagonals in one byte, but they
        // share no rank, so their bits do not clash. a8 gives (0 - 7) & 7 = 1, the byte of b1-h7,
        // and takes its free bit 7.
        m_bitDiagA[sq] = U64(1) << (8 * ((f - r) & 7) + r);
        m_bitDiagB[sq] = U64(1) << (8 * ((f + r) & 7) + r);

        m_kingAttacks[sq] = 0;
        m_knightAttacks[sq] = 0;
        for (int i = 0; i < 8; ++i) {
            if (!(Edge[sq] & QueenDirMask[i]))
                m_kingAttacks[sq] |= U64(1) << (sq + QueenOffst[i]);
            if (!(Edge[sq] & KnightDirMask[i]))
                m_knightAttacks[sq] |= U64(1) << (sq + KnightOffst[i]);
        }
    }

    // Slider tables: for each square and each pattern of the six inner bits of its line byte,
    // the squares reached in both directions up to and including the first occupied one.
    auto onBoard = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    for (int sq = 0; sq < 64; ++sq) {
        int f = squareFile(sq), r = squareRank(sq);
        for (int pattern = 0; pattern < 64; ++pattern) {
            // The line's two end bits are left out because a ray stops there anyway. On a1 with
            // pattern 1 the line has bit 1 set, so the file ray holds a2 alone; with pattern 0 it
            // runs to a8.
            unsigned line = unsigned(pattern) << 1;
            // direction (df, dr); the position in the line byte is the rank, or the file on a rank
            auto ray = [&](int df, int dr, bool byFile) {
                U64 set = 0;
                for (int nf = f + df, nr = r + dr; onBoard(nf, nr); nf += df, nr += dr) {
                    set |= U64(1) << (8 * nf + nr);
                    if (line & (1u << (byFile ? nf : nr)))
                        break;
                }
                return set;
            };
            m_fileAttacks[sq][pattern] = ray(0, 1, false) | ray(0, -1, false);
            m_rankAttacks[sq][pattern] = ray(1, 0, true) | ray(-1, 0, true);
            m_diagAAttacks[sq][pattern] = ray(1, 1, false) | ray(-1, -1, false);
            m_diagBAttacks[sq][pattern] = ray(-1, 1, false) | ray(1, -1, false);
        }
    }

    static const int dirs[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    std::memset(m_between, 0, sizeof m_between);
    for (int from = 0; from < 64; ++from) {
        for (const auto& d : dirs) {
            U64 passed = 0;
            int f = squareFile(from) + d[0], r = squareRank(from) + d[1];
            for (; onBoard(f, r); f += d[0], r += d[1]) {
                // Stored before the square itself is added, so neither end belongs to the set. a1
                // to a4 gives a2 and a3; neighbours and squares not on one line keep 0.
                m_between[from][8 * f + r] = passed;
                passed |= U64(1) << (8 * f + r);
            }
        }
    }

    for (int from = 0; from < 64; ++from) {
        for (int to = 0; to < 64; ++to) {
            // Adding eight times the file turns a square into 16 * file + rank, where a difference
            // names one displacement without wrapping between files. It lies within -119 to 119,
            // so 120 makes it a valid index: a1 to b3 is 18, entry 138.
            int d = (to + (to & 0x38)) - (from + (from & 0x38));
            m_moveShape[from][to] = SqrDifTable[120 + d];
        }
    }
    // Displacement alone cannot mark a pawn's double step or a castling move, so these pairs of
    // squares get an extra bit, 0x40 for White and 0x80 for Black.
    for (int f = 0; f < 8; ++f) {
        m_moveShape[8 * f + 1][8 * f + 3] |= 0x40;
        m_moveShape[8 * f + 6][8 * f + 4] |= 0x80;
    }
    m_moveShape[32][48] |= 0x40; // e1-g1
    m_moveShape[32][16] |= 0x40; // e1-c1
    m_moveShape[39][55] |= 0x80; // e8-g8
    m_moveShape[39][23] |= 0x80; // e8-c8
}

int BraskGiveaway::InitEngine() {
    InitTables();
    // Freeing first keeps a second call from leaking the old stack and table.
    KillEngine();
    m_moveStack = new (std::nothrow) U32[kStackWords];
    // Without the move stack no search can run, so the engine answers 0 rather than 1 (decided):
    // the caller then knows it has no engine instead of meeting a null stack on its first move.
    if (!m_moveStack)
        return 0;
    m_nodes[0].listBegin = m_nodes[0].listEnd = m_moveStack;
    for (sNODE& n : m_nodes)
        n.hashMove = 0;
    SetHashTable(m_hashSize); // without a table the engine plays on, every probe missing
    return 1;
}

void BraskGiveaway::KillEngine() {
    delete[] m_moveStack;
    m_moveStack = nullptr;
    m_nodes[0].listBegin = m_nodes[0].listEnd = nullptr;
    delete[] m_hashBlock;
    m_hashBlock = nullptr;
    m_hashBase = nullptr;
    for (HashEntry*& page : m_hashPages)
        page = nullptr;
}

void BraskGiveaway::GetBitBoards(sNODE* n) const {
    std::memset(n->pieces, 0, sizeof n->pieces);
    n->occ = n->occRank = n->occDiagA = n->occDiagB = 0;
    for (int sq = 0; sq < 64; ++sq) {
        U8 code = n->board[sq];
        if (code < 2 || code > 13)
            continue;
        n->pieces[code] |= m_bit[sq];
        n->pieces[code & 1] |= m_bit[sq];
        n->occ |= m_bit[sq];
        n->occRank |= m_bitRank[sq];
        n->occDiagA |= m_bitDiagA[sq];
        n->occDiagB |= m_bitDiagB[sq];
    }
}

// Promotion can give a side several kings; the one on the highest square is kept. With no king the
// value stays 0, the same as a king on a1.
void BraskGiveaway::findKingSquares(sNODE* n) const {
    n->kingSquare[0] = n->kingSquare[1] = 0;
    for (int sq = 0; sq < 64; ++sq) {
        if (n->board[sq] == 12)
            n->kingSquare[0] = U8(sq);
        if (n->board[sq] == 13)
            n->kingSquare[1] = U8(sq);
    }
}

void BraskGiveaway::dropCastlingRights(sNODE* n) const {
    const U8* b = n->board;
    if (b[32] != 12)
        n->status &= ~0x05;
    if (b[0] != 8)
        n->status &= ~0x04;
    if (b[56] != 8)
        n->status &= ~0x01;
    if (b[39] != 13)
        n->status &= ~0x0A;
    if (b[7] != 9)
        n->status &= ~0x08;
    if (b[63] != 9)
        n->status &= ~0x02;
}

void BraskGiveaway::NewGame() {
    std::memset(&m_position, 0, sizeof m_position);
    for (int f = 0; f < 8; ++f) {
        m_position.board[8 * f + 0] = initialpos[f];
        m_position.board[8 * f + 1] = 2;
        m_position.board[8 * f + 6] = 3;
        m_position.board[8 * f + 7] = U8(initialpos[f] + 1);
    }
    m_position.side = 0;
    m_position.castling = 0x0F;
    m_position.epSquare = 0;
    EnterPosition(&m_position);
}

void BraskGiveaway::EnterPosition(const sPOS* p) {
    sNODE* n = &m_nodes[0];
    std::memcpy(n->board, p->board, 64);
    // Codes outside 2 to 13 become empty, since the code minus 2 indexes the Zobrist table below.
    for (U8& code : n->board)
        if (code < 2 || code > 13)
            code = 0;
    n->status = p->castling & 0x0F;
    n->side = p->side & 1;
    n->move = 0;
    n->flags = 0;
    n->ply = 0;
    n->depth = 0;
    int ep = p->epSquare;
    // The double step is rebuilt as the last move, since TestLegalMove reads the passed square
    // from it. e3 = 34 gives 33 to 35; 0, meaning none, is on rank 0 and matches neither branch.
    if (ep < 64 && squareRank(ep) == 2) {
        n->move = makeMove(ep - 1, ep + 1, 6);
        n->status |= 0x10;
    } else if (ep < 64 && squareRank(ep) == 5) {
        n->move = makeMove(ep + 1, ep - 1, 6);
        n->status |= 0x10;
    }
    GetBitBoards(n);
    findKingSquares(n);
    // Has to precede the key history entry: the status goes into that hash, and a right without
    // its king or rook would make equal positions look different.
    dropCastlingRights(n);
    n->key = 0;
    for (int sq = 0; sq < 64; ++sq)
        if (n->board[sq])
            n->key ^= ZobristTable[n->board[sq] - 2][sq];
    m_keyHistory[0] = n->key ^ StatusHash[n->status & 0x1F];
    // ProbeHashTable looks back only this many plies, so keys left from an earlier game are not
    // compared.
    n->reversible = 0;
}

void BraskGiveaway::ReturnBoard(sPOS* p) const {
    const sNODE* n = &m_nodes[0];
    std::memcpy(p->board, n->board, 64);
    p->side = n->side;
    p->castling = n->status & 0x0F;
    p->epSquare = moveKind(n->move) == 6 ? U8((moveFrom(n->move) + moveTo(n->move)) / 2) : 0;
}
