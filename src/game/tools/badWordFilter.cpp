/*
 * Finds listed words in text by walking a letter tree and overwrites their letters in place. Each
 * byte first goes through kRemap, which yields a capital letter or '-' for a byte to skip, so
 * adding and matching see the same alphabet. addBadWord grows the tree from node 0, while
 * filterString and containsBadWords try a walk from each letter of the text. The script functions
 * work on the single filter that create makes and destroy removes, and they cope with its absence.
 */
#include "game/tools/badWordFilter.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "sim/consoleTypes.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<U8, 256> buildRemapTable() {
    std::array<U8, 256> t{};
    for (auto& c : t)
        c = '-';
    for (U32 c = 'A'; c <= 'Z'; ++c) {
        t[c] = U8(c);
        // Lower case lies 32 above upper case, so 'a' (97) is stored as 'A' (65).
        t[c + 32] = U8(c);
    }
    t['0'] = 'O';
    t['1'] = 'I';
    // Windows-1252: accented letters fold to their base letter, a few symbols to the letter
    // they look like.
    const struct {
        U8 from, to, letter;
    } ranges[] = {
        {128, 128, 'C'}, {131, 131, 'F'}, {134, 135, 'T'}, {138, 138, 'S'}, {154, 154, 'S'}, {140, 140, 'C'},
        {156, 156, 'C'}, {142, 142, 'Z'}, {158, 158, 'Z'}, {159, 159, 'Y'}, {162, 162, 'C'}, {163, 163, 'L'},
        {164, 164, 'O'}, {165, 165, 'Y'}, {167, 167, 'S'}, {169, 169, 'C'}, {170, 170, 'A'}, {174, 174, 'R'},
        {178, 178, 'U'}, {179, 179, 'T'}, {181, 181, 'U'}, {182, 182, 'P'}, {185, 185, 'I'}, {186, 186, 'O'},
        {192, 198, 'A'}, {224, 230, 'A'}, {199, 199, 'C'}, {231, 231, 'C'}, {200, 203, 'E'}, {232, 235, 'E'},
        {204, 207, 'I'}, {236, 239, 'I'}, {208, 208, 'D'}, {240, 240, 'D'}, {209, 209, 'N'}, {241, 241, 'N'},
        {210, 214, 'O'}, {216, 216, 'O'}, {242, 246, 'O'}, {248, 248, 'O'}, {215, 215, 'X'}, {217, 220, 'U'},
        {249, 252, 'U'}, {221, 221, 'Y'}, {253, 253, 'Y'}, {255, 255, 'Y'}, {222, 222, 'D'}, {254, 254, 'D'},
        {223, 223, 'B'},
    };
    // The counter is wider than a byte on purpose: the range ending at 255 would never finish with
    // a U8, which wraps to 0.
    for (const auto& r : ranges)
        for (U32 c = r.from; c <= r.to; ++c)
            t[c] = r.letter;
    return t;
}

constexpr std::array<U8, 256> kRemap = buildRemapTable();

const char* const kDefaultReplacement = "knqwrtlzs";

// In the order they are added. The sixth stands in for a word the tool leaves to its users.
const char* const kBuiltInWords[] = {"shit",    "fuck", "cock",  "bitch",   "cunt",   "zqxvbk",
                                     "bastard", "dick", "whore", "goddamn", "asshole"};

// Only for bytes that map to a letter. For '-' the subtraction goes below zero and wraps to a huge
// index.
inline U32 letterIndex(U8 c) {
    return U32(kRemap[c] - 'A');
}

} // namespace

// The macros unroll to 256 entries, four blocks of 64, each taken from kRemap, so this public
// table agrees with the one the functions here read.
const U8 BadWordFilter::remapTable[256] = {
#define R(i) kRemap[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

// The bytes of "Brask Zarod: knight takes f7 +!?".
const U8 BadWordFilter::randomJunk[32] = {66,  114, 97,  115, 107, 32, 90,  97,  114, 111, 100, 58, 32, 107, 110, 105,
                                          103, 104, 116, 32,  116, 97, 107, 101, 115, 32,  102, 55, 32, 43,  33,  63};

bool BadWordFilter::filteringEnabled = true;
BadWordFilter* gBadWordFilter = nullptr;

// Zero would be a real node index, so an empty node has to be filled with the marker explicitly.
BadWordFilter::FilterTable::FilterTable() {
    for (U16& entry : nextLetter)
        entry = TerminateNotFound;
}

BadWordFilter::BadWordFilter() {
    // Node 0 is the root where each walk begins, so it must exist before any word is added or any
    // text is matched.
    mFilterTables.emplace_back();
    std::strcpy(mDefaultReplaceStr, kDefaultReplacement);
}

bool BadWordFilter::addBadWord(const char* word) {
    if (!word)
        return false;
    const size_t length = std::strlen(word);
    if (length > MaxBadwordLength)
        return false;
    // Leaving here also protects the node count below, where 0 - 0 - 1 would wrap around.
    if (length == 0)
        return true; // nothing to walk, nothing to add
    // Every character must map to a letter, since letterIndex depends on it. Digits with a letter
    // form pass, so "b00k" is stored as BOOK.
    for (size_t i = 0; i < length; ++i)
        if (kRemap[U8(word[i])] == '-')
            return false;

    // A first walk decides, so that a refused word leaves the tree as it was.
    U32 node = 0;
    // Position and node outlive the loop because the second walk resumes where this one stops. The
    // last character either returns or breaks, so i stays below length.
    size_t i = 0;
    for (; i < length; ++i) {
        const U16 entry = mFilterTables[node].nextLetter[letterIndex(U8(word[i]))];
        if (entry == TerminateFound)
            return false; // covered by a shorter listed word
        if (entry == TerminateNotFound)
            break;
        if (i + 1 == length)
            return false; // a listed longer word continues here: the word's end cannot be marked
        node = entry;
    }
    // Characters i+1 .. length-1 each need a new node.
    const size_t newNodes = length - i - 1;
    // Keeps node indices at 0xFFFD or below, clear of the two marker values.
    if (mFilterTables.size() + newNodes > MaxNodes)
        return false;

    for (; i < length; ++i) {
        U16& entry = mFilterTables[node].nextLetter[letterIndex(U8(word[i]))];
        if (i + 1 == length) {
            entry = TerminateFound;
        } else {
            const U32 next = U32(mFilterTables.size());
            // Written before emplace_back, because growing the vector may move the nodes and leave
            // the reference dangling.
            entry = U16(next);
            mFilterTables.emplace_back();
            node = next;
        }
    }
    return true;
}

bool BadWordFilter::setDefaultReplaceStr(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    if (length < 2 || length >= MaxReplaceLength)
        return false;
    // The longest accepted text, 31 characters, fills the 32-byte buffer together with its
    // terminator.
    std::memcpy(mDefaultReplaceStr, text, length + 1);
    return true;
}

// The text keeps its length, and skipped characters inside a match stay: in "c.a.t" only the three
// letters change. A failed attempt moves on by one character, so with "cat" listed "cacat" is
// still caught at its third character.
void BadWordFilter::filterString(char* text, const char* replacement) {
    if (!text)
        return;
    // An empty replacement must not go further, since its length divides the junk position below.
    if (!replacement || !*replacement)
        replacement = mDefaultReplaceStr;
    const U32 replaceLength = U32(std::strlen(replacement));
    const FilterTable* tables = mFilterTables.data();

    char* start = text;
    while (*start) {
        // An attempt from a character that is not a letter walks exactly as one from the next
        // letter, so only letters start attempts.
        if (kRemap[U8(*start)] == '-') {
            ++start;
            continue;
        }
        // Every letter either ends the walk or descends a node, and no chain is deeper than a
        // word, so an attempt remembers at most MaxBadwordLength letters.
        char* letters[MaxBadwordLength];
        U32 count = 0;
        U32 node = 0;
        char* cursor = start;
        char* next = start + 1;
        for (; *cursor; ++cursor) {
            const U8 cls = kRemap[U8(*cursor)];
            if (cls == '-')
                continue;
            letters[count++] = cursor;
            const U16 entry = tables[node].nextLetter[cls - 'A'];
            if (entry == TerminateNotFound)
                break;
            if (entry == TerminateFound) {
                // The position carries over between words and calls, so the same word gets varying
                // junk. From position 0 with the default text, three letters become k, w, n: the
                // position goes 0, 66, 163, and modulo 9 that picks 0, 3, 1.
                for (U32 k = 0; k < count; ++k) {
                    *letters[k] = replacement[mCurOffset % replaceLength];
                    mCurOffset += randomJunk[mCurOffset & 31];
                }
                // The search resumes after the match, so the junk just written is not matched
                // itself.
                next = cursor + 1;
                break;
            }
            node = entry;
        }
        start = next;
    }
}

// The same walk as filterString, but it stops at the first match and leaves text and junk position
// alone.
bool BadWordFilter::containsBadWords(const char* text) const {
    if (!text)
        return false;
    const FilterTable* tables = mFilterTables.data();
    for (const char* start = text; *start; ++start) {
        if (kRemap[U8(*start)] == '-')
            continue;
        U32 node = 0;
        for (const char* cursor = start; *cursor; ++cursor) {
            const U8 cls = kRemap[U8(*cursor)];
            if (cls == '-')
                continue;
            const U16 entry = tables[node].nextLetter[cls - 'A'];
            if (entry == TerminateFound)
                return true;
            if (entry == TerminateNotFound)
                break;
            node = entry;
        }
    }
    return false;
}

void BadWordFilter::create() {
    Con::addVariable("pref::enableBadWordFilter", TypeBool, &filteringEnabled);
    // Calling this again starts over with the built-in words alone; words added since are lost.
    delete gBadWordFilter;
    gBadWordFilter = new BadWordFilter;
    for (const char* word : kBuiltInWords)
        gBadWordFilter->addBadWord(word);
}

void BadWordFilter::destroy() {
    delete gBadWordFilter;
    gBadWordFilter = nullptr;
}

ConsoleFunction(addBadWord, bool, 2, 2, "(word)") {
    return gBadWordFilter && gBadWordFilter->addBadWord(argv[1]);
}

ConsoleFunction(filterString, const char*, 2, 3, "(text, [replacement])") {
    const size_t length = std::strlen(argv[1]);
    // filterString writes in place, so it works on a copy and the script's argument stays intact.
    // Without a filter the copy is returned unchanged.
    char* out = Con::getReturnBuffer(U32(length + 1));
    std::memcpy(out, argv[1], length + 1);
    if (gBadWordFilter)
        gBadWordFilter->filterString(out, argc > 2 ? argv[2] : nullptr);
    return out;
}

ConsoleFunction(containsBadWords, bool, 2, 2, "(text)") {
    return gBadWordFilter && gBadWordFilter->containsBadWords(argv[1]);
}

void badWordFilterLinkScriptFunctions() {}
