// Move-generation check: all the leaf nodes up to the given depth are generated and counted.
#pragma once

#include "platform/types.h"

class BraskGiveaway;

// Counts from the engine's current position; depth 1..BraskGiveaway::kMaxPly. Answers false
// (and leaves *nodes alone) when the depth is out of range or a move list overflowed.
bool giveawayPerft(BraskGiveaway& engine, int depth, U64* nodes);

// Like giveawayPerft, also giving the count below each root move (moves[i], counts[i]).
bool giveawayDivide(BraskGiveaway& engine, int depth, U32* moves, U64* counts, int* moveCount, U64* nodes);
