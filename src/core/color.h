// Colours: 8-bit integer components and float components.
#pragma once

#include "platform/types.h"

struct ColorI {
    U8 red = 0, green = 0, blue = 0, alpha = 255;
    ColorI() = default;
    ColorI(U8 r, U8 g, U8 b, U8 a = 255) : red(r), green(g), blue(b), alpha(a) {}
    bool operator==(const ColorI& o) const = default;
};

struct ColorF {
    F32 red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 1.0f;
    ColorF() = default;
    ColorF(F32 r, F32 g, F32 b, F32 a = 1.0f) : red(r), green(g), blue(b), alpha(a) {}
    bool operator==(const ColorF& o) const = default;
};
