// The opening book "openings.fbk": one depth-first move tree, read whole, replayed on a small board
// of its own to find every move played from the current position (or from its colour-reversed
// mirror).
//
// File layout: a sequence of 2-byte records, one per tree node in pre-order (a node, its subtree,
// then its next sibling); an odd trailing byte is ignored.
//   byte 0  bits 0-5  from-square, rank * 8 + file (a1 0, h8 63)
//           bit 6     clear: a sibling follows this node's subtree; set: last alternative
//           bit 7     set: the node has no children (the line ends)
//   byte 1  bits 0-5  to-square, same numbering
//           bits 6-7  move class 0..3, marked 1, 2, 4, 3; mark 4 is never played
// The first record is the first move from the standard start position; castling is the king's
// two-file move; a pawn reaching the last rank becomes a queen.
#pragma once

#include "platform/types.h"
#include "zarod/engine/CGBoard.h"

#include <vector>

namespace QXZarod {
struct STRAYUDADINAMICA {
    U8 from; // 64-square order: file * 8 + rank
    U8 to;
    U8 reserved[2];
};
} // namespace QXZarod

struct BraskMoveEntry {
    U8 from, to;  // 64-square order
    U8 promotion; // book code of the new piece (2 queen), 0 otherwise
    U8 mark;
    S32 record;
};

struct BraskMoveList {
    static constexpr int kSize = 256;
    BraskMoveEntry entries[kSize];
};

class OpeningBook {
public:
    virtual ~OpeningBook() = default;
    virtual int FillMoveList(int unused, const CGBoard& board, BraskMoveList& list) = 0;
    virtual CGMove GetRandomMove(const CGBoard& board) = 0;
    virtual CGMove GetRandomMoveWeighted(const CGBoard& board) = 0;
    virtual int getMovimientos(const CGBoard& board, QXZarod::STRAYUDADINAMICA* out, int capacity = 65) = 0;
    virtual void Stop() {}
    virtual const U8* getStringBook(int* size) = 0;
    virtual bool HasBook() const = 0;
    virtual int FilterMoves(BraskMoveList& list, int count) = 0;
};

class FbkBook : public OpeningBook {
public:
    static constexpr int kMaxLine = 256;

    // Reads the file whole; a missing, empty or corrupt file gives an empty book.
    explicit FbkBook(const char* fileName);
    // A book over data in memory (copied).
    FbkBook(const U8* data, size_t size);

    int FillMoveList(int unused, const CGBoard& board, BraskMoveList& list) override;
    CGMove GetRandomMove(const CGBoard& board) override;
    CGMove GetRandomMoveWeighted(const CGBoard& board) override;
    int getMovimientos(const CGBoard& board, QXZarod::STRAYUDADINAMICA* out, int capacity = 65) override;
    const U8* getStringBook(int* size) override;
    bool HasBook() const override { return !mData.empty(); }
    // Why the last file given was refused; empty when it was read.
    const char* GetError() const { return mError; }
    // The random choices come from a generator of this book; tests seed it.
    void seed(U32 value) { mRandom = value ? value : 1; }

protected:
    struct Line {
        U8 from, to;
        bool sibling;
    };
    void load(const U8* data, size_t size);
    bool testBook();
    void resetBoard();
    void execute(U8 from, U8 to);
    CGMove toMove(const BraskMoveList& list, int index, const CGBoard& board) const;
    U32 random();

    std::vector<U8> mData;
    U8 mBoard[64];
    U16 mPawnMask = 0;
    const char* mError = "";
    U32 mRandom = 12345;
};

class GeneralBook : public FbkBook {
public:
    using FbkBook::FbkBook;
    // Keeps the entries whose mark is at most 3.
    int FilterMoves(BraskMoveList& list, int count) override;
};
