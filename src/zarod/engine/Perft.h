// Move-generator proof: counts the leaf nodes of the move tree to a given depth.
#pragma once

#include "platform/types.h"
#include "zarod/engine/CGBoard.h"

#include <vector>

// All the leaf nodes up to the given depth are generated and counted. Moves come from the staged
// generator; each is made and kept when it leaves the mover's king safe.
U64 perft(CGBoard& board, int depth);

struct PerftDivide {
    CGMove move;
    U64 nodes;
};
// The count below each legal root move, in generator order.
std::vector<PerftDivide> perftDivide(CGBoard& board, int depth);
