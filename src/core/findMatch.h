// Wildcard matching with '*' (any run, possibly empty) and '?' (any one character).
//
// The character right after a '*' is looked for by exact byte comparison, also when matching
// ignores case, and a '?' or '*' right after a '*' is looked for literally. The expression
// must be used up together with the string: "abc*" does not match "abc".
#pragma once

#include "platform/types.h"

class FindMatch {
public:
    static bool isMatch(const char* exp, const char* str, bool caseSensitive = false);
    // exps holds several expressions separated by spaces or tabs; true when any matches.
    static bool isMatchMultipleExprs(const char* exps, const char* str, bool caseSensitive = false);
};
