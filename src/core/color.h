// Colours: ColorI with 8-bit channels, ColorF with float channels in 0..1.
#pragma once

#include "platform/types.h"

// Named ahead so that ColorF can declare its conversion; the body stands after both classes, where
// ColorI is complete.
class ColorI;

class ColorF {
public:
    F32 red = 0.0f;
    F32 green = 0.0f;
    F32 blue = 0.0f;
    F32 alpha = 1.0f;

    ColorF() = default;
    ColorF(F32 r, F32 g, F32 b, F32 a = 1.0f) : red(r), green(g), blue(b), alpha(a) {}
    void set(F32 r, F32 g, F32 b, F32 a = 1.0f) {
        red = r;
        green = g;
        blue = b;
        alpha = a;
    }
    void clamp() {
        red = red < 0.0f ? 0.0f : (red > 1.0f ? 1.0f : red);
        green = green < 0.0f ? 0.0f : (green > 1.0f ? 1.0f : green);
        blue = blue < 0.0f ? 0.0f : (blue > 1.0f ? 1.0f : blue);
        alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    }
    // t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate. Red 0.2
    // and 0.6 at t = 0.25 give 0.3. Either argument may be this object, since all four results are
    // computed before set stores them.
    void interpolate(const ColorF& a, const ColorF& b, F32 t) {
        const F32 s = 1.0f - t;
        set(a.red * s + b.red * t, a.green * s + b.green * t, a.blue * s + b.blue * t, a.alpha * s + b.alpha * t);
    }
    // Alpha takes part like the other channels, and results may leave 0..1 until clamp is called.
    ColorF operator+(const ColorF& c) const { return {red + c.red, green + c.green, blue + c.blue, alpha + c.alpha}; }
    ColorF operator-(const ColorF& c) const { return {red - c.red, green - c.green, blue - c.blue, alpha - c.alpha}; }
    ColorF operator*(F32 s) const { return {red * s, green * s, blue * s, alpha * s}; }
    bool operator==(const ColorF& c) const {
        return red == c.red && green == c.green && blue == c.blue && alpha == c.alpha;
    }
    bool operator!=(const ColorF& c) const { return !(*this == c); }
    inline operator ColorI() const;
};

class ColorI {
public:
    U8 red = 0;
    U8 green = 0;
    U8 blue = 0;
    U8 alpha = 255;

    ColorI() = default;
    ColorI(U8 r, U8 g, U8 b, U8 a = 255) : red(r), green(g), blue(b), alpha(a) {}
    void set(U8 r, U8 g, U8 b, U8 a = 255) {
        red = r;
        green = g;
        blue = b;
        alpha = a;
    }
    bool operator==(const ColorI& c) const {
        return red == c.red && green == c.green && blue == c.blue && alpha == c.alpha;
    }
    bool operator!=(const ColorI& c) const { return !(*this == c); }
    // 255 becomes exactly 1.0, and converting back gives the same byte.
    operator ColorF() const { return {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f}; }
};

// Channels are clamped to 0..1 and rounded to the nearest step.
inline ColorF::operator ColorI() const {
    // The clamp works on a copy, so the source keeps its out-of-range values. Adding 0.5 makes the
    // truncating cast round: 0.5 becomes 128, and 1.0 gives 255.5, which still fits as 255.
    ColorF c = *this;
    c.clamp();
    return {U8(c.red * 255.0f + 0.5f), U8(c.green * 255.0f + 0.5f), U8(c.blue * 255.0f + 0.5f),
            U8(c.alpha * 255.0f + 0.5f)};
}
