/*
 * Reads script text into floats, points and whole numbers for the engine. Float readers fill a
 * local value, have it checked by the console type code, and write to the caller's variable only
 * once it is accepted. Whole numbers are not refused but truncated and saturated.
 */
#include "sim/scriptNumber.h"

#include "console/console.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/textConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ScriptNumber {

bool accept(const F32* values, U32 count, const char* what, const char* text) {
    return ConsoleBaseType::acceptFloats(values, count, what, text);
}

bool toFloat(const char* text, const char* what, F32* out) {
    F32 value = 0;
    if (!ConsoleBaseType::convertArgument(TypeF32, &value, text ? text : "", what))
        return false;
    *out = value;
    return true;
}

// With a range of 0 to 1, "5" and an infinity both give 1.
bool toFloatIn(const char* text, const char* what, F32 lo, F32 hi, F32* out) {
    const F32 value = textToFloat(text);
    // NaN takes the shared refusal, so that its error reads as every other.
    if (std::isnan(value))
        return ConsoleBaseType::acceptFloats(&value, 1, what, text);
    *out = std::clamp(value, lo, hi);
    return true;
}

S32 toS32(const char* text) {
    // "12.7" gives 12, "4e9" gives 2147483647, and text without a leading number gives 0.
    return saturateToS32(std::trunc(std::strtod(text ? text : "", nullptr)));
}

bool toFloats(const char* const* texts, U32 count, const char* what, F32* out) {
    F32 values[16];
    // More than the local array holds is refused without a console error.
    if (count > 16)
        return false;
    // The texts are joined with spaces so that a refusal can show the whole input at once.
    std::string joined;
    for (U32 i = 0; i < count; i++) {
        const char* text = texts[i] ? texts[i] : "";
        values[i] = textToFloat(text);
        if (i)
            joined += ' ';
        joined += text;
    }
    if (!ConsoleBaseType::acceptFloats(values, count, what, joined.c_str()))
        return false;
    std::copy(values, values + count, out);
    return true;
}

bool toPoint(const char* text, const char* what, Point3F* out) {
    Point3F value(0, 0, 0);
    if (!ConsoleBaseType::convertArgument(TypePoint3F, &value, text ? text : "", what))
        return false;
    *out = value;
    return true;
}

bool toPoint2(const char* text, const char* what, Point2F* out) {
    Point2F value(0, 0);
    if (!ConsoleBaseType::convertArgument(TypePoint2F, &value, text ? text : "", what))
        return false;
    *out = value;
    return true;
}

bool toFloatList(const char* text, U32 count, const char* what, F32* out) {
    F32 values[16];
    if (count > 16)
        return false;
    // Starting from the caller's values is what keeps missing numbers: "7 8" read over 1 2 3 gives
    // 7 8 3. The caller must therefore fill out beforehand, and those kept values are checked too.
    std::copy(out, out + count, values);
    const char* at = text ? text : "";
    for (U32 i = 0; i < count; i++) {
        char* end = nullptr;
        const F32 value = std::strtof(at, &end);
        // No progress means the text has ended or the next word is no number; later words are then
        // not read.
        if (end == at)
            break;
        values[i] = value;
        at = end;
    }
    if (!ConsoleBaseType::acceptFloats(values, count, what, text))
        return false;
    std::copy(values, values + count, out);
    return true;
}

} // namespace ScriptNumber
