/*
 * Holds one chess position in a 128-entry array, loads it from FEN text, plays moves given as text
 * and judges mating material. SetPosition has ParseFEN fill a separate FenPosition and copies it
 * to the board only once the whole text is accepted. It then runs findCastlingSquares, which
 * records the home squares of kings and rooks. EnterMove compares each move with those squares to
 * drop castling rights, so a position must be loaded before moves are entered.
 */
#include "zarod/engine/CSimpleboard.h"

#include "zarod/engine/Encodings.h"

#include <cstdio>
#include <cstring>

namespace {

const char* kStartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Error texts with a detail are formatted here; one board at a time reads them.
thread_local char tErrorText[96];

// The pointer is passed on, not copied, so the text must outlive the call: a literal, or
// tErrorText, which the next formatted error on the same thread overwrites.
bool fail(const char** error, const char* text) {
    if (error)
        *error = text;
    return false;
}

// The file is the high nibble and the rank the low one, both from 0: e1 is 0x40, h8 is 0x77. An
// index with a bit of 0x88 set is off the board.
U8 sq(int file, int rank) {
    return U8(file * 16 + rank);
}

// The outermost rook of a colour on its home rank, scanning from one corner.
U8 findRook(const U8* squares, U8 rook, int rank, bool fromH) {
    for (int i = 0; i < 8; ++i) {
        int file = fromH ? 7 - i : i;
        if (squares[sq(file, rank)] == rook)
            return sq(file, rank);
    }
    // 0xFF means none, since 0 is a real square, a1.
    return 0xFF;
}

U8 findKing(const U8* squares, U8 king, int rank) {
    for (int file = 7; file >= 0; --file)
        if (squares[sq(file, rank)] == king)
            return sq(file, rank);
    return 0xFF;
}

// Keeps a castling right only when its king stands on the home rank with the rook on that side.
U8 usableRights(const U8* squares, U8 castle) {
    U8 keep = 0;
    for (int colour = 0; colour < 2; ++colour) {
        int rank = colour ? 7 : 0;
        U8 c = colour ? 8 : 0;
        U8 king = findKing(squares, WKING | c, rank);
        if (king == 0xFF)
            continue;
        U8 shortBit = colour ? 4 : 1, longBit = colour ? 8 : 2;
        U8 rookOO = findRook(squares, WROOK | c, rank, true);
        U8 rookOOO = findRook(squares, WROOK | c, rank, false);
        // On one rank the larger index is nearer the h-file. With a king on e1 (0x40) and a lone
        // rook on a1 (0x00), the scan from h also finds a1, and this comparison drops the short
        // right.
        if ((castle & shortBit) && rookOO != 0xFF && rookOO > king)
            keep |= shortBit;
        if ((castle & longBit) && rookOOO != 0xFF && rookOOO < king)
            keep |= longBit;
    }
    return keep;
}

} // namespace

CSimpleboard::CSimpleboard() {
    positionText[0] = 0;
    for (int i = 0; i < 128; ++i)
        squares[i] = (i & 0x88) ? BORDER : EMPTY;
}

void CSimpleboard::SetStartPosition() {
    SetPosition(kStartFEN);
}

// Parses into a local position and assigns out only at the end, so a failure leaves out untouched.
// Whatever follows the en-passant field is ignored.
bool CSimpleboard::ParseFEN(const char* text, FenPosition& out, const char** error) {
    if (!text)
        return fail(error, "FEN: no text");
    size_t len = strnlen(text, kMaxPositionText + 1);
    if (len > size_t(kMaxPositionText))
        return fail(error, "FEN: text longer than 100 characters");

    FenPosition pos;
    for (int i = 0; i < 128; ++i)
        pos.squares[i] = (i & 0x88) ? BORDER : EMPTY;
    const char* p = text;
    while (*p == ' ')
        ++p;

    // FEN lists the eighth rank first, so rank counts down while file counts the squares filled:
    // "p6p" gives 1 + 6 + 1 = 8, a complete rank.
    int rank = 7, file = 0;
    bool trailingSlash = false;
    for (; *p && *p != ' '; ++p) {
        char c = *p;
        if (trailingSlash)
            return fail(error, "FEN: more than 8 ranks in the piece placement");
        if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) {
                std::snprintf(tErrorText, sizeof tErrorText, "FEN: rank %d has more than 8 squares", rank + 1);
                return fail(error, tErrorText);
            }
        } else if (c == '/') {
            if (file != 8) {
                std::snprintf(tErrorText, sizeof tErrorText, "FEN: rank %d does not have 8 squares", rank + 1);
                return fail(error, tErrorText);
            }
            if (rank == 0)
                trailingSlash = true; // the engine writes a '/' after the first rank too
            else {
                --rank;
                file = 0;
            }
        } else {
            U8 code = CGSquare::stringToSquare(p);
            if (code == EMPTY) {
                std::snprintf(tErrorText, sizeof tErrorText, "FEN: unexpected character '%c' in the piece placement",
                              c);
                return fail(error, tErrorText);
            }
            if (file >= 8) {
                std::snprintf(tErrorText, sizeof tErrorText, "FEN: rank %d has more than 8 squares", rank + 1);
                return fail(error, tErrorText);
            }
            pos.squares[sq(file, rank)] = code;
            ++file;
        }
    }
    // Text that ends early leaves rank above 0 or file below 8. A trailing slash changes neither,
    // so it passes.
    if (rank != 0 || file != 8)
        return fail(error, "FEN: the piece placement does not describe 8 ranks of 8 squares");

    while (*p == ' ')
        ++p;
    if (*p == 'w' || *p == 'W')
        pos.side = 0;
    else if (*p == 'b' || *p == 'B')
        pos.side = 1;
    else
        return fail(error, "FEN: side to move must be w or b");
    ++p;
    if (*p && *p != ' ')
        return fail(error, "FEN: side to move must be w or b");

    // Missing castling and en-passant fields read as "-".
    pos.castle = 0;
    while (*p == ' ')
        ++p;
    for (; *p && *p != ' '; ++p) {
        switch (*p) {
        case 'K':
            pos.castle |= 1;
            break;
        case 'Q':
            pos.castle |= 2;
            break;
        case 'k':
            pos.castle |= 4;
            break;
        case 'q':
            pos.castle |= 8;
            break;
        case '-':
            break;
        default: {
            // A file letter names the castling rook (a common way to write a random start's
            // rights): upper case White's, lower case Black's; the king's side it stands on gives the
            // right. Castling always takes the outermost rook, so a letter naming another rook of
            // the same side cannot be held.
            const bool white = *p >= 'A' && *p <= 'H';
            if (!white && !(*p >= 'a' && *p <= 'h'))
                return fail(error, "FEN: bad castling field");
            const int rank = white ? 0 : 7;
            const U8 own = white ? 0 : 8;
            const U8 rook = sq(*p - (white ? 'A' : 'a'), rank);
            const U8 king = findKing(pos.squares, WKING | own, rank);
            // Like a K or Q without its king or rook, the letter then gives no right.
            if (king == 0xFF || pos.squares[rook] != (WROOK | own))
                break;
            const bool kingSide = rook > king;
            // With the king on b1 (0x10) and rooks on f1 and h1, F names 0x50 but the scan from h
            // finds 0x70, so the text is refused; H would match and set bit 1.
            if (findRook(pos.squares, WROOK | own, rank, kingSide) != rook) {
                std::snprintf(tErrorText, sizeof tErrorText,
                              "FEN: castling field names the inner rook on file %c; only the outermost castles", *p);
                return fail(error, tErrorText);
            }
            pos.castle |= white ? (kingSide ? 1 : 2) : (kingSide ? 4 : 8);
        }
        }
    }

    pos.epSquare = 0;
    while (*p == ' ')
        ++p;
    if (*p && *p != '-') {
        if (!CGBoardindex::isSquareText(p) || (p[2] && p[2] != ' '))
            return fail(error, "FEN: bad en-passant square");
        pos.epSquare = CGBoardindex::stringToBoardindex(p);
    }

    // Impossible content.
    int men[2] = {0, 0}, kings[2] = {0, 0};
    for (int s = 0; s < 128; ++s) {
        if (s & 0x88)
            continue;
        U8 c = pos.squares[s];
        if (c == EMPTY)
            continue;
        int colour = (c & 8) ? 1 : 0;
        ++men[colour];
        if ((c & 7) == WKING)
            ++kings[colour];
    }
    if (kings[0] != 1 || kings[1] != 1)
        return fail(error, "FEN: each side needs exactly one king");
    if (men[0] > 16 || men[1] > 16)
        return fail(error, "FEN: more than 16 men on one side");
    // For e6 (0x45) with White to move, the black pawn must stand on e5 (0x44) and e7 (0x46) must
    // be empty. Whether a pawn can capture there is not tested.
    if (pos.epSquare) {
        U8 e = pos.epSquare;
        // White to move: the square on the sixth rank, a black pawn in front of it, both behind empty.
        bool fits = pos.side == 0 ? ((e & 7) == 5 && pos.squares[e - 1] == BPAWN && pos.squares[e] == EMPTY &&
                                     pos.squares[e + 1] == EMPTY)
                                  : ((e & 7) == 2 && pos.squares[e + 1] == WPAWN && pos.squares[e] == EMPTY &&
                                     pos.squares[e - 1] == EMPTY);
        if (!fits)
            return fail(error, "FEN: the en-passant square does not fit the position");
    }
    // Rights that the placement cannot support are dropped silently rather than refused.
    pos.castle = usableRights(pos.squares, pos.castle);
    out = pos;
    if (error)
        *error = "";
    return true;
}

// A refused text changes only mError. positionText keeps the text as loaded; EnterMove does not
// update it.
bool CSimpleboard::SetPosition(const char* text) {
    FenPosition pos;
    if (!ParseFEN(text, pos, &mError))
        return false;
    std::memcpy(squares, pos.squares, sizeof squares);
    side = pos.side;
    xside = side ^ 1;
    castle = pos.castle;
    epSquare = pos.epSquare;
    std::strncpy(positionText, text, kMaxPositionText);
    positionText[kMaxPositionText] = 0;
    findCastlingSquares();
    return true;
}

// ParseFEN accepts pawns on the first and last ranks, so callers that care must ask here.
bool CSimpleboard::hasOuterRankPawn() const {
    for (int file = 0; file < 8; ++file)
        for (int rank = 0; rank < 8; rank += 7) {
            const U8 c = squares[sq(file, rank)];
            if (c == WPAWN || c == BPAWN)
                return true;
        }
    return false;
}

// Asks whether mate is possible at all with this material, not whether it can be forced. An own
// pawn, rook or queen settles it at once; a bare king gives false.
bool CSimpleboard::canMate(int colour) const {
    const U8 own = colour ? 8 : 0;
    int ownMen = 0, ownKnights = 0, ownBishops = 0, otherHelpers = 0, pawnsOrKnights = 0;
    bool lightBishop = false, darkBishop = false;
    for (int file = 0; file < 8; ++file)
        for (int rank = 0; rank < 8; ++rank) {
            const U8 c = squares[sq(file, rank)];
            if (c == EMPTY || (c & 7) == WKING || (c & 7) > WQUEEN)
                continue;
            const U8 kind = c & 7;
            const bool ours = (c & 8) == own;
            if (kind == WPAWN || kind == WKNIGHT)
                ++pawnsOrKnights;
            // The sum is even on dark squares: a1 gives 0, while h1 gives 7 and is light. Bishops
            // of both sides are recorded.
            if (kind == WBISHOP)
                ((file + rank) % 2 ? lightBishop : darkBishop) = true;
            if (!ours) {
                if (kind != WQUEEN)
                    ++otherHelpers;
                continue;
            }
            if (kind == WPAWN || kind == WROOK || kind == WQUEEN)
                return true;
            ++ownMen;
            ownKnights += kind == WKNIGHT;
            ownBishops += kind == WBISHOP;
        }
    // The other side's men can shut its own king in, queens excepted, which would take the knight.
    if (ownKnights)
        return ownMen > 1 || otherHelpers > 0;
    // Own pawns and knights have already returned, so pawnsOrKnights counts only the other side's
    // here. A bishop on c1 against one on f8 fails, as 2 + 0 and 5 + 7 are both even; against one
    // on c8 (2 + 7 = 9) it succeeds.
    if (ownBishops)
        return (lightBishop && darkBishop) || pawnsOrKnights > 0;
    return false;
}

// These squares describe the loaded position and stay fixed while moves are entered. A rook
// without its right is stored as 0xFF. The scan matches the one in usableRights, so it finds the
// rook that earned the right.
void CSimpleboard::findCastlingSquares() {
    whiteRookOOO = (castle & 2) ? findRook(squares, WROOK, 0, false) : 0xFF;
    whiteRookOO = (castle & 1) ? findRook(squares, WROOK, 0, true) : 0xFF;
    whiteKing = findKing(squares, WKING, 0);
    blackRookOOO = (castle & 8) ? findRook(squares, BROOK, 7, false) : 0xFF;
    blackRookOO = (castle & 4) ? findRook(squares, BROOK, 7, true) : 0xFF;
    blackKing = findKing(squares, BKING, 7);

    // From e1 with the rook on h1 the target is the king's g1 (0x60). In other placements it is
    // the rook's own square, the king-takes-rook form that EnterMove also accepts.
    oOOWhite = CGMove(whiteKing, WKING, (whiteKing == 0x40 && whiteRookOO == 0x70) ? 0x60 : whiteRookOO, 0x27);
    oOOOWhite = CGMove(whiteKing, WKING, (whiteKing == 0x40 && whiteRookOOO == 0x00) ? 0x20 : whiteRookOOO, 0x27);
    oOOBlack = CGMove(blackKing, BKING, (blackKing == 0x47 && blackRookOO == 0x77) ? 0x67 : blackRookOO, 0x27);
    oOOOBlack = CGMove(blackKing, BKING, (blackKing == 0x47 && blackRookOOO == 0x07) ? 0x27 : blackRookOOO, 0x27);
}

// Plays the move without testing its legality. The result is true only for a reversible move; pawn
// moves, captures and castling give false, and so does unreadable text, which leaves the board
// unchanged.
bool CSimpleboard::EnterMove(const char* move) {
    if (!move || !CGBoardindex::isSquareText(move) || !CGBoardindex::isSquareText(move + 2))
        return false;
    U8 from = CGBoardindex::stringToBoardindex(move);
    U8 to = CGBoardindex::stringToBoardindex(move + 2);
    U8 captured = squares[to];
    U8 piece = squares[from];
    bool reversible = true;

    if (move[4]) {
        // An unknown letter names no piece: the promoting pawn leaves an empty square.
        piece = CGSquare::stringToSquare(move + 4);
        reversible = false;
    }
    if ((piece & 7) == WPAWN || captured != EMPTY)
        reversible = false;

    // Taken from the start square before it is emptied, because on a promotion piece already holds
    // the new man.
    bool pawn = (squares[from] & 7) == WPAWN;
    // A pawn that changes file onto an empty square is capturing en passant. For e5d6 (0x44 to
    // 0x35) the black pawn is removed from d5 (0x34).
    if (pawn && captured == EMPTY && (from >> 4) != (to >> 4)) {
        squares[(squares[from] & 8) ? to + 1 : to - 1] = EMPTY;
        reversible = false;
    }

    squares[from] = EMPTY;
    squares[to] = piece;

    if ((piece & 7) == WKING) {
        U8 colour = piece & 8;
        int rank = to & 7;
        if (captured == (WROOK | colour)) {
            // King onto its own rook.
            squares[to] = EMPTY;
            // The rook's square is emptied before either man is placed, because it may be a target
            // itself: with king f1 and rook g1, the king ends on g1.
            bool hSide = to > from;
            squares[sq(hSide ? 5 : 3, rank)] = WROOK | colour;
            squares[sq(hSide ? 6 : 2, rank)] = piece;
            reversible = false;
        } else if (to == from + 32 && onBoard(to + 16)) {
            // For e1g1 (0x40 to 0x60) the rook goes from 0x70 to 0x50.
            squares[to - 16] = squares[to + 16];
            squares[to + 16] = EMPTY;
            reversible = false;
        } else if (to + 32 == from && to >= 32) {
            // For e1c1 (0x40 to 0x20) the rook goes from 0x00 to 0x30; the test to >= 32 keeps the
            // index to - 32 from going negative.
            squares[to + 16] = squares[to - 32];
            squares[to - 32] = EMPTY;
            reversible = false;
        }
    }

    // The square lasts for one move, so it is cleared first. Any double step sets it, even with no
    // enemy pawn near: e2e4 gives (0x41 + 0x43) / 2 = 0x42, e3.
    epSquare = 0;
    if (pawn && (to == from + 2 || to + 2 == from))
        epSquare = U8((from + to) / 2);

    if (from == whiteKing)
        castle &= ~3;
    // Testing the target too ends the right when the rook is captured at home. A stored 0xFF
    // matches no on-board square, and clearing a bit twice is harmless.
    if (from == whiteRookOO || to == whiteRookOO)
        castle &= ~1;
    if (from == whiteRookOOO || to == whiteRookOOO)
        castle &= ~2;
    if (from == blackKing)
        castle &= ~12;
    if (from == blackRookOO || to == blackRookOO)
        castle &= ~4;
    if (from == blackRookOOO || to == blackRookOOO)
        castle &= ~8;

    side ^= 1;
    xside ^= 1;
    return reversible;
}
