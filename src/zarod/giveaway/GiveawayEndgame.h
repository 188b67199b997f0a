// Two-man endgame tables: one pair of signed-byte tables for each unordered pair of kinds.
//
// A position of exactly one man each is normalised first (BraskGiveaway::Normalize): the man of
// the lower kind becomes the first ("white") man a, the other b; a stands in the a1-d1-d4
// triangle (or on files a-d when it is a pawn). Index within an ending:
//   neither a pawn    nInxBoard8[a] * 64 + b          (640 entries)
//   a pawn, b not     nInxBoard2W[a] * 64 + b         (1536 entries)
//   both pawns        nInxBoard2W[a] * 48 + nInxBoard2B[b]   (1152 entries)
// Entry, seen from the side to move: +n it wins n plies from now, -n it loses n plies from
// now, 0 draw, -128 impossible placement. The side to move that cannot move at all wins at
// once; that entry is stored as +1 (a win one ply away cannot occur otherwise).
// The first table of a pair is for a's side to move, the second for b's.
#pragma once

#include "platform/types.h"

namespace giveaway {

struct EGInfo {
    int entries;
    const S8* whiteToMove;
    const S8* blackToMove;
};

enum { kEndings = 21 };

// Ending by first kind and second kind (0 pawn .. 5 king).
extern const U8 nInxTable[6][6];
extern const EGInfo aEGInfo[kEndings];
extern const S8 (&nInxBoard8)[64];
extern const S8 (&nInxBoard2W)[64];
extern const S8 (&nInxBoard2B)[64];

// Kinds (0 pawn .. 5 king) of the two men of ending n.
void endingKinds(int n, int* first, int* second);

} // namespace giveaway
