// A whole game of the computer against itself, started from the menu, runs to its end.
#include "discRun.h"

#include <gtest/gtest.h>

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
