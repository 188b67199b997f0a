// The position the standard engine searches. It keeps one position in several forms at once: a
// 0x88 square array, an index board (which piece-list entry stands where), two piece lists ordered
// by value, per-square attack masks of both colours with one bit per attacking piece, per-code piece
// masks, three 64-bit keys and a material key. What a move changes lives in per-ply records, so
// taking a move back is mostly a pointer step.
//
// Shared blocks: `squares` and `indexboard` are one 128-byte block, the index board living in the
// off-board half (indexboard[s] is block[s + 8]); likewise Black's attack mask of s is slot s + 8 of
// the per-ply mask block. So `squares` is never read at an index with a bit of 0x88 set.
#pragma once

#include "platform/types.h"
#include "zarod/engine/CPersistenthash.h"
#include "zarod/engine/Encodings.h"
#include "zarod/engine/Lowlevel.h"

class CSimpleboard;

class CGBoard {
public:
    static constexpr int kMaxPly = 40;    // moves that may be outstanding beyond the root
    static constexpr int kMaxMoves = 256; // generator list entries per ply
    static constexpr int kPawnHashSize = 8192;

    struct PawnInfo {
        U8 pawnCount[2];
        U64 pawnBits[2];
        U8 frontSquare[2][8];
        U8 rearSquare[2][8];
        U8 pawnFiles[2];
        U8 rearClearFiles[2];
        U8 passedFiles[2];
        U8 advancedFiles[2];

        bool operator==(const PawnInfo&) const = default;
    };

    struct IncrementalData {
        U16 attackMasks[128];
        CGHashkey hashkey;
        CGHashkey pawnHashkey;
        CGHashkey kingPawnHashkey;
        U32 materialKey = 0;
        U8 castle = 0;
        U8 epSquare = 0;
        S16 halfmoves = 0;
        S32 materialBalance = 0;
        S32 material[2] = {0, 0};
        U8 pieceCount[2] = {0, 0};
    };

    struct PlyData {
        PawnInfo pawnInfo{};
        S32 inCheck = 0;
        CGMove move;
        U8 capturedIndex = 32;
        CGPiece* promotedPrev = nullptr;
        S32 genMode = 0;
        S32 genStage = 0;
        S16 genNext = 0;
        S16 genEnd = 0;
        S16 moveCount = 0;
        S16 captureCount = 0;
        S16 historyPicks = 0;
        CGMove hashMove;
        CGMove killer;
        S16 evasionCount = 0;
        S16 goodEvasions = 0;
        S16 equalEvasions = 0;
        CGMove moves[kMaxMoves];
        S32 scores[kMaxMoves];
        U32 historyScores[kMaxMoves];
        CGMove searchedQuiets[kMaxMoves];
    };

    CGBoard();
    ~CGBoard();
    CGBoard(const CGBoard&) = delete;
    CGBoard& operator=(const CGBoard&) = delete;

    // Set-up. Both refuse a position the board cannot hold (not exactly one king a side, more
    // than 16 men a side, bad FEN) and then keep the previous position.
    bool initializeFEN(const char* text);
    bool initialize(const U8* squares128, U8 side, U8 castle, U8 epSquare);
    bool initialize(const CSimpleboard& board);
    void initPiecetable();
    void initIndexboard();
    void initIncremental();
    void initAttacktables();
    void calculatePawnInfo(PawnInfo& info) const;
    void calculateHashkeys(CGHashkey& pawnKey, CGHashkey& kingPawnKey, CGHashkey& positionKey) const;
    U32 calculateMaterialKey() const;
    void clearTables();
    void printTablero() const {}
    U8 getAdvancedPawns(U8 colour) const { return currentPly->pawnInfo.advancedFiles[colour]; }

    // Inline queries.
    U8 operator[](U8 square) const { return squares[square]; }
    U8 getIndex(U8 square) const { return indexboard[square]; }
    CGPiece* getPiece(int index) { return &pieces[index]; }
    const CGPiece* getPiece(int index) const { return &pieces[index]; }
    CGPiece* getKing(int colour) const { return king[colour]; }
    U8 getKingpos(int colour) const { return kingpos[colour]; }
    U16 WAttacks(U8 square) const { return whiteAttacks[square]; }
    U16 BAttacks(U8 square) const { return blackAttacks[square]; }
    U16 Attacks(int colour, U8 square) const { return (*attackTables[colour])[square]; }
    bool isIllegal() const { return Attacks(side, kingpos[xside]) != 0; }
    bool inCheck() const { return currentPly->inCheck != 0; }

    // Making and unmaking moves.
    void doMove(const CGMove& move);
    void undoMove();
    void updateAttacks(U8 square, int keepRays);

    // Move generation.
    void initMovegenerator(int mode);
    void getNextMove(CGMove& move, long& score);
    void getNextMove(CGMove& move);
    void setHashmove(const CGMove& m) { currentPly->hashMove = m; }
    void setKillermove(const CGMove& m) { currentPly->killer = m; }
    void incrementHistoryscore(const CGMove& move, short depth);
    void adjustHistorytable();
    void generateCaptures();
    void generateWEnPassant();
    void generateBEnPassant();
    void sortCaptures();
    void generateQuiet();
    void generateCastles();
    void generateEvasions();
    void generateLegalKingmovesForW(U8 kingSquare);
    void generateLegalKingmovesForB(U8 kingSquare);
    void sortEvasions();

    // Legality, checks, pins, exchange, draw.
    bool isLegal(const CGMove& m) const;
    bool isReallyLegal(const CGMove& m) const;
    bool givesCheck(const CGMove& m) const;
    bool uncoversCheck(const CGMove& m) const;
    bool isPinnedByB(U8 square, U8 kingSquare) const;
    bool isPinnedByW(U8 square, U8 kingSquare) const;
    bool isAttackedByBInDirection(U8 square, S8 step) const;
    bool isAttackedByWInDirection(U8 square, S8 step) const;
    S32 SEE(const CGMove& m) const;
    S32 hungScore(U8 square) const;
    bool isDraw() const;

    // Attack tests on the square array alone, and stalemate.
    bool attackedByN(U8 square, U8 code) const;
    bool attackedByK(U8 square, U8 code) const;
    bool squareAttackedByW(U8 square) const;
    bool squareAttackedByB(U8 square) const;
    bool squareAttackedByWNotKing(U8 square) const;
    bool squareAttackedByBNotKing(U8 square) const;
    bool canWPawnMove(const CGPiece* pawn) const;
    bool canBPawnMove(const CGPiece* pawn) const;
    bool isStalemate() const;

    // Mate-in-one patterns of the side to move, tried on the square array alone.
    int canMate(U8 side);
    int canWMate();
    int canBMate();
    int isBlackKingMatedByPN(U8 king) const;
    int isBlackKingMatedByBRQ(U8 king);
    int canBDefendFromBehind(U8 from, U8 to, U8 king) const;
    int canBInterrupt(U8 start, U8 end, S8 step) const;
    int mateBByMoving(U8 blocker, U8 slider, S8 step, U8 king);
    int isWhiteKingMatedByPN(U8 king) const;
    int isWhiteKingMatedByBRQ(U8 king);
    int canWDefendFromBehind(U8 from, U8 to, U8 king) const;
    int canWInterrupt(U8 start, U8 end, S8 step) const;
    int mateWByMoving(U8 blocker, U8 slider, S8 step, U8 king);

    // Members.
    U8 side = 0;
    U8 xside = 1;
    U8 squares[128];                    // shares its storage with the index board
    U8* const indexboard = squares + 8; // off-board half of `squares`
    S16 ply = 0;
    IncrementalData* incrementalData = nullptr;
    IncrementalData* currentIncremental = nullptr;
    CPersistenthash<PawnInfo>* pawnHash = nullptr;
    PlyData* plyData = nullptr;
    PlyData* currentPly = nullptr;
    U16* whiteAttacks = nullptr;
    U16* blackAttacks = nullptr;
    U16** attackTables[2] = {&whiteAttacks, &blackAttacks};
    CGPiece pieces[32];
    CGPiece* pieceList[2] = {nullptr, nullptr};
    CGPiece* king[2] = {nullptr, nullptr};
    U8 kingpos[2] = {0, 0};
    U8 blackRookOO = 0xFF, blackRookOOO = 0xFF, blackKingHome = 0xFF;
    U8 whiteRookOO = 0xFF, whiteRookOOO = 0xFF, whiteKingHome = 0xFF;
    U16 pieceMasks[16] = {};
    U32 (*history)[128] = nullptr;
    U32 nodes = 0;
    // Castling rights kept by a move from or to each square, built from this position's king and
    // rook homes so that random start positions lose their rights like the standard one.
    U8 castleMask[128];

private:
    void setCastlingGeometry();
    void doPromotion(const CGMove& m, U8 f, U8 t, bool capture);
    void doEnPassant(const CGMove& m, U8 f, U8 t, const CGHashkey& delta);
    void doCastle(const CGMove& m);
    void setupRecords();
    void appendMove(const CGMove& m, S32 score);
    void appendQuiet(const CGMove& m);
    void appendPromotions(U8 from, U8 to, U8 flags, U8 colour);
    bool castleMove(int colour, bool shortSide, CGMove& out) const;
    template <int Colour> void generateCapturesFor();
    template <int Colour> void generateQuietFor();
    template <int Colour> void generateEvasionsFor();
    template <int Colour> void generateLegalKingmoves(U8 kingSquare);
    template <int Colour> void generateEnPassant();
    template <int Colour> bool isPinnedBy(U8 square, U8 kingSquare) const;
    template <int Colour> bool squareAttackedBy(U8 square, bool withKing) const;
    template <int Colour> bool canPawnMove(const CGPiece* pawn) const;
    void stableSortByScore(int begin, int end);
    template <int C> int canMateFor();
    template <int C> int kingMatedByPN(U8 king) const;
    template <int C> int kingMatedByBRQ(U8 king);
    template <int C> int defendFromBehind(U8 from, U8 to, U8 king) const;
    template <int C> int interrupt(U8 start, U8 end, S8 step) const;
    template <int C> int mateByMoving(U8 blocker, U8 slider, S8 step, U8 king);
    template <int C> int tryLineChecks(bool diagonal);
};

// Pinned by a slider of colour C: the first piece beyond `s`, seen from the king, moves along the
// line, and nothing stands between the king and `s`.
template <int C> inline bool CGBoard::isPinnedBy(U8 s, U8 k) const {
    const S8 d = stepTowards(mdQueenDifference, k, s);
    if (!d)
        return false;
    int q = s + d;
    while (!(q & 0x88) && squares[q] == EMPTY)
        q += d;
    if (q & 0x88)
        return false;
    const U8 c = squares[q];
    if (!((c & 1) && c <= BQUEEN) || (c >> 3) != C || !stepTowards(mdPieceDifference[c], q, s))
        return false;
    int w = k + d;
    while (squares[w] == EMPTY)
        w += d;
    return w == s;
}
