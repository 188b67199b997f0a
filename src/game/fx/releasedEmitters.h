// Emitters their owners have released to die out on their own (deleteWhenEmpty) belong to no
// group, so nothing else would ever delete one whose particles outlive the game. The particle
// engine's shutdown deletes them, before its pool is freed; from then on a released emitter goes
// at once, since no tick is to come that would find it empty.
#pragma once

namespace ReleasedEmitters {

// Deletes every released emitter the simulation still knows; later releases delete at once.
void shutdown();
// The engine runs again: a released emitter waits for its last particle.
void restart();

} // namespace ReleasedEmitters
