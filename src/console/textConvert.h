// Text conversions as scripts see them come from the platform's C library wrappers.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/platformString.h"

// "%d" of value into buf (room for 12 bytes); returns the length. Two digits per division,
// written from the end once the length is known.
inline U32 formatScriptInt(char* buf, S32 value) {
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    // One or two digits, the commonest numbers of all, without counting.
    if ((U32)value < 100) {
        if (value < 10) {
            buf[0] = char('0' + value);
            buf[1] = 0;
            return 1;
        }
        buf[0] = pairs[value * 2];
        buf[1] = pairs[value * 2 + 1];
        buf[2] = 0;
        return 2;
    }
    U32 magnitude = value < 0 ? 0u - (U32)value : (U32)value;
    U32 digits = 1;
    for (U32 bound = 10; digits < 10 && magnitude >= bound; bound *= 10)
        digits++;
    U32 len = digits + (value < 0);
    buf[0] = '-';
    buf[len] = 0;
    char* p = buf + len;
    while (magnitude >= 100) {
        U32 pair = (magnitude % 100) * 2;
        magnitude /= 100;
        *--p = pairs[pair + 1];
        *--p = pairs[pair];
    }
    if (magnitude >= 10) {
        *--p = pairs[magnitude * 2 + 1];
        *--p = pairs[magnitude * 2];
    } else {
        *--p = char('0' + magnitude);
    }
    return len;
}

// Whole numbers of up to six digits, which "%g" prints as plain integers, skip the C library's
// float formatter.
inline bool scriptFloatIsWhole(F64 value, S32& whole) {
    if (!(value > -1e6 && value < 1e6))
        return false;
    whole = (S32)value;
    return (F64)whole == value && !(whole == 0 && std::signbit(value));
}
// "%g" of value into buf (room for 32 bytes); returns the length.
inline U32 formatScriptFloat(char* buf, F64 value) {
    S32 whole;
    if (scriptFloatIsWhole(value, whole))
        return formatScriptInt(buf, whole);
    return (U32)std::snprintf(buf, 32, "%g", value);
}
