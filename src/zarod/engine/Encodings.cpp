/*
 * Converts squares, pieces and moves between text and the engine's byte codes, and builds at
 * compile time the tables that tell which single step leads a piece from one square towards
 * another. A generator enters the steps of a piece under the difference from - to, and the
 * exported pointers aim at the middle of those arrays so that negative differences can index them.
 * The square reader does no checking, so its callers must validate the text first.
 */
#include "zarod/engine/Encodings.h"

#include <array>

const char gPieceLetters[16] = "KBNRPQ# kbnrpq%";

// The squares are the king's: 0x40 to 0x60 is e1 to g1. Flags 0x27 join the castling bit 0x20 with
// captured code 7, meaning nothing is taken.
CGMove oOOWhite{0x40, WKING, 0x60, 0x27};
CGMove oOOOWhite{0x40, WKING, 0x20, 0x27};
CGMove oOOBlack{0x47, BKING, 0x67, 0x27};
CGMove oOOOBlack{0x47, BKING, 0x27, 0x27};

// Indexed by piece code. The black half repeats the white one, and codes 6, 7, 14 and 15 are worth
// 0.
const S32 scPiecevalue[16] = {20000, 330, 330, 560, 100, 1040, 0, 0, 20000, 330, 330, 560, 100, 1040, 0, 0};

namespace {

using DiffTable = std::array<S8, 256>;

constexpr int kCenter = 128;

// Entry for difference (from - to) = -step * k holds the step.
constexpr void put(DiffTable& t, int step, int k) {
    // Step 16 taken three times, from 0x00 to 0x30, gives the difference -48 and so fills index
    // 80. Slides of 1, 15, 16 and 17 never share an entry within seven steps, so the order of the
    // steps does not matter.
    t[kCenter - step * k] = static_cast<S8>(step);
}

constexpr bool isSquareDifference(int diff) {
    for (int a = 0; a < 128; ++a)
        if (onBoard(a) && a + diff >= 0 && a + diff < 128 && onBoard(a + diff))
            return true;
    return false;
}

constexpr DiffTable makeSteps(std::initializer_list<int> steps, bool slide) {
    DiffTable t{};
    for (int s : steps)
        for (int k = 1; k <= (slide ? 7 : 1); ++k)
            if (isSquareDifference(s * k))
                put(t, s, k);
    return t;
}

// Only the two capturing steps of a pawn are entered, so a plain push looks up 0.
constexpr DiffTable kWPawn = makeSteps({17, -15}, false);
constexpr DiffTable kBPawn = makeSteps({-17, 15}, false);
constexpr DiffTable kKnight = makeSteps({14, -14, 18, -18, 31, -31, 33, -33}, false);
constexpr DiffTable kKing = makeSteps({1, -1, 15, -15, 16, -16, 17, -17}, false);
constexpr DiffTable kBishop = makeSteps({15, -15, 17, -17}, true);
constexpr DiffTable kRook = makeSteps({1, -1, 16, -16}, true);
constexpr DiffTable kQueen = makeSteps({15, -15, 17, -17, 1, -1, 16, -16}, true);

} // namespace

const S8* const mdWPawnDifference = kWPawn.data() + kCenter;
const S8* const mdBPawnDifference = kBPawn.data() + kCenter;
const S8* const mdKnightDifference = kKnight.data() + kCenter;
const S8* const mdKingDifference = kKing.data() + kCenter;
const S8* const mdBishopDifference = kBishop.data() + kCenter;
const S8* const mdRookDifference = kRook.data() + kCenter;
const S8* const mdQueenDifference = kQueen.data() + kCenter;

// Codes 6, 7, 14 and 15 have no table, so a lookup needs a real piece code.
const S8* const mdPieceDifference[16] = {
    kKing.data() + kCenter,
    kBishop.data() + kCenter,
    kKnight.data() + kCenter,
    kRook.data() + kCenter,
    kWPawn.data() + kCenter,
    kQueen.data() + kCenter,
    nullptr,
    nullptr,
    kKing.data() + kCenter,
    kBishop.data() + kCenter,
    kKnight.data() + kCenter,
    kRook.data() + kCenter,
    kBPawn.data() + kCenter,
    kQueen.data() + kCenter,
    nullptr,
    nullptr,
};

U8 CGBoardindex::stringToBoardindex(const char* text) {
    int file = static_cast<unsigned char>(text[0]);
    // Folds lower case to upper, so "e4" and "E4" both give file 4 and rank 3, which is 0x43.
    if (file >= 'a')
        file -= 32;
    file -= 'A';
    return static_cast<U8>(((file << 4) & 0xF0) + (text[1] - '1'));
}

bool CGBoardindex::isSquareText(const char* text) {
    return text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8';
}

const char* CGBoardindex::boardindexToString(U8 index) {
    static char buf[3];
    if (index & 0x88) {
        buf[0] = 0;
        return buf;
    }
    buf[0] = static_cast<char>('a' + (index >> 4));
    buf[1] = static_cast<char>('1' + (index & 7));
    buf[2] = 0;
    return buf;
}

U8 CGSquare::stringToSquare(const char* text) {
    switch (text[0]) {
    case 'K':
        return WKING;
    case 'B':
        return WBISHOP;
    case 'N':
        return WKNIGHT;
    case 'R':
        return WROOK;
    case 'P':
        return WPAWN;
    case 'Q':
        return WQUEEN;
    case 'k':
        return BKING;
    case 'b':
        return BBISHOP;
    case 'n':
        return BKNIGHT;
    case 'r':
        return BROOK;
    case 'p':
        return BPAWN;
    case 'q':
        return BQUEEN;
    default:
        return EMPTY;
    }
}

// The flag alone decides the colour and the letter's case is ignored: 'N' with black set gives 2 |
// 8 = 10. An unknown letter returns EMPTY without the colour bit, since 7 | 8 would be no valid
// code.
U8 CGSquare::stringToSquare(const char* text, int black) {
    char c = text[0];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    U8 colour = black ? 8 : 0;
    switch (c) {
    case 'K':
        return WKING | colour;
    case 'B':
        return WBISHOP | colour;
    case 'N':
        return WKNIGHT | colour;
    case 'R':
        return WROOK | colour;
    case 'P':
        return WPAWN | colour;
    case 'Q':
        return WQUEEN | colour;
    default:
        return EMPTY;
    }
}

char CGSquare::squareToChar(U8 code) {
    if (code == BORDER || code == EMPTY || code > BQUEEN)
        return 0;
    return gPieceLetters[code];
}

void CGMove::toString(char* buf) const {
    buf[0] = static_cast<char>('a' + (from >> 4));
    buf[1] = static_cast<char>('1' + (from & 7));
    buf[2] = static_cast<char>('a' + (to >> 4));
    buf[3] = static_cast<char>('1' + (to & 7));
    int n = 4;
    // For a promotion the piece byte already holds the new piece, whose letter case shows the
    // colour. This fifth character plus the terminator is why the buffer needs six bytes.
    if (isPromotion())
        buf[n++] = gPieceLetters[piece & 15];
    buf[n] = 0;
}
