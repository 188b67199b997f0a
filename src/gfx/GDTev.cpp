/*
 * Builds the commands that set up TEV stages, with colorCalc and alphaCalc sending the two
 * combiners. With GX_TEV_ADD, no bias and a scale of 1, a combiner yields d + a * (1 - c) + b * c,
 * and the recipes in GDSetTevOp are choices of a, b, c and d for that sum. The setters for
 * constant selection and order take a pair of stages but send one command per stage.
 */
#include "gfx/GDTev.h"

namespace {

void colorCalc(U32 stage, U32 a, U32 b, U32 c, U32 d, U32 op, U32 bias, U32 scale, U32 clamp, U32 out) {
    GXCmd cmd(GX_REG_TEV_COLOR_CALC);
    cmd.u8(stage).u8(a).u8(b).u8(c).u8(d).u8(op).u8(bias).u8(scale).u8(clamp).u8(out);
    gdEmit(cmd);
}

void alphaCalc(U32 stage, U32 a, U32 b, U32 c, U32 d, U32 op, U32 bias, U32 scale, U32 clamp, U32 out) {
    GXCmd cmd(GX_REG_TEV_ALPHA_CALC);
    cmd.u8(stage).u8(a).u8(b).u8(c).u8(d).u8(op).u8(bias).u8(scale).u8(clamp).u8(out);
    gdEmit(cmd);
}

} // namespace

void GDSetTevOp(GXTevStageID stage, GXTevMode mode) {
    // The first stage reads the rasterised colour, later stages the previous result.
    const U32 cIn = stage == GX_TEVSTAGE0 ? GX_CC_RASC : GX_CC_CPREV;
    const U32 aIn = stage == GX_TEVSTAGE0 ? GX_CA_RASA : GX_CA_APREV;
    U32 c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO};
    U32 a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
    switch (mode) {
    case GX_MODULATE:
        // With a and d zero the sum is b * c, so a texture value of 0.5 on an input of 0.5 gives
        // 0.25.
        c[1] = GX_CC_TEXC, c[2] = cIn;
        a[1] = GX_CA_TEXA, a[2] = aIn;
        break;
    case GX_DECAL:
        // Texture alpha weighs the texture against the input colour: at 0.25 the result is three
        // quarters input. The input alpha passes through d unchanged.
        c[0] = cIn, c[1] = GX_CC_TEXC, c[2] = GX_CC_TEXA;
        a[3] = aIn;
        break;
    case GX_BLEND:
        // Moves the input colour towards one by the texture's value in each channel: 0.5 with a
        // texture of 0.5 gives 0.75.
        c[0] = cIn, c[1] = GX_CC_ONE, c[2] = GX_CC_TEXC;
        a[1] = GX_CA_TEXA, a[2] = aIn;
        break;
    case GX_REPLACE:
        c[3] = GX_CC_TEXC;
        a[3] = GX_CA_TEXA;
        break;
    default:
        c[3] = cIn;
        a[3] = aIn;
        break;
    }
    // Both results go to GX_TEVPREV because the next stage's recipe reads its input from there.
    colorCalc(stage, c[0], c[1], c[2], c[3], GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    alphaCalc(stage, a[0], a[1], a[2], a[3], GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void GDSetTevColorCalc(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d,
                       GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID out) {
    colorCalc(stage, a, b, c, d, op, bias, scale, clamp, out);
}

void GDSetTevAlphaCalcAndSwap(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d,
                              GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID out,
                              GXTevSwapSel rasSel, GXTevSwapSel texSel) {
    // Two separate commands, each checked for room: when a recording is nearly full the first may
    // fit and the second not, and g_gdRecordOverflow then marks the list.
    alphaCalc(stage, a, b, c, d, op, bias, scale, clamp, out);
    GXCmd cmd(GX_REG_TEV_SWAP);
    cmd.u8(stage).u8(rasSel).u8(texSel);
    gdEmit(cmd);
}

void GDSetTevKColor(GXTevKColorID reg, GXColor color) {
    GXCmd cmd(GX_REG_TEV_KCOLOR);
    cmd.u8(reg).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    gdEmit(cmd);
}

void GDSetTevKonstantSel(GXTevStageID evenStage, GXTevKColorSel kcsel0, GXTevKAlphaSel kasel0, GXTevKColorSel kcsel1,
                         GXTevKAlphaSel kasel1) {
    // With evenStage 2, the first pair goes to stage 2 and the second to stage 3.
    const U32 pairs[2][2] = {{kcsel0, kasel0}, {kcsel1, kasel1}};
    for (U32 i = 0; i < 2; ++i) {
        GXCmd cmd(GX_REG_TEV_KSEL);
        cmd.u8(evenStage + i).u8(pairs[i][0]).u8(pairs[i][1]);
        gdEmit(cmd);
    }
}

void GDSetTevOrder(GXTevStageID evenStage, GXTexCoordID coord0, GXTexMapID map0, GXChannelID color0,
                   GXTexCoordID coord1, GXTexMapID map1, GXChannelID color1) {
    const U32 orders[2][3] = {{coord0, map0, color0}, {coord1, map1, color1}};
    for (U32 i = 0; i < 2; ++i) {
        GXCmd cmd(GX_REG_TEV_ORDER);
        // A disabled map (GX_TEXMAP_NULL or a map with the disable flag) samples nothing.
        const U32 map = orders[i][1] >= GX_MAX_TEXMAP ? GX_TEXMAP_NULL : orders[i][1];
        // The coordinate and channel are sent even when the map is null, so the stage can still
        // take its rasterised colour.
        cmd.u8(evenStage + i).u8(orders[i][0]).u8(map).u8(orders[i][2]);
        gdEmit(cmd);
    }
}
