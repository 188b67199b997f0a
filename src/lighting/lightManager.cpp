/*
 * Holds the static lighting options shared by all callers and captures the self-illumination
 * colour.
 */
#include "lighting/lightManager.h"

bool LightManager::lkLightingProperties[4] = {false, false, false, false};
ColorF LightManager::lkSelfIlluminationColor(0, 0, 0, 1);
bool LightManager::lkUseSelfIlluminationColor = false;
LightInfo LightManager::lkDefaultLight;

LightManager::LightManager() = default;

// While property 2 is set the stored colour stays as it was; otherwise each call replaces it.
void LightManager::lkSetAmbientSelfIllumination(LightInfo* light, const F32* color3, const F32* ambient3) {
    if (lkLightingProperties[2])
        return;
    const F32* c = light->mType == LightInfo::Vector ? color3 : ambient3;
    lkSelfIlluminationColor = ColorF(c[0], c[1], c[2], 1);
}
