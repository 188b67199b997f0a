// Golden images of short command streams written through the command writers. 2-D scenes must match
// exactly; 3-D scenes within a small tolerance.
#include <gtest/gtest.h>

#include "GXTestScene.h"
#include "GoldenImage.h"

#include "sdk/gx/GXHost.h"

#include <cmath>

using scene::Vtx;

namespace {

// Passed as the last argument of matchesGolden by the tests that draw through begin3D. The begin2D
// tests leave the argument out, so they are held to the default.
constexpr int k3DTolerance = 2;

// Corners run clockwise from (x0, y0), with texture coordinates 0 or 1 at each. Callers depend on
// this order: elements 1 and 2 form the x1 edge, which the alpha and red ramps below change to get
// a horizontal gradient.
std::vector<Vtx> quad(F32 x0, F32 y0, F32 x1, F32 y1, GXColor c, F32 z = 0.0f) {
    return {{x0, y0, z, c.r, c.g, c.b, c.a, 0, 0},
            {x1, y0, z, c.r, c.g, c.b, c.a, 1, 0},
            {x1, y1, z, c.r, c.g, c.b, c.a, 1, 1},
            {x0, y1, z, c.r, c.g, c.b, c.a, 0, 1}};
}

} // namespace

TEST(GXRender, ClearColour) {
    scene::begin2D({40, 80, 120, 255});
    EXPECT_TRUE(matchesGolden("clear", scene::capture(32), 32, 32));
}

TEST(GXRender, FlatAndGouraudTriangles) {
    scene::begin2D();
    scene::draw(GX_TRIANGLES, {{8, 8, 0, 255, 0, 0, 255}, {60, 8, 0, 255, 0, 0, 255}, {8, 60, 0, 255, 0, 0, 255}});
    scene::draw(GX_TRIANGLES,
                {{70, 20, 0, 255, 0, 0, 255}, {120, 120, 0, 0, 0, 255, 255}, {20, 110, 0, 0, 255, 0, 255}});
    EXPECT_TRUE(matchesGolden("triangles", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, EveryPrimitiveType) {
    scene::begin2D();
    const GXColor w{255, 255, 255, 255}, y{255, 220, 0, 255};
    // Row 1: points, lines, line strip. Row 2: triangles, strip, fan. Row 3: quads.
    std::vector<Vtx> pts;
    // The points run diagonally from (4.5, 4.5) to (25.5, 25.5). The half-unit offset keeps them
    // off whole-number pixel edges.
    for (int i = 0; i < 8; ++i)
        pts.push_back({4.5f + 3 * i, 4.5f + 3 * i, 0, w.r, w.g, w.b, w.a});
    scene::draw(GX_POINTS, pts);
    scene::draw(GX_LINES, {{44, 4, 0, 255, 0, 0, 255},
                           {76, 36, 0, 0, 255, 0, 255},
                           {44, 36, 0, 255, 255, 0, 255},
                           {76, 4, 0, 255, 255, 0, 255}});
    // Four vertices give three connected segments, whereas the four vertices of GX_LINES above
    // give two separate ones that cross.
    scene::draw(GX_LINESTRIP, {{84, 36, 0, 0, 255, 255, 255},
                               {94, 4, 0, 0, 255, 255, 255},
                               {104, 36, 0, 255, 0, 255, 255},
                               {124, 4, 0, 255, 0, 255, 255}});
    scene::draw(GX_TRIANGLES,
                {{4, 44, 0, y.r, y.g, y.b, 255}, {36, 44, 0, y.r, y.g, y.b, 255}, {4, 76, 0, 255, 0, 0, 255}});
    // Six vertices give four triangles, each new vertex joining the two before it.
    scene::draw(GX_TRIANGLESTRIP, {{44, 44, 0, 255, 0, 0, 255},
                                   {44, 76, 0, 0, 255, 0, 255},
                                   {60, 44, 0, 0, 0, 255, 255},
                                   {60, 76, 0, 255, 255, 255, 255},
                                   {76, 44, 0, 255, 0, 0, 255},
                                   {76, 76, 0, 0, 255, 0, 255}});
    // The first vertex is the hub at (104, 60) and the other four are the rim, giving three
    // triangles. The fan does not close on itself, so the lower right quarter stays empty.
    scene::draw(GX_TRIANGLEFAN, {{104, 60, 0, 255, 255, 255, 255},
                                 {124, 60, 0, 255, 0, 0, 255},
                                 {104, 44, 0, 0, 255, 0, 255},
                                 {84, 60, 0, 0, 0, 255, 255},
                                 {104, 76, 0, 255, 255, 0, 255}});
    std::vector<Vtx> quads = quad(4, 84, 60, 124, {0, 128, 255, 255});
    for (const Vtx& v : quad(68, 84, 124, 124, {255, 128, 0, 255}))
        quads.push_back(v);
    // Element 6 is corner 2 of the second quad, at (124, 124). Clearing its red turns (255, 128,
    // 0) into (0, 128, 0) there, so the colour must be interpolated across that quad.
    quads[6].r = 0; // one Gouraud corner
    scene::draw(GX_QUADS, quads);
    EXPECT_TRUE(matchesGolden("primitives", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, TexturedQuadInEveryFormat) {
    // One row per format. The row's index also picks its entry in images and its cell in the grid,
    // so a new row needs the array size and the loop bound of 10 raised as well.
    struct Case {
        GXTexFmt fmt;
        U32 flags;
    };
    const Case cases[] = {{GX_TF_I4, ZUVED_TEX_COLOR},
                          {GX_TF_I8, ZUVED_TEX_COLOR},
                          {GX_TF_IA4, 3},
                          {GX_TF_IA8, 3},
                          {GX_TF_RGB565, ZUVED_TEX_COLOR},
                          {GX_TF_RGB5A3, 3},
                          {GX_TF_RGBA8, 3},
                          {GX_TF_C4, ZUVED_TEX_COLOR},
                          {GX_TF_C8, ZUVED_TEX_COLOR},
                          {GX_TF_CMPR, ZUVED_TEX_COLOR}};
    scene::begin2D({64, 64, 64, 255});
    scene::modulateTexture();
    // Palettes: a 16-entry rainbow (RGB565) for C4 and a 256-entry ramp (RGB5A3) for C8.
    static U8 tlut16[16 * 2], tlut256[256 * 2];
    // Multiplying by 17 spreads 0..15 over the full 0..255, since 15 * 17 = 255. Red rises, green
    // falls, and blue wraps through the mask: entry 4 gives 320 & 255 = 64.
    for (U32 i = 0; i < 16; ++i) {
        const U16 v =
            zuvedPackRGB565(static_cast<U8>(i * 17), static_cast<U8>(255 - i * 17), static_cast<U8>((i * 80) & 255));
        // Palette entries are stored high byte first, whatever the byte order of the host.
        tlut16[i * 2] = static_cast<U8>(v >> 8), tlut16[i * 2 + 1] = static_cast<U8>(v);
    }
    for (U32 i = 0; i < 256; ++i) {
        const U16 v = zuvedPackRGB5A3(static_cast<U8>(i), 128, static_cast<U8>(255 - i), 255);
        tlut256[i * 2] = static_cast<U8>(v >> 8), tlut256[i * 2 + 1] = static_cast<U8>(v);
    }
    // Both palettes are loaded once, at separate addresses. The GDSetTexTlut calls in the loop
    // must repeat the same address, together with the format the entries were packed in.
    GDLoadTlut(tlut16, 0xC0000, GX_TLUT_16);
    GDLoadTlut(tlut256, 0xC8000, GX_TLUT_256);
    static scene::TexImage images[10];
    std::vector<U8> picture = scene::testPicture(16, 16);
    for (int i = 0; i < 10; ++i) {
        const Case& c = cases[i];
        // Each format starts from a fresh copy, because the indexed formats overwrite red bytes
        // and would otherwise spoil the picture for the formats after them.
        std::vector<U8> src = picture;
        // For the indexed formats the red byte of each RGBA texel becomes the palette index. C4
        // has 16 entries, so it keeps the top four bits (200 becomes 12); C8 uses the byte
        // unchanged.
        if (c.fmt == GX_TF_C4 || c.fmt == GX_TF_C8)
            for (size_t t = 0; t < src.size(); t += 4)
                src[t] = static_cast<U8>(c.fmt == GX_TF_C4 ? (src[t] >> 4) : src[t]);
        scene::makeTexture(images[i], c.fmt, 16, 16, src, c.flags);
        scene::bindTexture(images[i].main.data(), 16, 16, c.fmt);
        // Binding the image does not name a palette, so an indexed texture must also be pointed at
        // its own before the draw.
        if (c.fmt == GX_TF_C4)
            GDSetTexTlut(GX_TEXMAP0, 0xC0000, GX_TL_RGB565);
        if (c.fmt == GX_TF_C8)
            GDSetTexTlut(GX_TEXMAP0, 0xC8000, GX_TL_RGB5A3);
        // Four cells to a row, 32 pixels apart: image 5 lands at (34, 34). Each quad is 28 wide,
        // which leaves a 4-pixel gap of background.
        const F32 x = 2.0f + (i % 4) * 32, y = 2.0f + (i / 4) * 32;
        // A white vertex colour makes the modulate stage return the texel as decoded, so the
        // golden image shows the format's own precision.
        scene::draw(GX_QUADS, quad(x, y, x + 28, y + 28, {255, 255, 255, 255}), true, true);
    }
    EXPECT_TRUE(matchesGolden("texture_formats", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, TevRecipes) {
    scene::begin2D({30, 30, 30, 255});
    static scene::TexImage checker;
    std::vector<U8> pic(8 * 8 * 4);
    for (U32 i = 0; i < 64; ++i) {
        // Squares are two texels wide and high: i % 8 is the column and i / 16 is half the row.
        // Texel 2 (column 2, row 0) gives 1, so it is on; texel 18 (column 2, row 2) gives 2, so
        // it is off.
        const bool on = ((i % 8) / 2 + (i / 16)) & 1;
        // The off texels get alpha 64 rather than 255, so modes that weigh by texture alpha, such
        // as GX_DECAL, look different from GX_REPLACE there.
        pic[i * 4] = on ? 255 : 0, pic[i * 4 + 1] = on ? 200 : 60, pic[i * 4 + 2] = 40;
        pic[i * 4 + 3] = on ? 255 : 64;
    }
    scene::makeTexture(checker, GX_TF_RGBA8, 8, 8, pic);
    scene::modulateTexture();
    scene::bindTexture(checker.main.data(), 8, 8, GX_TF_RGBA8);
    const GXColor shade{64, 160, 255, 255};
    const GXTevMode modes[] = {GX_MODULATE, GX_REPLACE, GX_DECAL, GX_BLEND};
    for (int i = 0; i < 4; ++i) {
        // Only the stage operation changes between these quads; texture and shade stay the same,
        // so any difference in the picture comes from the mode.
        GDSetTevOp(GX_TEVSTAGE0, modes[i]);
        const F32 x = 2.0f + i * 32;
        scene::draw(GX_QUADS, quad(x, 2, x + 28, 30, shade), true, true);
    }
    // Four stages with constant colours: ((T * R) lerp K0 by half) + K1, then (that - K2) * 2.
    GDSetGenMode(1, 1, 4);
    // K0 is the blend target, K1 is added and K2 is subtracted. K2's alpha of 96 also becomes the
    // final alpha in the last stage.
    GDSetTevKColor(GX_KCOLOR0, {255, 0, 128, 255});
    GDSetTevKColor(GX_KCOLOR1, {0, 40, 0, 255});
    GDSetTevKColor(GX_KCOLOR2, {30, 30, 30, 96});
    // One call describes a pair of stages. Stage 0 reads the texture and stage 1 has none; the
    // next call does the same for stages 2 and 3, both without a texture.
    GDSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GDSetTevOrder(static_cast<GXTevStageID>(2), GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_TEXCOORD_NULL,
                  GX_TEXMAP_NULL, GX_COLOR0A0);
    // Constant selection is paired too: stages 0 and 1 get K0, stage 2 gets K1 and stage 3 gets
    // K2.
    GDSetTevKonstantSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A);
    GDSetTevKonstantSel(static_cast<GXTevStageID>(2), GX_TEV_KCSEL_K1, GX_TEV_KASEL_K1_A, GX_TEV_KCSEL_K2,
                        GX_TEV_KASEL_K2_A);
    GDSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    // A stage computes d + (1 - c) * a + c * b. With c at one half this averages the previous
    // colour with K0: on an on texel, red 64 and 255 give about 159.
    GDSetTevColorCalc(static_cast<GXTevStageID>(1), GX_CC_CPREV, GX_CC_KONST, GX_CC_HALF, GX_CC_ZERO, GX_TEV_ADD,
                      GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // Zero for a, b and c with the previous alpha as d passes alpha through unchanged.
    GDSetTevAlphaCalcAndSwap(static_cast<GXTevStageID>(1), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_TEV_ADD,
                             GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // With c at one and a at zero, the formula reduces to previous + K1, which adds 40 to green.
    // The result goes to register 1 instead of the previous register, so the next stage must read
    // C1.
    GDSetTevColorCalc(static_cast<GXTevStageID>(2), GX_CC_ZERO, GX_CC_KONST, GX_CC_ONE, GX_CC_CPREV, GX_TEV_ADD,
                      GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1);
    GDSetTevAlphaCalcAndSwap(static_cast<GXTevStageID>(2), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_TEV_ADD,
                             GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Subtraction takes K2 from register 1, then doubles and clamps. On an on texel, blue 84
    // becomes (84 - 30) * 2 = 108, while red 159 would reach 258 and is held at 255. The last
    // stage must write GX_TEVPREV, because the pixel's final colour is taken from there.
    GDSetTevColorCalc(static_cast<GXTevStageID>(3), GX_CC_ZERO, GX_CC_KONST, GX_CC_ONE, GX_CC_C1, GX_TEV_SUB,
                      GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
    GDSetTevAlphaCalcAndSwap(static_cast<GXTevStageID>(3), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST, GX_TEV_ADD,
                             GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_SWAP0, GX_TEV_SWAP0);
    scene::draw(GX_QUADS, quad(2, 34, 62, 94, shade), true, true);
    // Swap table 1 broadcasts red to every component of the rasterised colour.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    // Back to a single stage with no texture coordinates; without this, the four-stage recipe
    // above would still apply to the next quad.
    GDSetGenMode(0, 1, 1);
    GDSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL,
                  GX_COLOR_NULL);
    GDSetTevColorCalc(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_TEV_ADD, GX_TB_ZERO,
                      GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // The first swap argument applies to the rasterised colour and the second to the texture.
    // Table 1 also maps alpha to red, so GX_CA_RASA yields the red value here.
    GDSetTevAlphaCalcAndSwap(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA, GX_TEV_ADD, GX_TB_ZERO,
                             GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_SWAP1, GX_TEV_SWAP0);
    std::vector<Vtx> ramp = quad(66, 34, 126, 94, {0, 255, 0, 255});
    // Red rises from 0 on the left edge to 255 on the right while green stays at 255. With the
    // swap the quad comes out as a black to white ramp; without it, it would run from green to
    // yellow.
    ramp[1].r = ramp[2].r = 255;
    scene::draw(GX_QUADS, ramp);
    EXPECT_TRUE(matchesGolden("tev", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, AlphaCompare) {
    scene::begin2D({0, 0, 80, 255});
    // Alpha rises left to right; GREATER 100 AND LESS 200 keeps a middle band.
    std::vector<Vtx> q = quad(4, 4, 124, 60, {255, 255, 0, 0});
    q[1].a = q[2].a = 255;
    // Alpha grows from 0 to 255 over 120 pixels from x = 4, so values above 100 start near x = 51
    // and values of 200 are reached near x = 98. Only that stretch is drawn.
    GDSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_LESS, 200);
    scene::draw(GX_QUADS, q);
    // OR keeps both ends.
    for (Vtx& v : q)
        v.y += 64, v.r = 0;
    // On the same ramp, alpha up to 60 covers roughly x = 4 to 32, and 220 or more starts near x =
    // 107. Clearing red makes this lower quad green, to set it apart from the yellow one.
    GDSetAlphaCompare(GX_LEQUAL, 60, GX_AOP_OR, GX_GEQUAL, 220);
    scene::draw(GX_QUADS, q);
    EXPECT_TRUE(matchesGolden("alpha_compare", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, ReversedDepthTest) {
    // Depth cleared to 0, GREATER passes: the nearer surface wins whatever the drawing order.
    scene::begin3D();
    GDSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    // The two triangles point opposite ways and overlap in the middle, so the overlap shows which
    // depth won.
    const std::vector<Vtx> farTri = {
        {-3, -2, -8, 255, 0, 0, 255}, {3, -2, -8, 255, 0, 0, 255}, {0, 3, -8, 255, 0, 0, 255}};
    const std::vector<Vtx> nearTri = {
        {-2, 2, -5, 0, 255, 0, 255}, {2, 2, -5, 0, 255, 0, 255}, {0, -2, -5, 0, 255, 0, 255}};
    // A slanted quad cuts through both.
    const std::vector<Vtx> slant = {{-3, -0.5f, -3, 0, 0, 255, 255},
                                    {3, -0.5f, -3, 0, 0, 255, 255},
                                    {3, -0.5f, -12, 0, 0, 255, 255},
                                    {-3, -0.5f, -12, 0, 0, 255, 255}};
    // Near before far: the red triangle must be rejected by the depth test where green already
    // lies. The second pass reverses the order, so there the nearer surfaces must overwrite
    // instead.
    scene::draw(GX_TRIANGLES, nearTri);
    scene::draw(GX_TRIANGLES, farTri);
    scene::draw(GX_QUADS, slant);
    const std::vector<U8> first = scene::capture();
    EXPECT_TRUE(matchesGolden("depth_reversed", first, scene::kSize, scene::kSize, k3DTolerance));

    scene::begin3D();
    GDSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    scene::draw(GX_QUADS, slant);
    scene::draw(GX_TRIANGLES, farTri);
    scene::draw(GX_TRIANGLES, nearTri);
    // Compared exactly, without the golden image's tolerance, since both frames come from the same
    // renderer and should differ in nothing but drawing order.
    EXPECT_EQ(scene::capture(), first);
}

TEST(GXRender, BlendModes) {
    scene::begin2D({0, 0, 0, 255});
    // Backdrop: four vertical colour bars.
    const GXColor bars[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 4; ++i)
        scene::draw(GX_QUADS, quad(i * 32.0f, 0, i * 32.0f + 32, 128, bars[i]));
    struct Mode {
        GXBlendMode type;
        GXBlendFactor src, dst;
        GXLogicOp op;
    };
    // In order: alpha blend, add, subtract, multiply by the destination and XOR. Subtraction takes
    // source from destination and ignores the factors; the logic mode ignores them too. Over the
    // red bar, source red 128 gives about 191, 255 (clamped), 127, 128 and 127.
    const Mode modes[] = {{GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR},
                          {GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR},
                          {GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR},
                          {GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_ZERO, GX_LO_CLEAR},
                          {GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR}};
    for (int i = 0; i < 5; ++i) {
        // The last argument keeps dithering off, which would otherwise add a pattern to the
        // colours.
        GDSetBlendModeEtc(modes[i].type, modes[i].src, modes[i].dst, modes[i].op, GX_TRUE, GX_TRUE, GX_FALSE);
        // Strips 20 pixels high, 24 apart, from y = 4 to y = 120. Each spans x = 8 to 120 and so
        // crosses all four backdrop bars.
        const F32 y = 4.0f + i * 24;
        scene::draw(GX_QUADS, quad(8, y, 120, y + 20, {128, 96, 32, 128}));
    }
    EXPECT_TRUE(matchesGolden("blend", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, LinearAndExponentialFog) {
    // Indexes line up with names and with the i == 0 choices below. The exponential case has start
    // 0 and end 40, which by the rule below is a density of 0.2.
    const GXFogType types[] = {GX_FOG_PERSP_LIN, GX_FOG_PERSP_EXP};
    const char* names[] = {"fog_linear", "fog_exp"};
    for (int i = 0; i < 2; ++i) {
        scene::begin3D({20, 20, 20, 255});
        // A floor running from 2 to 40 units away, fog from 4 to 30 (exponential: end = 8 / density).
        GDSetFog(types[i], i == 0 ? 4.0f : 0.0f, i == 0 ? 30.0f : 40.0f, 1.0f, 100.0f, {200, 200, 230, 255});
        const std::vector<Vtx> floor = {{-4, -1, -2, 255, 60, 0, 255},
                                        {4, -1, -2, 255, 60, 0, 255},
                                        {4, -1, -40, 0, 60, 255, 255},
                                        {-4, -1, -40, 0, 60, 255, 255}};
        scene::draw(GX_QUADS, floor);
        EXPECT_TRUE(matchesGolden(names[i], scene::capture(), scene::kSize, scene::kSize, k3DTolerance)) << names[i];
    }
}

TEST(GXRender, DiffuseLightWithAttenuation) {
    scene::begin3D();
    // A grid of quads facing the camera, lit by one positional light with distance attenuation.
    const GXAttrType tex[1] = {GX_NONE};
    // Position and normal are sent directly, with no colour or texture coordinates, so each vertex
    // is exactly six floats. The loop below must write them in that order.
    GDSetVtxDesc(GX_DIRECT, GX_DIRECT, GX_NONE, GX_NONE, tex, 0);
    // Ambient and material colour both come from registers, as the vertices carry no colour of
    // their own.
    GDSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
    GDSetChanAmbColor(GX_COLOR0A0, {30, 30, 40, 255});
    GDSetChanMatColor(GX_COLOR0A0, {255, 220, 180, 255});
    GDSetLightPos(GX_LIGHT0, 0.5f, 0.5f, -3.0f);
    // The attenuation is 1 / (0.2 + 0.15 * d * d). The plane lies 1.5 behind the light, so the
    // nearest point gets about 1.86 and a point at distance 3 gets about 0.65.
    GDSetLightAttnK(GX_LIGHT0, 0.2f, 0.0f, 0.15f);
    // GX_SP_OFF removes the dependence on angle, leaving distance as the sole attenuation.
    GDSetLightSpot(GX_LIGHT0, 180.0f, GX_SP_OFF);
    GDSetLightColor(GX_LIGHT0, {255, 255, 255, 255});
    const int n = 16;
    GXWGFifo.u8(GX_QUADS);
    // The count, 16 * 16 * 4 = 1024 vertices, must match what the loops write. With too few, later
    // commands would be read as vertex data; with too many, vertex data would be read as commands.
    GXWGFifo.u16(n * n * 4);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Lighting is worked out per vertex, so the plane is cut into small cells to let the
            // falloff show. A cell's right edge uses the same expression as its neighbour's left
            // edge, so no cracks open between them.
            const F32 x0 = -2.5f + 5.0f * i / n, x1 = -2.5f + 5.0f * (i + 1) / n;
            const F32 y0 = -2.5f + 5.0f * j / n, y1 = -2.5f + 5.0f * (j + 1) / n;
            const F32 corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (const auto& c : corners) {
                GXWGFifo.f32(c[0]);
                GXWGFifo.f32(c[1]);
                GXWGFifo.f32(-4.5f);
                GXWGFifo.f32(0);
                GXWGFifo.f32(0);
                GXWGFifo.f32(1);
            }
        }
    EXPECT_TRUE(matchesGolden("light_diffuse", scene::capture(), scene::kSize, scene::kSize, k3DTolerance));
}

TEST(GXRender, ScissorAndCulling) {
    scene::begin2D();
    // Clockwise on screen is the front face.
    const std::vector<Vtx> cw = {{4, 4, 0, 255, 0, 0, 255}, {60, 4, 0, 255, 0, 0, 255}, {4, 60, 0, 255, 0, 0, 255}};
    const std::vector<Vtx> ccw = {{68, 4, 0, 0, 255, 0, 255}, {68, 60, 0, 0, 255, 0, 255}, {124, 4, 0, 0, 255, 0, 255}};
    GDSetCullMode(GX_CULL_BACK);
    scene::draw(GX_TRIANGLES, cw);
    scene::draw(GX_TRIANGLES, ccw); // culled
    GDSetCullMode(GX_CULL_FRONT);
    // The copies sit 64 pixels lower with blue added, turning red into magenta and green into
    // cyan. A triangle that escapes culling can then be told apart by its colour.
    std::vector<Vtx> cw2 = cw, ccw2 = ccw;
    for (Vtx& v : cw2)
        v.y += 64, v.b = 255;
    for (Vtx& v : ccw2)
        v.y += 64, v.b = 255;
    scene::draw(GX_TRIANGLES, cw2); // culled
    scene::draw(GX_TRIANGLES, ccw2);
    GDSetCullMode(GX_CULL_NONE);
    // A scissored quad: only a 40 x 20 window of it shows; a negative box offset moves the window.
    GXSetScissor(20, 90, 40, 20);
    scene::draw(GX_QUADS, quad(0, 66, 128, 128, {255, 255, 0, 255}));
    GXSetScissor(0, 0, 40, 20);
    // The offset is subtracted from the window's position, so the box at (0, 0) lands at x 80 to
    // 120 and y 100 to 120.
    GXSetScissorBoxOffset(-80, -100);
    scene::draw(GX_QUADS, quad(0, 66, 128, 128, {0, 255, 255, 255}));
    EXPECT_TRUE(matchesGolden("scissor_cull", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, EfbToTextureCopyDrawnBack) {
    scene::begin2D({0, 0, 0, 255});
    scene::draw(GX_TRIANGLES, {{0, 0, 0, 255, 0, 0, 255}, {32, 0, 0, 0, 255, 0, 255}, {0, 32, 0, 0, 0, 255, 255}});
    scene::draw(GX_QUADS, quad(16, 16, 32, 32, {255, 255, 255, 255}));
    // Copy the 32 x 32 corner into an RGBA8 and an RGB565 texture, clearing it, then draw both scaled up.
    static std::vector<U8> rgba8(32 * 32 * 4), rgb565(32 * 32 * 2), halfSize(16 * 16 * 4);
    GXSetTexCopySrc(0, 0, 32, 32);
    GXSetTexCopyDst(32, 32, GX_TF_RGBA8, GX_FALSE);
    // No clear here or on the half-size copy, because the copies after them read the same pixels.
    // Only the last one clears.
    GXCopyTex(rgba8.data(), GX_FALSE);
    // The final argument asks for the 32 x 32 source to be filtered down by half, which is why the
    // destination is 16 x 16.
    GXSetTexCopyDst(16, 16, GX_TF_RGBA8, GX_TRUE);
    GXCopyTex(halfSize.data(), GX_FALSE);
    GXSetTexCopyDst(32, 32, GX_TF_RGB565, GX_FALSE);
    // The clear colour must be set before the copy that uses it. The cleared corner is not covered
    // by the later quads, so its grey remains visible in the golden image.
    GXSetCopyClear({40, 40, 40, 255}, 0);
    GXCopyTex(rgb565.data(), GX_TRUE);
    scene::modulateTexture();
    scene::bindTexture(rgba8.data(), 32, 32, GX_TF_RGBA8);
    scene::draw(GX_QUADS, quad(40, 0, 104, 64, {255, 255, 255, 255}), true, true);
    scene::bindTexture(rgb565.data(), 32, 32, GX_TF_RGB565);
    scene::draw(GX_QUADS, quad(0, 64, 64, 128, {255, 255, 255, 255}), true, true);
    scene::bindTexture(halfSize.data(), 16, 16, GX_TF_RGBA8);
    scene::draw(GX_QUADS, quad(64, 64, 128, 128, {255, 255, 255, 255}), true, true);
    EXPECT_TRUE(matchesGolden("copy_texture", scene::capture(), scene::kSize, scene::kSize));
}

TEST(GXRender, TexGenFromPositionMatchesExplicitCoordinates) {
    static scene::TexImage checker;
    scene::makeTexture(checker, GX_TF_RGBA8, 16, 16, scene::testPicture(16, 16));
    const std::vector<Vtx> q = quad(8, 8, 120, 120, {255, 255, 255, 255});
    // Explicit coordinates 0..1 across the quad.
    scene::begin2D();
    scene::modulateTexture();
    scene::bindTexture(checker.main.data(), 16, 16, GX_TF_RGBA8);
    scene::draw(GX_QUADS, q, true, true);
    const std::vector<U8> explicitCoords = scene::capture();
    // The same from the position: s = (x - 8) / 112, t = (y - 8) / 112.
    scene::begin2D();
    scene::modulateTexture();
    scene::bindTexture(checker.main.data(), 16, 16, GX_TF_RGBA8);
    const F32 k = 1.0f / 112.0f;
    // At x = 8 this gives s = 0, at x = 64 it gives 56 / 112 = 0.5 and at x = 120 it gives 1, the
    // same values quad() puts in the vertices.
    const Mtx m = {{k, 0, 0, -8 * k}, {0, k, 0, -8 * k}, {0, 0, 1, 0}};
    GDLoadTexMtxImm(m, GX_TEXMTX0 + 3, GX_MTX2x4);
    // Loading a matrix does not select it. This makes texture coordinate 0 use the slot loaded
    // above and leaves the others on the identity.
    GDSetCurrentMtx(GX_PNMTX0, GX_TEXMTX0 + 3, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY, GX_IDENTITY,
                    GX_IDENTITY, GX_IDENTITY);
    GDSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_FALSE, GX_PTIDENTITY);
    // The final false drops texture coordinates from the vertices, so they can come from nowhere
    // but the generator.
    scene::draw(GX_QUADS, q, true, false);
    const std::vector<U8> generated = scene::capture();
    int worst = 0;
    // Bytes widen to int before the subtraction, so differences in either direction are measured
    // without wrapping. Both captures must have the same size, as one length bounds both.
    for (size_t i = 0; i < generated.size(); ++i)
        worst = std::max(worst, std::abs(generated[i] - explicitCoords[i]));
    EXPECT_LE(worst, 0);
}

TEST(GXRender, SphereMapFromNormals) {
    // Normal (0, 0, 1) through the normal matrix, normalised, then the post-transform
    // (0.5 scale and bias) lands on the centre of the map.
    scene::begin2D();
    // Red is the texel's index times 16, at most 240, so a sampled red value tells which texel was
    // hit.
    std::vector<U8> pic(4 * 4 * 4, 0);
    for (U32 i = 0; i < 16; ++i)
        pic[i * 4] = static_cast<U8>(i * 16), pic[i * 4 + 1] = 100, pic[i * 4 + 2] = 50, pic[i * 4 + 3] = 255;
    static scene::TexImage img;
    scene::makeTexture(img, GX_TF_RGBA8, 4, 4, pic);
    scene::modulateTexture();
    scene::bindTexture(img.main.data(), 4, 4, GX_TF_RGBA8);
    const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // The rows give s = 0.5 * x + 0.5, t = -0.5 * y + 0.5 and a constant divisor of 1. For a
    // normal along z both are 0.5, and 0.5 * 4 selects texel 2 each way.
    const Mtx sphere = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0, 1}};
    GDLoadTexMtxImm(identity, GX_TEXMTX0, GX_MTX3x4);
    GDLoadTexMtxImm(sphere, GX_PTTEXMTX0, GX_MTX3x4);
    GDSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_TRUE, GX_PTTEXMTX0);
    const GXAttrType tex[1] = {GX_NONE};
    GDSetVtxDesc(GX_DIRECT, GX_DIRECT, GX_NONE, GX_NONE, tex, 0);
    // Lighting is off and the material is a white register colour, so modulation leaves the texel
    // unchanged even though the vertices have no colour.
    GDSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GDSetChanMatColor(GX_COLOR0A0, {255, 255, 255, 255});
    GXWGFifo.u8(GX_TRIANGLES);
    GXWGFifo.u16(3);
    const F32 pos[3][2] = {{4, 4}, {60, 4}, {4, 60}};
    for (const auto& p : pos) {
        GXWGFifo.f32(p[0]);
        GXWGFifo.f32(p[1]);
        GXWGFifo.f32(0);
        GXWGFifo.f32(0);
        GXWGFifo.f32(0);
        GXWGFifo.f32(3); // not unit length: normalised by the generator
    }
    U32 c = 0;
    // All three vertices share one normal and so one texture coordinate, which makes a single
    // pixel inside the triangle enough; (10, 10) lies well within it.
    GXPeekARGB(10, 10, &c);
    // Texel (2, 2) is index 2 * 4 + 2 = 10, so red is 160 (A0). Green 100 (64) and blue 50 (32)
    // are the same in every texel.
    EXPECT_EQ(c, 0xFFA06432u); // texel (2, 2): red 10 * 16
}

TEST(GXRender, NearPlaneClipping) {
    // A floor that runs from behind the eye into the distance: clipped at the near plane, not lost.
    scene::begin3D({0, 0, 0, 255});
    GDSetZMode(GX_TRUE, GX_GREATER, GX_TRUE);
    // The side edges run from z = 5 to z = -20, passing the eye's plane a fifth of the way along.
    // Clipping must create new vertices there, with colours interpolated to match.
    const std::vector<Vtx> floor = {{-3, -1, 5, 255, 255, 255, 255},
                                    {3, -1, 5, 255, 0, 0, 255},
                                    {3, -1, -20, 0, 255, 0, 255},
                                    {-3, -1, -20, 0, 0, 255, 255}};
    scene::draw(GX_QUADS, floor);
    // A triangle wholly behind the eye draws nothing.
    scene::draw(GX_TRIANGLES, {{-1, 0, 2, 255, 0, 255, 255}, {1, 0, 2, 255, 0, 255, 255}, {0, 1, 2, 255, 0, 255, 255}});
    EXPECT_TRUE(matchesGolden("near_clip", scene::capture(), scene::kSize, scene::kSize, k3DTolerance));
}
