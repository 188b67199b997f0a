// Command writers for fog, blending and write masks, depth test and alpha compare.
#pragma once

#include "gfx/GDBase.h"

void GDSetFog(GXFogType type, F32 startZ, F32 endZ, F32 nearZ, F32 farZ, GXColor color);
void GDSetBlendModeEtc(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp logicOp, GXBool colorUpdate,
                       GXBool alphaUpdate, GXBool dither);
void GDSetZMode(GXBool enable, GXCompare func, GXBool update);
void GDSetAlphaCompare(GXCompare comp0, U8 ref0, GXAlphaOp op, GXCompare comp1, U8 ref1);
