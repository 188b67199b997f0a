/*
 * Packs texture map, palette and coordinate scale settings into commands. Images and palettes in
 * main memory are given by pointer, texture memory by address. A map uses a palette when
 * GDSetTexTlut names the same tmemAddr that GDLoadTlut filled.
 */
#include "gfx/GDTexture.h"

void GDSetTexLookupMode(GXTexMapID id, GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXTexFilter minFilt,
                        GXTexFilter magFilt, F32 minLod, F32 maxLod, F32 lodBias, GXBool biasClamp, GXBool doEdgeLod,
                        GXAnisotropy maxAniso) {
    GXCmd c(GX_REG_TEX_LOOKUP);
    c.u8(id).u8(wrapS).u8(wrapT).u8(minFilt).u8(magFilt).f32(minLod).f32(maxLod).f32(lodBias);
    c.u8(biasClamp).u8(doEdgeLod).u8(maxAniso);
    gdEmit(c);
}

void GDSetTexImgAttr(GXTexMapID id, U16 width, U16 height, GXTexFmt format) {
    GXCmd c(GX_REG_TEX_IMG_ATTR);
    c.u8(id).u16(width).u16(height).u8(format);
    gdEmit(c);
}

void GDSetTexImgPtr(GXTexMapID id, const void* image) {
    GXCmd c(GX_REG_TEX_IMG_PTR);
    // No size is passed, so the command refers to the image and does not carry its texels; width,
    // height and format come separately through GDSetTexImgAttr.
    c.u8(id).ptr(image);
    gdEmit(c);
}

void GDSetTexCached(GXTexMapID id, U32 tmemEven, GXTexCacheSize sizeEven, U32 tmemOdd, GXTexCacheSize sizeOdd) {
    GXCmd c(GX_REG_TEX_CACHED);
    c.u8(id).u32(tmemEven).u8(sizeEven).u32(tmemOdd).u8(sizeOdd);
    gdEmit(c);
}

void GDSetTexTlut(GXTexMapID id, U32 tmemAddr, GXTlutFmt format) {
    GXCmd c(GX_REG_TEX_TLUT);
    c.u8(id).u32(tmemAddr).u8(format);
    gdEmit(c);
}

void GDSetTexCoordScale2(GXTexCoordID coord, U16 sScale, GXBool sBias, U16 tScale, GXBool tBias) {
    GXCmd c(GX_REG_TEXCOORD_SCALE);
    c.u8(coord).u16(sScale).u8(sBias).u16(tScale).u8(tBias);
    gdEmit(c);
}

void GDLoadTlut(const void* tlut, U32 tmemAddr, GXTlutSize size) {
    GXCmd c(GX_REG_LOAD_TLUT);
    // The size takes 16 bits, unlike the one-byte enum values in the other commands here.
    c.ptr(tlut).u32(tmemAddr).u16(size);
    gdEmit(c);
}
