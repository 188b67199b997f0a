/*
 * Sends matrices row by row as values, so the caller may change its matrix once the call returns.
 */
#include "gfx/GDTransform.h"

void GDLoadPosMtxImm(const Mtx m, U32 id) {
    GXCmd c(GX_REG_MTX_POS);
    c.u8(id);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            c.f32(m[r][k]);
    gdEmit(c);
}

void GDLoadNrmMtxImm(const Mtx m, U32 id) {
    GXCmd c(GX_REG_MTX_NRM);
    // Column 3 is left out because translation must not affect normals.
    c.u8(id);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c.f32(m[r][k]);
    gdEmit(c);
}

void GDLoadTexMtxImm(const F32 (*m)[4], U32 id, GXTexMtxType type) {
    GXCmd c(GX_REG_MTX_TEX);
    c.u8(id).u8(type);
    // GX_MTX2x4 sends 8 floats; any other type sends 12, so m must then have three rows.
    const int rows = type == GX_MTX2x4 ? 2 : 3;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 4; ++k)
            c.f32(m[r][k]);
    gdEmit(c);
}

void GDSetCurrentMtx(U32 position, U32 tex0, U32 tex1, U32 tex2, U32 tex3, U32 tex4, U32 tex5, U32 tex6, U32 tex7) {
    GXCmd c(GX_REG_CURRENT_MTX);
    c.u8(position).u8(tex0).u8(tex1).u8(tex2).u8(tex3).u8(tex4).u8(tex5).u8(tex6).u8(tex7);
    gdEmit(c);
}

void GDSetProjection(const Mtx44 m, GXProjectionType type) {
    GXCmd c(GX_REG_PROJECTION);
    // The type goes first because it decides what the six terms mean: the x and y rows add column
    // 2 for perspective, column 3 for orthographic. Other entries are not sent.
    c.u8(type);
    if (type == GX_PERSPECTIVE)
        c.f32(m[0][0]).f32(m[0][2]).f32(m[1][1]).f32(m[1][2]).f32(m[2][2]).f32(m[2][3]);
    else
        c.f32(m[0][0]).f32(m[0][3]).f32(m[1][1]).f32(m[1][3]).f32(m[2][2]).f32(m[2][3]);
    gdEmit(c);
}
