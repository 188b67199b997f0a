// The GL hooks the texture manager was given, for checks of the start-up.
#pragma once

#include "gfx/gTexManager.h"

const TextureManager::GLHooks& textureGLHooks();
