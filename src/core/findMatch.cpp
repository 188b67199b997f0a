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

bool FindMatch::isMatch(const char* exp, const char* str, bool caseSensitive) {
    bool match = true;
    while (match && *exp && *str) {
        if (*exp == '*') {
            const char next = exp[1];
            const char* rest = exp + 1;
            for (const char* at = std::strchr(str, next); at; at = *at ? std::strchr(at + 1, next) : nullptr) {
                if (isMatch(rest, at, caseSensitive))
                    return true;
                if (!*at)
                    break;
            }
            return false;
        }
        if (*exp == '?') {
            ++exp;
            ++str;
            continue;
        }
        match = caseSensitive ? *exp == *str : upperAscii(*exp) == upperAscii(*str);
        ++exp;
        ++str;
    }
    return match && *exp == *str;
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
