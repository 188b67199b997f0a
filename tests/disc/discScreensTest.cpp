// The sample disc's puzzle and historical-game screens as a player meets them: remote input from
// the main menu, puzzle results kept in the profile on the test's own flash directory, a game
// replayed to its end, and wrong input on every step.
#include "discRun.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

using Lines = std::vector<std::string>;

// A hard puzzle solved by pointer, its replies played by themselves, and a mate-in-one puzzle
// failed; after a restart on the same flash directory the profile still holds both.
TEST(SampleDiscScreens, PuzzleResultsAreKeptInTheProfileAcrossARestart) {
    TempDir flash;
    std::string first, second;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "puzzle-solve.txt", 760), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), Lines{}) << first;
    // The player's moves are the recorded solution; each reply is the recorded one.
    EXPECT_EQ(after(first, "puzzle move "), (Lines{"a6c4", "c4d5", "d5c6", "a4a8", "h2h3 (expected d3g6)"})) << first;
    EXPECT_EQ(after(first, "puzzle reply "), (Lines{"c6b7", "b7c8", "c8b8"})) << first;
    EXPECT_EQ(after(first, "puzzle solved: "), Lines{"0"}) << first;
    EXPECT_EQ(after(first, "puzzle failed: "), Lines{"1"}) << first;
    EXPECT_EQ(after(first, "puzzle set: "), (Lines{"200 puzzles, 0 solved", "200 puzzles, 1 solved: 1",
                                                   "838 puzzles, 0 solved", "838 puzzles, 0 solved"}))
        << first;
    EXPECT_EQ(linesStartingWith(first, "quit from the menu").size(), 1u) << first;

    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "puzzle-check.txt", 100), second), 0) << second;
    EXPECT_EQ(scriptFaults(second), Lines{}) << second;
    EXPECT_EQ(after(second, "puzzles: "), Lines(3, "played 2, solved 1")) << second;
    EXPECT_EQ(after(second, "puzzle set: "), (Lines{"200 puzzles, 1 solved: 1", "838 puzzles, 0 solved"})) << second;
}

// A game chosen by the players' letters is replayed move by move to its end and shows its
// result; stepping back, to the first and to the last position follow.
TEST(SampleDiscScreens, HistoricalGameChosenByFilterIsReplayedToItsEnd) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "history-replay.txt", 300), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "history filter: "),
              (Lines{"name M O, 19 games", "top, 10 games", "year 1850 1859, 8 games"}))
        << transcript;
    EXPECT_EQ(after(transcript, "history game: "), Lines{"Schulten, John - Morphy, Paul, 1857, 0-1, 46 plies"})
        << transcript;
    const Lines plies = after(transcript, "replay ply ");
    // 46 steps forward (the one past the end refused), back, first, last.
    ASSERT_EQ(plies.size(), 49u) << transcript;
    // The game's text opens 1. e4 e5 2. f4 d5 and ends 23... Qh5#.
    EXPECT_EQ(Lines(plies.begin(), plies.begin() + 4), (Lines{"1 e2e4", "2 e7e5", "3 f2f4", "4 d7d5"}));
    EXPECT_EQ(plies[45], "46 f3h5");
    EXPECT_EQ(Lines(plies.begin() + 46, plies.end()), (Lines{"45 h4g5", "0", "46 f3h5"}));
    EXPECT_EQ(after(transcript, "replay end: "), Lines(2, "Black won")) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
}

// A list longer than a page says which page it shows, and its arrows wrap round.
TEST(SampleDiscScreens, TheHistoricalGamesListSaysWhichPageItShows) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "history-pages.txt", 60), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "screen: history list, "),
              (Lines{"Page 1 of 4", "Page 4 of 4", "Page 1 of 4", "Page 2 of 4"}))
        << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
}

// B on the puzzle screens, a random unsolved puzzle, clicks on the wrong pieces, beside the
// board and while the reply is pending, the hint then, retry, leaving mid-puzzle, next, a move
// that is not legal, a replay stepped past both ends: no script fault, nothing solved. (The
// refusals while the reply is pending are checked exactly by the screens' own script below.)
TEST(SampleDiscScreens, WrongInputLeavesNoScriptFault) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "puzzle-history-wrong-input.txt", 420), transcript), 0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    // Whether a click came before the reply depends on how long the frames took; the moves
    // that went through are the solution's and nothing was solved.
    for (const std::string& move : after(transcript, "puzzle move "))
        EXPECT_TRUE(move == "a6c4" || move == "c4d5") << transcript;
    EXPECT_TRUE(linesStartingWith(transcript, "puzzle solved").empty()) << transcript;
    Lines screens = after(transcript, "screen: ");
    // The random puzzle's number differs from run to run.
    ASSERT_GT(screens.size(), 5u);
    EXPECT_EQ(screens[5].rfind("puzzle ", 0), 0u) << transcript;
    screens[5] = "puzzle (random)";
    EXPECT_EQ(screens, (Lines{"main menu",
                              "puzzles",
                              "main menu",
                              "puzzles",
                              "puzzle set 0",
                              "puzzle (random)",
                              "puzzle set 0",
                              "puzzles",
                              "puzzle set 3",
                              "puzzle 0",
                              "puzzle 0",
                              "puzzle set 3",
                              "puzzle 0",
                              "puzzle 1",
                              "puzzle set 3",
                              "puzzles",
                              "main menu",
                              "history",
                              "history list, Page 1 of 2",
                              "replay",
                              "history list, Page 1 of 2",
                              "history",
                              "main menu"}))
        << transcript;
    EXPECT_EQ(after(transcript, "replay end: "), Lines{"White won"}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
}

// The screens' scripts from a test's own entry script, with a mate-in-one set of the test's own:
// another mate than the recorded one, clicks while the reply is pending, screens deleted from
// their own callbacks, wrong numbers and objects handed to the screens.
TEST(SampleDiscScreens, ScreenScripts) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    assembleDisc(disc, BRASK_DISC, kData + "puzzleDisc/main.cs");
    fs::copy(fs::path(BRASK_DISC) / "Games", disc / "Games", fs::copy_options::recursive);
    fs::copy_file(kData + "puzzleDisc/Mate in one.pgn", disc / "Games" / "Mate in one.pgn",
                  fs::copy_options::overwrite_existing);
    // Without its index the set is read from the text.
    fs::remove(disc / "Games" / "Mate in one.pgh");
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc.string() + "' --log --flash '" + (dir.path / "flash").string() + "' --frames 200",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(between(transcript), readFile(kData + "puzzleDisc/expected.txt")) << transcript;
}

// The screens name each collection as its file does, and hold what the name says: each puzzle
// set's button carries the words of its file's name (the file the controller reads for it) and
// the set has as many puzzles as the name counts; the historical list holds as many games as its
// file holds (its name is fixed, its number no count), the top-games list ten, and none of them is
// the computer against itself.
TEST(SampleDiscScreens, EachCollectionIsShownAsItsNameSays) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    assembleDisc(disc, BRASK_DISC, kData + "collectionNamesDisc/main.cs");
    fs::copy(fs::path(BRASK_DISC) / "Games", disc / "Games", fs::copy_options::recursive);
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc.string() + "' --log --flash '" + (dir.path / "flash").string() + "' --frames 30",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    // The sets in the screen's order, each with the file its selection reads and the words of its
    // name that the button must show.
    const std::vector<std::pair<std::string, std::string>> sets = {{"Mate in one", "Mate in one"},
                                                                   {"Find the best move", "Find the best move"},
                                                                   {"200 Easy Tactics", "Easy tactics"},
                                                                   {"200 Advanced Tactics", "Advanced tactics"}};
    const Lines shown = after(transcript, "puzzle set: ");
    ASSERT_EQ(shown.size(), sets.size()) << transcript;
    for (size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(sets[s].first);
        const std::string pgn = readFile(fs::path(BRASK_DISC) / "Games" / (sets[s].first + ".pgn"));
        size_t games = 0;
        for (size_t at = 0; (at = pgn.find("[Event ", at)) != std::string::npos; ++at)
            games += at == 0 || pgn[at - 1] == '\n';
        EXPECT_EQ(shown[s], sets[s].second + ", " + std::to_string(games));
        if (std::isdigit(static_cast<unsigned char>(sets[s].first[0]))) {
            EXPECT_EQ(std::to_string(games), sets[s].first.substr(0, sets[s].first.find(' ')));
        }
    }
    const Lines historical = after(transcript, "historical game: ");
    const std::string history = readFile(fs::path(BRASK_DISC) / "Games" / "2000 History Games.pgn");
    size_t historyGames = 0;
    for (size_t at = 0; (at = history.find("[Event ", at)) != std::string::npos; ++at)
        historyGames += at == 0 || history[at - 1] == '\n';
    ASSERT_GT(historyGames, 0u);
    EXPECT_EQ(historical.size(), historyGames) << transcript;
    EXPECT_EQ(after(transcript, "top game: ").size(), 10u) << transcript;
    for (const Lines& list : {historical, after(transcript, "top game: ")})
        for (const std::string& game : list)
            EXPECT_EQ(game.find("Brask Zarod - Brask Zarod"), std::string::npos) << game;
}

} // namespace

// Every status text of the game, puzzle and historical-game screens, in both languages and in
// its longest combinations, is drawn whole in the status line under the board: none keeps lines
// the line has no room for. The picture is the game screen with the longest text of all.
TEST(SampleDiscScreens, EveryStatusTextIsDrawnWhole) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    assembleDisc(disc, BRASK_DISC, kData + "statusDisc/main.cs");
    fs::copy(fs::path(BRASK_DISC) / "Games", disc / "Games", fs::copy_options::recursive);
    const fs::path shot = dir.path / "status.png";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc.string() + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --frames 40 --shot '" + shot.string() + "'",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "cut: "), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "status texts checked: "), Lines{"160, cut: 0"}) << transcript;
    EXPECT_EQ(after(transcript, "history screen: "), Lines{"whole"}) << transcript;
    EXPECT_EQ(after(transcript, "puzzle screen: "), Lines{"whole"}) << transcript;
    EXPECT_EQ(after(transcript, "game screen: "),
              Lines{"whole: No guardada: memoria no escribible · Se acabó el tiempo de las blancas, pero las negras "
                    "no pueden dar mate: tablas"})
        << transcript;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "statusDisc/status.png"));
}
