// Registers the GUI's script classes and its console type; called once at start-up, before the
// class registry is initialised.
#pragma once

namespace Gui {
void registerClasses();
} // namespace Gui
