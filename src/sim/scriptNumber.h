// Numbers that scripts hand the engine. Every console method that stores a script number in
// engine state (a position, velocity, force, mass, transform, level or rate) reads it here, and
// every field reads it through ConsoleBaseType::writeElement, which applies the same rule: a value
// that is not finite (NaN, an infinity, or text beyond the float range) never gets in. It is
// refused — the target keeps its value and the console's error names `what` — or, for a number
// with a range, NaN is refused and anything else clamped into the range. Whole numbers taken from
// floats saturate at the bounds of their type. Script arithmetic itself keeps its own rules.
#pragma once

#include "math/mPoint.h"
#include "platform/types.h"

namespace ScriptNumber {

// One float; false (and *out unchanged) when it is not finite.
bool toFloat(const char* text, const char* what, F32* out);
// One float within [lo, hi]: NaN refused, everything else (infinities too) clamped.
bool toFloatIn(const char* text, const char* what, F32 lo, F32 hi, F32* out);
// `count` floats from as many texts, all or none.
bool toFloats(const char* const* texts, U32 count, const char* what, F32* out);
// "x y z" (numbers missing 0); false (and *out unchanged) when one is not finite.
bool toPoint(const char* text, const char* what, Point3F* out);
// "x y" likewise.
bool toPoint2(const char* text, const char* what, Point2F* out);
// `count` numbers from one text ("a b c ..."; those missing keep out's values), all finite or none
// taken.
bool toFloatList(const char* text, U32 count, const char* what, F32* out);

// Numbers already read from `text` in a compound form of the caller's own: true when all are
// finite, else the same refusal as above.
bool accept(const F32* values, U32 count, const char* what, const char* text);

// A whole number as script arithmetic reads it ("4e9", "12.7"), truncated and held at the nearer
// bound of the S32 range; NaN gives 0.
S32 toS32(const char* text);

// A whole number from a float: NaN gives 0, values past the S32 range its nearer bound.
constexpr S32 saturateToS32(F64 value) {
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return S32(2147483647);
    if (value <= -2147483648.0)
        return S32(-2147483647 - 1);
    return S32(value);
}
// Likewise for an unsigned whole number: negatives and NaN give 0.
constexpr U32 saturateToU32(F64 value) {
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return U32(4294967295u);
    return U32(value);
}

} // namespace ScriptNumber
