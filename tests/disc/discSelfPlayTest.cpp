// A whole game of the computer against itself, started from the menu, runs to its end.
#include "discRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace discRun;

TEST(SampleDiscSlow, TheComputerPlaysItselfToTheEnd) {
    TempDir flash;
    std::string transcript;
    const std::string args = "--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() +
                             "' --input '" + BRASK_SOURCE + "/tools/run/selfplay.txt' --frames 20000";
    // The power button ends the program once the game is over.
    ASSERT_EQ(runUntil(args, "game over: ", transcript), 64) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "game over: ").size(), 1u) << transcript;
    EXPECT_TRUE(linesStartingWith(transcript, "engine move refused").empty()) << transcript;
    EXPECT_FALSE(linesStartingWith(transcript, "moves: ").empty()) << transcript;
}

// The game's moves as the move list wrote them while they were played, in algebraic notation,
// equal pgn-extract's reading of the same moves in coordinates (pgn-extract -s -Wsan --notags -C
// -N -V -w 100000 --nomovenumbers --noresults on a file of the coordinate moves).
TEST(SampleDiscSlow, TheMovesPlayedAreWrittenAsPgnExtractWritesThem) {
    ASSERT_FALSE(std::string(PGN_EXTRACT).empty()) << "pgn-extract is not installed (scripts/packages.d)";
    TempDir flash;
    std::string transcript;
    const std::string args = "--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() +
                             "' --input '" + BRASK_SOURCE + "/tools/run/selfplay.txt' --frames 20000";
    ASSERT_EQ(runUntil(args, "game over: ", transcript), 64) << transcript;
    const std::vector<std::string> moves = after(transcript, "moves: ");
    const std::vector<std::string> written = after(transcript, "notation: ");
    ASSERT_EQ(moves.size(), 1u) << transcript;
    ASSERT_EQ(written.size(), 1u) << transcript;
    const std::filesystem::path pgn = flash.path / "game.pgn";
    std::ofstream(pgn) << "[Event \"self-play\"]\n[Result \"*\"]\n\n" << moves[0] << " *\n";
    std::string reference;
    FILE* pipe = popen((std::string(PGN_EXTRACT) +
                        " -s -Wsan --notags -C -N -V -w 100000 --nomovenumbers --noresults '" + pgn.string() + "'")
                           .c_str(),
                       "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        reference.append(buffer, n);
    pclose(pipe);
    while (!reference.empty() && (reference.back() == '\n' || reference.back() == ' '))
        reference.pop_back();
    while (!reference.empty() && reference.front() == '\n')
        reference.erase(reference.begin());
    EXPECT_EQ(written[0], reference) << transcript;
}
