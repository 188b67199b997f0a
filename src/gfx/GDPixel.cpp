/*
 * Packs fog, blend, depth and alpha-test settings into one command per call.
 */
#include "gfx/GDPixel.h"

void GDSetFog(GXFogType type, F32 startZ, F32 endZ, F32 nearZ, F32 farZ, GXColor color) {
    GXCmd c(GX_REG_FOG);
    // The four depths are sent as given; no fog curve is worked out here.
    c.u8(type).f32(startZ).f32(endZ).f32(nearZ).f32(farZ).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    gdEmit(c);
}

void GDSetBlendModeEtc(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp logicOp, GXBool colorUpdate,
                       GXBool alphaUpdate, GXBool dither) {
    GXCmd c(GX_REG_BLEND);
    // The colour and alpha write masks travel with the blend mode, so a caller that changes only
    // the blend must pass both masks again.
    c.u8(type).u8(src).u8(dst).u8(logicOp).u8(colorUpdate).u8(alphaUpdate).u8(dither);
    gdEmit(c);
}

void GDSetZMode(GXBool enable, GXCompare func, GXBool update) {
    GXCmd c(GX_REG_ZMODE);
    c.u8(enable).u8(func).u8(update);
    gdEmit(c);
}

void GDSetAlphaCompare(GXCompare comp0, U8 ref0, GXAlphaOp op, GXCompare comp1, U8 ref1) {
    GXCmd c(GX_REG_ALPHA_CMP);
    c.u8(comp0).u8(ref0).u8(op).u8(comp1).u8(ref1);
    gdEmit(c);
}
