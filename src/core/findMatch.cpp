#include "core/findMatch.h"

#include <cstring>
#include <string>

namespace {

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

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
