/*
 * Pins down the number and text forms that board code relies on: squares, pieces, moves and the
 * step tables between squares. Most tests run small tables of literal cases through the conversion
 * functions, with no engine or position set up. The square layout checked first carries over to
 * the moves and steps, which are written with the same square numbers.
 */
#include "zarod/engine/Encodings.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Encodings, SquareText) {
    struct Case {
        const char* text;
        // The file goes in the high four bits and the rank in the low four, both from zero: e4 is
        // file 4, rank 3, so 0x43.
        U8 square;
    } cases[] = {{"e4", 0x43}, {"E4", 0x43}, {"h8", 0x77}, {"a1", 0x00}, {"b1", 0x10}, {"a8", 0x07}};
    for (const Case& c : cases) {
        EXPECT_EQ(CGBoardindex::stringToBoardindex(c.text), c.square) << c.text;
        // The check is stricter than the conversion: "E4" converts to 0x43 yet is refused as
        // square text.
        EXPECT_EQ(CGBoardindex::isSquareText(c.text), c.text[0] >= 'a') << "files are lower case: " << c.text;
    }
    EXPECT_FALSE(CGBoardindex::isSquareText("i1"));
    EXPECT_FALSE(CGBoardindex::isSquareText("a9"));
    EXPECT_FALSE(CGBoardindex::isSquareText("z"));

    const char* first = CGBoardindex::boardindexToString(0x78);
    EXPECT_STREQ(first, "");
    const char* second = CGBoardindex::boardindexToString(0x43);
    // Both calls return the same buffer, so the second overwrites the first result. Copy the text
    // before converting another square.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "e4");
}

TEST(Encodings, PieceText) {
    EXPECT_EQ(CGSquare::stringToSquare("q"), BQUEEN);
    // Without a colour the letter's case decides; a colour argument, 0 for White and 1 for Black,
    // overrides it.
    EXPECT_EQ(CGSquare::stringToSquare("q", 0), WQUEEN);
    EXPECT_EQ(CGSquare::stringToSquare("N", 1), BKNIGHT);
    EXPECT_EQ(CGSquare::stringToSquare("x"), EMPTY);
    EXPECT_EQ(CGSquare::stringToSquare("x", 1), EMPTY);
    EXPECT_EQ(CGSquare::squareToChar(EMPTY), 0);
    EXPECT_EQ(CGSquare::squareToChar(BORDER), 0);
    EXPECT_EQ(CGSquare::squareToChar(BROOK), 'r');
    EXPECT_FALSE(CGSquare(BORDER).isWhite());
    EXPECT_FALSE(CGSquare(EMPTY).isWhite());
    EXPECT_FALSE(CGSquare(BORDER).isBlack());
    EXPECT_FALSE(CGSquare(EMPTY).isBlack());
    EXPECT_TRUE(CGSquare(WQUEEN).isWhite());
    EXPECT_TRUE(CGSquare(BKING).isBlack());
}

TEST(Encodings, Moves) {
    EXPECT_TRUE(CGMove().isIllegal());
    EXPECT_TRUE(oIllegalmove.isIllegal());
    EXPECT_FALSE(oNullmove.isIllegal());
    // Two moves can both be illegal and still differ, so test with isIllegal() rather than
    // comparing with oIllegalmove.
    EXPECT_NE(CGMove(), oIllegalmove);
    EXPECT_EQ(CGMove(0x46, WQUEEN, 0x47, 0x17), CGMove(0x46, WQUEEN, 0x47, 0x17));

    char buf[8];
    CGMove(0x46, WQUEEN, 0x47, 0x17).toString(buf);
    EXPECT_STREQ(buf, "e7e8Q");
    CGMove(0x41, BQUEEN, 0x40, 0x17).toString(buf);
    EXPECT_STREQ(buf, "e2e1q");
    CGMove(0x41, WPAWN, 0x43, 0x07).toString(buf);
    EXPECT_STREQ(buf, "e2e4");
}

TEST(Encodings, StepTables) {
    struct Case {
        const S8* table;
        U8 from, to;
        int step;
    } cases[] = {
        {mdQueenDifference, 0x40, 0x43, 1},   // e1 up the file to e4
        {mdQueenDifference, 0x00, 0x77, 17},  // a1-h8 diagonal
        {mdQueenDifference, 0x70, 0x07, -15}, // h1-a8 diagonal
        {mdQueenDifference, 0x00, 0x12, 0},   // a knight's jump is no line
        {mdRookDifference, 0x00, 0x77, 0},    // no rook line
        {mdBishopDifference, 0x00, 0x70, 0},  // no bishop line
        {mdKnightDifference, 0x10, 0x22, 18}, // b1-c3
        {mdKingDifference, 0x43, 0x44, 1},    // one step only
        {mdKingDifference, 0x43, 0x45, 0},    //
        {mdWPawnDifference, 0x43, 0x54, 17},  // e4 takes on f5
        {mdWPawnDifference, 0x43, 0x34, -15}, // e4 takes on d5
        {mdWPawnDifference, 0x43, 0x44, 0},   // a push is no attack
        {mdBPawnDifference, 0x43, 0x32, -17}, // e4 takes on d3
        {mdPieceDifference[BPAWN], 0x43, 0x52, 15},
    };
    // A file is 16 and a rank 1, so h1-a8 is 7 - 112 = -105, seven steps of -15. Zero means the
    // piece has no such line or jump.
    for (const Case& c : cases)
        EXPECT_EQ(stepTowards(c.table, c.from, c.to), c.step) << int(c.from) << "->" << int(c.to);
    // These two entries have no table, so a piece must be known before its entry is passed to
    // stepTowards.
    EXPECT_EQ(mdPieceDifference[BORDER], nullptr);
    EXPECT_EQ(mdPieceDifference[EMPTY], nullptr);
}
