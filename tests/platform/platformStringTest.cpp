#include "platform/platform.h"

#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PlatformString, StrcpylCutsAndAlwaysTerminates) {
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    dStrcpyl(buf, 1, "abc", nullptr);
    EXPECT_STREQ(buf, "");
    dStrcpyl(buf, 6, "abc", "def", "ghi", nullptr);
    EXPECT_STREQ(buf, "abcde");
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
    const S32 in[4] = {2147483647, -5, 1073741824, 0};
    colorf32Seti(&c, in);
    EXPECT_LT(c.r, 1.0000001f);
    EXPECT_GT(c.r, 0.999f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.5f);
    Colorf32 one{1.0f, 0.5f, 0.0f, 0.99999f};
    S32 out[4];
    colorf32Geti(&one, out);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 16383);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 32766);
}

TEST(PlatformString, FastMemCopyCopiesWholeBlocksOnly) {
    alignas(32) static U8 src[4096 + 96];
    alignas(32) static U8 dst[4096 + 96];
    for (U32 i = 0; i < sizeof src; ++i)
        src[i] = U8(i * 7);
    std::memset(dst, 0, sizeof dst);
    kioFastMemCopy(dst, src, 4096);
    EXPECT_EQ(std::memcmp(dst, src, 4096), 0);
    EXPECT_EQ(dst[4096], 0) << "exactly one chunk";
    kioFastMemCopy(dst, src, 4096 + 64);
    EXPECT_EQ(std::memcmp(dst, src, 4096 + 64), 0);
    EXPECT_EQ(dst[4096 + 64], 0);
}

TEST(PlatformString, CharSetNames) {
    EXPECT_STREQ(getCharSetName(0), "ansi");
    EXPECT_STREQ(getCharSetName(6), "chinesebig5");
    EXPECT_STREQ(getCharSetName(18), "baltic");
    OSHostSetPanicThrows(true);
    EXPECT_THROW(getCharSetName(19), OSPanicError) << "an unknown code is a fatal assertion";
    OSHostSetPanicThrows(false);
}

TEST(PlatformString, StrdupTagsTheCaller) {
    char* copy = dStrdup_r("text", "caller", 3);
    EXPECT_STREQ(copy, "text");
    dFree(copy);
}
