// Wildcard matching with '*' (any run, possibly empty) and '?' (any one character).
//
// The character right after a '*' is looked for by exact byte comparison, also when matching
// ignores case, and a '?' or '*' right after a '*' is looked for literally. The expression
// must be used up together with the string: "abc*" does not match "abc".
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

// Collects up to a maximum number of names matching one expression, ignoring case. The list
// holds the caller's own pointers.
class FindMatch {
    char* expression = nullptr;
    U32 maxMatches;

public:
    Vector<const char*> matchList;

    FindMatch(const char* expression, U32 maxNumMatches);
    ~FindMatch();
    FindMatch(const FindMatch&) = delete;
    FindMatch& operator=(const FindMatch&) = delete;

    // False when the list is full or str does not match.
    bool findMatch(const char* str, bool caseSensitive = false);
    U32 numMatches() const { return matchList.size(); }
    bool isFull() const { return matchList.size() >= maxMatches; }

    static bool isMatch(const char* exp, const char* str, bool caseSensitive = false);
    // exps holds several expressions separated by spaces or tabs; true when any matches.
    static bool isMatchMultipleExprs(const char* exps, const char* str, bool caseSensitive = false);
};
