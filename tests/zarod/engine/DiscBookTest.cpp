// The sample disc's opening book as the engine reads it: every line replays legally and the
// start position has book moves.
#include "EngineTest.h"
#include "zarod/engine/OpeningBook.h"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<U8> discBook() {
    std::ifstream in(std::string(BRASK_DISC) + "/openings.fbk", std::ios::binary);
    return std::vector<U8>(std::istreambuf_iterator<char>(in), {});
}

std::string squareText(int fileSquare) {
    return {char('a' + fileSquare % 8), char('1' + fileSquare / 8)};
}

std::set<std::string> bookMoves(GeneralBook& book, const CGBoard& board) {
    BraskMoveList list;
    const int n = book.FilterMoves(list, book.FillMoveList(0, board, list));
    std::set<std::string> out;
    for (int i = 0; i < n; ++i)
        out.insert(squareText((list.entries[i].from & 7) * 8 + (list.entries[i].from >> 3)) +
                   squareText((list.entries[i].to & 7) * 8 + (list.entries[i].to >> 3)));
    return out;
}

} // namespace

using DiscBook = EngineTest;

TEST_F(DiscBook, IsReadAndAnswersTheStartPosition) {
    const std::vector<U8> bytes = discBook();
    ASSERT_GE(bytes.size(), 2u);
    GeneralBook book(bytes.data(), bytes.size());
    ASSERT_TRUE(book.HasBook()) << book.GetError();
    EXPECT_STREQ(book.GetError(), "");
    CGBoard board;
    const std::set<std::string> first = bookMoves(book, board);
    EXPECT_TRUE(first.count("e2e4")) << first.size();
    // The engine's own choice from the start position is one of them.
    book.seed(7);
    EXPECT_TRUE(first.count(text(book.GetRandomMoveWeighted(board))));
}

// The tree replayed on the engine's board: each record is a legal move of its node's position,
// the book lists it there, and every line ends.
TEST_F(DiscBook, EveryMoveIsLegalWhereItStands) {
    const std::vector<U8> bytes = discBook();
    ASSERT_GE(bytes.size(), 2u);
    GeneralBook book(bytes.data(), bytes.size());
    CGBoard board;
    int depth = 0, checked = 0;
    std::vector<bool> lastAtDepth; // whether the move on the line at each depth was its level's last
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const std::string move = squareText(bytes[at] & 63) + squareText(bytes[at + 1] & 63);
        const CGMove m = findMove(board, move);
        ASSERT_FALSE(m.isIllegal()) << "record " << at / 2 << " " << move;
        ASSERT_TRUE(board.isReallyLegal(m)) << "record " << at / 2 << " " << move;
        EXPECT_TRUE(bookMoves(book, board).count(move)) << "record " << at / 2 << " " << move;
        ++checked;
        board.doMove(m);
        ++depth;
        lastAtDepth.push_back((bytes[at] & 0x40) != 0);
        if (bytes[at] & 0x80) {
            // Back up to the deepest move that has a sibling still to come.
            while (depth > 0 && lastAtDepth.back()) {
                board.undoMove();
                lastAtDepth.pop_back();
                --depth;
            }
            if (depth == 0) {
                EXPECT_EQ(at + 2, bytes.size() & ~size_t(1)) << "records after the tree's end";
                break;
            }
            board.undoMove();
            lastAtDepth.pop_back();
            --depth;
        }
    }
    EXPECT_EQ(depth, 0) << "a line without an end";
    EXPECT_GT(checked, 20);
}
