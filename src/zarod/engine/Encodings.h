// The three one-byte codes every part of the standard engine speaks: squares on the 0x88 grid,
// piece codes and four-byte moves, with their text forms.
//
// Square index: file * 16 + rank (a1 = 0x00, a8 = 0x07, b1 = 0x10, h8 = 0x77); a byte with a bit
// of 0x88 set is off the board. 0x78 marks a square that is not set.
//
// Piece codes: 0 K, 1 B, 2 N, 3 R, 4 P, 5 Q, 6 border, 7 empty, 8..13 the black pieces
// (bit 3 = black, code & 7 = kind).
//
// Move, four bytes compared and copied as one word:
//   byte 0  from-square
//   byte 1  code of the moving piece (the new piece for a promotion)
//   byte 2  to-square
//   byte 3  bits 0-3 captured code (7 = none), 0x10 promotion, 0x20 castling,
//           0x40 en passant, 0x80 capture
#pragma once

#include "platform/types.h"

#include <bit>

enum : U8 {
    WKING = 0,
    WBISHOP = 1,
    WKNIGHT = 2,
    WROOK = 3,
    WPAWN = 4,
    WQUEEN = 5,
    BORDER = 6,
    EMPTY = 7,
    BKING = 8,
    BBISHOP = 9,
    BKNIGHT = 10,
    BROOK = 11,
    BPAWN = 12,
    BQUEEN = 13,
};

constexpr U8 NOSQUARE = 0x78;

inline constexpr bool onBoard(int square) {
    return (square & 0x88) == 0;
}

class CGBoardindex {
public:
    constexpr CGBoardindex(U8 index = NOSQUARE) : mIndex(index) {}
    constexpr U8 getIndex() const { return mIndex; }

    // Reads the first two characters without validation; callers check for [a-h][1-8] first.
    static U8 stringToBoardindex(const char* text);
    // Text of a square in one static buffer that every call overwrites; "" when off the board.
    static const char* boardindexToString(U8 index);
    // True when text starts with a file letter a-h (lower case, as move text writes it) and a
    // rank digit 1-8.
    static bool isSquareText(const char* text);

private:
    U8 mIndex;
};

class CGSquare {
public:
    constexpr CGSquare(U8 code = EMPTY) : mCode(code) {}
    constexpr U8 getSquare() const { return mCode; }
    constexpr bool isWhite() const { return mCode <= 5; }
    constexpr bool isBlack() const { return (mCode & 8) != 0; }

    static U8 stringToSquare(const char* text);
    static U8 stringToSquare(const char* text, int black);
    static char squareToChar(U8 code);

private:
    U8 mCode;
};

extern const char gPieceLetters[16]; // "KBNRPQ# kbnrpq%"

class CGMove {
public:
    constexpr CGMove() : from(NOSQUARE), piece(14), to(NOSQUARE), flags(0x0E) {}
    constexpr CGMove(U8 f, U8 p, U8 t, U8 x) : from(f), piece(p), to(t), flags(x) {}

    constexpr U8 getFrom() const { return from; }
    constexpr U8 getFromsquare() const { return piece; }
    constexpr U8 getTo() const { return to; }
    constexpr U8 getFlags() const { return flags; }
    constexpr U8 getCaptured() const { return flags & 15; }
    constexpr bool isIllegal() const { return (from & 0x88) != 0; }
    constexpr bool isPromotion() const { return (flags & 0x10) != 0; }
    constexpr bool isCastle() const { return (flags & 0x20) != 0; }
    constexpr bool isEnPassant() const { return (flags & 0x40) != 0; }
    constexpr bool isCapture() const { return (flags & 0x80) != 0; }

    U32 word() const { return std::bit_cast<U32>(*this); }
    bool operator==(const CGMove& o) const { return word() == o.word(); }
    bool operator!=(const CGMove& o) const { return word() != o.word(); }

    // Coordinate text: e2e4, e7e8Q (white promotion), e2e1q (black). buf needs 6 bytes.
    void toString(char* buf) const;

    U8 from;
    U8 piece;
    U8 to;
    U8 flags;
};
static_assert(sizeof(CGMove) == 4);

inline constexpr CGMove oNullmove{0x00, 0x00, 0x00, 0x00};
inline constexpr CGMove oIllegalmove{0x88, 0x06, 0x88, 0x06};
// Rewritten by the simple board for each position it is given, so that in a random start position
// they hold that position's king and rook squares.
extern CGMove oOOWhite;
extern CGMove oOOOWhite;
extern CGMove oOOBlack;
extern CGMove oOOOBlack;

class CGPiece {
public:
    U8 getPiece() const { return piece; }
    U8 getPos() const { return pos; }
    CGPiece* getPrevious() const { return previous; }
    CGPiece* getNext() const { return next; }

    U8 piece = EMPTY;
    U8 pos = NOSQUARE;
    CGPiece* previous = nullptr;
    CGPiece* next = nullptr;
};

extern const S32 scPiecevalue[16];

// Step tables indexed by (from - to), -127..127: the single step that leads from `from` towards `to`
// for that kind of piece, or 0 when it cannot get there on an empty board.
extern const S8* const mdPieceDifference[16];
extern const S8* const mdWPawnDifference;
extern const S8* const mdBPawnDifference;
extern const S8* const mdKnightDifference;
extern const S8* const mdKingDifference;
extern const S8* const mdBishopDifference;
extern const S8* const mdRookDifference;
extern const S8* const mdQueenDifference;

// The step from square a towards square b in a difference table.
inline S8 stepTowards(const S8* table, int a, int b) {
    return table[a - b];
}
