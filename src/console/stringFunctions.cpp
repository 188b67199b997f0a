// Script functions for strings and for the word, field and record lists that scripts keep in
// one string: elements are separated by single separator bytes, indexes count from 0.
//
// A function that pads or grows its result from a number the script gives (setWord, setField,
// setRecord with an index past the end; strreplace; expandEscape) makes no result longer than
// kMaxStringResult bytes (1 MiB): beyond it the call reports an error and returns its text
// unchanged, instead of exhausting the heaps.
#include "platform/loadTripwire.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"

// The length expandEscape gives its text (the script scanner's).
size_t expandEscapeLength(const char* src);

namespace {

constexpr size_t kMaxStringResult = 1u << 20;
// A result is made once and copied once to the return buffer.
constexpr size_t kResultBlocks = 2;

bool resultTooLong(const char* function, size_t length) {
    if (length <= kMaxStringResult)
        return false;
    Con::errorf(ConsoleLogEntry::ScriptReport, "%s: the result would be %zu bytes, more than the %zu allowed", function,
                length, kMaxStringResult);
    return true;
}

// A whole-number argument read as script arithmetic reads a number and held at the nearer bound
// of the S32 range past it: 4000000000 (or 4e+09) is the largest index, not a negative one.
S32 intArgument(const char* text) {
    return ScriptNumber::saturateToS32(std::trunc(std::strtod(text, nullptr)));
}

const char* const kWordSeparators = " \t\n";
const char* const kFieldSeparators = "\t\n";
const char* const kRecordSeparators = "\n";

char* returnCopy(const char* text, size_t length) {
    char* out = Con::getReturnBuffer(U32(length + 1));
    std::memcpy(out, text, length);
    out[length] = 0;
    return out;
}

char* returnCopy(const std::string& text) {
    return returnCopy(text.data(), text.size());
}

bool isSeparator(char c, const char* set) {
    return c && std::strchr(set, c);
}

// The start of element `index`, or null when the text ends first.
const char* skipElements(const char* text, S32 index, const char* set) {
    const char* at = text;
    for (S32 i = 0; i < index; i++) {
        while (*at && !isSeparator(*at, set))
            at++;
        if (!*at)
            return nullptr;
        at++;
    }
    return at;
}

const char* elementEnd(const char* at, const char* set) {
    while (*at && !isSeparator(*at, set))
        at++;
    return at;
}

const char* getUnit(const char* text, S32 index, const char* set) {
    if (index < 0)
        return "";
    const char* start = skipElements(text, index, set);
    if (!start)
        return "";
    return returnCopy(start, size_t(elementEnd(start, set) - start));
}

const char* getUnits(const char* text, S32 first, S32 last, const char* set) {
    if (first < 0 || last < first)
        return "";
    const char* start = skipElements(text, first, set);
    if (!start)
        return "";
    const char* end = start;
    for (S32 i = first; i <= last; i++) {
        end = elementEnd(end, set);
        if (!*end || i == last)
            break;
        end++;
    }
    return returnCopy(start, size_t(end - start));
}

S32 getUnitCount(const char* text, const char* set) {
    S32 count = 0;
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; i++)
        if (isSeparator(text[i], set))
            count++;
    if (length && !isSeparator(text[length - 1], set))
        count++;
    return count;
}

const char* setUnit(const char* function, const char* text, S32 index, const char* replacement, const char* set) {
    if (index < 0)
        return text;
    std::string out;
    const char* at = text;
    S32 i = 0;
    for (; i < index; i++) {
        const char* end = elementEnd(at, set);
        if (!*end) {
            at = end;
            break;
        }
        at = end + 1;
    }
    // The result's length is known before any of it is made: a text longer than the longest
    // result is refused as a padding is.
    const size_t prefix = size_t(at - text);
    const size_t added = std::strlen(replacement);
    // Missing elements are made with the set's first separator.
    const size_t missing = i < index ? size_t(index - i) : 0;
    const char* rest = missing ? "" : elementEnd(at, set);
    const size_t length = prefix + missing + added + std::strlen(rest);
    if (resultTooLong(function, length))
        return text;
    Memory::EngineOwned own("a string function's result, within the longest result it gives",
                            kResultBlocks * (kMaxStringResult + 1));
    out.reserve(length);
    out.assign(text, prefix);
    out.append(missing, set[0]);
    out += replacement;
    out += rest;
    return returnCopy(out);
}

const char* removeUnit(const char* text, S32 index, const char* set) {
    if (index < 0 || index >= getUnitCount(text, set))
        return text;
    const char* start = skipElements(text, index, set);
    if (!start)
        return text;
    const char* end = elementEnd(start, set);
    std::string out;
    if (*end) {
        out.assign(text, size_t(start - text));
        out += end + 1;
    } else {
        size_t keep = size_t(start - text);
        if (keep > 0)
            keep--; // the separator before the last element goes with it
        out.assign(text, keep);
    }
    return returnCopy(out);
}

bool isTagged(const char* text) {
    return text[0] == 1;
}

} // namespace

// Referenced by Con::init so that the records below are always linked in.
void conLinkStringFunctions() {}

ConsoleFunction(strcmp, S32, 3, 3, "") {
    return dStrcmp(argv[1], argv[2]);
}

ConsoleFunction(stricmp, S32, 3, 3, "") {
    return dStricmp(argv[1], argv[2]);
}

ConsoleFunction(strlen, S32, 2, 2, "") {
    return S32(std::strlen(argv[1]));
}

ConsoleFunction(strstr, S32, 3, 3, "") {
    const char* found = std::strstr(argv[1], argv[2]);
    return found ? S32(found - argv[1]) : -1;
}

ConsoleFunction(strpos, S32, 3, 4, "") {
    S32 start = argc > 3 ? intArgument(argv[3]) : 0;
    S64 length = S64(std::strlen(argv[1]));
    if (start < 0 || S64(start) + S64(std::strlen(argv[2])) > length)
        return -1;
    const char* found = std::strstr(argv[1] + start, argv[2]);
    return found ? S32(found - argv[1]) : -1;
}

ConsoleFunction(ltrim, const char*, 2, 2, "") {
    const char* at = argv[1];
    while (*at && std::strchr(" \t\n", *at))
        at++;
    return at;
}

ConsoleFunction(rtrim, const char*, 2, 2, "") {
    size_t length = std::strlen(argv[1]);
    while (length && std::strchr(" \t\n", argv[1][length - 1]))
        length--;
    return returnCopy(argv[1], length);
}

ConsoleFunction(trim, const char*, 2, 2, "") {
    const char* at = argv[1];
    while (*at && std::strchr(" \t\n", *at))
        at++;
    size_t length = std::strlen(at);
    while (length && std::strchr(" \t\n", at[length - 1]))
        length--;
    return returnCopy(at, length);
}

ConsoleFunction(stripChars, const char*, 3, 3, "") {
    std::string out;
    for (const char* at = argv[1]; *at; at++)
        if (!std::strchr(argv[2], *at))
            out += *at;
    return returnCopy(out);
}

ConsoleFunction(stripColorCodes, const char*, 2, 2, "") {
    char* out = returnCopy(argv[1], std::strlen(argv[1]));
    Con::stripColorChars(out);
    return out;
}

ConsoleFunction(strlwr, const char*, 2, 2, "") {
    return dStrlwr(returnCopy(argv[1], std::strlen(argv[1])));
}

ConsoleFunction(strupr, const char*, 2, 2, "") {
    return dStrupr(returnCopy(argv[1], std::strlen(argv[1])));
}

ConsoleFunction(strchr, const char*, 3, 3, "") {
    const char* found = argv[2][0] ? std::strchr(argv[1], argv[2][0]) : nullptr;
    return found ? found : "";
}

ConsoleFunction(strreplace, const char*, 4, 4, "") {
    const char* from = argv[2];
    size_t fromLength = std::strlen(from);
    if (!fromLength)
        return argv[1];
    const size_t length = std::strlen(argv[1]);
    const size_t withLength = std::strlen(argv[3]);
    // Grown by doubling: its blocks together at most four times the longest result, and its copy.
    Memory::EngineOwned own("a string function's result, within the longest result it gives",
                            (2 * kResultBlocks + 1) * (kMaxStringResult + 1));
    std::string out;
    const char* at = argv[1];
    while (const char* found = std::strstr(at, from)) {
        // Checked before the text grows: the replacement alone may pass the longest result.
        const size_t rest = length - size_t(found + fromLength - argv[1]);
        if (resultTooLong("strreplace", out.size() + size_t(found - at) + withLength + rest))
            return argv[1];
        out.append(at, size_t(found - at));
        out += argv[3];
        at = found + fromLength;
    }
    out += at;
    return returnCopy(out);
}

ConsoleFunction(getSubStr, const char*, 4, 4, "") {
    S32 start = intArgument(argv[2]);
    S32 count = intArgument(argv[3]);
    if (start < 0 || count < 0) {
        Con::errorf(ConsoleLogEntry::ScriptReport,
                    "getSubStr(...): error, starting position and desired length must be >= 0: (%d, %d)", start, count);
        return "";
    }
    size_t length = std::strlen(argv[1]);
    if (size_t(start) > length)
        return "";
    size_t take = std::min(size_t(count), length - size_t(start));
    return returnCopy(argv[1] + start, take);
}

ConsoleFunction(stripTrailingSpaces, const char*, 2, 2, "") {
    size_t length = std::strlen(argv[1]);
    while (length && (argv[1][length - 1] == ' ' || argv[1][length - 1] == '_'))
        length--;
    return returnCopy(argv[1], length);
}

#define LIST_FUNCTIONS(Unit, Units, separators)                                                                        \
    ConsoleFunction(get##Unit, const char*, 3, 3, "") {                                                                \
        return getUnit(argv[1], intArgument(argv[2]), separators);                                                     \
    }                                                                                                                  \
    ConsoleFunction(get##Units, const char*, 3, 4, "") {                                                               \
        return getUnits(argv[1], intArgument(argv[2]), argc > 3 ? intArgument(argv[3]) : 1000000, separators);         \
    }                                                                                                                  \
    ConsoleFunction(set##Unit, const char*, 4, 4, "") {                                                                \
        return setUnit("set" #Unit, argv[1], intArgument(argv[2]), argv[3], separators);                               \
    }                                                                                                                  \
    ConsoleFunction(remove##Unit, const char*, 3, 3, "") {                                                             \
        return removeUnit(argv[1], intArgument(argv[2]), separators);                                                  \
    }                                                                                                                  \
    ConsoleFunction(get##Unit##Count, S32, 2, 2, "") {                                                                 \
        return getUnitCount(argv[1], separators);                                                                      \
    }

LIST_FUNCTIONS(Word, Words, kWordSeparators)
LIST_FUNCTIONS(Field, Fields, kFieldSeparators)
LIST_FUNCTIONS(Record, Records, kRecordSeparators)

ConsoleFunction(firstWord, const char*, 2, 2, "") {
    const char* space = std::strchr(argv[1], ' ');
    return space ? returnCopy(argv[1], size_t(space - argv[1])) : argv[1];
}

ConsoleFunction(restWords, const char*, 2, 2, "") {
    const char* space = std::strchr(argv[1], ' ');
    return space ? space + 1 : "";
}

// Unlike the classic form, the argument text is left as it is: the token is copied out.
ConsoleFunction(NextToken, const char*, 4, 4, "") {
    const char* at = argv[1];
    const char* delims = argv[3];
    while (*at && std::strchr(delims, *at))
        at++;
    const char* end = at;
    while (*end && !std::strchr(delims, *end))
        end++;
    std::string token(at, size_t(end - at));
    if (gEvalState.getStackDepth() > 0 && gEvalState.mFrames.back()->mFrameName)
        Con::setLocalVariable(argv[2], token.c_str());
    else
        Con::setVariable(argv[2], token.c_str());
    while (*end && std::strchr(delims, *end))
        end++;
    return end;
}

ConsoleFunction(detag, const char*, 2, 2, "") {
    if (!isTagged(argv[1]))
        return argv[1];
    const char* space = std::strchr(argv[1], ' ');
    return space ? space + 1 : "";
}

ConsoleFunction(getTag, const char*, 2, 2, "") {
    if (!isTagged(argv[1]))
        return argv[1];
    const char* space = std::strchr(argv[1], ' ');
    return space ? returnCopy(argv[1] + 1, size_t(space - argv[1] - 1)) : argv[1] + 1;
}

ConsoleFunction(expandEscape, const char*, 2, 2, "") {
    const size_t length = expandEscapeLength(argv[1]);
    if (resultTooLong("expandEscape", length))
        return argv[1];
    char* out = Con::getReturnBuffer(U32(length + 1));
    expandEscape(out, argv[1]);
    return out;
}

ConsoleFunction(collapseEscape, const char*, 2, 2, "") {
    char* out = returnCopy(argv[1], std::strlen(argv[1]));
    collapseEscape(out);
    return out;
}
