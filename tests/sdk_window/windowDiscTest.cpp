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
        if (s[0].hold != last.hold) {
            std::snprintf(line, sizeof line, "%d buttons %x\n", frame, s[0].hold);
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
