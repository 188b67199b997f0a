// Text conversions as scripts see them come from the platform's C library wrappers.
#pragma once

#include <cmath>
#include <cstdio>

#include "platform/platformString.h"

// "%d" of value into buf (room for 12 bytes); returns the length.
inline U32 formatScriptInt(char* buf, S32 value) {
    char digits[12];
    U32 n = 0;
    U32 magnitude = value < 0 ? 0u - (U32)value : (U32)value;
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    U32 len = 0;
    if (value < 0)
        buf[len++] = '-';
    while (n)
        buf[len++] = digits[--n];
    buf[len] = 0;
    return len;
}

// "%g" of value into buf (room for 32 bytes); returns the length. Whole numbers of up to six
// digits, which "%g" prints as plain integers, skip the C library's float formatter.
inline U32 formatScriptFloat(char* buf, F64 value) {
    if (value > -1e6 && value < 1e6) {
        S32 whole = (S32)value;
        if ((F64)whole == value && !(whole == 0 && std::signbit(value)))
            return formatScriptInt(buf, whole);
    }
    return (U32)std::snprintf(buf, 32, "%g", value);
}
