// What the client-side effects (explosions, splashes, debris) do alike. Each lives in the
// client's container, scene and process list, and in the group of the connection to the server,
// so that the connection takes it along when it goes; on removal it leaves its emitters to die
// out on their own.
#pragma once

#include "sim/simObjectPtr.h"

#include <cstddef>

class GameBase;
class ParticleEmitter;
class SceneObject;
class SceneState;

namespace ClientEffect {

// Into the client container and scene graph (when there is one), at the end of the client process
// list and into the group of the connection to the server (when there is one).
void join(GameBase* effect);
// Out of its scene graph and container.
void leave(SceneObject* effect);
// Each emitter is told to delete itself once empty, and forgotten.
void releaseEmitters(SimObjectPtr<ParticleEmitter>* emitters, size_t count);
template <size_t N> void releaseEmitters(SimObjectPtr<ParticleEmitter> (&emitters)[N]) {
    releaseEmitters(emitters, N);
}
// Files the one translucent point image of an effect the state renders; effects of one
// datablock (`sortKey`) draw together.
void insertPointImage(SceneObject* effect, SceneState* state, S32 sortKey);

} // namespace ClientEffect
