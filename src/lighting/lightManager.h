// The per-scene-graph light registry: collects the frame's light records and installs the chosen
// ones as fixed-function lights through their lighting models. Also the kit's global switches
// and the lighting options of the object being set up.
#pragma once

#include "core/color.h"
#include "scene/lightInfo.h"

class LightManager {
public:
    enum { MaxInstalledLights = 8 };

    LightManager();

    // ---- the lighting options of the object being set up ----
    static bool lkLightingProperties[4];
    static ColorF lkSelfIlluminationColor;
    static bool lkUseSelfIlluminationColor;
    static LightInfo lkDefaultLight;

    static void lkSetProperty(U32 index, bool value) { lkLightingProperties[index & 3] = value; }
    static bool lkGetProperty(U32 index) { return lkLightingProperties[index & 3]; }
    static bool lkAllowDiffuseCustomAmbient() { return lkLightingProperties[2] && !lkLightingProperties[3]; }
    static bool lkAllowReceiveSunLight() {
        return lkLightingProperties[0] && (!lkLightingProperties[2] || lkLightingProperties[3]);
    }
    static bool lkAllowCollectSelfIlluminationColor() { return !lkLightingProperties[2]; }
    // Called by the lighting models while installing a light.
    static void lkSetAmbientSelfIllumination(LightInfo* light, const F32* color3, const F32* ambient3);
    static ColorF lkGetSelfIlluminationColor(const ColorF& fallback) {
        return lkUseSelfIlluminationColor ? lkSelfIlluminationColor : fallback;
    }
};
