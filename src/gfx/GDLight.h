// Command writers for light objects and the colour channels.
#pragma once

#include "gfx/GDBase.h"

void GDSetLightAttnK(GXLightID light, F32 k0, F32 k1, F32 k2);
// Angular attenuation of a spot light from its cut-off angle in degrees; off beyond 90 degrees.
void GDSetLightSpot(GXLightID light, F32 cutoff, GXSpotFn spotFn);
void GDSetLightColor(GXLightID light, GXColor color);
void GDSetLightPos(GXLightID light, F32 x, F32 y, F32 z);
// Direction in which the spot light shines, in eye space.
void GDSetLightDir(GXLightID light, F32 nx, F32 ny, F32 nz);
void GDSetChanAmbColor(GXChannelID chan, GXColor color);
void GDSetChanMatColor(GXChannelID chan, GXColor color);
void GDSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, U32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn);
