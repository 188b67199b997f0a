// Book look-ups over a generated tree of about 170,000 records (random legal lines from the start,
// wide near the root), as the search does once a move while the game is in book.
#include "zarod/engine/CGBoard.h"
#include "zarod/engine/Lowlevel.h"
#include "zarod/engine/OpeningBook.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

const int kBranching[] = {5, 5, 4, 4, 3, 3, 2, 2};
const int kLineLength = 20;

std::vector<CGMove> legalMoves(CGBoard& b) {
    std::vector<CGMove> out;
    b.initMovegenerator(0);
    for (;;) {
        CGMove m;
        b.getNextMove(m);
        if (m.isIllegal())
            break;
        if (m.isCastle() || m.isPromotion())
            continue; // the tree keeps to plain moves
        b.doMove(m);
        if (!b.isIllegal())
            out.push_back(m);
        b.undoMove();
    }
    return out;
}

U8 fileSquare(U8 square0x88) {
    return U8((square0x88 & 7) * 8 + (square0x88 >> 4));
}

// Writes the children of the board's position, each followed by its own subtree.
void grow(CGBoard& b, int ply, std::mt19937& rng, std::vector<U8>& out, std::vector<CGMove>* sample) {
    std::vector<CGMove> moves = legalMoves(b);
    std::shuffle(moves.begin(), moves.end(), rng);
    const int wanted = ply < int(std::size(kBranching)) ? kBranching[ply] : 1;
    const int n = std::min<int>(wanted, int(moves.size()));
    for (int i = 0; i < n; ++i) {
        b.doMove(moves[i]);
        const bool leaf = ply + 1 >= kLineLength || legalMoves(b).empty();
        out.push_back(U8(fileSquare(moves[i].from) | (i + 1 == n ? 0x40 : 0) | (leaf ? 0x80 : 0)));
        out.push_back(fileSquare(moves[i].to));
        if (sample && i == 0 && ply < 6)
            sample->push_back(moves[i]);
        if (!leaf)
            grow(b, ply + 1, rng, out, i == 0 ? sample : nullptr);
        b.undoMove();
    }
}

struct Fixture {
    std::vector<U8> bytes;
    std::vector<CGMove> line; // the first six plies of the first line
    std::unique_ptr<GeneralBook> book;
    Fixture() {
        init_lowlevel();
        std::mt19937 rng(2026);
        CGBoard b;
        grow(b, 0, rng, bytes, &line);
        book = std::make_unique<GeneralBook>(bytes.data(), bytes.size());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void lookUp(benchmark::State& state, int plies, bool outOfBook) {
    Fixture& f = fixture();
    CGBoard b;
    for (int i = 0; i < plies; ++i)
        b.doMove(f.line[i]);
    if (outOfBook)
        b.doMove(legalMoves(b).back());
    BraskMoveList list;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.book->FillMoveList(0, b, list));
    state.counters["records"] = double(f.bytes.size() / 2);
}

void BM_BookStart(benchmark::State& s) {
    lookUp(s, 0, false);
}
void BM_BookSixPlies(benchmark::State& s) {
    lookUp(s, 6, false);
}
void BM_BookOutOfBook(benchmark::State& s) {
    lookUp(s, 6, true);
}
BENCHMARK(BM_BookStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BookSixPlies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BookOutOfBook)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
