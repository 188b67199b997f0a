#include "core/findMatch.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

void upperCopy(char* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = upperAscii(src[i]);
    dst[n] = 0;
}

} // namespace

FindMatch::FindMatch(const char* exp, U32 maxNumMatches)
    : maxMatches(maxNumMatches), matchList(maxNumMatches, __FILE__, __LINE__) {
    const size_t n = std::strlen(exp ? exp : "");
    expression = new char[n + 1];
    upperCopy(expression, exp ? exp : "", n);
}

FindMatch::~FindMatch() {
    delete[] expression;
}

bool FindMatch::findMatch(const char* str, bool caseSensitive) {
    if (isFull() || !str)
        return false;
    // Paths fit the local buffer; anything longer gets one of its own rather than being cut.
    char local[1024];
    std::unique_ptr<char[]> heap;
    const size_t n = std::strlen(str);
    char* upper = local;
    if (n >= sizeof(local)) {
        heap.reset(new char[n + 1]);
        upper = heap.get();
    }
    upperCopy(upper, str, n);
    if (!isMatch(expression, upper, caseSensitive))
        return false;
    matchList.push_back(str);
    return true;
}

// Greedy, with one point to come back to: the last '*' met and where its run last ended. A later
// '*' reached at its earliest place can take every string an earlier one could hand it, so
// earlier ones are never retried; each retry moves the run on by one place, and a match costs at
// most (expression length x string length) steps.
bool FindMatch::isMatch(const char* exp, const char* str, bool caseSensitive) {
    const char* star = nullptr;   // the last '*' met
    const char* runEnd = nullptr; // where the character after it was last found
    for (;;) {
        if (*exp == '*' && *str) {
            // The character after a '*' is looked for as it stands; none after it takes the rest.
            if (!exp[1])
                return true;
            const char* at = std::strchr(str, exp[1]);
            if (!at)
                return false;
            star = exp;
            runEnd = at;
            ++exp;
            str = at;
            continue;
        }
        if (!*exp && !*str)
            return true;
        if (*exp && *exp != '*' && *str &&
            (*exp == '?' || (caseSensitive ? *exp == *str : upperAscii(*exp) == upperAscii(*str)))) {
            ++exp;
            ++str;
            continue;
        }
        // A mismatch (or a '*' with no string left): the last '*' tries its next place.
        if (!star)
            return false;
        const char* at = std::strchr(runEnd + 1, star[1]);
        if (!at)
            return false;
        runEnd = at;
        exp = star + 1;
        str = at;
    }
}

bool FindMatch::isMatchMultipleExprs(const char* exps, const char* str, bool caseSensitive) {
    std::string copy(exps);
    for (char& c : copy)
        if (c == '\t')
            c = ' ';
    size_t pos = 0;
    while (pos < copy.size()) {
        const size_t end = copy.find(' ', pos);
        const size_t stop = end == std::string::npos ? copy.size() : end;
        if (stop > pos && isMatch(copy.substr(pos, stop - pos).c_str(), str, caseSensitive))
            return true;
        pos = stop + 1;
    }
    return false;
}
