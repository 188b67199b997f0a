// The pixel pipelines must agree to the byte: the per-pixel one (BRASK_GX_SCALAR=1), the four-lane
// one (BRASK_GX_NO_AVX2=1) and the eight-lane one (when the CPU has AVX2). Each case draws a seeded
// random state (TEV stages with every argument, operation, scale, swap and constant; two textures
// with every wrap mode and filter; alpha compare; depth before or after texturing; every blend
// factor; destination alpha) over triangles of every size, some clipped.
#include <gtest/gtest.h>

#include "GXTestScene.h"

#include "sdk/gx/GX.h"
#include "sdk/gx/GXHost.h"

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Takes remainders of the raw generator instead of using the standard distributions, whose results
// may differ between libraries. below() needs n above 0, and range() can return both of its ends.
struct Rng {
    std::mt19937 gen;
    U32 below(U32 n) { return static_cast<U32>(gen() % n); }
    U8 byte() { return static_cast<U8>(gen()); }
    F32 range(F32 lo, F32 hi) { return lo + (hi - lo) * static_cast<F32>(gen() % 100001) / 100000.0f; }
};

// Each call uses up numbers from the shared generator, so adding, removing or reordering a draw
// changes what every seed stands for. Many draws are function arguments, whose order of evaluation
// C++ leaves open, so a seed is sure to give the same state only within one build. That is enough
// here, as the paths are compared inside one run.
void randomState(Rng& rng, const scene::TexImage (&tex)[2]) {
    // Nothing here sets the format back, so once chosen it also holds for the passes that follow
    // in the same frame.
    if (rng.below(3) == 0)
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    const U8 nTevs = static_cast<U8>(1 + rng.below(3));
    const U8 nChans = static_cast<U8>(1 + rng.below(2));
    GDSetGenMode(2, nChans, nTevs);
    GDSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_FALSE, GX_PTIDENTITY);
    GDSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_FALSE, GX_PTIDENTITY);
    GDSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GDSetChanMatColor(GX_COLOR1A1, {rng.byte(), rng.byte(), rng.byte(), rng.byte()});
    for (U32 m = 0; m < 2; ++m) {
        const auto wrap = [&] { return static_cast<GXTexWrapMode>(rng.below(3)); };
        const GXTexFilter filter = rng.below(2) ? GX_LINEAR : GX_NEAR;
        GDSetTexLookupMode(static_cast<GXTexMapID>(m), wrap(), wrap(), filter, filter, 0, 0, 0, GX_FALSE, GX_TRUE,
                           GX_ANISO_1);
        GDSetTexImgAttr(static_cast<GXTexMapID>(m), static_cast<U16>(tex[m].tex.width),
                        static_cast<U16>(tex[m].tex.height), GX_TF_RGBA8);
        GDSetTexImgPtr(static_cast<GXTexMapID>(m), tex[m].main.data());
    }
    for (U32 t = 0; t < 4; ++t) {
        GXSetTevSwapModeTable(static_cast<GXTevSwapSel>(t), static_cast<GXTevColorChan>(rng.below(4)),
                              static_cast<GXTevColorChan>(rng.below(4)), static_cast<GXTevColorChan>(rng.below(4)),
                              static_cast<GXTevColorChan>(rng.below(4)));
        GDSetTevKColor(static_cast<GXTevKColorID>(t), {rng.byte(), rng.byte(), rng.byte(), rng.byte()});
    }
    for (U32 r = 0; r < 4; ++r) {
        // Covers the signed ten-bit range of -1024 to 1023, so stages also start from values below
        // 0 and above 255.
        const auto s10 = [&] { return static_cast<S16>(static_cast<S32>(rng.below(2048)) - 1024); };
        GXSetTevColorS10(static_cast<GXTevRegID>(r), {s10(), s10(), s10(), s10()});
    }
    // Coordinate, map and channel are drawn independently, so a stage may have a map without a
    // coordinate or the reverse. Only maps 0 and 1 are given images in this function.
    const GXTexCoordID coords[] = {GX_TEXCOORD0, GX_TEXCOORD1, GX_TEXCOORD_NULL};
    const GXTexMapID maps[] = {GX_TEXMAP0, GX_TEXMAP1, GX_TEXMAP_NULL, GX_TEXMAP2};
    const GXChannelID chans[] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR_NULL};
    // One call sets the order of two stages, hence the step of 2. With three stages the calls are
    // for 0 and 2, and the second also fills in stage 3, which is not in use.
    for (U8 s = 0; s < nTevs; s += 2)
        GDSetTevOrder(static_cast<GXTevStageID>(s), coords[rng.below(3)], maps[rng.below(4)], chans[rng.below(3)],
                      coords[rng.below(3)], maps[rng.below(4)], chans[rng.below(3)]);
    for (U8 s = 0; s < nTevs; ++s) {
        // Half the stages pick any argument; the others mix colours the way materials do, so that
        // results are not mostly saturated.
        const bool any = rng.below(2);
        const GXTevColorArg tameC[] = {GX_CC_CPREV, GX_CC_C0,   GX_CC_A1,    GX_CC_TEXC, GX_CC_TEXA,
                                       GX_CC_RASC,  GX_CC_RASA, GX_CC_KONST, GX_CC_HALF, GX_CC_ZERO};
        const GXTevAlphaArg tameA[] = {GX_CA_APREV, GX_CA_A0, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO};
        const auto carg = [&] { return any ? static_cast<GXTevColorArg>(rng.below(16)) : tameC[rng.below(10)]; };
        const auto aarg = [&] { return any ? static_cast<GXTevAlphaArg>(rng.below(8)) : tameA[rng.below(6)]; };
        const GXTevStageID stage = static_cast<GXTevStageID>(s);
        if (rng.below(3) == 0) {
            // The recipes: modulate, decal, blend, replace, pass the rasterised colour.
            GDSetTevOp(stage, static_cast<GXTevMode>(rng.below(5)));
            continue;
        }
        // Drawing the operation from two values and the bias from three keeps to plain add and
        // subtract with the ordinary biases; the compare operations are not reached.
        GDSetTevColorCalc(stage, carg(), carg(), carg(), carg(), static_cast<GXTevOp>(rng.below(2)),
                          static_cast<GXTevBias>(rng.below(3)), static_cast<GXTevScale>(rng.below(4)),
                          rng.below(2) != 0, static_cast<GXTevRegID>(rng.below(4)));
        GDSetTevAlphaCalcAndSwap(stage, aarg(), aarg(), aarg(), aarg(), static_cast<GXTevOp>(rng.below(2)),
                                 static_cast<GXTevBias>(rng.below(3)), static_cast<GXTevScale>(rng.below(4)),
                                 rng.below(2) != 0, static_cast<GXTevRegID>(rng.below(4)),
                                 static_cast<GXTevSwapSel>(rng.below(4)), static_cast<GXTevSwapSel>(rng.below(4)));
    }
    for (U8 s = 0; s < nTevs; s += 2)
        GDSetTevKonstantSel(static_cast<GXTevStageID>(s), static_cast<GXTevKColorSel>(rng.below(32)),
                            static_cast<GXTevKAlphaSel>(rng.below(32)), static_cast<GXTevKColorSel>(rng.below(32)),
                            static_cast<GXTevKAlphaSel>(rng.below(32)));
    const bool alphaTest = rng.below(2);
    if (alphaTest)
        GDSetAlphaCompare(static_cast<GXCompare>(rng.below(8)), rng.byte(), static_cast<GXAlphaOp>(rng.below(4)),
                          static_cast<GXCompare>(rng.below(8)), rng.byte());
    else
        GDSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(rng.below(2) ? GX_TRUE : GX_FALSE);
    GDSetZMode(rng.below(4) != 0, static_cast<GXCompare>(rng.below(8)), rng.below(3) != 0);
    // Mostly blending; sometimes the modes that stay on the per-pixel pipeline.
    const U32 mode = rng.below(8);
    // Of the eight values, 0 to 4 give blending and 5, 6 and 7 give one other mode each.
    const GXBlendMode type = mode < 5 ? GX_BM_BLEND : mode == 5 ? GX_BM_NONE : mode == 6 ? GX_BM_SUBTRACT : GX_BM_LOGIC;
    const bool over = rng.below(3) == 0; // source alpha over the frame, the common blend
    const GXBlendFactor src = over ? GX_BL_SRCALPHA : static_cast<GXBlendFactor>(rng.below(8));
    const GXBlendFactor dst = over ? GX_BL_INVSRCALPHA : static_cast<GXBlendFactor>(rng.below(8));
    GDSetBlendModeEtc(type, src, dst, static_cast<GXLogicOp>(rng.below(16)), rng.below(10) != 0, rng.below(3) != 0,
                      GX_FALSE);
}

// Every fourth triangle is up to 500 units from its centre in each direction, and the others up to
// 12, 3 or 100. Centres lie up to 40 units outside a 640 x 480 frame. Texture coordinates from -3
// to 4 go well past 0 to 1, so the wrap modes matter.
std::vector<scene::Vtx> randomTriangles(Rng& rng) {
    std::vector<scene::Vtx> v;
    for (int i = 0; i < 16; ++i) {
        // Large, small, tiny (whose short runs share vector groups across rows) and thin triangles,
        // some reaching past the frame to be clipped.
        const F32 size = i % 4 == 0 ? 500.0f : i % 4 == 1 ? 12.0f : i % 4 == 2 ? 3.0f : 100.0f;
        const F32 cx = rng.range(-40, 680), cy = rng.range(-40, 520);
        for (int k = 0; k < 3; ++k) {
            // Holds for i = 3 and i = 10, where the third corner stays almost level with the
            // centre in x. With a size of 100 that is at most 5 units to either side.
            const F32 thin = (i % 7 == 3 && k == 2) ? 0.05f : 1.0f;
            v.push_back({cx + rng.range(-size, size) * thin, cy + rng.range(-size, size), rng.range(-1.2f, 0.2f),
                         rng.byte(), rng.byte(), rng.byte(), rng.byte(), rng.range(-3, 4), rng.range(-3, 4)});
        }
    }
    return v;
}

// Draws the whole scene of one seed on the chosen path and returns the frame. The path is the name
// of the variable to set, or null for the default choice. The generator starts afresh from the
// seed each time, so two calls with the same seed draw the same scene whatever the path.
std::vector<U8> render(const char* path, U32 seed, const scene::TexImage (&tex)[2]) {
    // Both variables are removed first, so that one left over from the surroundings cannot select
    // a different path.
    unsetenv("BRASK_GX_SCALAR");
    unsetenv("BRASK_GX_NO_AVX2");
    if (path)
        setenv(path, "1", 1);
    Rng rng{std::mt19937(seed)};
    scene::begin2D({rng.byte(), rng.byte(), rng.byte(), rng.byte()});
    scene::clear({rng.byte(), rng.byte(), rng.byte(), rng.byte()}, rng.below(0x1000000));
    // The passes draw into the same frame without clearing it, so later ones blend with and are
    // depth-tested against what earlier ones left. A difference in an early pass can thus show up
    // in the final bytes.
    for (int pass = 0; pass < 4; ++pass) {
        randomState(rng, tex);
        scene::draw(GX_TRIANGLES, randomTriangles(rng), true, true);
    }
    std::vector<U8> efb;
    U32 w = 0, h = 0;
    // The frame is read while the path's variable is still set, so any drawing still to be done
    // falls under the same choice.
    gxHostReadEfb(efb, w, h);
    unsetenv("BRASK_GX_SCALAR");
    unsetenv("BRASK_GX_NO_AVX2");
    return efb;
}

} // namespace

// Power-of-two textures take the masked repeat; the others the general wrap.
TEST(GXPipeline, VectorPathsGiveThePerPixelBytes) {
    // Seeds 1 to 24 use the first pair of sizes, where no texture has both sides a power of two,
    // and seeds 100 to 111 use the second, where all sides are.
    const struct {
        U16 size[2][2];
        U32 firstSeed, seeds;
    } sets[] = {{{{24, 12}, {12, 20}}, 1, 24}, {{{16, 16}, {8, 32}}, 100, 12}};
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (const auto& set : sets) {
        scene::TexImage tex[2];
        for (U32 m = 0; m < 2; ++m) {
            const U16* size = set.size[m];
            scene::makeTexture(tex[m], GX_TF_RGBA8, size[0], size[1], scene::testPicture(size[0], size[1]));
        }
        for (U32 seed = set.firstSeed; seed < set.firstSeed + set.seeds; ++seed) {
            const std::vector<U8> scalar = render("BRASK_GX_SCALAR", seed, tex);
            EXPECT_EQ(render("BRASK_GX_NO_AVX2", seed, tex), scalar) << "four lanes, seed " << seed;
            // Without AVX2 the default path has no eight-lane pipeline to compare, so that check
            // is left out.
            if (avx2) {
                EXPECT_EQ(render(nullptr, seed, tex), scalar) << "eight lanes, seed " << seed;
            }
            EXPECT_EQ(gxHostStats().badCommands, 0u) << "seed " << seed;
        }
    }
}

// An unclamped stage that halves a negative value rounds towards zero (-3 / 2 = -1), and the next
// stage reads it as a byte (255): the same on every path.
TEST(GXPipeline, HalvingANegativeStageResultRoundsTowardsZero) {
    // The cast gives the null entry the same type as the two strings, which the braced list needs
    // to deduce its element type.
    for (const char* path : {"BRASK_GX_SCALAR", "BRASK_GX_NO_AVX2", static_cast<const char*>(nullptr)}) {
        unsetenv("BRASK_GX_SCALAR");
        unsetenv("BRASK_GX_NO_AVX2");
        if (path)
            setenv(path, "1", 1);
        scene::begin2D();
        GDSetGenMode(0, 1, 2);
        GXSetTevColorS10(GX_TEVREG0, {-3, -3, -3, -3});
        GDSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL,
                      GX_COLOR0A0);
        // Stage 0 passes C0 through its last argument, so -3 is halved to -1. Clamping is off;
        // with it on, the negative value would become 0 and the rounding would not show.
        GDSetTevColorCalc(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, GX_TEV_ADD, GX_TB_ZERO,
                          GX_CS_DIVIDE_2, GX_FALSE, GX_TEVPREV);
        // The first argument is read as eight bits, so -1 arrives as 255. Rounding downwards would
        // have given -2 and so 254, which is the difference the check below sees.
        GDSetTevColorCalc(static_cast<GXTevStageID>(1), GX_CC_CPREV, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_TEV_ADD,
                          GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        scene::draw(
            GX_QUADS,
            {{0, 0, 0, 9, 9, 9, 255}, {64, 0, 0, 9, 9, 9, 255}, {64, 64, 0, 9, 9, 9, 255}, {0, 64, 0, 9, 9, 9, 255}});
        const std::vector<U8> px = scene::capture(64);
        // Red of the pixel at (32, 32), well inside the square, so edges have no part in the
        // result.
        EXPECT_EQ(px[(32 * 64 + 32) * 4], 255) << (path ? path : "eight lanes");
    }
    // The last round sets neither variable, but this still leaves the default path to later tests
    // if the list is ever reordered.
    unsetenv("BRASK_GX_SCALAR");
    unsetenv("BRASK_GX_NO_AVX2");
}
