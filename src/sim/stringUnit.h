// Texts as sequences of units separated by any character of a caller-given separator set.
// Every separator ends a unit: adjacent separators enclose an empty unit and never merge.
#pragma once

#include "platform/types.h"

class StringUnit {
public:
    // Results live in one per-thread buffer that grows to fit the result; every call that builds
    // a result invalidates the previous one.
    static const char* getUnit(const char* text, U32 index, const char* separators);
    static const char* getUnits(const char* text, S32 first, S32 last, const char* separators);
    static U32 getUnitCount(const char* text, const char* separators);
    static const char* setUnit(const char* text, U32 index, const char* replacement, const char* separators);
    // Returns `text` itself when the unit does not exist.
    static const char* removeUnit(const char* text, U32 index, const char* separators);
};
