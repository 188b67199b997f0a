/*
 * Answers each call by scanning the text from its start; no parsed form is kept between calls.
 * skipUnits turns a unit index into an offset for the functions that take an index, and strcspn
 * then finds where the unit ends. Text that has to be built or cut out goes through store into the
 * thread's buffer, while empty and unchanged results can come back as a literal or as the caller's
 * own pointer.
 */
#include "sim/stringUnit.h"

#include <cstring>
#include <string>

namespace {

std::string& returnBuffer() {
    thread_local std::string buffer;
    return buffer;
}

const char* store(const char* begin, size_t length) {
    std::string& buffer = returnBuffer();
    buffer.assign(begin, length);
    return buffer.c_str();
}

// Walks to the start of unit `index`. On success `pos` is its offset; otherwise `missing` says how
// many separators would have to follow the text for the unit to begin at its end.
bool skipUnits(const char* text, U32 index, const char* separators, size_t& pos, U32& missing) {
    pos = 0;
    // Each pass steps over one unit and its separator. For "a b", a space and index 3, the pass
    // with i = 1 meets the end, so missing is 3 - 1 = 2.
    for (U32 i = 0; i < index; i++) {
        if (!text[pos]) {
            missing = index - i;
            return false;
        }
        size_t length = std::strcspn(text + pos, separators);
        if (!text[pos + length]) {
            missing = index - i;
            return false;
        }
        pos += length + 1;
    }
    missing = 0;
    return true;
}

} // namespace

const char* StringUnit::getUnit(const char* text, U32 index, const char* separators) {
    size_t pos;
    U32 missing;
    if (!skipUnits(text, index, separators, pos, missing))
        return "";
    size_t length = std::strcspn(text + pos, separators);
    if (!length)
        return "";
    return store(text + pos, length);
}

const char* StringUnit::getUnits(const char* text, S32 first, S32 last, const char* separators) {
    if (first < 0 || first > last)
        return "";
    size_t start;
    U32 missing;
    if (!skipUnits(text, U32(first), separators, start, missing))
        return "";
    size_t pos = start;
    // A last beyond the final unit is no error: the loop stops at the end of the text. Separators
    // between the units are kept.
    for (S32 i = first;; i++) {
        pos += std::strcspn(text + pos, separators);
        if (!text[pos] || i == last)
            break;
        pos++;
    }
    if (pos == start)
        return "";
    return store(text + start, pos - start);
}

U32 StringUnit::getUnitCount(const char* text, const char* separators) {
    U32 count = 0;
    size_t length = std::strlen(text);
    // Counts ended units, then adds one for a tail without a separator: "a b" and "a b " both give
    // 2, and an empty text gives 0.
    for (size_t i = 0; i < length; i++)
        if (std::strchr(separators, text[i]))
            count++;
    if (length && !std::strchr(separators, text[length - 1]))
        count++;
    return count;
}

const char* StringUnit::setUnit(const char* text, U32 index, const char* replacement, const char* separators) {
    size_t pos;
    U32 missing;
    // Built apart from the shared buffer, since text or replacement may be an earlier result that
    // still lives there.
    std::string result;
    const bool found = skipUnits(text, index, separators, pos, missing);
    // One allocation for the whole result: long texts are common and the heap is first-fit.
    result.reserve(std::strlen(text) + missing + std::strlen(replacement));
    if (found) {
        result.assign(text, pos);
        result += replacement;
        size_t length = std::strcspn(text + pos, separators);
        if (text[pos + length])
            result += text + pos + length;
    } else {
        result = text;
        // With an empty separator set a space does the padding.
        result.append(missing, separators[0] ? separators[0] : ' ');
        result += replacement;
    }
    return store(result.data(), result.size());
}

const char* StringUnit::removeUnit(const char* text, U32 index, const char* separators) {
    size_t pos;
    U32 missing;
    if (!skipUnits(text, index, separators, pos, missing))
        return text;
    std::string result(text, pos);
    size_t length = std::strcspn(text + pos, separators);
    // The unit goes with the separator after it, or, when it is last, with the one before: "a b c"
    // becomes "a c" without unit 1 and "a b" without unit 2.
    if (text[pos + length])
        result += text + pos + length + 1;
    else if (pos > 0)
        result.pop_back();
    return store(result.data(), result.size());
}
