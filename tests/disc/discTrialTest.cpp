// The sample disc as a player meets it over a long session: the questions before a save is
// written over and before the program quits, results that stand after a take-back, the number of
// a resumed Zarod960 game, a start number held on + or -, and the rows of taken pieces.
#include "discRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

// Runs the sample disc on DIR/flash with the input lines (written to DIR/input.txt) for the
// frames; the exit status and the transcript.
int runInput(const fs::path& dir, const std::string& input, int frames, std::string& transcript) {
    const fs::path path = dir / "input.txt";
    std::ofstream(path) << input;
    return run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + (dir / "flash").string() + "' --input '" +
                   path.string() + "' --frames " + std::to_string(frames),
               transcript);
}

// A click of the remote's A at a pointer position, on frames `frame` to `frame` + 2.
std::string click(int frame, const char* at) {
    return std::to_string(frame) + " pointer " + at + "\n" + std::to_string(frame + 1) + " buttons 0800\n" +
           std::to_string(frame + 2) + " buttons 0\n";
}

const char* const kDrawOffer = "0.63125 0.86250";
const char* const kTakeBack = "0.45625 0.70417";
const char* const kResign = "0.40625 0.86250";
const char* const kMenu = "0.85000 0.86250";
const char* const kYes = "-0.25000 0.33333";

// A slot that holds a game is written over only after Yes. The first save goes into the empty
// slot 1 unasked; the second, two moves on, is asked about and No keeps the first: the next run
// resumes it. Saved again from there, Yes replaces it, and a third run resumes the new one.
TEST(SampleDiscTrial, ASavedGameIsReplacedOnlyAfterYes) {
    TempDir flash;
    std::string first, second, third;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "save-replace.txt", 520), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), Lines{}) << first;
    EXPECT_EQ(after(first, "player white "), (Lines{"e2e4", "d2d4"})) << first;
    EXPECT_EQ(after(first, "saved: "), Lines{"slot 0, ply 2"}) << first;
    EXPECT_EQ(after(first, "box: "), Lines{"Replace the game saved in slot 1 with this one?"}) << first;

    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "save-replace-yes.txt", 280), second), 0) << second;
    EXPECT_EQ(scriptFaults(second), Lines{}) << second;
    EXPECT_EQ(after(second, "resumed: "), Lines{"slot 0, ply 2"}) << second;
    EXPECT_EQ(after(second, "box: "), Lines{"Replace the game saved in slot 1 with this one?"}) << second;
    EXPECT_EQ(after(second, "saved: "), Lines{"slot 0, ply 4"}) << second;

    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "resume.txt", 40), third), 0) << third;
    EXPECT_EQ(after(third, "resumed: "), Lines{"slot 0, ply 4"}) << third;
}

// A game that ended and was counted, then reopened by a take-back, stands on its last result:
// the earlier count goes, the new one is counted once, and the profile on flash says what the
// last box said. The computer may take draws (Options); each game is e2-e4 and the reply. The
// take-back of a draw agreed or a resignation goes back to where it came, White's turn at ply 2.
TEST(SampleDiscTrial, AGameTakenBackCountsItsLastResultOnce) {
    // Options: the computer accepts draws; Back; Play; Start; e2, e4.
    const std::string start = click(10, "0.00000 0.36667") + click(20, "0.28125 -0.19167") +
                              click(30, "0.00000 0.85833") + click(40, "0.00000 -0.46667") +
                              click(50, "-0.12500 0.20000") + click(60, "-0.289062 0.281250") +
                              click(64, "-0.295312 0.010417");
    struct Row {
        const char* what;
        std::string then;
        Lines overs;
        const char* counts; // won, drawn, lost
    };
    const Row rows[] = {
        {"a draw agreed, taken back, then resigned: lost",
         click(200, kDrawOffer) + click(210, kTakeBack) + click(220, kResign) + click(230, kYes),
         {"drawAgreed after 2 plies", "resignedWhite after 2 plies"},
         "0 0 1"},
        {"a draw agreed, taken back, then left through Menu and Yes: lost",
         click(200, kDrawOffer) + click(210, kTakeBack) + click(220, kMenu) + click(230, kYes),
         {"drawAgreed after 2 plies", "resignedWhite after 2 plies"},
         "0 0 1"},
        {"resigned, taken back, resigned again: lost once",
         click(200, kResign) + click(210, kYes) + click(220, kTakeBack) + click(230, kResign) + click(240, kYes),
         {"resignedWhite after 2 plies", "resignedWhite after 2 plies"},
         "0 0 1"},
        {"a draw agreed, taken back, agreed again: drawn once",
         click(200, kDrawOffer) + click(210, kTakeBack) + click(220, kDrawOffer),
         {"drawAgreed after 2 plies", "drawAgreed after 2 plies"},
         "0 1 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        std::string transcript;
        ASSERT_EQ(runInput(dir.path, start + row.then, 250, transcript), 0) << transcript;
        EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
        EXPECT_EQ(after(transcript, "game over: "), row.overs) << transcript;
        EXPECT_EQ(after(transcript, "took back to ply "), Lines{"2"}) << transcript;
        EXPECT_EQ(countsOnFlash(dir.path / "flash" / "prof01.dat"), row.counts) << transcript;
    }
}

// A take-back sets each side's clock back to what it was at the ply it returns to. A blitz game
// of three seconds and five a move (takeBackClockDisc): white plays e2-e4, the engine answers,
// white's clock runs out. The take-back of that loss goes back to where it came, white's turn at
// ply 2, and shows white's clock as it stood there (what was left after e2-e4 and its five
// seconds), not the nought it ran down to, beside black's unchanged; the game goes on: it is not
// lost on time again at once.
TEST(SampleDiscTrial, ATakeBackSetsTheClocksBackToThatPly) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "takeBackClockDisc/main.cs");
    const std::string input = click(20, "-0.289062 0.281250") + click(24, "-0.295312 0.010417");
    std::string lost;
    const auto runFor = [&](const std::string& then, int frames, std::string& transcript) {
        const fs::path path = dir.path / "input.txt";
        std::ofstream(path) << input << then;
        return run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + (dir.path / "flash").string() +
                       "' --input '" + path.string() + "' --frames " + std::to_string(frames),
                   transcript);
    };
    // First without the take-back: the clock runs out, after the engine's answer.
    ASSERT_EQ(runFor("", 700, lost), 0) << lost;
    EXPECT_EQ(scriptFaults(lost), Lines{}) << lost;
    EXPECT_EQ(after(lost, "game over: "), Lines{"timeBlack after 2 plies"}) << lost;
    EXPECT_EQ(after(lost, "shown: "), Lines{"Black 0:08 / White 0:00"}) << lost;

    std::string transcript;
    ASSERT_EQ(runFor(click(700, "0.45625 0.70417"), 705, transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "game over: "), Lines{"timeBlack after 2 plies"}) << transcript;
    EXPECT_EQ(after(transcript, "took back to ply "), Lines{"2"}) << transcript;
    EXPECT_EQ(after(transcript, "shown: "), Lines{"Black 0:08 / White 0:07"}) << transcript;
    int whiteMs = -1, blackMs = -1;
    const Lines clocks = after(transcript, "white clock ");
    ASSERT_EQ(clocks.size(), 1u) << transcript;
    ASSERT_EQ(std::sscanf(clocks[0].c_str(), "%d, black clock %d", &whiteMs, &blackMs), 2) << clocks[0];
    EXPECT_GT(blackMs, 7000);
    EXPECT_LE(blackMs, 8000);
    EXPECT_GT(whiteMs, 6000) << "white has the time it had after e2-e4 back";
    EXPECT_LE(whiteMs, 8000);
}

// The computer playing itself leaves a viewer a second to follow each move: over 400 frames (about
// six and a half seconds from the start) it makes at most seven moves, not a hundred, and still
// makes them one after the other.
TEST(SampleDiscTrial, TheComputerPlayingItselfMovesAtAPaceToFollow) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --input '" +
                      BRASK_SOURCE + "/tools/run/selfplay.txt' --frames 400",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    const size_t moves = linesStartingWith(transcript, "engine ").size();
    EXPECT_GE(moves, 4u) << transcript;
    EXPECT_LE(moves, 7u) << transcript;
}

// A Zarod960 game left to chance, saved at once and resumed in a second run, says the number it
// started from, not its back rank.
TEST(SampleDiscTrial, AResumedZarod960GameKnowsItsStartNumber) {
    TempDir flash;
    std::string first, second;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "play-960-and-save.txt", 60), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), Lines{}) << first;
    const Lines started = after(first, "start position: ");
    ASSERT_EQ(started.size(), 1u) << first;
    EXPECT_EQ(after(first, "saved: "), Lines{"slot 0, ply 0"}) << first;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "resume.txt", 40), second), 0) << second;
    EXPECT_EQ(scriptFaults(second), Lines{}) << second;
    EXPECT_EQ(after(second, "resumed: "), Lines{"slot 0, ply 0"}) << second;
    EXPECT_EQ(after(second, "start position: "), started) << second;
    const Lines fens = after(first, "fen: ");
    ASSERT_FALSE(fens.empty()) << first;
    EXPECT_EQ(after(second, "fen: "), Lines{fens[0]}) << second;
}

// The back rank of a Zarod960 start number, counted independently of the disc and the controller:
// the bishop on b, d, f or h by the number mod 4, the one on a, c, e or g by the next factor of 4,
// the queen on one of the six squares left by the factor of 6, and the knights on two of the five
// left by the rest (pairs in order); rook, king and rook on the last three.
std::string backRankOf(int number) {
    std::string rank(8, ' ');
    rank[size_t(2 * (number % 4) + 1)] = 'b';
    number /= 4;
    rank[size_t(2 * (number % 4))] = 'b';
    number /= 4;
    auto emptySquare = [&](int nth) {
        for (size_t f = 0; f < 8; ++f)
            if (rank[f] == ' ' && nth-- == 0)
                return f;
        return size_t(8);
    };
    rank[emptySquare(number % 6)] = 'q';
    number /= 6;
    int pair = 0;
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b, ++pair)
            if (pair == number) {
                const size_t second = emptySquare(b), first = emptySquare(a);
                rank[second] = rank[first] = 'n';
            }
    for (char piece : {'r', 'k', 'r'})
        rank[emptySquare(0)] = piece;
    return rank;
}

// Every one of the 960 starts, as the controller sets it up, is read back to its own number by
// the disc's script, and its back rank is the one the numbering gives; ranks that are none of
// the 960 have no number; a saved game resumed shows its number in the title.
TEST(SampleDiscTrial, TheStartNumberFollowsFromTheBackRank) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "startNumberDisc/main.cs");
    std::string transcript;
    ASSERT_EQ(
        run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() + "/flash' --frames 30",
            transcript),
        0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    const Lines starts = after(transcript, "back rank ");
    ASSERT_EQ(starts.size(), 960u) << transcript;
    // Each start as "number rank number-read-back"; the ones that differ are listed.
    Lines wrong;
    for (int n = 0; n < 960; ++n) {
        const std::string number = std::to_string(n);
        if (starts[size_t(n)] != number + " " + backRankOf(n) + " " + number)
            wrong.push_back(starts[size_t(n)]);
    }
    EXPECT_EQ(wrong, Lines{});
    EXPECT_EQ(after(transcript, "rank "), (Lines{"rnbqkbnr1 []", "rnbqkbn []", "rrbqkbnn []", "bbbbnnkr []",
                                                 "qqbnnkbr []", "rnbkqbnr/ []", "RNBQKBNR [518]", "8 []"}))
        << transcript;
    EXPECT_EQ(after(transcript, "title: "), Lines{"Zarod960, Start position 707"}) << transcript;
}

// + held down on the set-up screen goes on stepping, faster the longer it is held; - the same way
// down from the last number. Each row holds the button for its frames, then starts the game,
// which says its number. Held one frame it steps once, as a click does.
TEST(SampleDiscTrial, AHeldStartNumberButtonRepeatsFasterAndFaster) {
    // Play; the mode twice, to Zarod960 (left to chance).
    const std::string setUp =
        click(10, "0.00000 -0.46667") + click(14, "-0.12500 -0.70833") + "18 buttons 0800\n19 buttons 0\n";
    auto held = [&](const char* at, int frames) {
        return setUp + "30 pointer " + at + "\n31 buttons 0800\n" + std::to_string(31 + frames) + " buttons 0\n" +
               click(41 + frames, "-0.12500 0.20000");
    };
    const char* const plus = "-0.03750 -0.54167";
    const char* const minus = "-0.36250 -0.54167";
    auto numberAfter = [&](const char* at, int frames) {
        TempDir dir;
        std::string transcript;
        EXPECT_EQ(runInput(dir.path, held(at, frames), 60 + frames, transcript), 0) << transcript;
        EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
        const Lines started = after(transcript, "start position: ");
        EXPECT_EQ(started.size(), 1u) << transcript;
        return started.empty() ? -1 : std::stoi(started[0]);
    };
    EXPECT_EQ(numberAfter(plus, 1), 0);
    const int oneSecond = numberAfter(plus, 60);
    const int twoSeconds = numberAfter(plus, 120);
    const int threeSeconds = numberAfter(plus, 180);
    EXPECT_GT(oneSecond, 1);
    EXPECT_GT(twoSeconds - oneSecond, oneSecond) << "faster in the second second";
    EXPECT_GT(threeSeconds - twoSeconds, twoSeconds - oneSecond) << "faster in the third second";
    EXPECT_EQ(numberAfter(minus, 1), 959);
    EXPECT_EQ(numberAfter(minus, 120), 959 - twoSeconds);
}

// The rows of taken pieces after a promotion by the pointer: the new queen takes nothing from
// either side, and taken by the computer it shows as a queen; a pawn taken en passant shows.
TEST(SampleDiscTrial, TheTakenPiecesRowsCountPromotionsAsPlayersDo) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "capturedDisc/main.cs");
    std::string transcript;
    ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                      "/flash' --frames 400 --input '" + kData + "capturedDisc/input.txt'",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "player white "), Lines{"b7b8q"}) << transcript;
    EXPECT_EQ(after(transcript, "ply "),
              (Lines{"8: taken by white [ppp], by black []", "9: taken by white [ppp], by black []",
                     "10: taken by white [ppp], by black [Q]", "5: taken by white [p], by black []"}))
        << transcript;
}

// Quit on the main menu asks first: No stays on the menu, which goes on working; Yes quits.
TEST(SampleDiscTrial, QuitFromTheMenuAsksFirst) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "quit-ask.txt", 200), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "box: "), (Lines{"Quit Brask Zarod?", "Quit Brask Zarod?"})) << transcript;
    EXPECT_EQ(after(transcript, "screen: "), (Lines{"main menu", "game set-up", "main menu"})) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
}

} // namespace
