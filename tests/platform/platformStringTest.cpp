/*
 * Exercises the text, character, colour and block-copy helpers of the platform layer against fixed
 * expected values. The cases are independent of one another, and each builds its own input on the
 * stack or in function statics. The one shared setting is the panic switch of the OS layer, which
 * a case turns on just around the call that must halt and turns off again afterwards.
 */
#include "platform/platform.h"

#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

TEST(PlatformString, StrcpylCutsAndAlwaysTerminates) {
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    // The limit counts the terminator, so 1 leaves room for nothing else. The 'z' fill makes a
    // missing terminator show up as garbage.
    dStrcpyl(buf, 1, "abc", nullptr);
    EXPECT_STREQ(buf, "");
    // Six bytes hold five characters, so the cut falls inside the second argument: "abc" and then
    // "de".
    dStrcpyl(buf, 6, "abc", "def", "ghi", nullptr);
    EXPECT_STREQ(buf, "abcde");
    // An empty argument adds nothing and does not end the list; the null pointer does that.
    dStrcpyl(buf, 8, "ab", "", "cd", nullptr);
    EXPECT_STREQ(buf, "abcd");
}

TEST(PlatformString, AtobTable) {
    struct {
        const char* text;
        bool value;
    } cases[] = {{"true", true},   {"TRUE", true}, {"True", true},   {"1", true},  {"2.5", true}, {"-1", true},
                 {"0.0001", true}, {"yes", false}, {"false", false}, {"0", false}, {"", false},   {"x1", false}};
    for (auto& c : cases)
        EXPECT_EQ(dAtob(c.text), c.value) << c.text;
}

TEST(PlatformString, AsciiClassesIgnoreLocaleAndHighBytes) {
    // 11 and 12 are vertical tab and form feed, which the C library's isspace accepts and this one
    // must not.
    EXPECT_FALSE(dIsspace(11));
    EXPECT_FALSE(dIsspace(12));
    for (int c : {9, 10, 13, 32})
        EXPECT_TRUE(dIsspace(c));
    for (int c = 128; c < 256; ++c)
        ASSERT_FALSE(dIsalnum(c) || dIsspace(c));
    EXPECT_TRUE(dIsalnum('Z') && dIsalnum('7') && !dIsalpha('7'));
    EXPECT_EQ(dStricmp("ABc", "abC"), 0);
    EXPECT_LT(dStricmp("abc", "abd"), 0);
    EXPECT_EQ(dStrnicmp("HELLOx", "helloy", 5), 0);
}

TEST(PlatformString, SixteenBitCompare) {
    const U16 a[] = {'a', 'b', 0};
    const U16 b[] = {'a', 'c', 0};
    const U16 high[] = {0xFFFF, 0};
    const U16 low[] = {1, 0};
    EXPECT_NE(dStrcmp(a, b), 0);
    EXPECT_EQ(dStrcmp(a, a), 0);
    EXPECT_GT(dStrcmp(high, low), 0) << "units compare unsigned";
}

TEST(PlatformString, ColourConversions) {
    Colorf32 c;
    // The full 32-bit range maps to 0..1 and negative values clamp to 0. 1073741824 is 2^30, half
    // of 2^31, so it gives exactly 0.5.
    const S32 in[4] = {2147483647, -5, 1073741824, 0};
    colorf32Seti(&c, in);
    EXPECT_LT(c.r, 1.0000001f);
    EXPECT_GT(c.r, 0.999f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.5f);
    Colorf32 one{1.0f, 0.5f, 0.0f, 0.99999f};
    S32 out[4];
    colorf32Geti(&one, out);
    // The way back scales by 32767 and truncates: 0.5 gives 16383.5 and so 16383, and 0.99999
    // gives 32766.67 and so 32766.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 16383);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 32766);
}

TEST(PlatformString, FastMemCopyCopiesWholeBlocksOnly) {
    alignas(32) static U8 src[4096 + 96];
    alignas(32) static U8 dst[4096 + 96];
    // Every source byte is odd, so any byte copied past the end shows against the zeroed target.
    for (U32 i = 0; i < sizeof src; ++i)
        src[i] = U8(i * 7) | 1;
    auto untouchedFrom = [&](U32 from) {
        for (U32 i = from; i < sizeof dst; ++i)
            if (dst[i] != 0)
                return false;
        return true;
    };
    std::memset(dst, 0, sizeof dst);
    kioFastMemCopy(dst, src, 4096);
    EXPECT_EQ(std::memcmp(dst, src, 4096), 0);
    EXPECT_TRUE(untouchedFrom(4096)) << "exactly one chunk";
    kioFastMemCopy(dst, src, 4096 + 64 + 31);
    EXPECT_EQ(std::memcmp(dst, src, 4096 + 64), 0);
    EXPECT_TRUE(untouchedFrom(4096 + 64)) << "a chunk and two blocks; the partial block is left";
}

TEST(PlatformString, CharSetNames) {
    EXPECT_STREQ(getCharSetName(0), "ansi");
    EXPECT_STREQ(getCharSetName(6), "chinesebig5");
    EXPECT_STREQ(getCharSetName(18), "baltic");
    // With the switch on, a panic arrives as an exception that the test can catch. It must go off
    // again, or later cases would run with it.
    OSHostSetPanicThrows(true);
    EXPECT_THROW(getCharSetName(19), OSPanicError) << "an unknown code is a fatal assertion";
    OSHostSetPanicThrows(false);
}

TEST(PlatformString, StrdupTagsTheCaller) {
    char* copy = dStrdup_r("text", "caller", 3);
    EXPECT_STREQ(copy, "text");
    // The copy belongs to the caller and goes back through dFree.
    dFree(copy);
}

// Numeric texts convert exactly as the C library does, whether or not they take the short path
// for plain integers.
TEST(PlatformString, AtoiAtofMatchTheCLibrary) {
    // 16777217 is 2^24 + 1, which an F32 cannot hold, so the rounding has to agree as well.
    const char* texts[] = {"0",   "7",      "-7",     "123456789", "-123456789", "1234567890", "-0",
                           "",    "-",      "+5",     " 5",        "5 ",         "05",         "007x",
                           "1.5", "-2.25",  "1e3",    "16777217",  "999999999",  "2147483648", "0x10",
                           "abc", "-00000", "9.0e-1", "nan",       "inf"};
    for (const char* t : texts) {
        EXPECT_EQ(dAtoi(t), std::atoi(t)) << '"' << t << '"';
        F32 expected = F32(std::atof(t));
        F32 got = dAtof(t);
        // NaN is unequal to itself and may have several bit patterns, so it gets its own check.
        // The others compare by bytes, which tells -0 from 0.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << '"' << t << '"';
        else
            EXPECT_TRUE(std::memcmp(&expected, &got, sizeof(F32)) == 0) << '"' << t << '"' << ' ' << got;
    }
}
