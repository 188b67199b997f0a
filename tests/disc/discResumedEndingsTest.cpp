// Games that end other than by a move (resigned, lost on time, a draw agreed), saved and resumed
// as a player meets them: each button pressed on the screens of the sample disc's scripts, on the
// board in 2-D (resumedEndingsDisc makes the saved games). A finished game comes back finished,
// one game counts once however often its slot is resumed, a new game left before anyone moved
// counts nothing, and a take-back of such an ending goes back to where the game ended.
#include "discRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

const char* const kPlay = "0.00000 -0.46667";
const char* const kStart = "-0.12500 0.20000";
const char* const kTakeBack = "0.45625 0.70417";
const char* const kSave = "0.79375 0.70417";
const char* const kResign = "0.40625 0.86250";
const char* const kDrawOffer = "0.63125 0.86250";
const char* const kMenu = "0.85000 0.86250";
const char* const kYes = "-0.25000 0.33333";
// The save dialog's sixth slot, empty on the test's flash.
const char* const kSaveSlot6 = "0.00000 0.07083";
// e2 and e4 on the board in 2-D.
const char* const kE2 = "-0.27500 0.50000";
const char* const kE4 = "-0.27500 0.10000";

// A click of the remote's A at a pointer position, on frames `frame` to `frame` + 2.
std::string click(int frame, const std::string& at) {
    return std::to_string(frame) + " pointer " + at + "\n" + std::to_string(frame + 1) + " buttons 0800\n" +
           std::to_string(frame + 2) + " buttons 0\n";
}

// The pointer on the set-up screen's button of a saved slot.
std::string slotButton(int slot) {
    return "0.53125 " + std::to_string((100.0 + 32.0 * slot) / 240.0 - 1.0);
}

// Runs the disc on a fresh flash with the input for the frames; the transcript, the counts on
// flash after it.
struct Played {
    std::string transcript;
    std::string counts;
};

Played play(const std::string& input, int frames) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "resumedEndingsDisc/main.cs");
    std::ofstream(dir.path / "input.txt") << input;
    Played out;
    EXPECT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --input '" + (dir.path / "input.txt").string() + "' --frames " + std::to_string(frames),
                  out.transcript),
              0)
        << out.transcript;
    EXPECT_EQ(scriptFaults(out.transcript), Lines{}) << out.transcript;
    EXPECT_EQ(linesStartingWith(out.transcript, "written 1").size(), 1u) << out.transcript;
    out.counts = countsOnFlash(dir.path / "flash" / "prof01.dat");
    return out;
}

// One way to end a game other than by a move: the slot to resume, the presses from `frame` on
// that end it, and the frame after which the screen has shown the end.
struct Ending {
    const char* key;
    int slot; // of the queens (slot 0 or 1, on the clock)
    std::string (*presses)(int frame);
    int lasts; // frames from the resume to the end shown
    const char* counts;
    size_t resignations; // "player resigns" lines on the way
    size_t offers;       // "draw offer ..." lines
};

std::string resign(int frame) {
    return click(frame, kResign) + click(frame + 6, kYes);
}
std::string offerDraw(int frame) {
    return click(frame, kDrawOffer);
}
std::string waitForTheClock(int) {
    return "";
}

// Two seconds on the clock run out 120 frames after the resume.
const Ending kEndings[] = {
    {"resignedWhite", 0, resign, 20, "0 0 1", 1, 0},
    {"drawAgreed", 0, offerDraw, 20, "0 1 0", 0, 1},
    {"timeBlack", 1, waitForTheClock, 135, "0 0 1", 0, 0},
};

// Ended, saved into an empty slot, left through Menu and resumed from that slot: the game shows
// its end again at once, its clock stands, Resign and Draw? are refused, and the profile holds
// the one result. Before, the slot kept only the mark that the result was counted: the game came
// back running, and a resignation there was taken.
TEST(SampleDiscResumedEndings, AGameThatEndedOffTheBoardIsResumedFinished) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.key);
        const int end = 16 + ending.lasts;
        const std::string input = click(10, kPlay) + click(14, slotButton(ending.slot)) + ending.presses(20) +
                                  click(end, kSave) + click(end + 6, kSaveSlot6) + click(end + 16, kMenu) +
                                  click(end + 26, kPlay) + click(end + 30, slotButton(5)) + click(end + 40, kResign) +
                                  click(end + 46, kYes) + click(end + 52, kDrawOffer);
        const Played played = play(input, end + 60);
        const std::string& t = played.transcript;
        EXPECT_EQ(after(t, "resumed: "), (Lines{"slot " + std::to_string(ending.slot) + ", ply 0", "slot 5, ply 0"}))
            << t;
        EXPECT_EQ(after(t, "saved: "), Lines{"slot 5, ply 0"}) << t;
        const std::string over = std::string(ending.key) + " after 0 plies";
        EXPECT_EQ(after(t, "game over: "), (Lines{over, over})) << t;
        // The end shows as the resumed screen opens, and nothing is asked on the finished game.
        const size_t resumed = t.rfind("resumed: ");
        EXPECT_LT(resumed, t.rfind("game over: ")) << t;
        EXPECT_EQ(t.find("box: ", resumed), std::string::npos) << t;
        EXPECT_EQ(linesStartingWith(t, "player resigns").size(), ending.resignations) << t;
        EXPECT_EQ(linesStartingWith(t, "draw offer ").size(), ending.offers) << t;
        EXPECT_EQ(played.counts, ending.counts) << t;
    }
}

// A game saved before it ended, resumed and ended the same way twice, counts once: the slot is
// marked as counted when the game ends, though it is not saved again. Before, each end from the
// slot counted. So with a move played from the slot and the game left through Menu and Yes.
TEST(SampleDiscResumedEndings, AGameResumedFromTheSameSlotCountsOnce) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.key);
        std::string input;
        int frame = 10;
        for (int round = 0; round < 2; ++round) {
            input += click(frame, kPlay) + click(frame + 4, slotButton(ending.slot)) + ending.presses(frame + 10);
            frame += 6 + ending.lasts;
            input += click(frame, kMenu);
            frame += 10;
        }
        const Played played = play(input, frame + 4);
        EXPECT_EQ(after(played.transcript, "game over: ").size(), 2u) << played.transcript;
        EXPECT_EQ(after(played.transcript, "slots marked: "), Lines{std::to_string(ending.slot)}) << played.transcript;
        EXPECT_EQ(played.counts, ending.counts) << played.transcript;
    }
    std::string input;
    for (int frame = 10; frame < 90; frame += 40)
        input += click(frame, kPlay) + click(frame + 4, slotButton(4)) + click(frame + 10, kE2) +
                 click(frame + 14, kE4) + click(frame + 20, kMenu) + click(frame + 26, kYes);
    const Played left = play(input, 94);
    EXPECT_EQ(after(left.transcript, "player white "), (Lines{"e2e4", "e2e4"})) << left.transcript;
    EXPECT_EQ(linesStartingWith(left.transcript, "player leaves a running game").size(), 2u) << left.transcript;
    EXPECT_EQ(left.counts, "0 0 1") << left.transcript;
}

// A new game left through Menu before anyone has moved is not a game played: nothing is asked
// and nothing counted. Before, it asked and counted a loss.
TEST(SampleDiscResumedEndings, ANewGameLeftBeforeAnyMoveCountsNothing) {
    const Played played = play(click(10, kPlay) + click(20, kStart) + click(30, kMenu), 40);
    EXPECT_EQ(after(played.transcript, "screen: "), (Lines{"main menu", "game set-up", "game", "main menu"}))
        << played.transcript;
    EXPECT_EQ(after(played.transcript, "box: "), Lines{}) << played.transcript;
    EXPECT_EQ(played.counts, "0 0 0") << played.transcript;
}

// A slot marked as counted by an older disc, with no ending beside the mark, reads as it did: the
// game comes back running, and its end counts nothing more.
TEST(SampleDiscResumedEndings, ASlotMarkedByAnOlderDiscReadsAsBefore) {
    const Played played = play(click(10, kPlay) + click(14, slotButton(6)) + resign(20), 30);
    EXPECT_EQ(after(played.transcript, "resumed: "), Lines{"slot 6, ply 0"}) << played.transcript;
    EXPECT_EQ(after(played.transcript, "game over: "), Lines{"resignedWhite after 0 plies"}) << played.transcript;
    EXPECT_EQ(played.counts, "0 0 0") << played.transcript;
}

// Take back after an ending that was not a move, on the player's turn after e2-e4 e7-e5: the game
// is back on that position (ply 2), running, and its result is off the profile. Before, it went
// back to the player's turn before, taking White's e2-e4 and Black's reply with it.
TEST(SampleDiscResumedEndings, TakeBackAfterAnEndingThatWasNotAMoveGoesBackToWhereItEnded) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.key);
        const int slot = ending.slot + 2;
        const int end = 16 + ending.lasts;
        const Played played =
            play(click(10, kPlay) + click(14, slotButton(slot)) + ending.presses(20) + click(end, kTakeBack), end + 10);
        const std::string& t = played.transcript;
        EXPECT_EQ(after(t, "game over: "), Lines{std::string(ending.key) + " after 2 plies"}) << t;
        EXPECT_EQ(after(t, "took back to ply "), Lines{"2"}) << t;
        EXPECT_EQ(after(t, "result taken back: ").size(), 1u) << t;
        EXPECT_EQ(played.counts, "0 0 0") << t;
    }
}

} // namespace
