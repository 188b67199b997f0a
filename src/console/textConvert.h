// Text to number conversions and comparisons with the C library's rules, as scripts see them.
#pragma once

#include <cstdlib>
#include <strings.h>

#include "platform/types.h"

// 32-bit integer value of the leading decimal text (0 when none).
inline S32 dAtoi(const char* s) {
    return (S32)std::strtol(s, nullptr, 10);
}

// Number value of the leading text, rounded to single precision.
inline F32 dAtof(const char* s) {
    return (F32)std::strtod(s, nullptr);
}

// True for "true" (any case) and for any non-zero number.
inline bool dAtob(const char* s) {
    return !strcasecmp(s, "true") || dAtof(s) != 0;
}

inline int dStricmp(const char* a, const char* b) {
    return strcasecmp(a, b);
}

inline int dStrnicmp(const char* a, const char* b, size_t n) {
    return strncasecmp(a, b, n);
}
