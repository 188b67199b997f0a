// The scenes of the graphics processor benchmarks, shared by the benchmark program and by the
// frame driver that runs a fixed number of frames under a profiler.
#pragma once

#include "gfx/GDGeometry.h"
#include "gfx/GDLight.h"
#include "gfx/GDPixel.h"
#include "gfx/GDTev.h"
#include "gfx/GDTexture.h"
#include "gfx/GDTransform.h"
#include "gfx/zuvedTexFormat.h"
#include "sdk/gx/GXHost.h"
#include "sdk/gx/GXProcessor.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace gxbench {

// Feeds the software graphics processor four fixed 640 x 480 workloads as raw commands. Each has a
// setup function, built on setup() and clearFrame(), and a frame function that can then be called
// repeatedly. The processor's state is global, so a frame function needs its own setup to be the
// last one run. The frames send their vertices through vertex(), whose layout must match the
// descriptor loaded by setup(), and wait for the drawing to finish before they return.
inline std::vector<U8> g_xfb(640 * 480 * 2);
// Filled by the first setup() and kept for later ones; the processor is given its address, so it
// must not be resized while a scene draws.
inline std::vector<U8> g_texture;


inline void makeTexture() {
    TZuvedTexture t;
    t.width = t.height = 64;
    t.format = GX_TF_RGBA8;
    t.flags = 3;
    U32 size = 0, alt = 0;
    zuvedCalculateTextureSize(&t, 0, &size, &alt);
    g_texture.assign(size, 0);
    t.image = g_texture.data();
    std::vector<U8> rgba(64 * 64 * 4);
    for (U32 i = 0; i < 64 * 64; ++i) {
        // i / 512 is the texel row divided by 8, so this gives a checker of 8 x 8 squares: texel 8
        // gives 1 + 0, on; texel 520 (row 8, column 8) gives 1 + 1, off.
        const bool on = ((i % 64) / 8 + (i / 512)) & 1;
        rgba[i * 4] = on ? 230 : 40, rgba[i * 4 + 1] = 180, rgba[i * 4 + 2] = on ? 90 : 200, rgba[i * 4 + 3] = 200;
    }
    swizzleTexture(&t, rgba.data(), 0);
}

inline void setup(bool perspective) {
    gxHostReset();
    GXInit(nullptr, 256 * 1024);
    if (g_texture.empty())
        makeTexture();
    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    Mtx m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GDLoadPosMtxImm(m, GX_PNMTX0);
    GDLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX2x4);
    GDSetCurrentMtx(GX_PNMTX0, GX_TEXMTX0, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY,
                    GX_IDENTITY);
    Mtx44 p = {};
    if (perspective) {
        // After the divide, eye z of -1 ends at +1 and -100 at -1, so nearer points have the
        // greater value; sceneFrame() compares with GX_GREATER for that reason.
        p[0][0] = 1.3f, p[1][1] = 1.73f, p[2][2] = 101.0f / 99.0f, p[2][3] = 200.0f / 99.0f, p[3][2] = -1;
        GDSetProjection(p, GX_PERSPECTIVE);
    } else {
        // Maps x 0..640 to -1..1 and y 0..480 to 1..-1, so coordinates are pixels from the top
        // left corner, and a z of -0.5 becomes 0.5.
        p[0][0] = 2.0f / 640, p[0][3] = -1, p[1][1] = -2.0f / 480, p[1][3] = 1, p[2][2] = -1, p[3][3] = 1;
        GDSetProjection(p, GX_ORTHOGRAPHIC);
    }
    GDSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GDSetCullMode(GX_CULL_NONE);
    GDSetGenMode(1, 1, 1);
    GDSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_FALSE, GX_PTIDENTITY);
    GDSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GDSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GDSetTexLookupMode(GX_TEXMAP0, GX_REPEAT, GX_REPEAT, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_TRUE, GX_ANISO_1);
    GDSetTexImgAttr(GX_TEXMAP0, 64, 64, GX_TF_RGBA8);
    GDSetTexImgPtr(GX_TEXMAP0, g_texture.data());
    GDSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GDSetFog(GX_FOG_NONE, 0, 1, 0, 1, {0, 0, 0, 0});
    const GXAttrType tex[1] = {GX_DIRECT};
    GDSetVtxDesc(GX_DIRECT, GX_NONE, GX_DIRECT, GX_NONE, tex, 1);
}

// Writes 24 bytes in descriptor order: position, colour, texture coordinate. The caller must first
// send the primitive and the exact vertex count; with too few vertices the processor would read
// the next command's bytes as vertex data.
inline void vertex(F32 x, F32 y, F32 z, U8 a, F32 s, F32 t) {
    GXWGFifo.f32(x);
    GXWGFifo.f32(y);
    GXWGFifo.f32(z);
    GXWGFifo.u32(0x00FFFFFFu | (static_cast<U32>(a) << 24));
    GXWGFifo.f32(s);
    GXWGFifo.f32(t);
}

// Clears by way of a copy: GX_TRUE makes GXCopyDisp reset the embedded buffer once it is copied.
// The clear obeys the colour, alpha and depth write switches, so both modes are set first, and
// callers set their own afterwards. Depth clears to 0, the farthest value for the GX_GEQUAL and
// GX_GREATER tests used here.
inline void clearFrame() {
    GDSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GDSetBlendModeEtc(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    GXSetCopyClear({0, 0, 0, 255}, 0);
    GXCopyDisp(g_xfb.data(), GX_TRUE);
}


// Full-screen textured quads; the level adds features one by one: 0 nearest texel, 1 bilinear,
// 2 bilinear and alpha-blended, 3 bilinear, blended and depth-tested.
constexpr int kFillQuads = 4;

// The levels add up, and their modes must follow clearFrame(), which overwrites the depth and
// blend state.
inline void fillSetup(int level) {
    setup(false);
    clearFrame();
    if (level == 0)
        GDSetTexLookupMode(GX_TEXMAP0, GX_REPEAT, GX_REPEAT, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_TRUE, GX_ANISO_1);
    if (level >= 3)
        GDSetZMode(GX_TRUE, GX_GEQUAL, GX_TRUE);
    else
        GDSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    if (level >= 2)
        GDSetBlendModeEtc(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    else
        GDSetBlendModeEtc(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
}

inline void fillFrame() {
    GXWGFifo.u8(GX_QUADS);
    GXWGFifo.u16(kFillQuads * 4);
    for (int q = 0; q < kFillQuads; ++q) {
        const F32 z = -0.1f - 0.1f * q;
        vertex(0, 0, z, 200, 0, 0);
        vertex(640, 0, z, 200, 10, 0);
        vertex(640, 480, z, 200, 10, 7.5f);
        vertex(0, 480, z, 200, 0, 7.5f);
    }
    // Waits for the rasteriser, so that a timed frame holds the drawing and not just the sending.
    GXDrawDone();
}

// Small textured, depth-tested triangles (about 20 pixels each) spread over the screen.
constexpr int kSmallTriangles = 5000;

inline void trianglesSetup() {
    setup(false);
    clearFrame();
    // Every triangle lies at the same depth, so equal must pass: overlaps and repeated frames
    // would otherwise be rejected.
    GDSetZMode(GX_TRUE, GX_GEQUAL, GX_TRUE);
}

inline void trianglesFrame() {
    GXWGFifo.u8(GX_TRIANGLES);
    // 15,000 here; the count is 16 bits wide, so more than 21,845 triangles would not fit one
    // batch.
    GXWGFifo.u16(static_cast<U16>(kSmallTriangles * 3));
    for (int i = 0; i < kSmallTriangles; ++i) {
        const F32 x = static_cast<F32>((i * 37) % 630), y = static_cast<F32>((i * 53) % 470);
        vertex(x, y, -0.5f, 255, 0, 0);
        vertex(x + 6, y, -0.5f, 255, 1, 0);
        vertex(x, y + 7, -0.5f, 255, 0, 1);
    }
    GXDrawDone();
}

inline void quad(F32 x0, F32 y0, F32 x1, F32 y1, F32 z, U8 a, F32 s0, F32 t0, F32 s1, F32 t1) {
    vertex(x0, y0, z, a, s0, t0);
    vertex(x1, y0, z, a, s1, t0);
    vertex(x1, y1, z, a, s1, t1);
    vertex(x0, y1, z, a, s0, t1);
}

// A menu-like frame: a full-screen background bitmap, two translucent panels and 400 glyph-sized
// blended quads, then the copy to the external frame buffer.
inline void menuSetup() {
    setup(false);
    clearFrame();
}

inline void menuFrame() {
    GDSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    // The frame before ended with blending on, so it is turned off again for the opaque
    // background.
    GDSetBlendModeEtc(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    GXWGFifo.u8(GX_QUADS);
    GXWGFifo.u16(4);
    quad(0, 0, 640, 480, -0.5f, 255, 0, 0, 1, 1);
    GDSetBlendModeEtc(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    GXWGFifo.u8(GX_QUADS);
    GXWGFifo.u16(8);
    quad(40, 40, 600, 200, -0.5f, 128, 0, 0, 2, 1);
    quad(40, 240, 600, 440, -0.5f, 160, 0, 0, 2, 1);
    GXWGFifo.u8(GX_QUADS);
    GXWGFifo.u16(400 * 4);
    for (int i = 0; i < 400; ++i) {
        // 40 glyphs to a row: number 85 is column 5 of row 2, at x = 48 + 70 = 118, y = 60 + 72 =
        // 132.
        const F32 x = static_cast<F32>(48 + (i % 40) * 14), y = static_cast<F32>(60 + (i / 40) * 36);
        const F32 s = static_cast<F32>(i % 8) / 8, t = static_cast<F32>(i % 5) / 8;
        quad(x, y, x + 12, y + 16, -0.5f, 255, s, t, s + 0.125f, t + 0.125f);
    }
    GXCopyDisp(g_xfb.data(), GX_TRUE);
    GXDrawDone();
}

// One frame of a chess-like scene: a textured board of 20,000 triangles in perspective, depth-tested,
// filling most of the screen, plus the frame clear and the copy to the external frame buffer.
constexpr int kSceneCells = 100; // 100 x 100 cells, two triangles each

inline void sceneSetup() {
    setup(true);
    clearFrame();
}

inline void sceneFrame() {
    // The copy at the end of each frame clears for the next one, as the buffer swap does.
    GDSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    GDSetBlendModeEtc(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    for (int row = 0; row < kSceneCells; ++row) {
        GXWGFifo.u8(GX_TRIANGLESTRIP);
        // One strip per row: 202 vertices make 200 triangles, 20,000 over the 100 rows.
        GXWGFifo.u16(static_cast<U16>((kSceneCells + 1) * 2));
        for (int col = 0; col <= kSceneCells; ++col) {
            for (int k = 0; k < 2; ++k) {
                // A row with k = 1 gives the same points as the next row with k = 0, so
                // neighbouring strips meet without cracks.
                const F32 u = static_cast<F32>(col) / kSceneCells, v = static_cast<F32>(row + k) / kSceneCells;
                const F32 x = -4.0f + 8.0f * u, z = -2.5f - 8.0f * v;
                const F32 y = -1.2f + 0.15f * std::sin(u * 25.0f) * std::cos(v * 25.0f);
                vertex(x, y, z, 255, u * 8, v * 8);
            }
        }
    }
    GDSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXCopyDisp(g_xfb.data(), GX_TRUE);
    GXDrawDone();
}

} // namespace gxbench
