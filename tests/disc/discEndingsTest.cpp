// How games end on the sample disc as a player meets them: saved games made by the test and
// resumed through the screens end by the laws of chess (repetition, fifty moves, dead positions)
// and not by the evaluator's guess, each position checked against stockfish's view of it
// (tests/data/sampleDisc/endings/stockfish.txt, made by stockfish.py beside it); a draw offer
// with the player Black; leaving a game changed since its save; a box that outlives the screen
// it came up on.
#include "discRun.h"

#include "sdk/vi/VIScreenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

// ---- stockfish's answers ----

// The answer lines of each case of the reference, by name (the commands and blank lines left out).
std::map<std::string, Lines> stockfishCases() {
    std::map<std::string, Lines> cases;
    std::istringstream in(readFile(kData + "endings/stockfish.txt"));
    std::string name;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("case ", 0) == 0)
            name = line.substr(5);
        else if (!line.empty() && line.rfind("> ", 0) != 0)
            cases[name].push_back(line);
    }
    return cases;
}

// The commands of a case, as given.
Lines stockfishCommands(const std::string& name) {
    Lines commands;
    std::istringstream in(readFile(kData + "endings/stockfish.txt"));
    bool inCase = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("case ", 0) == 0)
            inCase = line == "case " + name;
        else if (inCase && line.rfind("> ", 0) == 0)
            commands.push_back(line.substr(2));
    }
    return commands;
}

// "mate 36" or "cp 13": the score of the line whose moves start with `move` ("" for the first).
std::string scoreOf(const Lines& answer, const std::string& move = "") {
    for (const std::string& line : answer) {
        if (line.rfind("info depth", 0) != 0)
            continue;
        const size_t pv = line.find(" pv ");
        if (!move.empty() && (pv == std::string::npos || line.compare(pv + 4, move.size(), move) != 0))
            continue;
        const size_t score = line.find(" score ");
        if (score == std::string::npos)
            continue;
        std::istringstream words(line.substr(score + 7));
        std::string kind, value;
        words >> kind >> value;
        return kind + " " + value;
    }
    return "none";
}

// The moves of a "go perft 1" answer.
Lines perftMoves(const Lines& answer) {
    Lines moves;
    for (const std::string& line : answer)
        if (line.size() > 5 && line[4] == ':')
            moves.push_back(line.substr(0, 4));
        else if (line.size() > 6 && line[5] == ':')
            moves.push_back(line.substr(0, 5));
    return moves;
}

// The first four fields (placement, side, castling, en passant) of the "Fen:" line.
std::string fenOf(const Lines& answer) {
    for (const std::string& line : answer)
        if (line.rfind("Fen: ", 0) == 0) {
            std::istringstream words(line.substr(5));
            std::string a, b, c, d;
            words >> a >> b >> c >> d;
            return a + " " + b + " " + c + " " + d;
        }
    return "none";
}

bool checkers(const Lines& answer) {
    for (const std::string& line : answer)
        if (line.rfind("Checkers:", 0) == 0)
            return line.find_first_not_of(' ', 9) != std::string::npos;
    return false;
}

// ---- saved games ----

struct Saved {
    const char* name; // the reference's case
    int colour;       // the player's: 0 white, 1 black
    const char* fen;
    std::string moves;
};

// The moves of the fifty-move game: White's rook walks the squares b2-g5 rank by rank, its king
// steps along the first rank between the walks, Black's king goes h8-h7 and back; no position
// comes twice, no piece is taken, no pawn moves. 99 plies: Black's next move is the hundredth.
std::string fiftyMoves() {
    auto square = [](int file, int rank) { return std::string(1, char('a' + file)) + char('1' + rank); };
    std::vector<std::pair<int, int>> walk;
    for (int rank = 1; rank <= 4; ++rank)
        for (int k = 0; k < 6; ++k)
            walk.emplace_back(rank % 2 == 1 ? 1 + k : 6 - k, rank);
    Lines white;
    auto rookTo = [&](std::pair<int, int>& at, std::pair<int, int> to) {
        white.push_back(square(at.first, at.second) + square(to.first, to.second));
        at = to;
    };
    std::pair<int, int> rook = walk[0];
    for (size_t k = 1; k < walk.size(); ++k)
        rookTo(rook, walk[k]);
    white.push_back("a1b1");
    for (size_t k = walk.size() - 1; k-- > 0;)
        rookTo(rook, walk[k]);
    white.push_back("b1c1");
    rookTo(rook, {2, 1});
    rookTo(rook, {3, 1});
    std::string moves;
    for (size_t k = 0; k < white.size(); ++k) {
        moves += (k ? " " : "") + white[k];
        if (k + 1 < white.size())
            moves += k % 2 == 0 ? " h8h7" : " h7h8";
    }
    return moves;
}

// Writes the games into slots 0, 1, ... of the first profile on DIR/flash through a disc of
// the sample disc's scripts, at level 4 without a clock (five plies deep), with the computer
// allowed to take draws; the transcript.
std::string makeSaves(const fs::path& dir, const std::vector<Saved>& games) {
    std::ostringstream script;
    script << "exec(\"testStart.cs\");\n"
              "function save(%slot, %colour, %fen, %moves)\n{\n"
              "   Brask.SetZarodMode(0);\n   Brask.SetTimeMode(2);\n   Levels::apply(4, 0);\n"
              "   Brask.SetPosition(%fen);\n   Brask.Init();\n"
              "   for (%i = 0; %i < getWordCount(%moves); %i++)\n"
              "      Brask.EnterMove(getWord(%moves, %i), 0);\n"
              "   %ok = Brask.ProfileSaveGame(%slot, \"test\", %colour);\n"
              "   echo(\"made: slot \" @ %slot @ \", ply \" @ Brask.GetPly() @ \", \" @ %ok);\n}\n"
              "function begin()\n{\n   Profiles::start();\n   Brask.ProfileSetAcceptDraw(1);\n";
    for (size_t slot = 0; slot < games.size(); ++slot)
        script << "   save(" << slot << ", " << games[slot].colour << ", \"" << games[slot].fen << "\", \""
               << games[slot].moves << "\");\n";
    script << "   echo(\"written \" @ Profiles::save());\n   quit();\n}\n";
    const fs::path main = dir / "maker.cs";
    std::ofstream(main) << script.str();
    assembleDisc(dir / "maker", BRASK_DISC, main);
    std::string transcript;
    EXPECT_EQ(
        run("--disc '" + (dir / "maker").string() + "' --log --flash '" + (dir / "flash").string() + "' --frames 60",
            transcript),
        0)
        << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "written 1").size(), 1u) << transcript;
    return transcript;
}

// A click of the remote's A at a pointer position, on frames `frame` to `frame` + 2.
std::string click(int frame, const std::string& at) {
    return std::to_string(frame) + " pointer " + at + "\n" + std::to_string(frame + 1) + " buttons 0800\n" +
           std::to_string(frame + 2) + " buttons 0\n";
}

// The pointer on the set-up screen's button of a saved slot.
std::string slotButton(int slot) {
    std::ostringstream at;
    at << "0.53125 " << (100.0 + 32.0 * slot) / 240.0 - 1.0;
    return at.str();
}

const char* const kPlay = "0.00000 -0.46667";
const char* const kStart = "-0.12500 0.20000";
const char* const kDrawOffer = "0.63125 0.86250";
const char* const kTakeBack = "0.45625 0.70417";
const char* const kSave = "0.79375 0.70417";
const char* const kSlot1 = "0.00000 -0.55417";
const char* const kMenu = "0.85000 0.86250";
const char* const kYes = "-0.25000 0.33333";

// Runs the sample disc on DIR/flash with the input for the frames; the transcript.
std::string play(const fs::path& dir, const std::string& input, int frames) {
    const fs::path path = dir / "input.txt";
    std::ofstream(path) << input;
    std::string transcript;
    EXPECT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + (dir / "flash").string() +
                      "' --input '" + path.string() + "' --frames " + std::to_string(frames),
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    return transcript;
}

// The reference holds the same games as the test.
TEST(SampleDiscEndings, TheStockfishReferenceIsAboutTheTestsGames) {
    EXPECT_EQ(stockfishCommands("fifty")[0], "position fen 7k/8/8/8/8/8/1R6/K7 w - - 0 1 moves " + fiftyMoves());
    EXPECT_EQ(stockfishCommands("repetition")[0],
              "position fen k7/2K5/6R1/8/8/8/8/8 w - - 0 1 moves g6h6 a8a7 h6g6 a7a8 g6h6 a8a7 h6g6");
    EXPECT_EQ(stockfishCommands("won")[1], "position fen 8/8/2k5/8/8/8/P7/K2Q4 w - - 0 1");
}

// The en passant captures the draws script disc finds possible (drawsDisc/expected.txt, its "en
// passant [square] FEN" lines, "-" for none) are the ones among stockfish's legal moves: a pawn
// of the side to move going from beside the passed pawn to the square it passed.
TEST(SampleDiscEndings, EnPassantRightsAreTheCapturesStockfishAllows) {
    const std::map<std::string, Lines> sf = stockfishCases();
    const Lines found = after(readFile(kData + "drawsDisc/expected.txt"), "en passant [");
    ASSERT_EQ(found.size(), 7u);
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(found[i]);
        const std::string square = found[i].substr(0, found[i].find(']'));
        std::istringstream words(found[i].substr(found[i].find(']') + 2));
        std::string placement, side, castling, target;
        words >> placement >> side >> castling >> target;
        EXPECT_EQ(stockfishCommands("enPassant" + std::to_string(i))[0],
                  "position fen " + placement + " " + side + " " + castling + " " + target + " 0 1");
        std::string allowed = "-";
        const char passedRank = side == "w" ? '5' : '4';
        for (const std::string& move : perftMoves(sf.at("enPassant" + std::to_string(i))))
            if (target != "-" && move.substr(2, 2) == target && move[1] == passedRank &&
                (move[0] == target[0] - 1 || move[0] == target[0] + 1))
                allowed = target;
        EXPECT_EQ(square, allowed);
    }
}

// Saved games resumed from the set-up screen, each with the computer to move: its move ends the
// game by the laws, or leaves it running, and a draw counts as one in the profile. Stockfish
// agrees on each position: the computer's move is the only one (or, in the won position, keeps
// a mate for White); the repetition and the fifty moves draw only with the game's moves before
// them; the bishops on one colour, one minor piece or bare kings leave it no mate to find, while
// opposite-coloured bishops and a knight each can stand in a mate.
TEST(SampleDiscEndings, ResumedGamesEndByTheLawsOfChess) {
    const std::map<std::string, Lines> sf = stockfishCases();
    struct Row {
        Saved game;
        const char* over; // "" for a game that goes on
        const char* counts;
    };
    const Row rows[] = {
        {{"won", 1, "8/8/2k5/8/8/8/P7/K2Q4 w - - 0 1", ""}, "", "0 0 0"},
        {{"repetition", 0, "k7/2K5/6R1/8/8/8/8/8 w - - 0 1", "g6h6 a8a7 h6g6 a7a8 g6h6 a8a7 h6g6"},
         "repetition after 8 plies",
         "0 1 0"},
        {{"fifty", 0, "7k/8/8/8/8/8/1R6/K7 w - - 0 1", fiftyMoves()}, "fiftyMoves after 100 plies", "0 1 0"},
        {{"kings", 0, "k7/1Q6/8/8/8/8/8/7K b - - 0 1", ""}, "deadPosition after 1 plies", "0 1 0"},
        {{"bishop", 0, "k7/1Q6/8/8/8/8/8/6BK b - - 0 1", ""}, "deadPosition after 1 plies", "0 1 0"},
        {{"knight", 0, "k7/1Q6/8/8/8/8/8/6NK b - - 0 1", ""}, "deadPosition after 1 plies", "0 1 0"},
        {{"sameColourBishops", 0, "k7/1Q6/8/8/8/8/7b/4B1BK b - - 0 1", ""}, "deadPosition after 1 plies", "0 1 0"},
        {{"oppositeBishops", 0, "k7/1Q6/8/8/8/7b/8/6BK b - - 0 1", ""}, "", "0 0 0"},
        {{"knights", 0, "k7/1Q6/8/8/8/8/7n/6NK b - - 0 1", ""}, "", "0 0 0"},
    };
    std::vector<Saved> games;
    for (const Row& row : rows)
        games.push_back(row.game);
    TempDir dir;
    const std::string made = makeSaves(dir.path, games);
    const Lines madeLines = after(made, "made: ");
    ASSERT_EQ(madeLines.size(), games.size()) << made;
    // Each run resumes one slot on a copy of the flash, so every game counts on its own.
    for (size_t slot = 0; slot < games.size(); ++slot) {
        const Row& row = rows[slot];
        SCOPED_TRACE(row.game.name);
        EXPECT_EQ(madeLines[slot].substr(madeLines[slot].size() - 3), ", 1");
        TempDir run;
        fs::copy(dir.path / "flash", run.path / "flash", fs::copy_options::recursive);
        const std::string transcript = play(run.path, click(10, kPlay) + click(14, slotButton(int(slot))), 300);
        EXPECT_EQ(after(transcript, "resumed: ").size(), 1u) << transcript;
        const Lines overs = after(transcript, "game over: ");
        EXPECT_EQ(overs, row.over[0] ? Lines{row.over} : Lines{}) << transcript;
        EXPECT_EQ(countsOnFlash(run.path / "flash" / "prof01.dat"), row.counts) << transcript;
        const Lines engine = linesStartingWith(transcript, "engine ");
        ASSERT_FALSE(engine.empty()) << transcript;
        const std::string move = engine[0].substr(engine[0].rfind(' ') + 1);
        const Lines& answer = sf.at(row.game.name);
        if (std::string(row.game.name) == "won") {
            // The player is to move after the computer's move, which keeps White's mate.
            EXPECT_EQ(engine.size(), 1u) << transcript;
            EXPECT_EQ(scoreOf(answer, move).rfind("mate ", 0), 0u) << move << ": " << scoreOf(answer, move);
            EXPECT_NE(scoreOf(answer, move).rfind("mate -", 0), 0u) << move;
            continue;
        }
        // The computer had one move (any of its moves is the hundredth without a capture); the
        // disc's position before it is stockfish's.
        if (std::string(row.game.name) != "fifty") {
            EXPECT_EQ(perftMoves(answer), Lines{move}) << transcript;
        }
        EXPECT_EQ(engine.size(), 1u) << transcript;
        const Lines fens = after(transcript, "fen: ");
        ASSERT_EQ(fens.size(), 1u) << transcript;
        const std::string name = row.game.name;
        if (name == "repetition" || name == "fifty") {
            // The controller ends the placement of a position after a move with a "/".
            std::string expected = fenOf(answer);
            expected.insert(expected.find(' '), "/");
            EXPECT_EQ(fens[0], expected) << transcript;
            // A draw only by what came before: the same position alone is lost for Black.
            EXPECT_EQ(scoreOf(answer), "cp 0");
            EXPECT_EQ(scoreOf(sf.at(name + "WithoutHistory")).substr(0, 3) == "cp " ? "cp" : "mate",
                      name == "fifty" ? "cp" : "mate");
            EXPECT_NE(scoreOf(sf.at(name + "WithoutHistory")), "cp 0");
            continue;
        }
        // Dead positions: stockfish's search finds no mate after the capture; the two that are
        // not dead can stand in a mate (in check, no move).
        EXPECT_EQ(scoreOf(sf.at(name + "After")).rfind("cp ", 0), 0u) << scoreOf(sf.at(name + "After"));
        if (name == "oppositeBishops" || name == "knights") {
            const Lines& mate = sf.at(name + "Mate");
            EXPECT_TRUE(checkers(mate));
            EXPECT_EQ(perftMoves(mate), Lines{});
            EXPECT_EQ(scoreOf(mate), "mate 0");
        }
    }
}

// A draw offered on the player's (Black's) move: the computer a queen up declines it, a queen
// down takes it, and the profile counts the draw. Stockfish, from Black's side, sees White (the
// computer) winning in the first and losing in the second.
TEST(SampleDiscEndings, ADrawOfferWithThePlayerBlackIsJudgedFromTheComputersSide) {
    const std::map<std::string, Lines> sf = stockfishCases();
    EXPECT_EQ(scoreOf(sf.at("offerComputerAhead")).rfind("mate -", 0), 0u) << scoreOf(sf.at("offerComputerAhead"));
    const std::string behind = scoreOf(sf.at("offerComputerBehind"));
    EXPECT_TRUE(behind.rfind("mate ", 0) == 0 || (behind.rfind("cp ", 0) == 0 && std::stoi(behind.substr(3)) > 300))
        << behind;
    TempDir dir;
    makeSaves(dir.path, {{"offerComputerAhead", 1, "4k3/8/8/8/8/8/8/3QK3 b - - 0 1", ""},
                         {"offerComputerBehind", 1, "3qk3/8/8/8/8/8/8/4K3 b - - 0 1", ""}});
    struct Row {
        int slot;
        const char* answer;
        Lines overs;
        const char* counts;
    };
    const Row rows[] = {{0, "draw offer declined", {}, "0 0 0"},
                        {1, "draw offer accepted", {"drawAgreed after 0 plies"}, "0 1 0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        TempDir run;
        fs::copy(dir.path / "flash", run.path / "flash", fs::copy_options::recursive);
        const std::string transcript =
            play(run.path, click(10, kPlay) + click(14, slotButton(row.slot)) + click(40, kDrawOffer), 60);
        EXPECT_EQ(after(transcript, "resumed: ").size(), 1u) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "draw offer ").size(), 1u) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, row.answer).size(), 1u) << transcript;
        EXPECT_EQ(after(transcript, "game over: "), row.overs) << transcript;
        EXPECT_EQ(countsOnFlash(run.path / "flash" / "prof01.dat"), row.counts) << transcript;
    }
}

// Saved at ply 2, taken back and played on to ply 2 by another move: "Menu" asks, and Yes counts
// the game as lost, as the question says.
TEST(SampleDiscEndings, LeavingAGameChangedSinceItsSaveAsks) {
    TempDir dir;
    const std::string input = click(10, kPlay) + click(20, kStart) + click(30, "-0.289062 0.281250") +
                              click(34, "-0.295312 0.010417") + click(240, kSave) + click(246, kSlot1) +
                              click(260, kTakeBack) + click(270, "-0.410938 0.281250") +
                              click(274, "-0.404687 0.010417") + click(480, kMenu) + click(490, kYes);
    const std::string transcript = play(dir.path, input, 520);
    EXPECT_EQ(after(transcript, "player white "), (Lines{"e2e4", "d2d4"})) << transcript;
    EXPECT_EQ(after(transcript, "saved: "), Lines{"slot 0, ply 2"}) << transcript;
    EXPECT_EQ(after(transcript, "took back to ply "), Lines{"0"}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "engine black ").size(), 2u) << transcript;
    EXPECT_EQ(after(transcript, "box: "),
              Lines{"Leave the game? It is not over: unless you save it, it counts as lost."})
        << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "player leaves a running game").size(), 1u) << transcript;
    EXPECT_EQ(countsOnFlash(dir.path / "flash" / "prof01.dat"), "0 0 1") << transcript;
}

// With saving off (a damaged profile, and going on without saving), renaming a profile says
// that saving is off in a box that shows over the profiles screen which follows it; OK closes
// it and the pad then moves over that screen: down marks Rename of the first profile (its Choose
// is off, being the active one's) and 2 opens the name screen again.
TEST(SampleDiscEndings, ABoxOutlivesTheScreenChangeAfterIt) {
    TempDir dir;
    const fs::path flash = dir.path / "flash";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --flash '" + flash.string() + "' --frames 30", transcript),
              0)
        << transcript;
    std::string bytes = readFile(flash / "prof01.dat");
    ASSERT_EQ(bytes.size(), 32768u);
    bytes[4 + 2] = ' ';
    std::ofstream(flash / "prof01.dat", std::ios::binary) << bytes;
    // OK to the damaged file, Yes to going on without saving; 2 answers the menu's notice.
    const std::string answers = "2 pointer 0 0.33333\n4 buttons 0800\n5 buttons 0\n6 pointer off\n"
                                "8 buttons 0004\n9 buttons 0\n11 buttons 0100\n12 buttons 0\n"
                                "20 buttons 0100\n21 buttons 0\n";
    // Profiles; Rename of the first profile; OK on the name screen.
    const std::string rename =
        answers + click(30, "0.00000 0.15833") + click(40, "0.53750 -0.62500") + click(50, "-0.28125 0.82500");
    const fs::path shot = dir.path / "box.png";
    std::string shown;
    const fs::path input = dir.path / "input.txt";
    std::ofstream(input) << rename << "60 pointer off\n";
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.string() + "' --input '" +
                      input.string() + "' --frames 70 --shot '" + shot.string() + "'",
                  shown),
              0)
        << shown;
    EXPECT_EQ(scriptFaults(shown), Lines{}) << shown;
    const std::string savingOff = "Saving is off for this session: nothing you do will be kept after you quit.";
    EXPECT_EQ(after(shown, "box: "), (Lines{savingOff, savingOff})) << shown;
    EXPECT_EQ(after(shown, "screen: "), (Lines{"main menu", "profiles", "name entry", "profiles"})) << shown;
    // The box's panel over the profiles screen: its fill where the screen has its backdrop.
    std::vector<U8> rgba;
    U32 width = 0, height = 0;
    ASSERT_TRUE(viReadPng(shot.string(), rgba, width, height));
    ASSERT_EQ(width, 640u);
    // Whether a pixel has a fill's colour, give or take the framebuffer's rounding.
    auto near = [&](U32 x, U32 y, int r, int g, int b) {
        const U8* p = &rgba[(y * width + x) * 4];
        return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
    };
    EXPECT_TRUE(near(75, 345, 44, 56, 80)) << "the box's panel";
    EXPECT_TRUE(near(65, 345, 28, 36, 52)) << "the screen's backdrop beside it";

    // OK by the pad, then down and 2 on the profiles screen.
    std::ofstream(input) << rename << "60 buttons 0100\n61 buttons 0\n64 buttons 0004\n65 buttons 0\n"
                         << "68 buttons 0100\n69 buttons 0\n";
    transcript = play(dir.path, readFile(input), 80);
    EXPECT_EQ(after(transcript, "screen: "), (Lines{"main menu", "profiles", "name entry", "profiles", "name entry"}))
        << transcript;
}

} // namespace
