// The game screen as a chess player meets it: moves written in algebraic notation (against a
// table, and against pgn-extract on the disc's collections), pieces dragged and dropped by the
// remote's held button, and the board's pictures with their labels, hints and captions.
#include "discRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

// Runs a test disc made of the sample disc's scripts (and, when asked, its collections) with
// the entry script of the test data directory `name`; returns the transcript.
std::string runTestDisc(const std::string& name, const std::string& input, int frames, bool withGames = false,
                        const std::string& extra = "") {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + name + "/main.cs");
    if (withGames)
        fs::copy(fs::path(BRASK_DISC) / "Games", dir.path / "disc" / "Games", fs::copy_options::recursive);
    std::string transcript;
    std::string args = "--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                       "/flash' --frames " + std::to_string(frames) + extra;
    if (!input.empty())
        args += " --input '" + kData + name + "/" + input + "'";
    EXPECT_EQ(run(args, transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    return transcript;
}

// The standard output of a command, line by line, without empty lines.
Lines commandLines(const std::string& command) {
    Lines lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Captures, both castlings on both sides, promotions with and without check and capture, en
// passant, mate, disambiguation by file, by rank and by both, a pinned piece that needs none,
// giveaway's king promotion; the profile's switch and type; plies and moves that are none.
TEST(SampleDiscPlay, AlgebraicNotationOfATableOfMoves) {
    const std::string transcript = runTestDisc("notationDisc", "", 200);
    EXPECT_EQ(between(transcript), readFile(kData + "notationDisc/expected.txt")) << transcript;
}

// Every game and puzzle of the disc's collections, written by the disc's scripts from the
// controller's history, equals pgn-extract's algebraic notation of the same file, move for move.
// The reference command: pgn-extract -s -Wsan --notags -C -N -V -w 100000 --nomovenumbers
// --noresults FILE.pgn (one game a line).
TEST(SampleDiscPlay, AlgebraicNotationEqualsPgnExtractOnTheCollections) {
    ASSERT_FALSE(std::string(PGN_EXTRACT).empty()) << "pgn-extract is not installed (scripts/packages.d)";
    const std::string transcript = runTestDisc("collectionSanDisc", "", 200, true);
    Lines ours = after(transcript, "san: ");
    Lines theirs;
    for (const auto& entry : fs::directory_iterator(fs::path(BRASK_DISC) / "Games")) {
        if (entry.path().extension() != ".pgn")
            continue;
        const Lines game = commandLines(std::string(PGN_EXTRACT) +
                                        " -s -Wsan --notags -C -N -V -w 100000 --nomovenumbers --noresults '" +
                                        entry.path().string() + "'");
        theirs.insert(theirs.end(), game.begin(), game.end());
    }
    ASSERT_FALSE(theirs.empty());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours.size(), theirs.size()) << transcript;
    EXPECT_EQ(ours, theirs);
}

// A drag with A held from d2 through d3 to d4 plays d2d4. Drops where the knight cannot go (g4,
// its own pawn on e2) and off the board play nothing, the first two saying why; the knight then
// dragged to f3 plays there, and click-click with presses one pass long still plays e2e4.
TEST(SampleDiscPlay, APieceDraggedIsPlayedWhereItIsDropped) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "drag.txt", 700), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "player white "), (Lines{"d2d4", "g1f3", "e2e4"})) << transcript;
    EXPECT_EQ(after(transcript, "hint: "), (Lines{"cannotGo", "cannotGo"})) << transcript;
    EXPECT_EQ(after(transcript, "engine black ").size(), 3u) << transcript;
}

// Halfway through the drag the pawn is under the pointer on d3 and its own square shows empty.
TEST(SampleDiscPlay, TheDraggedPieceFollowsThePointer) {
    TempDir flash;
    const fs::path shot = flash.path / "dragging.png";
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "drag.txt", 42) + " --shot '" + shot.string() + "'", transcript), 0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_TRUE(after(transcript, "player white ").empty()) << transcript;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "dragging.png"));
}

// The pad moves a square cursor over the board and A or 2 pick and drop there; off the board's
// right edge the pad goes on to the screen's buttons (2 presses Take back), and left comes back.
// A dialog opened by the pointer (Save) takes the pad over from the board: down and 2 save.
TEST(SampleDiscPlay, ThePadMovesASquareCursorThatPicksAndDrops) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "keys.txt", 520), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "player white "), (Lines{"e2e4", "h2h3"})) << transcript;
    EXPECT_EQ(after(transcript, "took back to ply "), Lines{"0"}) << transcript;
    EXPECT_EQ(after(transcript, "saved: "), Lines{"slot 0, ply 2"}) << transcript;
}

// The game screen after eleven moves each: labels, the move list in algebraic notation scrolled
// to its end, a refused move's hint, the captioned promotion strip and the marked clock; the
// set-up's Zarod960 note.
TEST(SampleDiscPlay, TheGameScreenShowsLabelsNotationHintsAndCaptions) {
    TempDir flash;
    const fs::path shot = flash.path / "gameScreen.png";
    const std::string transcript = runTestDisc("screenDisc", "", 30, false, " --shot '" + shot.string() + "'");
    EXPECT_EQ(between(transcript), readFile(kData + "screenDisc/expected.txt")) << transcript;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "screenDisc/gameScreen.png"));
}

// A pawn dragged onto its last rank opens the captioned strip; a click on the caption chooses
// and refuses nothing, and the queen pressed on the strip is played with its check.
TEST(SampleDiscPlay, APawnDroppedOnTheLastRankAsksForItsPiece) {
    const std::string transcript = runTestDisc("promotionDisc", "input.txt", 80);
    EXPECT_EQ(between(transcript), readFile(kData + "promotionDisc/expected.txt")) << transcript;
}

// Playing black from the menu, the board is seen from black's side with its labels turned too
// (ranks 1 to 8 down the left edge, files h to a along the bottom), after the engine's first move.
TEST(SampleDiscPlay, TheBoardIsLabelledFromBlacksSide) {
    TempDir flash;
    const fs::path shot = flash.path / "playingBlack.png";
    std::string transcript;
    ASSERT_EQ(
        run(discArgs(BRASK_DISC, flash.path, "play-black.txt", 150) + " --shot '" + shot.string() + "'", transcript), 0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "engine white ").size(), 1u) << transcript;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "playingBlack.png"));
}

// Giveaway chess on the game screen: a piece that cannot take, and the taking pawn sent where
// it takes nothing, are refused saying that a capture is compulsory; the capture is played.
TEST(SampleDiscPlay, GiveawaySaysThatACaptureIsCompulsory) {
    const std::string transcript = runTestDisc("giveawayDisc", "", 200);
    EXPECT_EQ(between(transcript), readFile(kData + "giveawayDisc/expected.txt")) << transcript;
}

// The move list scrolls back through the whole game: the pointer holding its up arrow brings the
// first move pair into view; without the pointer it stays on the last.
TEST(SampleDiscPlay, TheMoveListScrollsBackByThePointer) {
    const Lines held = after(runTestDisc("screenDisc", "scroll.txt", 200), "scrolled by the pointer to the top");
    EXPECT_EQ(held, Lines{", first line shown: 1. e4  d5"});
    EXPECT_TRUE(after(runTestDisc("screenDisc", "", 200), "scrolled by the pointer").empty());
}

// The back rank of a Zarod960 start from its number (0 to 959), in the numbering where 518 is
// the standard array: the light-squared bishop, the dark-squared one, the queen and the knights
// take their places by the number's digits, and the rook, king and rook fill the three squares left.
std::string backRankOf(int number) {
    std::string rank(8, ' ');
    rank[size_t(2 * (number % 4) + 1)] = 'b';
    number /= 4;
    rank[size_t(2 * (number % 4))] = 'b';
    number /= 4;
    auto putOnEmpty = [&](int nth, char piece) {
        for (char& c : rank)
            if (c == ' ' && nth-- == 0) {
                c = piece;
                return;
            }
    };
    putOnEmpty(number % 6, 'q');
    number /= 6;
    static const int knights[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    // The second knight first, so that the first one's place among the empty squares stays.
    putOnEmpty(knights[number][1], 'n');
    putOnEmpty(knights[number][0], 'n');
    for (char piece : {'r', 'k', 'r'})
        putOnEmpty(0, piece);
    return rank;
}

// Each game's start number and whether its position is that number's: the numbers of the
// "start position: " lines, checked against the "fen: " line after each.
std::vector<int> zarod960Starts(const std::string& transcript) {
    std::vector<int> numbers;
    const Lines starts = after(transcript, "start position: ");
    const Lines fens = after(transcript, "fen: ");
    EXPECT_EQ(starts.size(), fens.size()) << transcript;
    for (size_t i = 0; i < starts.size() && i < fens.size(); ++i) {
        const int number = std::stoi(starts[i]);
        EXPECT_TRUE(number >= 0 && number < 960) << starts[i];
        std::string upper = backRankOf(number);
        for (char& c : upper)
            c = char(c - 'a' + 'A');
        EXPECT_EQ(fens[i].substr(0, 8 + 1 + 8), backRankOf(number) + "/pppppppp") << "start " << number;
        EXPECT_EQ(fens[i].substr(fens[i].find("PPPPPPPP/") + 9, 8), upper) << "start " << number;
        numbers.push_back(number);
    }
    return numbers;
}

TEST(SampleDiscPlay, TheZarod960NumberingHasTheStandardArrayAt518) {
    EXPECT_EQ(backRankOf(518), "rnbqkbnr");
    EXPECT_EQ(backRankOf(0), "bbqnnrkr");
    EXPECT_EQ(backRankOf(959), "rkrnnqbb");
}

// Zarod960 chosen from the menu by the remote starts from a shuffled back rank, not the standard
// array, and says which start it is.
TEST(SampleDiscPlay, AZarod960GameFromTheMenuStartsWhereItsNumberSays) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "play-960.txt", 60), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    const std::vector<int> numbers = zarod960Starts(transcript);
    ASSERT_EQ(numbers.size(), 1u) << transcript;
    EXPECT_NE(numbers[0], 518) << "the standard array";
}

// Each new game takes a start of its own unless the player chose one: three games left to chance
// start from three numbers, the set-up says "Random" for them; + from there chooses 0, - the
// last number, and "?" gives the choice back to chance. The game's title names its start.
TEST(SampleDiscPlay, EachZarod960GameTakesANewStartUnlessOneWasChosen) {
    const std::string transcript = runTestDisc("zarod960Disc", "", 30);
    const std::vector<int> numbers = zarod960Starts(transcript);
    ASSERT_EQ(numbers.size(), 4u) << transcript;
    EXPECT_NE(numbers[0], numbers[1]);
    EXPECT_NE(numbers[1], numbers[2]);
    EXPECT_NE(numbers[0], numbers[2]);
    EXPECT_EQ(numbers[3], 0);
    EXPECT_EQ(after(transcript, "set-up number: "), (Lines{"Random", "0", "958", "Random"})) << transcript;
    Lines titles;
    for (int n : numbers)
        titles.push_back("Zarod960, Start position " + std::to_string(n));
    EXPECT_EQ(after(transcript, "title: "), titles) << transcript;
}

// The clock in the corner of the 3-D view counts the game's time, not the program's: ten seconds
// spent in the menu do not show on it. It stops when the game ends (it once kept counting).
TEST(SampleDiscPlay, TheGameClockCountsFromTheGamesStartAndStopsAtItsEnd) {
    const std::string transcript = runTestDisc("gameClockDisc", "", 1500);
    EXPECT_EQ(after(transcript, "game clock at the start: "), Lines{"0"}) << transcript;
    EXPECT_EQ(after(transcript, "game clock two seconds on: "), Lines{"2"}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "game over: resignedWhite").size(), 1u) << transcript;
    EXPECT_EQ(after(transcript, "game clock two seconds after the end: "), Lines{"2"}) << transcript;
}

// At the end of a long game, its last move black's, the move list shows its last ten lines:
// the game's last move at the bottom, not the first moves under a scroll bar at the bottom.
TEST(SampleDiscPlay, TheMoveListFollowsTheLastMoveToTheEndOfALongGame) {
    const std::string transcript = runTestDisc("moveListDisc", "", 30, true);
    const Lines counts = after(transcript, "plies: ");
    ASSERT_EQ(counts.size(), 1u) << transcript;
    const int plies = std::stoi(counts[0]);
    const int lines = std::stoi(counts[0].substr(counts[0].find("lines: ") + 7));
    ASSERT_EQ(plies % 2, 0) << "the last move black's: the list has no new line for it";
    ASSERT_GT(lines, 10) << "more lines than the list shows";
    const Lines last = after(transcript, "last line: ");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].substr(0, last[0].find('.')), std::to_string(plies / 2));
    EXPECT_EQ(after(transcript, "last line shown: "), last) << transcript;
    const Lines first = after(transcript, "first line shown: ");
    ASSERT_EQ(first.size(), 1u) << transcript;
    EXPECT_EQ(first[0].substr(0, first[0].find('.')), std::to_string(plies / 2 - 9)) << transcript;
}

} // namespace
