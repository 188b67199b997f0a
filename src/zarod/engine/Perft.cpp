/*
 * Counts move-tree leaves by making each generated move, keeping those that leave the position
 * legal, and recursing; the last ply is counted in bulk instead of by a further call. All levels
 * work on the caller's one board, so each doMove is undone before the next getNextMove, and the
 * generator must resume where it stood.
 */
#include "zarod/engine/Perft.h"

namespace {

// Legal moves of the position, counted without making the ones whose safety the board can tell
// from its masks and pins.
U64 countLegalMoves(CGBoard& board) {
    U64 count = 0;
    const bool check = board.inCheck();
    board.initMovegenerator(0);
    for (;;) {
        CGMove m;
        board.getNextMove(m);
        if (m.isIllegal())
            break;
        if (!check && !m.isEnPassant() && !m.isCastle()) {
            count += board.isReallyLegal(m);
            continue;
        }
        board.doMove(m);
        count += !board.isIllegal();
        board.undoMove();
    }
    return count;
}

} // namespace

U64 perft(CGBoard& board, int depth) {
    if (depth <= 0)
        return 1;
    if (depth == 1)
        return countLegalMoves(board);
    U64 total = 0;
    board.initMovegenerator(0);
    for (;;) {
        CGMove m;
        board.getNextMove(m);
        if (m.isIllegal())
            break;
        board.doMove(m);
        if (!board.isIllegal())
            total += perft(board, depth - 1);
        board.undoMove();
    }
    return total;
}

std::vector<PerftDivide> perftDivide(CGBoard& board, int depth) {
    std::vector<PerftDivide> out;
    // Unlike perft, which counts 1 at depth 0, this returns no entries.
    if (depth <= 0)
        return out;
    board.initMovegenerator(0);
    for (;;) {
        CGMove m;
        board.getNextMove(m);
        if (m.isIllegal())
            break;
        board.doMove(m);
        // At depth 1 the inner call gets 0, so each legal move counts 1.
        if (!board.isIllegal())
            out.push_back({m, perft(board, depth - 1)});
        board.undoMove();
    }
    return out;
}
