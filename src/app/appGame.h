// The game framework's places in the start-up and the time step: its classes and script
// functions, its variables during game initialisation, and the server and client steps, each
// followed by its side's network step only when a tick ran.
#pragma once

#include "platform/types.h"

namespace AppStartup {

void registerGame();

// The network steps that follow the game steps; tests replace them.
struct GameNetworkSteps {
    void (*server)() = nullptr;
    void (*client)() = nullptr;
};
GameNetworkSteps& gameNetworkSteps();

// The game's part of the time step (what the TimeServer and TimeClient places run).
void gameServerStep(U32 timeDelta);
void gameClientStep(U32 timeDelta);

// Reads the frame on screen into width x height RGB pixels, bottom row first.
bool readFrontBuffer(U32 width, U32 height, U8* rgb);

} // namespace AppStartup
