// The HUD controls' view of the game, answered from the client's connection to the server and the
// shapes ghosted into it.
#pragma once

// Installs the HUDs' game table and the GUI's client scene reach (the visible distance of the
// client scene graph, which 3-D views and the HUDs take as their far distance).
void installHudGame();
