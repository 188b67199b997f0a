// Command writers for TEV stages: combiner inputs and operations, swap tables, constant colours and
// the stage order (texture coordinate, texture map, colour channel).
#pragma once

#include "gfx/GDBase.h"

// Preset stage recipes: modulate, decal, blend, replace and pass the rasterised colour.
void GDSetTevOp(GXTevStageID stage, GXTevMode mode);
void GDSetTevColorCalc(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d,
                       GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID out);
void GDSetTevAlphaCalcAndSwap(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d,
                              GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID out,
                              GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GDSetTevKColor(GXTevKColorID reg, GXColor color);
// Constant selections of an even stage and the stage after it.
void GDSetTevKonstantSel(GXTevStageID evenStage, GXTevKColorSel kcsel0, GXTevKAlphaSel kasel0, GXTevKColorSel kcsel1,
                         GXTevKAlphaSel kasel1);
// Order of an even stage and the stage after it.
void GDSetTevOrder(GXTevStageID evenStage, GXTexCoordID coord0, GXTexMapID map0, GXChannelID color0,
                   GXTexCoordID coord1, GXTexMapID map1, GXChannelID color1);
