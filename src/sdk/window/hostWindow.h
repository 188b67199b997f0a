// The console's screen, remote and speakers in an SDL window (--window). The picture vi presents
// is shown scaled to the window with its aspect kept; the mouse and keys play remote 0
// (windowRemote.h); closing the window presses the power button; the main mix plays through
// the sound device (windowAudio.h). All calls come from the thread that opened the window, the
// main loop's. Nothing here runs unless the window is opened. When the display goes away (its
// server ends) the program ends at once with kDisplayLostExit, after the flash memory has
// settled. A window destroyed from outside while the display stays is a close: the power button.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

namespace HostWindow {

// The exit status when the display goes away under the window, and how long the end waits for a
// flash commit in progress.
constexpr int kDisplayLostExit = 5;
constexpr U32 kDisplayLostSettleMs = 1000;

struct Options {
    S32 width = 640;
    S32 height = 480;
};

// False, with SDL's reason, when there is no display. The sound is opened on its own
// (WindowAudio::open): a machine without a sound device still gets the window.
bool open(const Options& options, std::string& error);
bool isOpen();
// Once per main-loop pass: takes the window's events into remote 0 (unless an input script is
// playing it), presses the power button when the window is closed, and shows vi's picture when
// a new one was presented or the window needs repainting.
void step();
// Shows vi's picture now.
void present();
// Draws the window again and reads back what it shows: RGBA rows of the renderer's output size.
bool readBack(std::vector<U8>& rgba, S32& width, S32& height);
// Closes the sound too.
void close();

} // namespace HostWindow
