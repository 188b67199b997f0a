// The standard engine's plainest position: 128 piece codes on the 0x88 grid plus side to move,
// castling rights, en-passant square and the home squares of the kings and castling rooks. It
// reads FEN, plays coordinate move text (both castling notations) and feeds the search board.
#pragma once

#include "platform/types.h"

// A position read from FEN text and checked for impossible content.
struct FenPosition {
    U8 squares[128]; // piece codes; 6 on every off-board index
    U8 side;         // 0 white, 1 black
    U8 castle;       // 1 K, 2 Q, 4 k, 8 q
    U8 epSquare;     // 0 when none
};

class CSimpleboard {
public:
    static constexpr int kMaxPositionText = 100;

    CSimpleboard();

    void SetStartPosition();
    // Reads FEN text. Text that is too long, malformed or describes an impossible position is
    // refused: the board keeps its position and GetError() tells why. Castling rights without
    // their king and rook in place are dropped.
    bool SetPosition(const char* text);
    const char* GetError() const { return mError; }
    // Plays a move in coordinate text; true when it is reversible (no pawn move, capture,
    // promotion or castling). Text that names no squares leaves the board alone.
    bool EnterMove(const char* move);

    // Parses and checks FEN text without touching any board; on failure *error names the fault.
    static bool ParseFEN(const char* text, FenPosition& out, const char** error);

    // A pawn on the first or last rank. The board holds such a position (the controller reports
    // it invalid), but the engine's move generation and evaluation cannot take it: nothing may
    // be searched, generated or evaluated in it.
    bool hasOuterRankPawn() const;
    static constexpr const char* kOuterRankPawnError = "a pawn stands on the first or last rank";

    // Whether a side (0 white, 1 black) has the men to mate by some series of legal moves, by
    // material alone: not with a bare king; not with a king and knight while the other side has
    // nothing but queens beside its king; not with bishops alone when every bishop on the board
    // stands on one colour and no pawn or knight is left. Any other material can.
    bool canMate(int colour) const;

    U8 squares[128];
    U8 side = 0;
    U8 xside = 1;
    U8 castle = 0;
    U8 epSquare = 0;
    U8 blackRookOO = 0xFF;
    U8 blackRookOOO = 0xFF;
    U8 blackKing = 0xFF;
    U8 whiteRookOO = 0xFF;
    U8 whiteRookOOO = 0xFF;
    U8 whiteKing = 0xFF;
    char positionText[kMaxPositionText + 1];

private:
    void findCastlingSquares();
    const char* mError = "";
};
