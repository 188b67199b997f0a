// Text conversions with the rules script text follows: numbers read as atoi/atof read them,
// booleans true for "true" (any case) or a number other than 0.
#pragma once

#include "platform/types.h"

#include <cstdlib>
#include <strings.h>

inline S32 textToInt(const char* text) {
    return text ? S32(std::atoi(text)) : 0;
}

inline F32 textToFloat(const char* text) {
    return text ? F32(std::atof(text)) : 0.0f;
}

inline bool textEqualNoCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

inline bool textToBool(const char* text) {
    if (!text || !*text)
        return false;
    if (textEqualNoCase(text, "true"))
        return true;
    return std::atof(text) != 0.0;
}
