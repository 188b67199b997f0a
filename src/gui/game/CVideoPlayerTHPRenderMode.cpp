// Kept apart: the graphics processor's types and the platform layer's headers don't mix.
#include "gui/game/CVideoPlayerTHP.h"

#include "sdk/gx/GXTypes.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/VI.h"

const GXRenderModeObj* CVideoPlayerTHP::GetRenderMode() {
    const U32 tv = VIGetTvFormat();
    if (SCGetProgressiveMode() && VIGetDTVStatus())
        return (tv == VI_PAL || tv == VI_EURGB60) ? &GXEurgb60Hz480Prog : &GXNtsc480Prog;
    if (tv == VI_PAL)
        return SCGetEuRgb60Mode() ? &GXEurgb60Hz480Int : &GXPal528Int;
    if (tv == VI_EURGB60)
        return &GXEurgb60Hz480Int;
    return &GXNtsc480Int;
}
