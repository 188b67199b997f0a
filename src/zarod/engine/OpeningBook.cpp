#include "zarod/engine/OpeningBook.h"

#include "console/console.h"
#include "platform/disc/fileStream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <cstring>

namespace {

// The book is held whole for the game; it shares MEM2 with the engine's tables and the scene.
constexpr U32 kMaxBookFileSize = 16u << 20;

enum : U8 { BK_EMPTY = 0, BK_KING = 1, BK_QUEEN = 2, BK_KNIGHT = 3, BK_BISHOP = 4, BK_ROOK = 5, BK_PAWN = 6 };

const U8 evalcbs[4] = {1, 2, 4, 3};
const U8 pieceConvert[16] = {1, 4, 3, 5, 6, 2, 0, 0, 9, 12, 11, 13, 14, 10, 0, 0};

// A file square (rank * 8 + file) in the book board's order (file * 8 + rank).
U8 fbkcbs(int n) {
    return U8((n % 8) * 8 + n / 8);
}

int fileOf(int s) {
    return s >> 3;
}
int rankOf(int s) {
    return s & 7;
}
U8 mirrorSquare(int s) {
    return U8((s & ~7) | (7 - (s & 7)));
}

// Bit of a pawn start square: file on the second rank, 8 + file on the seventh, none elsewhere.
U16 pawnMaskOf(int s) {
    if (rankOf(s) == 1)
        return U16(1u << fileOf(s));
    if (rankOf(s) == 6)
        return U16(1u << (8 + fileOf(s)));
    return 0;
}

void startBoard(U8* b) {
    static const U8 back[8] = {BK_ROOK, BK_KNIGHT, BK_BISHOP, BK_QUEEN, BK_KING, BK_BISHOP, BK_KNIGHT, BK_ROOK};
    std::memset(b, 0, 64);
    for (int f = 0; f < 8; ++f) {
        b[f * 8 + 0] = back[f];
        b[f * 8 + 1] = BK_PAWN;
        b[f * 8 + 6] = BK_PAWN | 8;
        b[f * 8 + 7] = U8(back[f] | 8);
    }
}

} // namespace

FbkBook::FbkBook(const char* fileName) {
    startBoard(mBoard);
    if (!fileName || std::strlen(fileName) <= 4)
        return;
    // The book comes from the disc, read-only; no path leaves the disc's root. It is opened, read
    // and copied inside a load scope: a book the heaps cannot hold is refused, not the game.
    bool reported = false;
    auto readBook = [&] {
        FileStream in;
        if (!in.open(fileName, FileStream::Read)) {
            mError = "book: cannot open the file";
            return;
        }
        const U32 size = in.getStreamSize() & ~U32(1);
        if (size > kMaxBookFileSize) {
            mError = "book: the file is larger than a book can be";
            Con::errorf("Opening book %s refused: %s (%u bytes, at most %u)", fileName, mError, size, kMaxBookFileSize);
            reported = true;
            return;
        }
        // The book keeps one copy of its own, made from the stream's bytes where they lie.
        if (!Memory::fits(size)) {
            mError = "book: not enough memory for its bytes";
            Con::errorf("Opening book %s refused: %s (%u bytes)", fileName, mError, size);
            reported = true;
            return;
        }
        const U8* bytes = size ? in.readInPlace(size) : nullptr;
        if (size && !bytes) {
            mError = "book: the file could not be read";
            return;
        }
        load(bytes, size);
    };
    if (!Memory::tryLoad(readBook)) {
        std::vector<U8>().swap(mData);
        mError = "book: not enough memory for its bytes";
    }
    if (*mError && !reported)
        Con::errorf("Opening book %s refused: %s", fileName, mError);
}

FbkBook::FbkBook(const U8* data, size_t size) {
    startBoard(mBoard);
    load(data, size);
}

void FbkBook::load(const U8* data, size_t size) {
    size &= ~size_t(1);
    mData.assign(data, data + size);
    if (!mData.empty() && !testBook()) {
        mData.clear();
        mError = "book: corrupt file (a line deeper than 256 moves or no line end)";
    }
}

void FbkBook::resetBoard() {
    startBoard(mBoard);
    mPawnMask = 0;
}

void FbkBook::execute(U8 from, U8 to) {
    mPawnMask |= pawnMaskOf(from) | pawnMaskOf(to);
    U8 piece = mBoard[from];
    const bool capture = mBoard[to] != BK_EMPTY;
    mBoard[from] = BK_EMPTY;
    const int kind = piece & 7;
    const U8 colour = piece & 8;
    if (kind == BK_KING && fileOf(from) == 4 && rankOf(from) == rankOf(to)) {
        const int r = rankOf(from);
        if (fileOf(to) == 6) {
            mBoard[5 * 8 + r] = mBoard[7 * 8 + r];
            mBoard[7 * 8 + r] = BK_EMPTY;
        } else if (fileOf(to) == 2) {
            mBoard[3 * 8 + r] = mBoard[0 * 8 + r];
            mBoard[0 * 8 + r] = BK_EMPTY;
        }
    }
    if (kind == BK_PAWN) {
        if (rankOf(to) == 7 || rankOf(to) == 0)
            piece = U8(BK_QUEEN | colour);
        const int epRank = colour ? 2 : 5;
        if (!capture && fileOf(to) != fileOf(from) && rankOf(to) == epRank)
            mBoard[fileOf(to) * 8 + rankOf(from)] = BK_EMPTY;
    }
    mBoard[to] = piece;
}

// Walks the whole tree once; false when a line runs deeper than the line store or the records end
// in the middle of a line.
bool FbkBook::testBook() {
    resetBoard();
    int depth = 0;
    bool sibling[kMaxLine];
    const size_t records = mData.size() / 2;
    for (size_t i = 0; i < records; ++i) {
        const U8 a = mData[2 * i];
        if (depth >= kMaxLine)
            return false;
        sibling[depth++] = !(a & 0x40);
        if (a & 0x80) {
            while (depth > 0 && !sibling[depth - 1])
                --depth;
            if (depth == 0)
                return true; // the walk ends here; later bytes are never read
            --depth;         // the next record is that move's sibling
        }
    }
    return false;
}

int FbkBook::FillMoveList(int, const CGBoard& board, BraskMoveList& list) {
    if (mData.empty())
        return 0;
    U8 target[64], mirror[64];
    for (int f = 0; f < 8; ++f)
        for (int r = 0; r < 8; ++r) {
            const U8 c = pieceConvert[board.squares[f * 16 + r] & 15];
            target[f * 8 + r] = c;
            mirror[f * 8 + (7 - r)] = c ? U8(c ^ 8) : 0;
        }
    const int side = board.side;
    const U8 castle = board.currentIncremental->castle;

    // Plausible in the target: own piece on from, no own piece on to, castling needs its right.
    auto plausible = [&](U8 from, U8 to) {
        const U8 p = target[from];
        if (!p || ((p >> 3) & 1) != side)
            return false;
        const U8 q = target[to];
        if (q && ((q >> 3) & 1) == side)
            return false;
        if ((p & 7) == BK_KING && fileOf(from) == 4 && rankOf(from) == rankOf(to) && rankOf(from) == (side ? 7 : 0)) {
            const int r = rankOf(from);
            if (fileOf(to) == 6 && target[7 * 8 + r] == U8(BK_ROOK | (side << 3)))
                return (castle & (side ? 4 : 1)) != 0;
            if (fileOf(to) == 2 && target[0 * 8 + r] == U8(BK_ROOK | (side << 3)))
                return (castle & (side ? 8 : 2)) != 0;
        }
        return true;
    };

    // Pieces and pawns of each colour, in the target and on the book board.
    struct Counts {
        int pieces[2] = {0, 0}, pawns[2] = {0, 0};
    };
    auto countOf = [](const U8* squares) {
        Counts c;
        for (int sq = 0; sq < 64; ++sq)
            if (squares[sq]) {
                const int colour = (squares[sq] >> 3) & 1;
                ++c.pieces[colour];
                c.pawns[colour] += (squares[sq] & 7) == BK_PAWN;
            }
        return c;
    };
    const Counts wanted = countOf(target);
    // True when no position below the book board can be the target in this orientation: material
    // and pawns only go down, and a pawn that has left its start square never comes back.
    auto unreachable = [&](const U8* goal, const Counts& have, int swap) {
        for (int c = 0; c < 2; ++c)
            if (have.pieces[c] < wanted.pieces[c ^ swap] || have.pawns[c] < wanted.pawns[c ^ swap])
                return true;
        for (int bit = 0; bit < 16; ++bit) {
            if (!(mPawnMask & (1u << bit)))
                continue;
            const int file = bit & 7, colour = bit >> 3;
            const int sq = file * 8 + (colour ? 6 : 1);
            if (goal[sq] == U8(BK_PAWN | (colour << 3)))
                return true;
        }
        return false;
    };

    int count = 0;
    resetBoard();
    Line line[kMaxLine];
    int depth = 0;
    // While set, the walk is inside a subtree that cannot reach the target: records there are only
    // followed, not played or compared, until it backtracks above `prunedAt`.
    bool pruned = false;
    int prunedAt = 0;
    const size_t records = mData.size() / 2;
    for (size_t i = 0; i < records && depth < kMaxLine; ++i) {
        const U8 a = mData[2 * i], b = mData[2 * i + 1];
        const U8 from = fbkcbs(a & 63), to = fbkcbs(b & 63);
        if (pruned && depth < prunedAt) {
            pruned = false;
            resetBoard();
            for (int k = 0; k < depth; ++k)
                execute(line[k].from, line[k].to);
        }
        if (pruned) {
            line[depth++] = Line{from, to, !(a & 0x40)};
            if (a & 0x80) {
                while (depth > 0 && !line[depth - 1].sibling)
                    --depth;
                if (depth == 0)
                    break;
                --depth;
            }
            continue;
        }
        const int nodeSide = depth & 1;
        const bool direct = nodeSide == side && !std::memcmp(mBoard, target, 64);
        const bool reversed = nodeSide != side && !std::memcmp(mBoard, mirror, 64);
        if (direct || reversed) {
            const U8 f = reversed ? mirrorSquare(from) : from;
            const U8 t = reversed ? mirrorSquare(to) : to;
            if (plausible(f, t) && count < BraskMoveList::kSize) {
                BraskMoveEntry& e = list.entries[count++];
                e.from = f;
                e.to = t;
                const bool pawnToLast = (mBoard[from] & 7) == BK_PAWN && (rankOf(to) == 7 || rankOf(to) == 0);
                e.promotion = pawnToLast ? BK_QUEEN : 0;
                e.mark = evalcbs[b >> 6];
                e.record = S32(i);
            }
        }
        line[depth++] = Line{from, to, !(a & 0x40)};
        const bool narrows = mBoard[to] != BK_EMPTY || (mBoard[from] & 7) == BK_PAWN;
        execute(from, to);
        if (a & 0x80) {
            while (depth > 0 && !line[depth - 1].sibling)
                --depth;
            if (depth == 0)
                break;
            --depth;
            resetBoard();
            for (int k = 0; k < depth; ++k)
                execute(line[k].from, line[k].to);
        } else if (narrows) {
            // Only captures and pawn moves (promotions and en passant among them) lose material or
            // empty a start square.
            const Counts have = countOf(mBoard);
            if (unreachable(target, have, 0) && unreachable(mirror, have, 1)) {
                pruned = true;
                prunedAt = depth;
            }
        }
    }
    return count;
}

int GeneralBook::FilterMoves(BraskMoveList& list, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (list.entries[i].mark <= 3)
            list.entries[kept++] = list.entries[i];
    return kept;
}

U32 FbkBook::random() {
    // A generator of the book's own, so that no other code shares or disturbs its sequence.
    mRandom ^= mRandom << 13;
    mRandom ^= mRandom >> 17;
    mRandom ^= mRandom << 5;
    return mRandom & 0x7FFFFFFF;
}

CGMove FbkBook::toMove(const BraskMoveList& list, int index, const CGBoard& board) const {
    const BraskMoveEntry& e = list.entries[index];
    if (e.from == e.to)
        return CGMove();
    const U8 from = U8((e.from >> 3) * 16 + (e.from & 7)), to = U8((e.to >> 3) * 16 + (e.to & 7));
    if (e.promotion)
        return CGMove(from, board.side ? BQUEEN : WQUEEN, to, 0x10);
    return CGMove(from, 0, to, 0);
}

CGMove FbkBook::GetRandomMove(const CGBoard& board) {
    BraskMoveList list;
    const int n = FilterMoves(list, FillMoveList(0, board, list));
    if (n == 0)
        return CGMove();
    return toMove(list, n == 1 ? 0 : int(random() % U32(n)), board);
}

CGMove FbkBook::GetRandomMoveWeighted(const CGBoard& board) {
    BraskMoveList list;
    const int n = FilterMoves(list, FillMoveList(0, board, list));
    if (n == 0)
        return CGMove();
    if (n == 1)
        return toMove(list, 0, board);
    // Entry i has weight n - i: walk the triangle row by row and stop where r runs out.
    long r = long(random() % U32(n * (n + 1) / 2));
    for (int i = n - 1; i >= 0; --i)
        for (int j = 0; j <= i; ++j)
            if (--r <= 0)
                return toMove(list, j, board);
    return toMove(list, int(r % n), board);
}

int FbkBook::getMovimientos(const CGBoard& board, QXZarod::STRAYUDADINAMICA* out, int capacity) {
    BraskMoveList list;
    const int n = FilterMoves(list, FillMoveList(0, board, list));
    int written = 0;
    for (int i = n - 1; i >= 0 && written < capacity; --i) {
        bool seen = false;
        for (int k = 0; k < written && !seen; ++k)
            seen = out[k].from == list.entries[i].from && out[k].to == list.entries[i].to;
        if (seen)
            continue;
        out[written].from = list.entries[i].from;
        out[written].to = list.entries[i].to;
        ++written;
    }
    return written;
}

const U8* FbkBook::getStringBook(int* size) {
    if (size)
        *size = int(mData.size());
    return mData.data();
}
