// The sample disc played through the window's remote. Window events are pushed pass by pass under
// SDL's offscreen driver; the remote samples the window gives for them, one a pass, are handed to
// the disc as its input script, one a frame, as the window hands them to the game.
#include "../disc/discRun.h"

#include "sdk/window/hostWindow.h"
#include "sdk/wpad/kpad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

SDL_Event motion(S32 x, S32 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event key(bool down, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event button(bool down, S32 x, S32 y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The input script of the samples a 640 x 480 window (the screen one to one) gives for the
// events, by pass; a line for each frame whose sample differs from the one before.
std::string windowInput(const std::map<int, std::vector<SDL_Event>>& passes, int frames) {
    std::string error;
    EXPECT_TRUE(HostWindow::open(HostWindow::Options(), error)) << error;
    KPADHostResetAll();
    std::string script;
    KPADStatus last;
    last.dpdValid = -1;
    for (int frame = 0; frame < frames; ++frame) {
        if (const auto it = passes.find(frame); it != passes.end()) {
            for (SDL_Event e : it->second)
                EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        HostWindow::step();
        KPADStatus s[KPAD_MAX_READ_BUFS];
        EXPECT_EQ(KPADRead(0, s, KPAD_MAX_READ_BUFS), 1);
        char line[96];
        if (s[0].dpdValid != last.dpdValid || s[0].pos.x != last.pos.x || s[0].pos.y != last.pos.y) {
            if (s[0].dpdValid > 0)
                std::snprintf(line, sizeof line, "%d pointer %.7f %.7f\n", frame, s[0].pos.x, s[0].pos.y);
            else
                std::snprintf(line, sizeof line, "%d pointer off\n", frame);
            script += line;
        }
        // The changes of the keys and of the mouse go on lines of their own.
        const U32 changed = s[0].hold ^ last.hold;
        U32 hold = last.hold;
        const std::pair<const char*, U32> sources[] = {
            {"buttons", changed & ~(s[0].hostKeys | s[0].hostMouse)},
            {"keys", changed & s[0].hostKeys},
            {"mouse", changed & s[0].hostMouse},
        };
        for (const auto& [word, bits] : sources) {
            if (!bits)
                continue;
            hold ^= bits;
            std::snprintf(line, sizeof line, "%d %s %x\n", frame, word, hold);
            script += line;
        }
        last = s[0];
    }
    HostWindow::close();
    KPADHostResetAll();
    return script;
}

} // namespace

// From the main menu, Play and Start, then two brisk drags by mouse. The pawn pressed on c2,
// dragged to c4 and released there with a flick of the mouse towards c3 in the same pass plays
// c2c4, not c2c3. After the computer's answer, e2 pressed with the pointer already on its way to
// e4 in the same pass picks the pawn there and plays e2e4.
TEST(WindowOnTheDisc, ABriskDragIsPlayedWherePressedAndDropped) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const std::map<int, std::vector<SDL_Event>> passes = {
        {10, {motion(320, 128), button(true, 320, 128), button(false, 320, 128)}}, // Play
        {26, {motion(280, 288), button(true, 280, 288), button(false, 280, 288)}}, // Start
        {36, {motion(150, 307), button(true, 150, 307)}},                          // c2
        {38, {motion(152, 275)}},
        {40, {motion(155, 243)}},                                            // c4
        {42, {button(false, 155, 243), motion(153, 262), motion(152, 275)}}, // flicked to c3
        {240, {motion(228, 307), button(true, 228, 307), motion(227, 275)}}, // e2, on to e3
        {242, {motion(226, 243)}},                                           // e4
        {244, {button(false, 226, 243)}},
    };
    TempDir dir;
    const fs::path input = dir.path / "input.txt";
    std::ofstream(input) << windowInput(passes, 250);
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --input '" + input.string() + "' --frames 300",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "player white "), (Lines{"c2c4", "e2e4"})) << readFile(input) << transcript;
    EXPECT_EQ(after(transcript, "hint: "), Lines{}) << transcript;
}

// In a game the player has moved in, Menu clicked asks whether to leave (No focused); Down moves
// the focus, and with it the game's cursor, to Yes; a click without moving the mouse, still over
// Menu, is a click on the box away from its buttons: the game goes on. Escape answers No, the
// focus goes back to the game's screen, and Menu clicked once more without moving asks again.
TEST(WindowOnTheDisc, AClickLandsUnderTheMouseWhateverTheKeysDidToTheCursor) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const std::map<int, std::vector<SDL_Event>> passes = {
        {10, {motion(320, 128), button(true, 320, 128), button(false, 320, 128)}}, // Play
        {26, {motion(280, 288), button(true, 280, 288), button(false, 280, 288)}}, // Start
        {36, {motion(150, 307), button(true, 150, 307)}},                          // c2
        {38, {motion(152, 275)}},
        {40, {motion(155, 243)}},                                                  // c4
        {42, {button(false, 155, 243)}},
        {60, {motion(592, 447), button(true, 592, 447), button(false, 592, 447)}}, // Menu
        {70, {key(true, SDLK_DOWN)}},
        {72, {key(false, SDLK_DOWN)}},
        {76, {button(true, 592, 447), button(false, 592, 447)}},
        {86, {key(true, SDLK_ESCAPE)}},
        {88, {key(false, SDLK_ESCAPE)}},
        {96, {button(true, 592, 447), button(false, 592, 447)}},
    };
    TempDir dir;
    const fs::path input = dir.path / "input.txt";
    std::ofstream(input) << windowInput(passes, 110);
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --input '" + input.string() + "' --frames 120",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    const std::string leave = "Leave the game? It is not over: unless you save it, it counts as lost.";
    EXPECT_EQ(after(transcript, "box: "), (Lines{leave, leave})) << readFile(input) << transcript;
    EXPECT_EQ(after(transcript, "game over: "), Lines{}) << transcript;
}

// A damaged save at start-up, the window's mouse resting over the picture away from the boxes'
// buttons (its pointer arrives after the first box focused OK): Enter answers OK, then No to
// going on without saving; Down and Enter answer Yes to making the file anew. Every box takes
// Enter on the button it shows focused.
TEST(WindowOnTheDisc, EveryBoxTakesEnterFromTheFirstAtStartUp) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    TempDir dir;
    const fs::path flash = dir.path / "flash";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --flash '" + flash.string() + "' --frames 3", transcript),
              0)
        << transcript;
    std::ofstream(flash / "prof03.dat", std::ios::binary) << "damaged";
    const std::map<int, std::vector<SDL_Event>> passes = {
        {2, {motion(560, 420)}},         {4, {key(true, SDLK_RETURN)}},  {5, {key(false, SDLK_RETURN)}}, // OK
        {8, {key(true, SDLK_RETURN)}},   {9, {key(false, SDLK_RETURN)}},                                 // No
        {12, {key(true, SDLK_DOWN)}},    {13, {key(false, SDLK_DOWN)}},  {15, {key(true, SDLK_RETURN)}},
        {16, {key(false, SDLK_RETURN)}}, // Yes
    };
    const fs::path input = dir.path / "input.txt";
    std::ofstream(input) << windowInput(passes, 20);
    ASSERT_EQ(run("--disc '" + std::string(BRASK_DISC) + "' --log --flash '" + flash.string() + "' --input '" +
                      input.string() + "' --frames 120",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(readFile(flash / "prof03.dat").size(), 32768u) << readFile(input) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "FlashStream - saving is off for this run"), Lines{}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "screen: main menu").size(), 1u) << transcript;
}
