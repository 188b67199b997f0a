// Constant tables of the giveaway engine (program data shared by every engine object).
#pragma once

#include "platform/types.h"

namespace giveaway {

// FEN letters by piece code; entries 0, 1, 14 and 15 never match a man.
extern const char pieceNames[17];

// Per square: 0x01 rank 8, 0x02 rank 1, 0x04 h-file, 0x08 a-file, 0x10 rank 7 or 8,
// 0x20 rank 1 or 2, 0x40 g- or h-file, 0x80 a- or b-file.
extern const U8 (&Edge)[64];
extern const int QueenOffst[8];
extern const U8 QueenDirMask[8];
extern const int KnightOffst[8];
extern const U8 KnightDirMask[8];

// By square difference 16 * files + ranks, offset by 120: 0x01 diagonal, 0x02 rank or file,
// 0x04 knight jump, 0x08 adjacent, 0x10 one step towards rank 8, 0x20 one step towards rank 1.
extern const U8 (&SqrDifTable)[240];

extern const U64 (&ZobristTable)[12][64]; // (code - 2, square)
extern const U64 (&StatusHash)[64];
extern const U8 CastlingUpdate[64];

extern const S32 PieceValue[14];
extern const U64 MaterialUpd[14];
extern const U64 PromUpd[10]; // 2 * (kind - 1) + colour
extern const U64 PieceTest[2];

extern const U8 CaptureOrder1[14];
extern const U8 PromotionOrder[6];
extern const U8 MoveMask[14];
extern const U8 CaptureMask[14];
extern const U64 PawnSquares;

extern const U8 initialpos[8];
extern const U8 ffb_table[64];

// Piece-square values, all zero; the black tables mirror the white ones by rank.
extern const U8* const EvalTables[14];

inline int squareFile(int sq) {
    return sq >> 3;
}
inline int squareRank(int sq) {
    return sq & 7;
}
inline int popCount(U64 x) {
    return __builtin_popcountll(x);
}

} // namespace giveaway
