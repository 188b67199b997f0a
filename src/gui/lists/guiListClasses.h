// Registers the list controls' script classes; called once at start-up, before the class
// registry is initialised.
#pragma once

namespace GuiLists {
void registerClasses();
} // namespace GuiLists
