// Small scenes for the graphics processor tests, set up only through the command writers: a 2-D
// pixel-coordinate projection or a perspective one with the emulation's reversed depth, one vertex
// format with position, colour and texture coordinate, and helpers to draw and capture.
#pragma once

#include "gfx/GDGeometry.h"
#include "gfx/GDLight.h"
#include "gfx/GDPixel.h"
#include "gfx/GDTev.h"
#include "gfx/GDTexture.h"
#include "gfx/GDTransform.h"

#include <vector>

namespace scene {

constexpr U32 kSize = 128; // captured square, top-left of the frame buffer

struct Vtx {
    F32 x, y, z;
    U8 r, g, b, a;
    F32 s = 0, t = 0;
};

// Resets the processor and sets the common state; clears colour and depth.
void begin2D(GXColor clear = {0, 0, 0, 255});
// Perspective: 60 degree frustum, near 1, far 100, depth reversed (cleared to 0, GREATER passes).
void begin3D(GXColor clear = {0, 0, 0, 255});
void clear(GXColor color, U32 z);

// Vertex descriptor: position, optional colour 0 (direct), optional texture coordinate 0.
void useFormat(bool color, bool tex);
void draw(GXPrimitive prim, const std::vector<Vtx>& v, bool color = true, bool tex = false);
// One TEV stage passing the rasterised colour; or modulating texture map 0 with it.
void passColor();
void modulateTexture();
// Binds an image to map 0 (nearest filter, clamp) with texture coordinate 0 from vertex texcoord 0.
void bindTexture(const void* image, U16 w, U16 h, GXTexFmt fmt, GXTexFilter filter = GX_NEAR);

std::vector<U8> capture(U32 size = kSize);
U64 hash(const std::vector<U8>& data);

} // namespace scene

#include "gfx/zuvedTexFormat.h"

namespace scene {

// A texture converted by the emulation's converters from an RGBA image, with its own storage.
struct TexImage {
    TZuvedTexture tex;
    std::vector<U8> main, alt;
};
void makeTexture(TexImage& out, U32 format, U32 w, U32 h, const std::vector<U8>& rgba,
                 U32 flags = ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA, S32 altFormat = -1);
// A w x h test picture: colour gradients with a 2x2-texel checker and an alpha ramp.
std::vector<U8> testPicture(U32 w, U32 h);

} // namespace scene
