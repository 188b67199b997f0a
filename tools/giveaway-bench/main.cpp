// giveaway-bench [--depth N]
// Searches a fixed list of positions to a fixed depth and prints the total node count (the same
// on every machine, since time never ends these searches), the time and the node rate.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The node total depends on every entry, so editing this list makes new totals incomparable with
// earlier ones.
const char* const kPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    "rnbqkbnr/p1pppppp/8/1p6/8/4P3/PPPP1PPP/RNBQKBNR w KQkq b6 0 2",
    "rn1qkbnr/p1pppppp/8/8/8/8/PPPP1PPP/RNB1K1NR w KQkq - 0 4",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
    "8/PPPPPPPP/8/8/8/8/pppppppp/8 w - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
    "8/2p5/8/8/3P4/8/1N6/8 w - - 0 1",
    "4k3/8/8/2b5/8/1N6/8/4K3 w - - 0 1",
};

// Keeps the host's time but returns from sleep at once, so that pauses requested by the engine do
// not lower the measured node rate.
class NoPauseClock final : public GiveawayClock {
public:
    U32 now() override { return GiveawayClock::host()->now(); }
    void sleep(U32) override {}
};

} // namespace

int main(int argc, char** argv) {
    int depth = 6;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--depth") && i + 1 < argc) {
            // Text that is not a number becomes 0 here and is refused by the range check below.
            depth = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: giveaway-bench [--depth N]\n");
            return 2;
        }
    }
    if (depth < 1 || depth > 60) {
        std::fprintf(stderr, "giveaway-bench: depth must be 1..60\n");
        return 2;
    }
    // Declared before the engine, so it is destroyed after it; the engine is given its address.
    NoPauseClock clock;
    auto engine = std::make_unique<BraskGiveaway>();
    engine->setClock(&clock);
    if (!engine->Init(1024))
        return 1;
    unsigned long long total = 0;
    auto start = std::chrono::steady_clock::now();
    for (const char* fen : kPositions) {
        // The engine is reused, so the hash tables are cleared for each position. Otherwise
        // entries left by one search could change the node count of the next.
        engine->NewGame();
        engine->ClearHashtables();
        engine->SetPosition(fen);
        engine->SetDepth(depth, 1);
        engine->Analyse(0);
        // Stays as a dash when the search yields no move.
        char move[6] = "-";
        U32 best = engine->m_bestMove;
        if (best)
            engine->ExtractMove(move, &best);
        std::printf("%-70s %-6s %6d %12llu\n", fen, move, int(engine->m_bestScore),
                    (unsigned long long)engine->m_nodeCount);
        total += engine->m_nodeCount;
    }
    // The interval covers the whole loop, so clearing tables and printing also count against the
    // rate: 3000000 nodes in 1.5 s print as 2000000.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("nodes %llu\ntime %.3f s\nnps %.0f\n", total, seconds, seconds > 0 ? double(total) / seconds : 0.0);
    engine->Quit();
    return 0;
}
