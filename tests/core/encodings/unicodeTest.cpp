#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/unicode.h"

namespace {

std::vector<U16> toUTF16(const char* s) {
    std::vector<U16> out(std::strlen(s) + 1);
    const U32 n = convertUTF8toUTF16(s, out.data(), U32(out.size()));
    EXPECT_EQ(out[n], 0);
    out.resize(n);
    return out;
}

} // namespace

TEST(Unicode, UTF8ToUTF16Table) {
    struct Case {
        const char* utf8;
        std::vector<U16> units;
    };
    const Case cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC", {0x41, 0xE9, 0x20AC}},
        {"\xF0\x9F\x98\x80x", {0xFFFD, 'x'}}, // above the BMP, all four bytes consumed
        {"\x80y", {0xFFFD, 'y'}},             // lone continuation byte
        {"\xE2\x82"
         "A",
         {0xFFFD, 0xFFFD, 'A'}},      // broken sequence: each byte resumes
        {"\xED\xA0\x80", {0xFFFD}},   // encoded surrogate U+D800
        {"\xED\xBF\xBF", {0xFFFD}},   // encoded surrogate U+DFFF
        {"\xC0\x80z", {0x0000, 'z'}}, // overlong forms are not rejected
        {"\xFE\xFFq", {0xFFFD, 0xFFFD, 'q'}},
        {"\xF8\x88\x80\x80\x80!", {0xFFFD, '!'}}, // five-byte form
        {"\xE2", {0xFFFD}},                       // cut short by the terminator
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUTF16(c.utf8), c.units) << c.utf8;
    }
}

TEST(Unicode, RoundTripOfBMPText) {
    const char* text = "A\xC3\xA9\xE2\x82\xAC \xE4\xB8\xAD\xEF\xBF\xBD";
    std::unique_ptr<U16[]> u16(convertUTF8toUTF16(text));
    std::unique_ptr<char[]> back(convertUTF16toUTF8(u16.get()));
    EXPECT_STREQ(back.get(), text);
    std::unique_ptr<U32[]> u32(convertUTF16toUTF32(u16.get()));
    std::unique_ptr<char[]> back32(convertUTF32toUTF8(u32.get()));
    EXPECT_STREQ(back32.get(), text);
    std::unique_ptr<U16[]> u16b(convertUTF32toUTF16(u32.get()));
    EXPECT_EQ(std::memcmp(u16.get(), u16b.get(), (dStrlen(u16.get()) + 1) * 2), 0);
    EXPECT_EQ(convertUTF8toUTF16(nullptr), nullptr);
    std::unique_ptr<U16[]> made(convertUTF8toUTF16("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(dStrlen(made.get()), 3u);
}

TEST(Unicode, UTF16Surrogates) {
    const U16 pair[] = {0xD83D, 0xDE00, 'a', 0};
    U32 walked = 0;
    EXPECT_EQ(oneUTF16toUTF32(pair, &walked), 0xFFFDu);
    EXPECT_EQ(walked, 2u);
    const U16 loneHigh[] = {0xD800, 'b', 0};
    EXPECT_EQ(oneUTF16toUTF32(loneHigh, &walked), 0xFFFDu);
    EXPECT_EQ(walked, 1u);
    const U16 loneLow[] = {0xDC00, 0};
    EXPECT_EQ(oneUTF16toUTF32(loneLow, &walked), 0xFFFDu);
    EXPECT_EQ(walked, 1u);

    U32 out[4];
    EXPECT_EQ(convertUTF16toUTF32(pair, out, 4), 2u);
    EXPECT_EQ(out[0], 0xFFFDu);
    EXPECT_EQ(out[1], U32('a'));

    EXPECT_TRUE(isSurrogateRange(0xD800));
    EXPECT_TRUE(isSurrogateRange(0xDFFF));
    EXPECT_FALSE(isSurrogateRange(0xE000));
    EXPECT_EQ(oneUTF32toUTF16(0xD800), 0xFFFD);
    EXPECT_EQ(oneUTF32toUTF16(0x10000), 0xFFFD);
    EXPECT_EQ(oneUTF32toUTF16(0xFFFF), 0xFFFF);
}

TEST(Unicode, EncodeOneCodePoint) {
    struct Case {
        U32 c;
        const char* bytes;
    };
    const Case cases[] = {{0x41, "A"},
                          {0x7F, "\x7F"},
                          {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"},
                          {0x800, "\xE0\xA0\x80"},
                          {0xFFFF, "\xEF\xBF\xBF"},
                          {0xD800, "\xEF\xBF\xBD"},
                          {0x1F600, "\xEF\xBF\xBD"}};
    for (const Case& c : cases) {
        char out[4] = {};
        const U32 n = oneUTF32toUTF8(c.c, out);
        EXPECT_EQ(n, std::strlen(c.bytes));
        EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << c.c;
    }
}

TEST(Unicode, OutputBuffersAreBounded) {
    // Three 3-byte characters into 7 bytes: two characters and the terminator.
    const U16 euros[] = {0x20AC, 0x20AC, 0x20AC, 0};
    char out[8];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(convertUTF16toUTF8(euros, out, 7), 6u);
    EXPECT_EQ(out[6], '\0');
    EXPECT_EQ(out[7], 'x');

    // A code-point buffer too short for the text keeps its terminator inside.
    U16 units[4];
    units[3] = 0x7777;
    EXPECT_EQ(convertUTF8toUTF16("abcdef", units, 3), 2u);
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(units[3], 0x7777);
    EXPECT_EQ(convertUTF8toUTF16("abc", units, 0), 0u);
}

TEST(Unicode, NthCodepoint) {
    const char* s = "a\xC3\xA9 b";
    EXPECT_EQ(getNthCodepoint(s, 0), s);
    EXPECT_EQ(getNthCodepoint(s, 1), s + 1);
    EXPECT_EQ(getNthCodepoint(s, 2), s + 3);
    EXPECT_EQ(*getNthCodepoint(s, 2), ' ');
    EXPECT_EQ(getNthCodepoint(s, 10), s + std::strlen(s));
}

// Every cut of text at a limit keeps whole characters: the limit counts characters, bytes, or
// both, and a sequence that does not fit whole is left out with everything after it.
TEST(Unicode, CutsKeepWholeCharacters) {
    struct Case {
        const char* text;
        U32 maxChars, maxBytes, want;
    };
    const char* mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a, é (2), € (3), emoji (4), z
    const Case cases[] = {
        {mixed, 0, 100, 0},
        {mixed, 1, 100, 1},
        {mixed, 2, 100, 3},
        {mixed, 3, 100, 6},
        {mixed, 4, 100, 10},
        {mixed, 5, 100, 11},
        {mixed, 9, 100, 11},
        {mixed, 100, 2, 1},
        {mixed, 100, 3, 3},
        {mixed, 100, 5, 3},
        {mixed, 100, 9, 6},
        {mixed, 100, 10, 10},
        {mixed, 3, 4, 3},
        {"", 5, 5, 0},
        {"abc", 2, 100, 2},
        // A sequence cut short by the text's end or a stray byte counts as far as it goes.
        {"\xC3", 5, 5, 1},
        {"\xE2\x82", 5, 5, 2},
        {"\xE2\x82z", 2, 100, 3},
        {"\x80\x80", 5, 5, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8CutLength(c.text, c.maxChars, c.maxBytes), c.want)
            << c.maxChars << " characters, " << c.maxBytes << " bytes of " << c.text;
    EXPECT_EQ(utf8CutLength(nullptr, 5), 0u);

    // A copy into a byte buffer keeps the last whole character that fits and terminates it.
    char out[6];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(utf8CopyCut(out, 5, mixed), 3u);
    EXPECT_STREQ(out, "a\xC3\xA9");
    EXPECT_EQ(out[5], 'x');
    EXPECT_EQ(utf8CopyCut(out, 6, mixed, 2), 3u);
    EXPECT_EQ(utf8CopyCut(out, 1, mixed), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(utf8CopyCut(out, 0, mixed), 0u);
}
