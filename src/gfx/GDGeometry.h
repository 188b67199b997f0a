// Command writers for vertex formats, arrays, texture-coordinate generation, culling and the counts
// of coordinates, colour channels and TEV stages.
#pragma once

#include "gfx/GDBase.h"

// Position, normal and colour types, then one type per texture coordinate (texCount of them).
void GDSetVtxDesc(GXAttrType position, GXAttrType normal, GXAttrType colour0, GXAttrType colour1,
                  const GXAttrType* texDescs, U32 texCount);
void GDSetArray(GXAttr attribute, const void* base, U8 stride);
void GDSetTexCoordGen(GXTexCoordID coord, GXTexGenType func, GXTexGenSrc source, GXBool normalize, U32 postMatrix);
void GDSetCullMode(GXCullMode mode);
void GDSetGenMode(U8 nTexGens, U8 nChans, U8 nTevs);
