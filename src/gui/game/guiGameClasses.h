// Registers the game's own GUI controls; called once at start-up, before the class registry is
// initialised.
#pragma once

namespace GuiGame {
void registerClasses();
} // namespace GuiGame
