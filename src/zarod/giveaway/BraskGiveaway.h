// The giveaway-chess engine: captures are compulsory, the king is an ordinary man, pawns may
// promote to a king, castling has no check tests, and the side that has lost all its men or
// cannot move wins.
//
// Squares: square = file * 8 + rank (a1 = 0, a2 = 1, b1 = 8, h8 = 63); a bitboard byte is a file.
// Piece codes: 0 empty, 2/3 pawn, 4/5 knight, 6/7 bishop, 8/9 rook, 10/11 queen, 12/13 king
// (white even, black odd); colour = code & 1, kind = code >> 1.
//
// Move word, 32 bits:
//   bits  0- 7  from-square
//   bits  8-15  to-square
//   bits 16-23  kind: 0 plain, 1..5 promotion to N B R Q K, 6 double step, 7 en passant, 8 castling
//   bits 24-31  ordering key (only in freshly generated lists; masked off before use)
//
// Status byte: 0x01 white short, 0x02 black short, 0x04 white long, 0x08 black long castling,
// 0x10 an en-passant capture is available.
//
// The engine never unmakes a move: a move copies the node into the next one of a fixed array.
#pragma once

#include "platform/types.h"

#include <atomic>

class GiveawayClock;

typedef U32 sMOVE;

struct sPOS {
    U8 board[64];
    U8 side;     // 0 white, 1 black
    U8 epSquare; // square passed by the last double step, 0 = none
    U8 castling; // low four bits of the status byte
};

struct sNODE {
    U32 move; // move that produced this node (no key)
    U8 status;
    U8 side;
    U8 flags;     // 0x01 single reply, 0x02 alpha not raised, 0x04 beta reached, 0x10 bestMove set
    U8 hashFlags; // flags of the hash entry found by the last probe
    U8 kingSquare[2];
    U8 ply;
    U8 reversible; // plies since the last capture or pawn move
    S8 depth;
    U8 board[64];
    U64 pieces[14]; // [0] white men, [1] black men, [c] men of code c
    U64 occ, occRank, occDiagA, occDiagB;
    U32* listBegin;
    U32* listEnd;
    S32 posScore; // material and placement, seen from the side that made `move`
    S32 score;
    S32 alpha, beta;
    S32 best;
    U32 bestMove;
    U64 key; // placement only
    U64 material;
    U32 hashMove;
    U64 attacked; // squares attacked by the side that made `move`
};

// One man of a two-man position: white kind code (2..12) and square.
struct PieceInfo {
    int kind;
    int square;
};

class BraskGiveaway {
public:
    enum {
        kRootMax = 256,
        kStackWords = 4000,
        kNodes = 84,
        kMaxPly = 79,
        kHistoryPast = 200,
        kHashPages = 1024,
        kMaxHashBytes = 0x100000, // the largest hash table Init sets
    };
    static const S32 kAbort = S32(0x80000000u);
    // The search pauses (GiveawayClock::sleep) once every this many nodes.
    static constexpr U32 kPauseNodes = 502;

    BraskGiveaway();
    ~BraskGiveaway();
    BraskGiveaway(const BraskGiveaway&) = delete;
    BraskGiveaway& operator=(const BraskGiveaway&) = delete;

    // --- Interface used by the chess controller ---
    int Init(int kilobytes);
    void Quit();
    void ClearHashtables();
    void NewGame();
    void SetDepth(int depth, int setting);
    void SetBlitz(int seconds, int depth);
    void SetTime(int movesToGo, int seconds, int depth);
    // Loads FEN text tolerantly. Refuses (0, position unchanged) only a position whose move list
    // would not fit the engine's bounded lists.
    int SetPosition(const char* fen);
    int EnterMove(const char* text);
    void GetFEN(char* out, int size) const;
    char squareToChar(char code) const;
    void Analyse(int analysis);
    void StopAnalyse();
    int isMovimientoLegal(const char* text);
    int isAhogado();
    int IsDraw() const { return 0; }
    void ExtractMove(char* out, sMOVE* move) const;

    // --- Board and tables ---
    static int FindFirstBit(U64 x);
    void InitTables();
    int InitEngine();
    void KillEngine();
    void GetBitBoards(sNODE* n) const;
    void EnterPosition(const sPOS* p);
    void ReturnBoard(sPOS* p) const;

    // --- Move generation ---
    int GetCaptures(sNODE* n);
    int GetMoves(sNODE* n, U64 mask);
    int HasMoves(const sNODE* n) const;
    U64 GetRookAttacks(const sNODE* n, int square) const;
    U64 GetBishopAttacks(const sNODE* n, int square) const;
    U64 GetAttackedSquares(const sNODE* n, int side) const;
    void InitMoveList();
    void GetRootMoveList();
    void SortMoveList();

    // --- Move making ---
    sNODE* DoMove(sNODE* n, U32 move);
    void DoNullMove(sNODE* n);
    U32 TestLegalMove(const sNODE* n, U32 move) const;
    int StoreMove(U32 move);

    // --- Evaluation and endgame tables ---
    int EvaluatePosition(sNODE* n) const;
    int GetEGValue(const sNODE* n) const;
    static void Normalize(PieceInfo* a, PieceInfo* b, int* stm, int ep);

    // --- Hash table ---
    int SetHashTable(U32 bytes);
    void ClearHashTable();
    int ProbeHashTable(sNODE* n) const;
    void StoreHashEntry(const sNODE* n);

    // --- Search ---
    void Search(U32 target, U32 maximum, U32 depthLimit, int analysis);
    S32 Iteration(int depth);
    S32 SearchMove(sNODE* n, U32 move);
    int CompareEvaluation(sNODE* n, S32 value);
    int TestTimer(U64 limit);
    void InitSearch();
    void ClearHistoryTable();

    // Test and tool seams: the clock the search reads, and the pause it takes every 502 nodes.
    void setClock(GiveawayClock* clock);
    // Set when a generator stopped at the end of its list; the caller treats the node as cut off.
    bool listOverflow() const { return m_listOverflow; }
    void clearListOverflow() { m_listOverflow = false; }
    // Number of moves of the root position, counted on the move stack (may exceed the root list).
    int countRootMoves();

    // --- State (the controller reads the result fields directly) ---
    S32 m_targetTime;
    S32 m_maxTime;
    S32 m_depthLimit;
    sPOS m_position;
    U64 m_nodeCount;
    U32 m_bestMove;
    std::atomic<U8> m_control; // 0x01 analysis, 0x04 time limit reached, 0x80 finished or stopped
    std::atomic<U8> m_stop;    // 0x80 stop requested (set from another thread)
    U32 m_hashSize;
    U8* m_hashBlock;
    F32 m_lastSearchTime;
    U32 m_searchStart;
    U32 m_rootCount;
    U32 m_rootIndex;
    S32 m_bestScore;
    S32 m_aspirationStep;
    U32 m_searchMax;
    U32 m_searchTarget;
    U32 m_rootMoves[kRootMax];
    S32 m_rootScores[kRootMax];
    S32 m_passScores[kRootMax]; // root scores of the last whole pass, while the next one runs
    U32* m_moveStack;
    U8 m_moveShape[64][64];
    U8 m_history[64][64];
    sNODE m_nodes[kNodes];
    U64 m_keyHistoryStore[kHistoryPast + 1 + kMaxPly];
    U64* const m_keyHistory; // index -200..79
    struct HashEntry;
    HashEntry* m_hashPages[kHashPages];
    HashEntry* m_hashBase;

    // Square tables built by InitTables.
    U64 m_bit[64];
    U64 m_clear[64];
    U64 m_bitRank[64];
    U64 m_bitDiagA[64];
    U64 m_bitDiagB[64];
    U64 m_kingAttacks[64];
    U64 m_knightAttacks[64];
    U64 m_fileAttacks[64][64];
    U64 m_rankAttacks[64][64];
    U64 m_diagAAttacks[64][64];
    U64 m_diagBAttacks[64][64];
    U64 m_between[64][64];

private:
    U32* listLimit(const sNODE* n);
    void append(sNODE* n, U32* limit, U32 entry);
    U8 quietKey(const sNODE* n, int from, int to) const;
    U32 withKey(const sNODE* n, U32 move, U8 key) const;
    void PawnCapt2List(sNODE* n, U32* limit, int from, int to);
    void Capts2List(sNODE* n, U32* limit, int from, U64 targets);
    void Special2List(sNODE* n, U32* limit, int from, int to, int kind);
    void PawnStep2List(sNODE* n, U32* limit, int from, int to);
    void computeRootScores(sNODE* n) const;
    void findKingSquares(sNODE* n) const;
    void dropCastlingRights(sNODE* n) const;
    bool parseMoveText(const char* text, int* from, int* to) const;

    GiveawayClock* m_clock;
    bool m_listOverflow;
    U32 m_nodeCalls; // SearchMove calls towards the next pause
};

// Move-word helpers.
inline int moveFrom(U32 m) {
    return int(m & 0xFF);
}
inline int moveTo(U32 m) {
    return int((m >> 8) & 0xFF);
}
inline int moveKind(U32 m) {
    return int((m >> 16) & 0xFF);
}
inline U32 makeMove(int from, int to, int kind = 0) {
    return U32(from) | U32(to) << 8 | U32(kind) << 16;
}
