/*
 * Packs vertex layout, array, coordinate generation and culling state into one command per call,
 * which gdEmit drops whole when a recording has no room for it.
 */
#include "gfx/GDGeometry.h"

void GDSetVtxDesc(GXAttrType position, GXAttrType normal, GXAttrType colour0, GXAttrType colour1,
                  const GXAttrType* texDescs, U32 texCount) {
    GXCmd c(GX_REG_VTXDESC);
    c.u8(position).u8(normal).u8(colour0).u8(colour1);
    // Eight texture slots are written whatever texCount is: a count of 2 fills slots 2 to 7 with
    // GX_NONE, and a null texDescs fills all eight.
    for (U32 i = 0; i < 8; ++i)
        c.u8(texDescs && i < texCount ? texDescs[i] : GX_NONE);
    gdEmit(c);
}

void GDSetArray(GXAttr attribute, const void* base, U8 stride) {
    GXCmd c(GX_REG_ARRAY);
    c.u8(attribute).ptr(base).u8(stride);
    gdEmit(c);
}

void GDSetTexCoordGen(GXTexCoordID coord, GXTexGenType func, GXTexGenSrc source, GXBool normalize, U32 postMatrix) {
    GXCmd c(GX_REG_TEXGEN);
    c.u8(coord).u8(func).u8(source).u8(normalize).u8(postMatrix);
    gdEmit(c);
}

void GDSetCullMode(GXCullMode mode) {
    GXCmd c(GX_REG_CULL);
    c.u8(mode);
    gdEmit(c);
}

void GDSetGenMode(U8 nTexGens, U8 nChans, U8 nTevs) {
    GXCmd c(GX_REG_GENMODE);
    c.u8(nTexGens).u8(nChans).u8(nTevs);
    gdEmit(c);
}
