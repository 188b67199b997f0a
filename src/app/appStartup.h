// The library and game start-up and shutdown of the application, in their fixed orders. The game
// runs them around its main loop; scriptc runs them around one script, so a script meets the same
// layers in both.
#pragma once

#include "platform/types.h"

namespace AppStartup {

// Lets every landed subsystem add its hooks (once; later calls do nothing). The console entry
// calls it before the bring-up, and the library start-up calls it too for programs that start
// there.
void registerSubsystems();

// The graphics layer's data side: texture manager, image, font and material-list readers, and
// the material property map.
void registerGraphicsData();

// The GUI's text data: language tables and message vectors.
void registerGuiTextData();
void registerGuiLists();

// The libraries, from the network layer to the platform console. False when the network layer
// cannot start (then nothing else was started).
bool initLibraries();
// The reverse, in the libraries' own shutdown order.
void shutdownLibraries();

// The game's global state short of the entry script: engine variables, type masks, the game
// subsystems, the simulation, the global action map, the scene and the chunk mappings.
void initGameState();
// Runs onExit, then takes the game's state down.
void shutdownGame();

// Reads a script file whole (through the disc) and evaluates it under its own name; false when it
// cannot be read.
bool runScriptFile(const char* fileName);

// A line on the system report channel naming a start-up or shutdown step (silent without --log).
void trace(const char* step);

} // namespace AppStartup
