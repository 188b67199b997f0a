// Start-up's answers to what shapes and players ask of the terrain, the water and the effects.
#pragma once

// Installs them as the shape and player services; the game's class start-up calls it.
void installWorldServices();
