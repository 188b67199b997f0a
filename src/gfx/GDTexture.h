// Command writers for texture maps, palettes and texture-coordinate scale.
#pragma once

#include "gfx/GDBase.h"

void GDSetTexLookupMode(GXTexMapID id, GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXTexFilter minFilt,
                        GXTexFilter magFilt, F32 minLod, F32 maxLod, F32 lodBias, GXBool biasClamp, GXBool doEdgeLod,
                        GXAnisotropy maxAniso);
void GDSetTexImgAttr(GXTexMapID id, U16 width, U16 height, GXTexFmt format);
void GDSetTexImgPtr(GXTexMapID id, const void* image);
void GDSetTexCached(GXTexMapID id, U32 tmemEven, GXTexCacheSize sizeEven, U32 tmemOdd, GXTexCacheSize sizeOdd);
void GDSetTexTlut(GXTexMapID id, U32 tmemAddr, GXTlutFmt format);
void GDSetTexCoordScale2(GXTexCoordID coord, U16 sScale, GXBool sBias, U16 tScale, GXBool tBias);
// Copies a palette of big-endian 16-bit entries into texture memory.
void GDLoadTlut(const void* tlut, U32 tmemAddr, GXTlutSize size);
