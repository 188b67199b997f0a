// Each game's result is in the profile once, whatever the player does with it: random sequences
// of play, resume, take-back, save, leave and restart played through the sample disc's game
// screen (resultsDisc) against a small model of the profile and its slots; and the case of a
// finished game reopened and taken back again and again.
#include "discRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";
constexpr int kSlots = 3;
// Each action costs the disc some milliseconds (a save reaches flash): the plain run plays a few
// dozen sequences, the slow one ten thousand.
#ifndef RESULTS_SEQUENCES
#define RESULTS_SEQUENCES 60
#define RESULTS_SUITE SampleDiscResults
#else
#define RESULTS_SUITE SampleDiscResultsSlow
#endif

// The profile's counts and saved games, and the game on the screen, as the rule has them: a
// result counts as the game ends unless the game already stands in the profile; only the screen
// that counted it takes it off, by a take-back before the game is saved or left; a save keeps
// the mark that the result is counted, and as a game is counted every slot that holds it gets the
// mark too (a slot that holds it as it ended off the board, its ending with it). A game that no
// one has moved in is left without counting; a take-back of a resignation goes back to where the
// player resigned.
struct Model {
    struct Game {
        int id = 0; // which game, over its saves
        bool over = false;
        bool counted = false;  // the game's result is in the profile
        bool offBoard = false; // ended by a resignation, not by a move
        bool moved = false;    // someone has moved in it
        char result = 0;       // 'w', 'd' or 'l' once over
        int ply = 0;
    };
    int counts[3] = {0, 0, 0}; // won, tied, lost
    bool used[kSlots] = {};
    Game slots[kSlots];
    bool open = false;
    Game game;
    bool countedHere = false;
    bool changed = false;
    int games = 0;
    // The slots as they were before the count that marked them, for a take-back that takes it off.
    bool marked[kSlots] = {};
    Game unmarked[kSlots];

    static int index(char result) { return result == 'w' ? 0 : result == 'd' ? 1 : 2; }

    void end(char result, int ply, bool offBoard) {
        game.over = true;
        game.result = result;
        game.ply = ply;
        game.offBoard = offBoard;
        if (game.counted)
            return;
        ++counts[index(result)];
        game.counted = true;
        countedHere = true;
        changed = false;
        for (int k = 0; k < kSlots; ++k) {
            marked[k] = used[k] && slots[k].id == game.id && !slots[k].counted;
            if (!marked[k])
                continue;
            unmarked[k] = slots[k];
            slots[k].counted = true;
            if (offBoard && slots[k].ply == ply) {
                slots[k].over = true;
                slots[k].offBoard = true;
                slots[k].result = result;
            }
        }
    }

    void forgetMarks() {
        for (bool& m : marked)
            m = false;
    }

    // Plays one action; false when it took a count below nought (a result taken off twice).
    bool act(const std::string& action) {
        const int slot = action.size() > 1 ? action[1] - '0' : 0;
        switch (action[0]) {
        case 'n':
            open = true;
            game = Game{};
            game.id = ++games;
            countedHere = false;
            changed = true;
            forgetMarks();
            break;
        case 'w':
        case 'd':
            game.moved = true;
            end(action[0], 1, false);
            break;
        case 'l':
            end('l', 0, true);
            break;
        case 't':
            if (game.ply == 0 && !(game.over && game.offBoard))
                break;
            if (game.over && countedHere) {
                --counts[index(game.result)];
                game.counted = false;
                for (int k = 0; k < kSlots; ++k)
                    if (marked[k])
                        slots[k] = unmarked[k];
            }
            forgetMarks();
            countedHere = false;
            if (!(game.over && game.offBoard))
                game.ply = 0;
            game.over = false;
            game.offBoard = false;
            changed = true;
            break;
        case 's':
            used[slot] = true;
            slots[slot] = game;
            countedHere = false;
            changed = false;
            forgetMarks();
            break;
        case 'o':
            open = true;
            game = slots[slot];
            game.counted = game.counted || game.over;
            game.moved = game.ply > 0;
            countedHere = false;
            changed = false;
            forgetMarks();
            break;
        case 'x':
            if (!game.over && changed && game.moved)
                end('l', game.ply, true);
            open = false;
            break;
        case 'r':
            open = false;
            break;
        }
        return counts[0] >= 0 && counts[1] >= 0 && counts[2] >= 0;
    }

    // The actions a player can take now.
    Lines choices() const {
        Lines out;
        if (!open) {
            out.push_back("n");
            for (int k = 0; k < kSlots; ++k)
                if (used[k])
                    out.push_back("o" + std::to_string(k));
        } else {
            if (!game.over)
                out.insert(out.end(), {"w", "d", "l"});
            out.push_back("t");
            for (int k = 0; k < kSlots; ++k)
                out.push_back("s" + std::to_string(k));
            out.push_back("x");
        }
        out.push_back("r");
        return out;
    }

    std::string shown() const {
        return std::to_string(counts[0]) + "." + std::to_string(counts[1]) + "." + std::to_string(counts[2]);
    }
};

// Plays the sequences on the results disc; the counts line of each ("seq I: W.T.L ...").
Lines playSequences(const std::vector<Lines>& sequences, std::string& transcript) {
    // Memory, where there is some, for the flash: every save waits for the disk otherwise.
    struct ShmDir {
        fs::path path;
        ShmDir() {
            char pattern[] = "/dev/shm/brask-results-XXXXXX";
            if (fs::is_directory("/dev/shm") && mkdtemp(pattern))
                path = pattern;
        }
        ~ShmDir() {
            std::error_code error;
            if (!path.empty())
                fs::remove_all(path, error);
        }
    } shm;
    TempDir tmp;
    const fs::path& dirPath = shm.path.empty() ? tmp.path : shm.path;
    struct {
        const fs::path& path;
    } dir{dirPath};
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "resultsDisc/main.cs");
    std::ofstream script(dir.path / "disc" / "sequences.cs");
    script << "$Seqs = " << sequences.size() << ";\n";
    for (size_t i = 0; i < sequences.size(); ++i) {
        script << "$Seq[" << i << "] = \"";
        for (size_t k = 0; k < sequences[i].size(); ++k)
            script << (k ? " " : "") << sequences[i][k];
        script << "\";\n";
    }
    script.close();
    EXPECT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --date 2026-12-15 --frames " + std::to_string(60 + sequences.size()),
                  transcript),
              0);
    EXPECT_EQ(scriptFaults(transcript), Lines{});
    EXPECT_EQ(linesStartingWith(transcript, "END").size(), 1u) << "the disc ran every sequence";
    return after(transcript, "seq ");
}

// Random sequences of up to ten actions, each from a fresh profile, the actions drawn among
// those the player can take at that point; the counts after every action are the model's, and
// the model never takes a count below nought.
TEST(RESULTS_SUITE, EachResultIsInTheProfileOnceWhateverThePlayerDoes) {
    constexpr int kSequences = RESULTS_SEQUENCES;
    std::mt19937 random(105);
    std::vector<Lines> sequences;
    std::vector<std::string> expected;
    for (int i = 0; i < kSequences; ++i) {
        Model model;
        Lines actions;
        std::string line = std::to_string(i) + ":";
        const int length = 1 + int(random() % 10);
        for (int k = 0; k < length; ++k) {
            const Lines choices = model.choices();
            actions.push_back(choices[random() % choices.size()]);
            ASSERT_TRUE(model.act(actions.back())) << "the model took a result off twice in sequence " << i;
            line += " " + model.shown();
        }
        sequences.push_back(actions);
        expected.push_back(line);
    }
    // A run of the program plays at most a few hundred: after a thousand or so game screens the
    // unit heaps of one run are full, and some runs of 400 sequences open that many.
    constexpr size_t kPerRun = 250;
    Lines got;
    for (size_t first = 0; first < sequences.size(); first += kPerRun) {
        const std::vector<Lines> part(sequences.begin() + first,
                                      sequences.begin() + std::min(sequences.size(), first + kPerRun));
        std::string transcript;
        Lines lines = playSequences(part, transcript);
        ASSERT_EQ(lines.size(), part.size())
            << transcript.substr(transcript.size() > 4000 ? transcript.size() - 4000 : 0);
        for (std::string& line : lines) {
            const size_t colon = line.find(':');
            got.push_back(std::to_string(got.size()) + line.substr(colon));
        }
    }
    ASSERT_EQ(got.size(), expected.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size() && wrong < 5; ++i) {
        if (got[i] == expected[i])
            continue;
        ++wrong;
        std::string actions;
        for (const std::string& a : sequences[i])
            actions += " " + a;
        ADD_FAILURE() << "sequence" << actions << "\n  counts  " << got[i] << "\n  model   " << expected[i];
    }
}

#if RESULTS_SEQUENCES < 1000
// Two games drawn and saved in two slots; the first slot reopened and taken back twice, saving
// elsewhere and leaving in between: the two draws stay counted. Left after the take-back, the
// game played on from a counted one counts no loss; nor does a restart between the reopenings
// take a win off.
TEST(SampleDiscResults, AFinishedGameReopenedAndTakenBackKeepsItsResult) {
    struct Case {
        const char* name;
        Lines actions;
        std::string last;
    } cases[] = {
        {"draws", {"n", "d", "s0", "x", "n", "d", "s1", "x", "o0", "t", "s2", "x", "o0", "t", "s2", "x"}, "0.2.0"},
        {"takeBackThenLeave", {"n", "d", "s0", "x", "n", "d", "s1", "x", "o0", "t", "x", "o0", "t", "x"}, "0.2.0"},
        {"restart", {"n", "w", "s0", "r", "o0", "t", "r", "o0", "t", "x"}, "1.0.0"},
    };
    std::vector<Lines> sequences;
    for (const Case& c : cases)
        sequences.push_back(c.actions);
    std::string transcript;
    const Lines got = playSequences(sequences, transcript);
    ASSERT_EQ(got.size(), std::size(cases)) << transcript;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].substr(got[i].rfind(' ') + 1), cases[i].last) << cases[i].name << ": " << got[i];
    EXPECT_EQ(linesStartingWith(transcript, "result taken back: ").size(), 0u) << transcript;
}
#endif

} // namespace
