// The glue around the console's home-button menu: its data files are read from the disc at
// start-up, and HOME (when the controller layer allows the menu) runs it modally over the game's
// last picture: game time stands still, the game's sounds pause, the remotes drive the menu, and
// the player's choice leaves for the system menu, resets, or returns to the game.
#pragma once

#include "platform/types.h"

#include <vector>

extern bool g_bHomeMenuOpen;

void homemenuInit();
void homemenuStart();
// Moves the master volume to `target` over 15 retraces in equal steps, then sets it exactly.
void soundFadeTo(U16 target);
// The whole disc file; false when it cannot be read.
bool ReadDvdFile(const char* path, std::vector<U8>& out);
// The layout archive chosen for the system language, and the language the menu is given.
const char* homemenuLayoutFile(U8 systemLanguage, S32* menuLanguage);
// Forgets the menu's set-up (tests).
void homemenuHostReset();
