#include "zarod/engine/CGEval.h"

// Kings and pawns together: king placement, shelter, passers against the kings and pure pawn
// endings. Until those terms exist the record is neutral.
void CGEval::calculateKingPawnScoreHash(KingPawnScore& out) {
    out = KingPawnScore{};
    const CGBoard::PawnInfo& pi = m_Board.currentPly->pawnInfo;
    for (int f = 0; f < 8; ++f)
        out.fileState[f] = U8(((pi.pawnFiles[0] >> f) & 1 ? 0 : 1) | ((pi.pawnFiles[1] >> f) & 1 ? 0 : 2));
}
