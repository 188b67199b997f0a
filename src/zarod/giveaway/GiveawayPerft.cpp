/*
 * Walks the move tree depth-first through the engine's own generators and DoMove, adding up leaf
 * counts. prepareRoot has to run first: it sets up node 0 and moves its list from the root array
 * to the move stack. Overflow is checked after the walk, because a dropped entry would make the
 * total too low.
 */
#include "zarod/giveaway/GiveawayPerft.h"

#include "zarod/giveaway/BraskGiveaway.h"

namespace {

int generate(BraskGiveaway& e, sNODE* n) {
    int count = e.GetCaptures(n);
    if (count == 0)
        count = e.GetMoves(n, ~U64(0));
    return count;
}

U64 perft(BraskGiveaway& e, sNODE* n, int depth) {
    int count = generate(e, n);
    // The last ply is counted from the list length, without playing its moves.
    if (depth == 1)
        return U64(count);
    U64 total = 0;
    for (U32* m = n->listBegin; m != n->listEnd; ++m)
        total += perft(e, e.DoMove(n, *m), depth - 1);
    return total;
}

sNODE* prepareRoot(BraskGiveaway& e) {
    e.InitMoveList();
    sNODE* root = &e.m_nodes[0];
    root->listBegin = root->listEnd = e.m_moveStack;
    e.clearListOverflow();
    return root;
}

} // namespace

bool giveawayPerft(BraskGiveaway& engine, int depth, U64* nodes) {
    if (depth < 1 || depth > BraskGiveaway::kMaxPly || !engine.m_moveStack)
        return false;
    U64 total = perft(engine, prepareRoot(engine), depth);
    if (engine.listOverflow())
        return false;
    *nodes = total;
    return true;
}

bool giveawayDivide(BraskGiveaway& engine, int depth, U32* moves, U64* counts, int* moveCount, U64* nodes) {
    if (depth < 1 || depth > BraskGiveaway::kMaxPly || !engine.m_moveStack)
        return false;
    sNODE* root = prepareRoot(engine);
    int count = generate(engine, root);
    // moves and counts need room for kRootMax entries; a longer list is refused before either is
    // written.
    if (count > BraskGiveaway::kRootMax)
        return false;
    U64 total = 0;
    for (int i = 0; i < count; ++i) {
        moves[i] = root->listBegin[i] & 0xFFFFFF;
        counts[i] = depth == 1 ? 1 : perft(engine, engine.DoMove(root, moves[i]), depth - 1);
        total += counts[i];
    }
    if (engine.listOverflow())
        return false;
    *moveCount = count;
    *nodes = total;
    return true;
}
