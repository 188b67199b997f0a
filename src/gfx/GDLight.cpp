/*
 * Turns light and colour channel settings into commands, with lightVec shared by the registers
 * that take three floats. Lights are sent by index, which gdLightIndex finds from a one-bit mask:
 * 0x04 becomes 2, while a mask with no bit or several bits becomes 0xFF.
 */
#include "gfx/GDLight.h"

#include <cmath>

namespace {

void lightVec(GXCmdReg reg, GXLightID light, F32 x, F32 y, F32 z) {
    GXCmd c(reg);
    c.u8(gdLightIndex(light)).f32(x).f32(y).f32(z);
    gdEmit(c);
}

} // namespace

void GDSetLightAttnK(GXLightID light, F32 k0, F32 k1, F32 k2) {
    lightVec(GX_REG_LIGHT_ATTNK, light, k0, k1, k2);
}

void GDSetLightSpot(GXLightID light, F32 cutoff, GXSpotFn spotFn) {
    // The coefficients form a0 + a1 * x + a2 * x * x, where x is the cosine of the angle off the
    // spot's axis. The defaults 1, 0, 0 give the same strength at every angle.
    F32 a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    if (cutoff > 0.0f && cutoff <= 90.0f && spotFn != GX_SP_OFF) {
        const F32 cr = std::cos(cutoff * 3.14159265f / 180.0f);
        const F32 d = (1.0f - cr) * (1.0f - cr);
        switch (spotFn) {
        case GX_SP_FLAT:
            // Crosses zero at the cut-off and reaches 1 when the cosine is only 0.001 greater,
            // which makes a hard edge.
            a0 = -1000.0f * cr, a1 = 1000.0f, a2 = 0.0f;
            break;
        case GX_SP_COS:
            // Linear in the cosine: at 60 degrees cr is 0.5, so a0 is -1 and a1 is 2, giving 1 on
            // the axis and 0 at the cut-off.
            a0 = -cr / (1.0f - cr), a1 = 1.0f / (1.0f - cr), a2 = 0.0f;
            break;
        case GX_SP_COS2:
            a0 = 0.0f, a1 = -cr / (1.0f - cr), a2 = 1.0f / (1.0f - cr);
            break;
        case GX_SP_SHARP:
            a0 = cr * (cr - 2.0f) / d, a1 = 2.0f / d, a2 = -1.0f / d;
            break;
        case GX_SP_RING1:
            // Zero on the axis and at the cut-off, with a peak of 1 midway in cosine: at 60
            // degrees the terms are -8, 24 and -16, which give 1 at 0.75.
            a0 = -4.0f * cr / d, a1 = 4.0f * (1.0f + cr) / d, a2 = -4.0f / d;
            break;
        case GX_SP_RING2:
            a0 = 1.0f - 2.0f * cr * cr / d, a1 = 4.0f * cr / d, a2 = -2.0f / d;
            break;
        default:
            break;
        }
    }
    lightVec(GX_REG_LIGHT_ATTNA, light, a0, a1, a2);
}

void GDSetLightColor(GXLightID light, GXColor color) {
    GXCmd c(GX_REG_LIGHT_COLOR);
    c.u8(gdLightIndex(light)).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    gdEmit(c);
}

void GDSetLightPos(GXLightID light, F32 x, F32 y, F32 z) {
    lightVec(GX_REG_LIGHT_POS, light, x, y, z);
}

// The processor compares the direction towards the light with the stored one, so store it reversed.
void GDSetLightDir(GXLightID light, F32 nx, F32 ny, F32 nz) {
    lightVec(GX_REG_LIGHT_DIR, light, -nx, -ny, -nz);
}

void GDSetChanAmbColor(GXChannelID chan, GXColor color) {
    GXCmd c(GX_REG_CHAN_AMB);
    c.u8(chan).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    gdEmit(c);
}

void GDSetChanMatColor(GXChannelID chan, GXColor color) {
    GXCmd c(GX_REG_CHAN_MAT);
    c.u8(chan).u8(color.r).u8(color.g).u8(color.b).u8(color.a);
    gdEmit(c);
}

void GDSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, U32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
    GXCmd c(GX_REG_CHAN_CTRL);
    // Here lightMask stays a bit mask, since one channel can take several lights, and does not go
    // through gdLightIndex.
    c.u8(chan).u8(enable).u8(ambSrc).u8(matSrc).u8(lightMask).u8(diffFn).u8(attnFn);
    gdEmit(c);
}
