// Static evaluation of a CGBoard position, in hundredths of a pawn from White's side. The work is
// split into records that depend on part of the position only (material, pawn structure, kings
// and pawns), each cached under the matching board key, and the final score is cached under the
// position key.
#pragma once

#include "platform/types.h"
#include "zarod/engine/CGBoard.h"
#include "zarod/engine/CPersistenthash.h"

class CGEval {
public:
    struct MaterialScore {
        S32 score;
        U8 flags; // bit 0 drawn by material, bit 1 stalemate test wanted
        U8 endgame;
        U8 phase;
        U8 whitePieces;
        U8 blackPieces;
    };
    struct PawnScore {
        U64 whitePassed, blackPassed;
        U64 whiteBackward, blackBackward;
        U64 whiteHoles, blackHoles;
        U8 whiteLightPawns, whiteDarkPawns, blackLightPawns, blackDarkPawns;
        U16 flags;
        S32 score;
    };
    struct KingPawnScore {
        S32 kingMiddlegame;
        S32 kingEndgame;
        S32 whiteShelter;
        S32 blackShelter;
        U8 fileState[8];
        S32 whitePassers;
        S32 blackPassers;
        S32 pawnEnding;
    };
    struct EvalScore {
        S32 score;
    };

    explicit CGEval(CGBoard& board);
    ~CGEval();
    CGEval(const CGEval&) = delete;
    CGEval& operator=(const CGEval&) = delete;

    // Makes fresh tables; both counts must be powers of two. Always 0.
    int Allocate(unsigned evalEntries, unsigned otherEntries);
    long evaluatePosition(long alpha, long beta, long& result);
    // 1 when the last evaluation judged the position a draw by endgame knowledge.
    int isDraw() const { return m_bWhiteCannotWin && m_bBlackCannotWin; }

    void calculateMaterialScoreHash(MaterialScore& out);
    void calculatePawnScoreHash(PawnScore& out);
    void calculateKingPawnScoreHash(KingPawnScore& out);
    long getPassedPawnScore();
    long getPawnScore();
    long getKnightScore();
    long getBishopScore();
    long getRookScore();
    long getQueenScore();
    long getDevelopmentScore();
    long getKingsafetyScore();
    long getKingsafetyScoreEndgame();
    long calculatePawnendingScore();
    int canWhiteKingSupportPawn(U8 sideToMove, U8 whiteKing, U8 pawn, U8 blackKing) const;
    int canBlackKingSupportPawn(U8 sideToMove, U8 blackKing, U8 pawn, U8 whiteKing) const;

    CGBoard& m_Board;
    MaterialScore m_Material{};
    PawnScore m_Pawns{};
    KingPawnScore m_KingPawns{};
    int m_bOppositeBishops = 0;
    int m_nWhiteAttack = 0;
    int m_nBlackAttack = 0;
    U8 m_WhiteKing = 0;
    U8 m_BlackKing = 0;
    int m_bUseHashtables = 1;
    int m_bWhiteCannotWin = 0;
    int m_bBlackCannotWin = 0;
    CPersistenthash<PawnScore>* m_pPawnHash = nullptr;
    CPersistenthash<EvalScore>* m_pEvalHash = nullptr;
    CPersistenthash<MaterialScore>* m_pMaterialHash = nullptr;
    CPersistenthash<KingPawnScore>* m_pKingPawnHash = nullptr;

private:
    // Endgame knowledge of the material class; sets the cannot-win flags and the bound. True when
    // the evaluation ends at once as a draw.
    bool applyEndgameRule(S32& bound);
    long finish(S32 score, const CGHashkey& key);
};

// Pawn races of a White (Black) pawn, squares on the 0x88 board; sideToMove 0 White, 1 Black.
int CanPawnRunW(U8 sideToMove, U8 defendingKing, U8 pawn, U8 ownKing);
int CanPawnRunB(U8 sideToMove, U8 defendingKing, U8 pawn, U8 ownKing);

// Square colour: 1 on dark squares (a1), 0 on light ones.
inline int ColorTab(int square) {
    return ((square >> 4) + (square & 7) + 1) & 1;
}
