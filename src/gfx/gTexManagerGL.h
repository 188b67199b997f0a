// The GL side of the texture manager: uploads through the GL emulation's texture objects, the
// format each bitmap gets, and the preferences that tune it.
#pragma once

#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"

// False while the display is asked not to draw; GL texture calls wait for it (or a resurrect).
extern bool gDGLRender;

namespace TextureManagerGL {

struct ByteFormat {
    GLenum source;
    GLenum internal;
    GLenum type;
};

// Installs the hooks in the texture manager and registers the $pref::OpenGL:: variables.
void install();

// The upload format of a bitmap: source format, internal format and component type.
ByteFormat getSourceDestByteFormat(const GBitmap* bitmap);

// Preferences and their limits; tests set them directly.
extern bool force16BitTexture;
extern bool forcePalettedTexture;
extern bool allowTexCompression;
extern bool textureTrilinear;
extern F32 textureAnisotropy;
extern GLenum compressionHint;

} // namespace TextureManagerGL
