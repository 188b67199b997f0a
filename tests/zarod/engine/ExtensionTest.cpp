// The search's extension of a position, by the moves that led to it; a null move is a move like
// any other here (it moves no man and captures nothing).
#include "EngineTest.h"

#include "zarod/engine/CGSearch.h"

#include <vector>

namespace {

class Extension : public EngineTest {};

TEST_F(Extension, ByTheMovesThatLedHere) {
    // White's pawn stands on b7; Black's knight on e5 blocks the bishop's diagonal to b8 until it
    // moves away, so two plies later White attacks the promotion square with one more piece.
    const char* fen = "7k/1P6/8/4n3/8/8/7B/6K1 b - - 0 1";
    struct Case {
        const char* what;
        std::vector<const char*> moves; // "null" is the null move
        short extension;
    } cases[] = {
        {"promotion square newly attacked, after a quiet move", {"e5c4", "g1f1"}, 96},
        {"promotion square newly attacked, after a null move", {"e5c4", "null"}, 96},
        {"the knight still blocks", {"h8g8", "null"}, 0},
    };
    for (const Case& c : cases) {
        CGBoard board;
        ASSERT_TRUE(board.initializeFEN(fen));
        for (const char* text : c.moves) {
            const CGMove m = std::string(text) == "null" ? oNullmove : findMove(board, text);
            ASSERT_FALSE(m.isIllegal()) << c.what << ": " << text;
            board.doMove(m);
        }
        CGSearch search;
        search.board = &board;
        EXPECT_EQ(search.extend(), c.extension) << c.what;
    }
}

} // namespace
