// How the light manager reaches the mission lighting filters, which live above it: the filter
// objects install the lookup when their classes register.
#pragma once

#include "core/color.h"
#include "platform/types.h"

// The settings of a mission lighting filter, as the filtered light colour reads them.
struct lkLightingFilterSettings {
    bool cinematicFilter = false;
    F32 lightingIntensity = 1.0f;
    ColorF lightingFilter{1, 1, 1, 1};
    F32 cinematicFilterAmount = 1.0f;
    F32 cinematicFilterReferenceIntensity = 1.0f;
    ColorF cinematicFilterReferenceColor{1, 1, 1, 1};
};

// Finds the filter for a zone (the exact zone's first, else the last outdoor one) and gives its
// settings; false when there is none or it has no datablock. Null until filters register.
extern bool (*gFindLightingFilter)(S32 zone, lkLightingFilterSettings* out);
