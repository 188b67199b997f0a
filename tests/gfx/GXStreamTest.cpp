// The command stream as a whole: display lists recorded through the redirected pipe, the writers'
// byte counter, indexed arrays in packed formats, mipmapping and determinism of a full 3-D scene.
#include <gtest/gtest.h>

#include "GXTestScene.h"
#include "GoldenImage.h"

#include "sdk/gx/GXHost.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using scene::Vtx;

namespace {

// A small lit, textured, fogged and blended scene drawn from indexed arrays.
struct Mesh {
    std::vector<S16> pos; // x, y, z with 5 fraction bits
    std::vector<F32> nrm; // x, y, z
    std::vector<S16> tex; // s, t with 5 fraction bits
    std::vector<U16> quads;
};

Mesh makeMesh() {
    // A ring of 12 panels around the viewer's line of sight.
    Mesh m;
    const int n = 12;
    for (int i = 0; i <= n; ++i) {
        const F32 a = 6.2831853f * i / n;
        const F32 c = std::cos(a), s = std::sin(a);
        for (int k = 0; k < 2; ++k) {
            const F32 z = -4.0f - 10.0f * k;
            m.pos.push_back(static_cast<S16>(std::lround(2.0f * c * 32)));
            m.pos.push_back(static_cast<S16>(std::lround(2.0f * s * 32)));
            m.pos.push_back(static_cast<S16>(std::lround(z * 32)));
            m.nrm.push_back(-c);
            m.nrm.push_back(-s);
            m.nrm.push_back(0.0f);
            m.tex.push_back(static_cast<S16>(i * 2 * 32 / 2));
            m.tex.push_back(static_cast<S16>(k * 4 * 32));
        }
    }
    for (int i = 0; i < n; ++i) {
        const U16 a = static_cast<U16>(i * 2);
        m.quads.insert(m.quads.end(), {a, static_cast<U16>(a + 2), static_cast<U16>(a + 3), static_cast<U16>(a + 1)});
    }
    return m;
}

struct Mip {
    scene::TexImage img;
};

// A 32 x 32 checker with all its mip levels in one image.
std::vector<U8> mipChecker(U32 size, U32 format, U32* maxLevel) {
    TZuvedTexture t;
    t.width = t.height = size;
    t.format = format;
    t.flags = ZUVED_TEX_COLOR | ZUVED_TEX_ALPHA;
    U32 levels = 0;
    while ((size >> levels) > 1)
        ++levels;
    *maxLevel = levels;
    U32 total = 0, alt = 0;
    zuvedCalculateTextureSize(&t, levels, &total, &alt);
    std::vector<U8> storage(total, 0);
    t.image = storage.data();
    for (U32 l = 0; l <= levels; ++l) {
        const U32 s = std::max<U32>(size >> l, 1);
        std::vector<U8> rgba(s * s * 4);
        for (U32 y = 0; y < s; ++y)
            for (U32 x = 0; x < s; ++x) {
                U8* p = &rgba[(y * s + x) * 4];
                const bool on = (((x << l) / 4) + ((y << l) / 4)) & 1;
                // Small levels average towards grey; tint each level to show which is sampled.
                const U8 v = s >= 8 ? (on ? 255 : 30) : 140;
                p[0] = v, p[1] = static_cast<U8>(v * (l + 1) / (levels + 1)), p[2] = static_cast<U8>(255 - v / 2),
                p[3] = 255;
            }
        swizzleTexture(&t, rgba.data(), l);
    }
    return storage;
}

// wide: over the whole frame instead of the captured corner.
void drawScene(const Mesh& m, const std::vector<U8>& texture, U32 maxLevel, bool wide = false) {
    scene::begin3D({10, 20, 40, 255});
    if (wide)
        GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XYZ, GX_S16, 5);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_TEX0, GX_TEX_ST, GX_S16, 5);
    GDSetArray(GX_VA_POS, m.pos.data(), 6);
    GDSetArray(GX_VA_NRM, m.nrm.data(), 12);
    GDSetArray(GX_VA_TEX0, m.tex.data(), 4);
    const GXAttrType tex[1] = {GX_INDEX8};
    GDSetVtxDesc(GX_INDEX8, GX_INDEX16, GX_NONE, GX_NONE, tex, 1);
    GDSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    GDSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT1, GX_DF_CLAMP, GX_AF_SPOT);
    GDSetChanAmbColor(GX_COLOR0A0, {40, 40, 60, 255});
    GDSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 200});
    GDSetLightPos(GX_LIGHT0, 0, 0, -6);
    GDSetLightAttnK(GX_LIGHT0, 0.5f, 0.1f, 0.05f);
    GDSetLightSpot(GX_LIGHT0, 180, GX_SP_OFF);
    GDSetLightColor(GX_LIGHT0, {255, 200, 150, 255});
    GDSetLightPos(GX_LIGHT1, 1e16f * 0.6f, 1e16f * 0.8f, 0);
    GDSetLightAttnK(GX_LIGHT1, 1, 0, 0);
    GDSetLightPos(GX_LIGHT1, 0, 0, -2);
    GDSetLightDir(GX_LIGHT1, 0.0f, 0.6f, -0.8f);
    GDSetLightSpot(GX_LIGHT1, 30, GX_SP_FLAT);
    GDSetLightColor(GX_LIGHT1, {60, 120, 255, 255});
    scene::modulateTexture();
    GDSetTexLookupMode(GX_TEXMAP0, GX_REPEAT, GX_REPEAT, GX_LIN_MIP_LIN, GX_LINEAR, 0, static_cast<F32>(maxLevel), 0,
                       GX_FALSE, GX_TRUE, GX_ANISO_1);
    GDSetTexImgAttr(GX_TEXMAP0, 32, 32, GX_TF_RGB565);
    GDSetTexImgPtr(GX_TEXMAP0, texture.data());
    GDSetFog(GX_FOG_PERSP_LIN, 5, 16, 1, 100, {10, 20, 40, 255});
    GDSetBlendModeEtc(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
    GDSetAlphaCompare(GX_GREATER, 10, GX_AOP_AND, GX_ALWAYS, 0);
    GXWGFifo.u8(static_cast<U8>(GX_QUADS) | static_cast<U8>(GX_VTXFMT4));
    GXWGFifo.u16(static_cast<U16>(m.quads.size()));
    for (U16 i : m.quads) {
        GXWGFifo.u8(static_cast<U8>(i));
        GXWGFifo.u16(i);
        GXWGFifo.u8(static_cast<U8>(i));
    }
}

// A wavy board of small textured cells in perspective, one strip per row, that starts behind the
// eye (its first rows are clipped at the near plane) and runs far off (cells of a pixel or less).
// Rows alternate between two vertex formats of one descriptor: floats with 8-bit colours, and
// 16-bit fixed-point positions with 565 colours and 8-bit texture coordinates. Nothing but draws
// lies between the rows, so with worker threads they are transformed and set up as one batch.
void drawBoard(const std::vector<U8>& texture, U32 maxLevel) {
    scene::begin3D({0, 0, 0, 255});
    GXSetViewport(0, 0, 640, 480, 0, 1);
    // Constants only: a projection computed with the library's tangent can differ in the last bit
    // from the compiler's, which would move the hash between optimisation levels.
    Mtx44 p = {};
    p[0][0] = 1.25f, p[1][1] = 1.75f, p[2][2] = 1.0f, p[2][3] = 2.0f, p[3][2] = -1.0f;
    GDSetProjection(p, GX_PERSPECTIVE);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 8);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_U8, 4);
    scene::modulateTexture();
    GDSetTexLookupMode(GX_TEXMAP0, GX_REPEAT, GX_MIRROR, GX_LINEAR, GX_LINEAR, 0, static_cast<F32>(maxLevel), 0,
                       GX_FALSE, GX_TRUE, GX_ANISO_1);
    GDSetTexImgAttr(GX_TEXMAP0, 32, 32, GX_TF_RGB565);
    GDSetTexImgPtr(GX_TEXMAP0, texture.data());
    GDSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    scene::useFormat(true, true);
    const int cells = 60;
    for (int row = 0; row < cells; ++row) {
        const bool fixedPoint = row & 1;
        GXWGFifo.u8(static_cast<U8>(GX_TRIANGLESTRIP) | static_cast<U8>(fixedPoint ? GX_VTXFMT1 : GX_VTXFMT0));
        GXWGFifo.u16(static_cast<U16>((cells + 1) * 2));
        for (int col = 0; col <= cells; ++col)
            for (int k = 0; k < 2; ++k) {
                const F32 u = static_cast<F32>(col) / cells, v = static_cast<F32>(row + k) / cells;
                const F32 x = -3.0f + 6.0f * u, z = 0.5f - 40.0f * v * v;
                const F32 y = -1.0f + 0.2f * std::sin(u * 19.0f) * std::cos(v * 23.0f);
                const U8 shade = static_cast<U8>(120 + col * 2);
                if (fixedPoint) {
                    for (F32 c : {x, y, z})
                        GXWGFifo.s16(static_cast<S16>(std::lround(c * 256)));
                    GXWGFifo.u16(zuvedPackRGB565(255, shade, static_cast<U8>(255 - shade)));
                    GXWGFifo.u8(static_cast<U8>(col % 16 * 4));
                    GXWGFifo.u8(static_cast<U8>((row + k) % 16 * 4));
                } else {
                    GXWGFifo.f32(x);
                    GXWGFifo.f32(y);
                    GXWGFifo.f32(z);
                    GXWGFifo.u32(0xFF000000u | (static_cast<U32>(255 - shade) << 16) |
                                 (static_cast<U32>(shade) << 8) | 255u);
                    GXWGFifo.f32(static_cast<F32>(col % 16) / 4);
                    GXWGFifo.f32(static_cast<F32>((row + k) % 16) / 4);
                }
            }
    }
}

} // namespace

TEST(GXStream, DisplayListReplaysTheLivePixels) {
    auto commands = [] {
        GDSetCullMode(GX_CULL_NONE);
        GDSetBlendModeEtc(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
        scene::draw(GX_TRIANGLES,
                    {{4, 4, 0, 255, 0, 0, 255}, {120, 10, 0, 0, 255, 0, 128}, {30, 120, 0, 0, 0, 255, 200}});
        scene::draw(GX_QUADS, {{60, 60, 0, 255, 255, 0, 100},
                               {124, 60, 0, 255, 255, 0, 100},
                               {124, 124, 0, 0, 255, 255, 255},
                               {60, 124, 0, 0, 255, 255, 255}});
    };
    scene::begin2D({20, 20, 20, 255});
    commands();
    const std::vector<U8> live = scene::capture();

    scene::begin2D({20, 20, 20, 255});
    const std::vector<U8> cleared = scene::capture();
    std::vector<U8> list(64 * 1024, 0);
    __writeSize = 0;
    U8* start = static_cast<U8*>(GXRedirectWriteGatherPipe(list.data()));
    commands();
    const U32 recorded = static_cast<U32>(static_cast<U8*>(GXGetWriteGatherPipePtr()) - start);
    GXRestoreWriteGatherPipe();
    // The counter counts the writers' bytes; draws go through the pipe directly.
    EXPECT_GT(__writeSize, 0u);
    EXPECT_LT(__writeSize, recorded);
    // Nothing reached the processor while recording.
    EXPECT_EQ(scene::capture(), cleared);
    GXCallDisplayList(list.data(), recorded);
    EXPECT_EQ(scene::capture(), live);
    // A second call draws the same again (blending over the first).
    GXCallDisplayList(list.data(), recorded);
    EXPECT_NE(scene::capture(), live);
}

TEST(GXStream, WriterByteCounts) {
    struct Case {
        const char* name;
        void (*write)();
    };
    const Case cases[] = {
        {"zmode", [] { GDSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE); }},
        {"alpha", [] { GDSetAlphaCompare(GX_GREATER, 1, GX_AOP_AND, GX_ALWAYS, 0); }},
        {"tevop", [] { GDSetTevOp(GX_TEVSTAGE0, GX_MODULATE); }},
        {"posmtx",
         [] {
             Mtx m = {};
             GDLoadPosMtxImm(m, GX_PNMTX0);
         }},
    };
    const U32 expect[] = {4 + 3, 4 + 5, 2 * (4 + 10), 4 + 1 + 48};
    for (int i = 0; i < 4; ++i) {
        std::vector<U8> sink(256);
        __writeSize = 0;
        GXRedirectWriteGatherPipe(sink.data());
        cases[i].write();
        const U32 written = static_cast<U32>(static_cast<U8*>(GXGetWriteGatherPipePtr()) - sink.data());
        GXRestoreWriteGatherPipe();
        EXPECT_EQ(__writeSize, expect[i]) << cases[i].name;
        EXPECT_EQ(written, expect[i]) << cases[i].name;
    }
}

TEST(GXStream, MipmappedFloor) {
    scene::begin3D({0, 0, 0, 255});
    U32 maxLevel = 0;
    const std::vector<U8> tex = mipChecker(32, GX_TF_RGB565, &maxLevel);
    EXPECT_EQ(maxLevel, 5u);
    scene::modulateTexture();
    GDSetTexLookupMode(GX_TEXMAP0, GX_REPEAT, GX_REPEAT, GX_LIN_MIP_LIN, GX_LINEAR, 0, static_cast<F32>(maxLevel), 0,
                       GX_FALSE, GX_TRUE, GX_ANISO_1);
    GDSetTexImgAttr(GX_TEXMAP0, 32, 32, GX_TF_RGB565);
    GDSetTexImgPtr(GX_TEXMAP0, tex.data());
    scene::draw(GX_QUADS,
                {{-6, -1, -1.5f, 255, 255, 255, 255, 0, 0},
                 {6, -1, -1.5f, 255, 255, 255, 255, 12, 0},
                 {6, -1, -60, 255, 255, 255, 255, 12, 40},
                 {-6, -1, -60, 255, 255, 255, 255, 0, 40}},
                true, true);
    EXPECT_TRUE(matchesGolden("mipmap_floor", scene::capture(), scene::kSize, scene::kSize, 2));
}

// The same stream gives the same bytes in every run and at every optimisation level: the hash below
// was taken from an optimised build and must hold in a debug (-O0) build as well.
TEST(GXStream, DeterministicScene) {
    const Mesh mesh = makeMesh();
    U32 maxLevel = 0;
    const std::vector<U8> tex = mipChecker(32, GX_TF_RGB565, &maxLevel);
    drawScene(mesh, tex, maxLevel);
    const std::vector<U8> first = scene::capture();
    EXPECT_TRUE(matchesGolden("scene3d", first, scene::kSize, scene::kSize, 2));
    drawScene(mesh, tex, maxLevel);
    EXPECT_EQ(scene::capture(), first);
    EXPECT_EQ(gxHostStats().badCommands, 0u);
    const U64 expected = 0x9e09da22dc44555bull;
    EXPECT_EQ(scene::hash(first), expected) << std::hex << scene::hash(first);
}

// The board's bytes (vertex formats, near-plane clipping, batches on the workers, runs shorter than a
// vector) hold at every optimisation level: the hash was taken from an optimised build.
TEST(GXStream, DeterministicBoard) {
    U32 maxLevel = 0;
    const std::vector<U8> tex = mipChecker(32, GX_TF_RGB565, &maxLevel);
    drawBoard(tex, maxLevel);
    std::vector<U8> efb;
    U32 w = 0, h = 0;
    gxHostReadEfb(efb, w, h);
    EXPECT_EQ(gxHostStats().badCommands, 0u);
    // The rows behind the eye are dropped; most of the frame is covered.
    EXPECT_LT(gxHostStats().triangles, 2u * 60 * 60);
    EXPECT_GT(gxHostStats().pixels, 100000u);
    const U64 expected = 0xc3c65e9c815fcd10ull;
    EXPECT_EQ(scene::hash(efb), expected) << std::hex << scene::hash(efb);
}

// The rasteriser's worker bands and the batched vertex transform must not change a byte: the 3-D
// scene, the mipmapped floor, a blended, depth-tested 2-D frame and the board drawn with 1, 2, 3 and
// 8 threads.
TEST(GXStream, SameBytesForAnyThreadCount) {
    const Mesh mesh = makeMesh();
    U32 maxLevel = 0;
    const std::vector<U8> tex = mipChecker(32, GX_TF_RGB565, &maxLevel);
    const auto render = [&](int scene) {
        if (scene == 0) {
            drawScene(mesh, tex, maxLevel, true);
        } else if (scene == 1) {
            scene::begin3D();
            scene::modulateTexture();
            GDSetTexLookupMode(GX_TEXMAP0, GX_REPEAT, GX_REPEAT, GX_LIN_MIP_LIN, GX_LINEAR, 0,
                               static_cast<F32>(maxLevel), 0, GX_FALSE, GX_TRUE, GX_ANISO_1);
            GDSetTexImgAttr(GX_TEXMAP0, 32, 32, GX_TF_RGB565);
            GDSetTexImgPtr(GX_TEXMAP0, tex.data());
            scene::draw(GX_QUADS,
                        {{-6, -1, -1.5f, 255, 255, 255, 255, 0, 0},
                         {6, -1, -1.5f, 255, 255, 255, 255, 12, 0},
                         {6, -1, -60, 255, 255, 255, 255, 12, 40},
                         {-6, -1, -60, 255, 255, 255, 255, 0, 40}},
                        true, true);
        } else if (scene == 3) {
            drawBoard(tex, maxLevel);
        } else {
            scene::begin2D({20, 30, 40, 255});
            GDSetZMode(GX_TRUE, GX_GEQUAL, GX_TRUE);
            GDSetBlendModeEtc(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, GX_TRUE, GX_TRUE, GX_FALSE);
            std::vector<Vtx> tris;
            for (int i = 0; i < 300; ++i) {
                const F32 x = static_cast<F32>((i * 97) % 600), y = static_cast<F32>((i * 61) % 440);
                const F32 z = -static_cast<F32>(i % 7) / 8.0f;
                const U8 c = static_cast<U8>(i * 37);
                tris.push_back({x, y, z, c, 255, static_cast<U8>(255 - c), 160});
                tris.push_back({x + 90, y + 13, z, 255, c, 0, 200});
                tris.push_back({x + 17, y + 70, z, 0, 80, c, 120});
            }
            scene::draw(GX_TRIANGLES, tris);
        }
        std::vector<U8> efb;
        U32 w = 0, h = 0;
        gxHostReadEfb(efb, w, h);
        return efb;
    };
    for (int s = 0; s < 4; ++s) {
        setenv("BRASK_GX_THREADS", "1", 1);
        const std::vector<U8> one = render(s);
        for (const char* n : {"2", "3", "8"}) {
            setenv("BRASK_GX_THREADS", n, 1);
            EXPECT_EQ(render(s), one) << "scene " << s << ", " << n << " threads";
        }
    }
    unsetenv("BRASK_GX_THREADS");
}
