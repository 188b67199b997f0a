// zarod-bench [--depth N] [--positions FILE]
// Searches a fixed list of positions to a fixed depth, each with fresh tables, and prints the
// nodes and best move of each, then the total node count (deterministic), time and speed.
#include "zarod/engine/CBraskEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The total node count depends on this list as well as on the depth, so totals compare only
// between runs that use the same positions. Entries may leave off the two move counters at the
// end, as several here do.
const char* kPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq -",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1",
    "rnbqkb1r/pp1p1ppp/2p2n2/4p3/2B1P3/2N5/PPPP1PPP/R1BQK1NR w KQkq -",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
    "r2q1rk1/pp1bbppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2Q1RK1 w - -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/3P4/1P1BPN2/PBPN1PPP/2RQ1RK1 w - -",
    "r1b2rk1/2q1bppp/p1np1n2/1p2p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - -",
    "3r1rk1/p4ppp/1pn1p3/2p5/2P5/1P2PN2/P4PPP/3R1RK1 w - -",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - -",
    "8/5pk1/6p1/7p/7P/6P1/5PK1/8 w - -",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
    "4r1k1/pp3ppp/8/3p4/3P4/8/PP3PPP/4R1K1 w - -",
    "8/8/8/4k3/8/8/4PK2/8 w - -",
    "8/3k4/8/8/3P4/8/3K4/8 b - -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",
    "r4rk1/pp3ppp/2p5/3q4/3P4/2Q5/PP3PPP/R4RK1 b - -",
    "2r3k1/pp3ppp/8/8/8/8/PP3PPP/2R3K1 w - -",
    "8/p7/1p6/2p5/2P5/1P6/P7/k1K5 w - -",
    "qbbnnrkr/pppppppp/8/8/8/8/PPPPPPPP/QBBNNRKR w - -",
    "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w - -",
    "nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w - -",
    "bnrbkrqn/pppppppp/8/8/8/8/PPPPPPPP/BNRBKRQN w - -",
    "r1b1k2r/ppppqppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w KQkq -",
    "4k3/8/8/8/8/8/4P3/4K3 w - -",
    "k7/8/1P6/8/8/8/8/K7 w - -",
};

} // namespace

int main(int argc, char** argv) {
    int depth = 8;
    // Copied into strings so that --positions can swap in lines read from a file.
    std::vector<std::string> positions(std::begin(kPositions), std::end(kPositions));
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--depth") && i + 1 < argc) {
            char* end = nullptr;
            depth = int(std::strtol(argv[++i], &end, 10));
            // A leftover character, as in "8x", leaves end short of the terminator and is refused.
            // An empty argument parses as 0 and fails the lower limit.
            if (*end || depth < 1 || depth > 40) {
                std::fprintf(stderr, "zarod-bench: bad depth\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--positions") && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            if (!in) {
                std::fprintf(stderr, "zarod-bench: cannot read %s\n", argv[i]);
                return 2;
            }
            // The file replaces the built-in list instead of adding to it, and a second
            // --positions replaces the first. Empty lines and lines starting with # are left out.
            positions.clear();
            std::string line;
            while (std::getline(in, line))
                if (!line.empty() && line[0] != '#')
                    positions.push_back(line);
        } else {
            std::fprintf(stderr, "usage: zarod-bench [--depth N] [--positions FILE]\n");
            return 2;
        }
    }

    // This call and cleanup_lowlevel() bracket the whole loop. Each engine is local to one pass,
    // so the last one is already destroyed when the cleanup runs.
    init_lowlevel();
    unsigned long long total = 0;
    // The clock starts after the low-level set-up, but it does include creating and initialising
    // an engine for every position, so the speed printed at the end is a little below that of the
    // search alone.
    const auto start = std::chrono::steady_clock::now();
    int rc = 0;
    for (const std::string& fen : positions) {
        // A new engine for each position keeps what one search stored in it from changing the node
        // count of the next, whatever the order of the list.
        CBraskEngine engine;
        engine.Init(16 * 1024);
        engine.setPauses(false);
        const bool held = engine.SetPosition(fen.c_str());
        // The pawn test runs only on a position that was accepted. The message below relies on
        // this: if held is true, the outer-rank pawn must be the reason for the refusal.
        if (!held || engine.getSimpleBoard()->hasOuterRankPawn()) {
            std::fprintf(stderr, "zarod-bench: %s: %s\n", fen.c_str(),
                         held ? CSimpleboard::kOuterRankPawnError : engine.getSimpleBoard()->GetError());
            // A refused position is reported and skipped without ending the run. The others still
            // count towards the total, and the exit status of 2 shows that the total is
            // incomplete.
            rc = 2;
            continue;
        }
        engine.SetDepth(depth);
        engine.Analyse(0);
        char move[8];
        engine.m_BestMove.toString(move);
        // The count is read after the search and before the engine goes out of scope at the end of
        // the pass. The sum is kept in a wider type, as many deep searches together can exceed 32
        // bits.
        const unsigned nodes = engine.getBoard()->nodes;
        total += nodes;
        // A dash stands in the move column when the search leaves no legal best move, so the
        // columns stay aligned.
        std::printf("%-10u %-6s %6ld  %s\n", nodes, engine.m_BestMove.isIllegal() ? "-" : move, engine.m_nBestScore,
                    fen.c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cleanup_lowlevel();
    std::printf("Total nodes: %llu\n", total);
    std::printf("Time: %.3f s\n", seconds);
    // The guard avoids a division by zero when the clock shows no elapsed time, as it might with
    // an empty list.
    std::printf("Nodes/second: %.0f\n", seconds > 0 ? double(total) / seconds : 0.0);
    return rc;
}
