// The GL emulation started with the texture manager drawing through it, as the drawing tests
// start them, and stopped again with the manager's GL hooks cleared.
#pragma once

#include "glTestSupport.h"

#include "gfx/gTexManager.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"

namespace gltest {

// glInit: the engine's GL state read from the emulation, as the game's start-up does.
inline void startTextures(bool glInit) {
    start();
    if (glInit)
        GL_Init();
    // A test before this one in the same process may have left its manager running.
    if (!TextureManager::isActive())
        TextureManager::create();
    TextureManagerGL::install();
}

inline void stopTextures() {
    TextureManager::destroy();
    TextureManager::setGLHooks({});
    stop();
}

} // namespace gltest
