// The GL emulation seen from tests that also use the engine's platform headers (which cannot meet
// the console SDK's in one file): start and stop, the picture shown after a swap, and what one
// texture object holds.
#pragma once

#include "platform/types.h"

#include <vector>

namespace gltest {

void start();
void stop();
// Swaps and returns the top-left w x h of the picture on screen (RGBA, rows from the top).
std::vector<U8> shown(U32 w, U32 h);
// The top-left w x h of the embedded frame buffer now, before any swap (RGBA, rows from the top).
std::vector<U8> efb(U32 w, U32 h);
// Draw commands the graphics processor has executed since it started, what is queued included.
U64 drawsExecuted();
// A 2-D projection in window pixels with y growing downwards.
void screen2D();
// A textured square with its top-left corner at (x, y), texture coordinates 0..1.
void texturedQuad(F32 x, F32 y, F32 size);

struct TextureInfo {
    bool exists;
    U32 format;
    S32 maxLevel;
    U32 minFilter;
};
TextureInfo texture(U32 name);
U32 textureMemory();

} // namespace gltest
