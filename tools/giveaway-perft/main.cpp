// giveaway-perft FEN|startpos DEPTH [--divide]
// Counts the leaf nodes of the giveaway move tree; the last line is the count alone.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayPerft.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    bool divide = false;
    const char* args[2] = {nullptr, nullptr};
    // Only exactly two positional arguments pass the check below: a third sets this to 3, and
    // fewer leave it at 0 or 1. The divide switch may stand anywhere among them.
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--divide"))
            divide = true;
        else if (positional < 2)
            args[positional++] = argv[i];
        else
            positional = 3;
    }
    if (positional != 2) {
        std::fprintf(stderr, "usage: giveaway-perft FEN|startpos DEPTH [--divide]\n");
        return 2;
    }
    char* end = nullptr;
    long depth = std::strtol(args[1], &end, 10);
    // Trailing characters, as in 5x, leave end short of the terminator. An empty argument parses
    // as 0 and fails the lower bound.
    if (*end || depth < 1 || depth > BraskGiveaway::kMaxPly) {
        std::fprintf(stderr, "giveaway-perft: depth must be 1..%d\n", int(BraskGiveaway::kMaxPly));
        return 2;
    }

    auto engine = std::make_unique<BraskGiveaway>();
    if (!engine->Init(64)) {
        std::fprintf(stderr, "giveaway-perft: out of memory\n");
        return 1;
    }
    engine->NewGame();
    // The new game already stands at the start position, so only a FEN needs setting. It must
    // arrive as one argument, spaces included.
    if (std::strcmp(args[0], "startpos") != 0 && !engine->SetPosition(args[0])) {
        std::fprintf(stderr, "giveaway-perft: position refused (too many moves)\n");
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    U64 nodes = 0;
    bool ok;
    if (divide) {
        U32 moves[BraskGiveaway::kRootMax];
        U64 counts[BraskGiveaway::kRootMax];
        int count = 0;
        ok = giveawayDivide(*engine, int(depth), moves, counts, &count, &nodes);
        // Testing ok here keeps a partial list from being printed after an overflow.
        for (int i = 0; ok && i < count; ++i) {
            char text[6];
            engine->ExtractMove(text, &moves[i]);
            std::printf("%s: %llu\n", text, (unsigned long long)counts[i]);
        }
    } else {
        ok = giveawayPerft(*engine, int(depth), &nodes);
    }
    if (!ok) {
        std::fprintf(stderr, "giveaway-perft: a move list overflowed\n");
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Timing goes to stderr, so that stdout holds only the move counts and the total, and repeated
    // runs can be compared directly.
    std::fprintf(stderr, "time %.3f s, %.0f nodes/s\n", seconds, seconds > 0 ? double(nodes) / seconds : 0.0);
    engine->Quit();
    std::printf("%llu\n", (unsigned long long)nodes);
    return 0;
}
