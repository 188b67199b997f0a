// The sample disc as a player meets it: remote input through the menus and the board, saves on
// the test's own flash directory, transcripts and the board's picture checked.
#include "discRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

// From the menu a game of three moves by pointer, each answered by the engine, is saved and
// the program quits from the menu; a second run resumes it from the menu on the same position,
// and the board's picture equals the golden one.
TEST(SampleDisc, ThreeMovesByPointerAreSavedAndResumed) {
    TempDir flash;
    std::string first, second;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "play-and-save.txt", 1500), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), std::vector<std::string>{}) << first;
    EXPECT_EQ(after(first, "player white "), (std::vector<std::string>{"e2e4", "d2d4", "g1f3"})) << first;
    // Each player's move is followed by the engine's answer, entered after the controller
    // accepted it as legal.
    const std::vector<std::string> moves = linesStartingWith(first, "player white ");
    std::vector<std::string> sequence;
    for (const std::string& line : linesStartingWith(first, ""))
        if (line.rfind("player ", 0) == 0 || line.rfind("engine ", 0) == 0)
            sequence.push_back(line.substr(0, line.find(' ', 7)));
    EXPECT_EQ(sequence, (std::vector<std::string>{"player white", "engine black", "player white", "engine black",
                                                  "player white", "engine black"}))
        << first;
    EXPECT_TRUE(linesStartingWith(first, "engine move refused").empty());
    EXPECT_EQ(after(first, "saved: "), std::vector<std::string>{"slot 0, ply 6"}) << first;
    EXPECT_EQ(linesStartingWith(first, "quit from the menu").size(), 1u) << first;
    const std::vector<std::string> savedFen = after(first, "fen: ");
    ASSERT_EQ(savedFen.size(), 2u) << first;

    const fs::path shot = flash.path / "resumed.png";
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "resume.txt", 60) + " --shot '" + shot.string() + "'", second), 0)
        << second;
    EXPECT_EQ(scriptFaults(second), std::vector<std::string>{}) << second;
    EXPECT_EQ(after(second, "resumed: "), std::vector<std::string>{"slot 0, ply 6"}) << second;
    EXPECT_EQ(after(second, "fen: "), std::vector<std::string>{savedFen[1]}) << second;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "resumed.png"));
}

// Through the remote: with the computer allowed to take draws, a draw offered after the first
// moves ends the game as agreed; "Menu" in a running game asks, "No" stays, then the player
// resigns ("Yes"); a third game is left through "Menu" and "Yes"; Quit asks too. The profile on
// flash counts one draw and two losses.
TEST(SampleDisc, ResignDrawOfferAndLeavingEndTheGameAndAreCounted) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "resign-and-draw.txt", 700), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(after(transcript, "game over: "),
              (std::vector<std::string>{"drawAgreed after 2 plies", "resignedWhite after 2 plies",
                                        "resignedWhite after 2 plies"}))
        << transcript;
    EXPECT_EQ(after(transcript, "box: "),
              (std::vector<std::string>{"Leave the game? It is not over: unless you save it, it counts as lost.",
                                        "Resign this game? It counts as lost.",
                                        "Leave the game? It is not over: unless you save it, it counts as lost.",
                                        "Quit Brask Zarod?"}))
        << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "player resigns").size(), 1u) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "player leaves a running game").size(), 1u) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
    EXPECT_EQ(countsOnFlash(flash.path / "prof01.dat"), "0 1 2");
}

// The options screen switches the profile between algebraic notation and coordinates, and the
// choice is kept on flash: a second run finds it and switches back.
TEST(SampleDisc, TheNotationSwitchOnTheOptionsScreenIsKeptInTheProfile) {
    TempDir flash;
    std::string first, second;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "options-notation.txt", 80), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), std::vector<std::string>{}) << first;
    EXPECT_EQ(after(first, "options: notation "), std::vector<std::string>{"coordinates"}) << first;
    EXPECT_EQ(linesStartingWith(first, "quit from the menu").size(), 1u) << first;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "options-notation.txt", 80), second), 0) << second;
    EXPECT_EQ(after(second, "options: notation "), std::vector<std::string>{"algebraic"}) << second;
}

// A profile named with the pointer on the name screen's letters is active at once, and after a
// restart it is the active one again.
TEST(SampleDisc, ANamedProfileSurvivesARestartAndIsActiveAgain) {
    TempDir flash;
    std::string first, second;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "name-profile.txt", 120), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), std::vector<std::string>{}) << first;
    EXPECT_EQ(after(first, "name entered: "), std::vector<std::string>{"Ana"}) << first;
    EXPECT_EQ(after(first, "profile: "), (std::vector<std::string>{"0 Player 1", "1 Ana"})) << first;
    EXPECT_EQ(linesStartingWith(first, "quit from the menu").size(), 1u) << first;
    ASSERT_EQ(
        run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --frames 30", second),
        0)
        << second;
    EXPECT_EQ(after(second, "profile: "), std::vector<std::string>{"1 Ana"}) << second;
}

// A profile named on the keyboard through the input script's text and key lines (the window's
// keys take the same road): Backspace erases the offered name, the typed letters go into the
// line (u, d, l and r among them, which the pad's bindings would take for moves), Enter confirms;
// a rename typed into and left with Escape changes nothing. After a restart the typed name is
// the active profile.
TEST(SampleDisc, AProfileNamedOnTheKeyboardSurvivesARestartAndIsActiveAgain) {
    TempDir flash;
    std::string first, second;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "name-profile-typed.txt", 120), first), 0) << first;
    EXPECT_EQ(scriptFaults(first), std::vector<std::string>{}) << first;
    EXPECT_EQ(after(first, "name entered: "), std::vector<std::string>{"Ada Lovelace"}) << first;
    EXPECT_EQ(linesStartingWith(first, "profile renamed").size(), 0u) << first;
    EXPECT_EQ(after(first, "profile: "), (std::vector<std::string>{"0 Player 1", "1 Ada Lovelace"})) << first;
    EXPECT_EQ(linesStartingWith(first, "quit from the menu").size(), 1u) << first;
    ASSERT_EQ(
        run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --frames 30", second),
        0)
        << second;
    EXPECT_EQ(after(second, "profile: "), std::vector<std::string>{"1 Ada Lovelace"}) << second;
}

// The player's name field of a profile file as it lies on flash: the record after the file's
// version word, up to and with its NUL.
std::string nameOnFlash(const fs::path& file) {
    const std::string bytes = readFile(file);
    if (bytes.size() < 4 + 32)
        return "no file";
    const size_t end = bytes.find('\0', 4);
    return end == std::string::npos || end >= 4 + 32 ? "no NUL" : bytes.substr(4, end - 4 + 1);
}

// Accented names typed on the keyboard keep every character: the name field takes 15
// characters whatever their bytes, and the record gets them whole, never half a letter.
TEST(SampleDisc, AccentedNamesTypedOnTheKeyboardAreStoredWhole) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "name-profile-accented.txt", 140), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(after(transcript, "name entered: "), (std::vector<std::string>{"Jos\xc3\xa9 M\xc3\xbcller-L\xc3\xbc"
                                                                             "d",
                                                                             "Abcdefghijklmn\xc3\xbc"}))
        << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
    EXPECT_EQ(nameOnFlash(flash.path / "prof02.dat"), std::string("Jos\xc3\xa9 M\xc3\xbcller-L\xc3\xbc"
                                                                  "d\0",
                                                                  19));
    EXPECT_EQ(nameOnFlash(flash.path / "prof03.dat"), std::string("Abcdefghijklmn\xc3\xbc\0", 17));
}

// A name is limited where it is typed, by what the record holds: typed on the keyboard past the
// record's 31 bytes, or with a character the fonts do not draw, the field refuses the character
// as it does a sixteenth; what it shows is what the record gets. OK once cut a 15-character name
// of 37 bytes to 31 without a word.
TEST(SampleDisc, ANameIsLimitedByTheRecordsBytesWhereItIsTyped) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "name-profile-bytes.txt", 140), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    const std::string name = "\xc3\xb1\xe2\x82\xac\xc3\xb1\xe2\x82\xac\xc3\xb1\xe2\x82\xac\xc3\xb1\xe2\x82\xac"
                             "\xc3\xb1\xe2\x82\xac\xc3\xb1"
                             "ab";
    EXPECT_EQ(after(transcript, "name entered: "), std::vector<std::string>{name}) << transcript;
    EXPECT_EQ(nameOnFlash(flash.path / "prof02.dat"), name + std::string(1, '\0'));
}

// Names stored before names were cut by characters, ending in half a letter or made of broken
// bytes only, are made whole when the profiles are loaded and written back; a sound name is left
// as it is.
TEST(SampleDisc, AStoredNameWithABrokenByteIsCleanedWhenLoaded) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --frames 3",
                  transcript),
              0)
        << transcript;
    struct Case {
        const char* file;
        std::string stored, cleaned;
    };
    const Case cases[] = {
        {"prof02.dat", std::string("Abcdefghijklmn\xc3\0", 16), std::string("Abcdefghijklmn\0", 15)},
        {"prof03.dat", std::string("Jos\xc3\xa9 M\xc3\0", 9), std::string("Jos\xc3\xa9 M\0", 8)},
        {"prof04.dat", std::string("\xbc\xff\0", 3), std::string("Player 4\0", 9)},
        {"prof05.dat", std::string("M\xc3\xbcller\0", 8), std::string("M\xc3\xbcller\0", 8)},
    };
    for (const Case& c : cases) {
        // A whole record (the first run's profile) with the name of the case.
        fs::copy_file(flash.path / "prof01.dat", flash.path / c.file, fs::copy_options::overwrite_existing);
        std::fstream file(flash.path / c.file, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file) << c.file;
        file.seekp(4);
        file.write(c.stored.data(), std::streamsize(c.stored.size()));
        // Laid down from outside: the store's check of the old bytes goes with them.
        fs::remove(flash.path / (std::string(".~check.") + c.file));
    }
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --frames 30",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(after(transcript, "profile name repaired: "),
              (std::vector<std::string>{"1 Abcdefghijklmn", "2 Jos\xc3\xa9 M", "3 Player 4"}))
        << transcript;
    for (const Case& c : cases)
        EXPECT_EQ(nameOnFlash(flash.path / c.file), c.cleaned) << c.file;
}

// A save store that refuses every write (its directory read-only, and for a privileged user the
// commit's temporary names taken): saving a game says so on screen and in the status line, never
// "Saved in slot"; the shot shows the message.
TEST(SampleDisc, ASaveOntoARefusingStoreShowsTheFailure) {
    TempDir dir;
    const fs::path flash = dir.path / "flash";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --flash '" + flash.string() + "' --frames 3", transcript),
              0)
        << transcript;
    const std::string before = readFile(flash / "prof01.dat");
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ".~prof%02d.dat", i);
        fs::create_directory(flash / name);
    }
    fs::permissions(flash, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const fs::path shot = dir.path / "refused.png";
    const int status =
        run(discArgs(BRASK_DISC, flash, "save-refused.txt", 180) + " --shot '" + shot.string() + "'", transcript);
    fs::permissions(flash, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(status, 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(after(transcript, "box: "),
              std::vector<std::string>{"Could not save: the save memory cannot be written (full or damaged). Your "
                                       "progress is kept until you quit."})
        << transcript;
    EXPECT_EQ(after(transcript, "saved: "), std::vector<std::string>{"slot 0, ply 2 (not on flash)"}) << transcript;
    EXPECT_EQ(readFile(flash / "prof01.dat"), before);
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "save-refused.png"));
}

// Wrong input on every screen: the pad, screens rebuilt from their own buttons, clicks outside
// the board and on the wrong pieces, buttons pressed while the engine answers, take-back,
// saving, resuming; no script fault on the way and the program quits from the menu.
TEST(SampleDisc, WrongInputLeavesNoScriptFault) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "wrong-input.txt", 2000), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(after(transcript, "screen: "),
              (std::vector<std::string>{
                  "main menu", "game set-up", "main menu",  "options",   "options",     "options",  "options",
                  "main menu", "profiles",    "name entry", "profiles",  "profiles",    "profiles", "profiles",
                  "main menu", "game set-up", "game",       "main menu", "game set-up", "game",     "main menu"}))
        << transcript;
    EXPECT_EQ(after(transcript, "profile: "),
              (std::vector<std::string>{"0 Player 1", "1 Player 2", "0 Player 1", "0 Player 1", "0 Player 1"}))
        << transcript;
    // Deleting asked each time; the first was answered No.
    EXPECT_EQ(after(transcript, "profile deleted: "), (std::vector<std::string>{"1", "0"})) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "box: Delete the profile").size(), 3u) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "saved: slot 2").size(), 1u) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "resumed: slot 2").size(), 1u) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "quit from the menu").size(), 1u) << transcript;
}

// The menu's clicks and the moves' sounds reach the sound output: some sample of the written
// WAV file is not silent.
TEST(SampleDisc, ClicksAndMovesAreHeard) {
    TempDir flash;
    const fs::path wav = flash.path / "out.wav";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --input '" +
                      BRASK_SOURCE + "/tools/run/selfplay.txt' --frames 120 --wav '" + wav.string() + "'",
                  transcript),
              0)
        << transcript;
    ASSERT_FALSE(linesStartingWith(transcript, "engine white ").empty()) << transcript;
    const std::string bytes = readFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    bool heard = false;
    for (size_t at = 44; at + 1 < bytes.size() && !heard; at += 2)
        heard = bytes[at] != 0 || bytes[at + 1] != 0;
    EXPECT_TRUE(heard);
}

// A game of the computer against itself started from the menu's standard mode opens from the
// disc's book: the book is read without complaint and White's first move is one of its moves.
TEST(SampleDisc, StandardGameOpensFromTheBook) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.path.string() + "' --input '" +
                      BRASK_SOURCE + "/tools/run/selfplay.txt' --frames 80",
                  transcript),
              0)
        << transcript;
    EXPECT_TRUE(linesStartingWith(transcript, "Opening book").empty()) << transcript;
    const std::vector<std::string> white = after(transcript, "engine white ");
    ASSERT_FALSE(white.empty()) << transcript;
    EXPECT_TRUE(white[0] == "e2e4" || white[0] == "d2d4" || white[0] == "c2c4" || white[0] == "f2f4") << white[0];
}

// A damaged book (its records never end a line) is refused with its message and the game is
// played on without it: both sides move, a second apart.
TEST(SampleDisc, DamagedBookIsRefusedAndTheGameGoesOn) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, std::string(BRASK_DISC) + "/main.cs");
    {
        std::ofstream book(dir.path / "disc" / "openings.fbk", std::ios::binary);
        const char records[] = {0x0c, 0x1c, 0x34, 0x24, 0x06, 0x15};
        book.write(records, sizeof records);
    }
    std::string transcript;
    ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                      "/flash' --input '" + BRASK_SOURCE + "/tools/run/selfplay.txt' --frames 160",
                  transcript),
              0)
        << transcript;
    EXPECT_FALSE(linesStartingWith(transcript, "Opening book openings.fbk refused: book: corrupt file").empty())
        << transcript;
    EXPECT_GE(after(transcript, "engine white ").size(), 1u) << transcript;
    EXPECT_GE(after(transcript, "engine black ").size(), 1u) << transcript;
}

// A test disc runs the sample disc's own scripts and compares what it prints between BEGIN and
// END with its expected text.
void runScriptDisc(const std::string& name, const std::string& input, int frames) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + name + "/main.cs");
    std::string transcript;
    // The calendar stands on a fixed day: saved games carry it in their names.
    std::string args = "--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                       "/flash' --date 2026-12-15 --frames " + std::to_string(frames);
    if (!input.empty())
        args += " --input '" + kData + name + "/" + input + "'";
    ASSERT_EQ(run(args, transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(between(transcript), readFile(kData + name + "/expected.txt")) << transcript;
}

// The board as other screens use it, with a board deleted from its own move callback while
// the pointer's click runs.
TEST(SampleDisc, BoardScripts) {
    runScriptDisc("boardDisc", "input.txt", 60);
}

// The profile, options and set-up screens' scripts: numbers that are not profile slots leave
// every profile as it was, a volume that is neither sound nor music is refused, a screen is
// deleted by its own button.
TEST(SampleDisc, ProfileOptionsAndSetupScripts) {
    runScriptDisc("profilesDisc", "", 300);
}

// The game's clocks run on the frames' time in a headless run, 60 frames a second whatever the
// machine's speed: after 800 frames white's clock, the one running since the game began (a few
// frames after the start), has lost 800 frames' time (less those few, plus the first time step),
// black's nothing, and two runs end on the same reading.
TEST(SampleDisc, TheGameClocksRunOnTheFramesTime) {
    std::string clocks[2];
    for (std::string& line : clocks) {
        TempDir dir;
        assembleDisc(dir.path / "disc", BRASK_DISC, kData + "clockDisc/main.cs");
        std::string transcript;
        ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                          "/flash' --frames 800",
                      transcript),
                  0)
            << transcript;
        EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
        const std::vector<std::string> found = linesStartingWith(transcript, "white clock ");
        ASSERT_EQ(found.size(), 1u) << transcript;
        line = found[0];
        int whiteMs = 0, blackMs = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "white clock %d, black clock %d", &whiteMs, &blackMs), 2) << line;
        // Game time runs ahead of the frames by the first time step, capped at 1024 ms.
        EXPECT_GE(300000 - whiteMs, (800 - 10) * 1000 / 60) << line;
        EXPECT_LE(300000 - whiteMs, 800 * 1000 / 60 + 1024) << line;
        EXPECT_EQ(blackMs, 300000) << line;
    }
    EXPECT_EQ(clocks[0], clocks[1]);
}

// The engine on a clock with two seconds left: its search waits on that clock, which moves only
// with the frames while the main loop keeps running, and ends with a move.
TEST(SampleDisc, AnEngineOnAShortClockStillMoves) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "engineClockDisc/main.cs");
    std::string transcript;
    ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                      "/flash' --frames 400",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "engine white ").size(), 1u) << transcript;
}

// The top level on the clock of 30 minutes per 10 moves answers within seconds of the frames'
// time (the controller alone would think three minutes): 1200 frames are 20 seconds.
TEST(SampleDisc, TheTopLevelOnALongClockAnswersWithinSeconds) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "longClockDisc/main.cs");
    std::string transcript;
    ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + dir.path.string() +
                      "/flash' --frames 1200",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
    EXPECT_EQ(after(transcript, "white clock "), std::vector<std::string>{"1800"}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "engine white ").size(), 1u) << transcript;
}

// The remote's answers to the save store's boxes at start-up: OK by pointer, then Yes to going on
// without saving.
const char* const kOkThenGoOnWithoutSaving = "2 pointer 0 0.33333\n4 buttons 0800\n5 buttons 0\n6 pointer off\n"
                                             "8 buttons 0004\n9 buttons 0\n11 buttons 0100\n12 buttons 0\n";

// The sample disc's first run on DIR/flash, for the frames: the save store made, the first
// profile saved when the run is long enough.
int runFirst(const fs::path& dir, int frames, std::string& transcript) {
    return run("--disc '" + std::string(BRASK_DISC) + "' --flash '" + (dir / "flash").string() + "' --frames " +
                   std::to_string(frames),
               transcript);
}

// Runs the sample disc on DIR/flash with the input lines (written to DIR/input.txt) for 120
// frames, logging; the exit status and the transcript.
int runAnsweringBoxes(const fs::path& dir, const std::string& input, std::string& transcript) {
    const fs::path path = dir / "input.txt";
    std::ofstream(path) << input;
    return run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + (dir / "flash").string() + "' --input '" +
                   path.string() + "' --frames 120",
               transcript);
}

// A damaged save met at start-up: the save store asks through the disc's own boxes and the
// remote answers them, by pointer or pad. Going on without saving keeps the file byte for byte,
// and so does a run that ends (its frame limit) before anybody answers; "No", then "Delete file:
// Yes" makes the file anew. Once answered, the game goes on to its menu.
TEST(SampleDisc, ADamagedSaveIsAskedAboutThroughTheDiscsBoxes) {
    struct Row {
        const char* what;
        const char* input;
        bool recreated;
    };
    const Row rows[] = {
        {"OK by pointer, then Yes to going on without saving", kOkThenGoOnWithoutSaving, false},
        {"nobody answers", "", false},
        {"OK, No, then Yes to deleting the file",
         "4 buttons 0100\n5 buttons 0\n8 buttons 0100\n9 buttons 0\n"
         "12 buttons 0004\n13 buttons 0\n15 buttons 0100\n16 buttons 0\n",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const fs::path flash = dir.path / "flash";
        std::string transcript;
        ASSERT_EQ(runFirst(dir.path, 3, transcript), 0) << transcript;
        std::ofstream(flash / "prof02.dat", std::ios::binary) << "damaged";
        ASSERT_EQ(runAnsweringBoxes(dir.path, row.input, transcript), 0) << transcript;
        EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "FlashStream::init - prof02.dat is missing or damaged").size(), 1u)
            << transcript;
        const std::string bytes = readFile(flash / "prof02.dat");
        if (row.recreated)
            EXPECT_EQ(bytes.size(), 32768u) << transcript;
        else
            EXPECT_EQ(bytes, "damaged") << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "FlashStream - saving is off for this run").size(),
                  row.recreated ? 0u : 1u)
            << transcript;
        if (*row.input) {
            EXPECT_EQ(linesStartingWith(transcript, "screen: main menu").size(), 1u) << transcript;
            // Going on without saving is said on screen once the menu is up.
            EXPECT_EQ(linesStartingWith(transcript, "box: Saving is off for this session").size(),
                      row.recreated ? 0u : 1u)
                << transcript;
        }
    }
}

// A profile file padded with zeros to 20 MiB or 31 MiB (the store takes files of up to 32 MiB)
// at the next start: the game starts, the damaged-data box names the file, and nothing else is
// lost. Nobody answering keeps the padded file as it lies; "No", then "Delete file: Yes" makes that
// file anew alone, and the profile named on the first run is the active one again.
TEST(SampleDisc, AnOversizedProfileFileIsDamagedAndTheOthersStayReachable) {
    struct Row {
        const char* what;
        std::uintmax_t size;
        const char* input;
        bool recreated;
    };
    const char* const deleteIt = "4 buttons 0100\n5 buttons 0\n8 buttons 0100\n9 buttons 0\n"
                                 "12 buttons 0004\n13 buttons 0\n15 buttons 0100\n16 buttons 0\n";
    const Row rows[] = {
        {"20 MiB, nobody answers", std::uintmax_t(20) << 20, "", false},
        {"20 MiB, deleted", std::uintmax_t(20) << 20, deleteIt, true},
        {"31 MiB, deleted", std::uintmax_t(31) << 20, deleteIt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const fs::path flash = dir.path / "flash";
        std::string transcript;
        ASSERT_EQ(run(discArgs(BRASK_DISC, flash, "name-profile.txt", 120), transcript), 0) << transcript;
        ASSERT_EQ(after(transcript, "profile: "), (std::vector<std::string>{"0 Player 1", "1 Ana"})) << transcript;
        const std::string ana = readFile(flash / "prof02.dat");
        fs::resize_file(flash / "prof01.dat", row.size);
        ASSERT_EQ(runAnsweringBoxes(dir.path, row.input, transcript), 0) << transcript;
        EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "FlashStream::init - prof01.dat is missing or damaged").size(), 1u)
            << transcript;
        EXPECT_TRUE(linesStartingWith(transcript, "kioAlloc").empty()) << transcript;
        EXPECT_EQ(fs::file_size(flash / "prof01.dat"), row.recreated ? std::uintmax_t(32768) : row.size) << transcript;
        EXPECT_EQ(readFile(flash / "prof02.dat"), ana) << "the other profiles are untouched";
        if (row.recreated) {
            EXPECT_EQ(linesStartingWith(transcript, "screen: main menu").size(), 1u) << transcript;
            EXPECT_EQ(after(transcript, "profile: "), std::vector<std::string>{"1 Ana"}) << transcript;
        }
    }
}

// One byte of a saved profile changed on flash: a letter of the name ("Player 1" read as
// "Pl yer 1") or the high byte of the mark that makes a profile the one chosen at the next start.
// The store's check finds it: the damaged-data box comes up ("The file cannot be used because the
// data is corrupted.", as a picture), and going on without saving shows the first profile as new,
// with nothing of the damaged file read, and keeps the file as it is.
TEST(SampleDisc, AProfileChangedOnFlashIsRefusedAsDamaged) {
    struct Row {
        const char* what;
        size_t offset; // in the file: the version word, then the record
        char value;
    };
    const Row rows[] = {{"a letter of the name", 4 + 2, ' '}, {"the last-chosen mark", 4 + 68, '\x7f'}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const fs::path flash = dir.path / "flash";
        std::string transcript;
        ASSERT_EQ(runFirst(dir.path, 30, transcript), 0) << transcript;
        std::string bytes = readFile(flash / "prof01.dat");
        ASSERT_EQ(bytes.size(), 32768u);
        ASSERT_EQ(bytes.substr(4, 9), std::string("Player 1\0", 9));
        bytes[row.offset] = row.value;
        std::ofstream(flash / "prof01.dat", std::ios::binary) << bytes;
        ASSERT_EQ(runAnsweringBoxes(dir.path, kOkThenGoOnWithoutSaving, transcript), 0) << transcript;
        EXPECT_EQ(scriptFaults(transcript), std::vector<std::string>{}) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "FlashStream::init - prof01.dat is missing or damaged").size(), 1u)
            << transcript;
        EXPECT_EQ(after(transcript, "profile: "), std::vector<std::string>{"0 Player 1"}) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "screen: main menu").size(), 1u) << transcript;
        EXPECT_EQ(readFile(flash / "prof01.dat"), bytes) << "the damaged file is kept";
        // What the player sees first: the damaged-data message naming the file.
        const fs::path shots = dir.path / "shots";
        fs::create_directories(shots);
        ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --flash '" + flash.string() + "' --frames 6 --shots '" +
                          shots.string() + "' --every 1",
                      transcript),
                  0)
            << transcript;
        EXPECT_TRUE(matchesGoldenPng(shots / "frame000006.png", kData + "damaged-profile.png"));
    }
}

// Resigning, draw offers and leaving from scripts: offers answered by the profile's setting and
// the position, questions answered No and Yes, answers that come after the screen went, a
// computer playing itself, and deleting a profile only after Yes.
TEST(SampleDisc, EndingsScripts) {
    runScriptDisc("endingsDisc", "", 300);
}

// The draws by the laws of chess from scripts: dead material, en passant captures that can be
// made, repetitions told apart by castling and en passant rights, the fifty-move count.
TEST(SampleDisc, DrawScripts) {
    runScriptDisc("drawsDisc", "", 60);
}

// A flag that falls: a loss for the side whose time ran out, unless the other side cannot mate
// by any series of legal moves (a bare king, a lone knight against a queen, bishops on one
// colour), then a draw said in the status line and counted as one; giveaway keeps time up loses.
TEST(SampleDisc, AFallenFlagDrawsWhenTheOtherSideCannotMate) {
    runScriptDisc("flagDisc", "", 60);
}

// The game screen's scripts: buttons while the engine thinks, take-back and saving, mate,
// stalemate and a fallen clock with the profile's statistics, a screen deleted by its own
// button.
TEST(SampleDisc, GameScripts) {
    runScriptDisc("gameDisc", "", 2000);
}

} // namespace
