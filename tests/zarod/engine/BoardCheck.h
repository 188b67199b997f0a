// Debug checks of the search board: every incremental fact against a recomputation from scratch,
// and a snapshot that tells whether taking a move back restored the board bit for bit.
#pragma once

#include "zarod/engine/CGBoard.h"

#include <string>
#include <vector>

// Empty when the board is consistent, else what differs.
std::string checkBoard(const CGBoard& board);

struct BoardSnapshot {
    explicit BoardSnapshot(const CGBoard& board);
    bool operator==(const BoardSnapshot& other) const;
    std::vector<unsigned char> bytes;
};

// Perft that checks the board after every move made and after every move taken back; stops at
// the first fault and reports it in `fault`.
unsigned long long checkedPerft(CGBoard& board, int depth, std::string& fault);

// Depth / node count / FEN lines of the committed oracle file.
struct PerftCase {
    int depth;
    unsigned long long nodes;
    std::string fen;
};
std::vector<PerftCase> loadPerftCases();

// Sets a board up from FEN through the simple board, as the engine does.
bool setupBoard(CGBoard& board, const std::string& fen);
