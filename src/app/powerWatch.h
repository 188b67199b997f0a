// The power button always works. A press (the window closed, SIGTERM) is carried out by the main
// loop; one it has not carried out within kAnswerMs ends the program anyway, with the power-off
// exit code, once the flash memory has finished the commit it may be in. A save the game is still
// putting together in memory is not committed half-made. A second SIGTERM ends the program at once.
#pragma once

#include "platform/types.h"

namespace PowerWatch {

constexpr U32 kAnswerMs = 3000;
// How long the end waits for a commit in progress.
constexpr U32 kSettleMs = 1000;

// Starts the watching thread (once) and makes it see every power press. It sleeps until one.
void start();
// SIGTERM's part: the first presses the power button; once the watch runs, the second ends the
// program at once. Safe in a signal handler.
void terminateSignal();
// Tests: how the watch lets the main loop's time to answer pass (null: the real clock).
void setAnswerWait(void (*wait)(U32 ms));

} // namespace PowerWatch
