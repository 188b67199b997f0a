// zarod-perft FEN|startpos DEPTH [--divide]
// Counts the move tree of a position; the last line is the total node count alone.
#include "zarod/engine/CSimpleboard.h"
#include "zarod/engine/Perft.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns the exit code 2 along with printing the text, so main can hand it straight back. Bad
// depths and rejected positions end with the same code.
int usage() {
    std::fprintf(stderr, "usage: zarod-perft FEN|startpos DEPTH [--divide]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // A FEN contains spaces, so it must be quoted to arrive as one argument; unquoted, it pushes
    // argc past 4.
    if (argc < 3 || argc > 4)
        return usage();
    bool divide = false;
    if (argc == 4) {
        if (std::strcmp(argv[3], "--divide") != 0)
            return usage();
        divide = true;
    }
    char* end = nullptr;
    long depth = std::strtol(argv[2], &end, 10);
    // Rejects an empty argument, trailing characters such as "5x", and values outside the range. A
    // number too big for long is clamped by strtol and fails the upper bound, so the later casts
    // to int lose nothing.
    if (!*argv[2] || *end || depth < 0 || depth > CGBoard::kMaxPly) {
        std::fprintf(stderr, "zarod-perft: bad depth '%s' (0 to %d)\n", argv[2], CGBoard::kMaxPly);
        return 2;
    }

    init_lowlevel();
    // Failures past this point set rc instead of returning, so cleanup_lowlevel() still runs,
    // after the block has destroyed both boards.
    int rc = 0;
    {
        CSimpleboard simple;
        std::string fen = argv[1];
        if (fen == "startpos")
            fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
        CGBoard board;
        if (!simple.SetPosition(fen.c_str())) {
            std::fprintf(stderr, "zarod-perft: %s\n", simple.GetError());
            rc = 2;
        } else if (simple.hasOuterRankPawn()) {
            std::fprintf(stderr, "zarod-perft: %s\n", CSimpleboard::kOuterRankPawnError);
            rc = 2;
        } else if (!board.initialize(simple)) {
            std::fprintf(stderr, "zarod-perft: the position cannot be set up\n");
            rc = 2;
        } else if (divide) {
            U64 total = 0;
            for (const PerftDivide& d : perftDivide(board, int(depth))) {
                char text[8];
                d.move.toString(text);
                std::printf("%s: %llu\n", text, static_cast<unsigned long long>(d.nodes));
                total += d.nodes;
            }
            // Depth 0 has no root moves to add up, so the count is given as 1, the position
            // itself.
            std::printf("%llu\n", static_cast<unsigned long long>(depth == 0 ? 1 : total));
        } else {
            std::printf("%llu\n", static_cast<unsigned long long>(perft(board, int(depth))));
        }
    }
    cleanup_lowlevel();
    return rc;
}
