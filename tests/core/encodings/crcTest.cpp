#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "core/crc.h"
#include "core/memStream.h"
#include "core/tagDictionary.h"

// zlib inverts on the way in and out; ours does neither, so ours(c) == ~zlib(~c).
static U32 viaZlib(const void* data, S32 len, U32 start) {
    return ~U32(crc32(~start & 0xFFFFFFFFu, static_cast<const Bytef*>(data), uInt(len)));
}

TEST(CRC, CheckValues) {
    EXPECT_EQ(calculateCRC("123456789", 9, 0xFFFFFFFFu), 0x340BC6D9u);
    EXPECT_EQ(calculateCRC("abc", 3, 0xFFFFFFFFu), ~0x352441C2u);
    EXPECT_EQ(calculateCRC("abc", 0, 0x12345678u), 0x12345678u);
    EXPECT_EQ(calculateCRC("abc", -4, 0x12345678u), 0x12345678u);
}

TEST(CRC, MatchesZlibOnBuffersAndStartValues) {
    std::vector<U8> data(70000);
    U32 x = 1;
    for (U8& b : data) {
        x = x * 1103515245u + 12345u;
        b = U8(x >> 16);
    }
    for (S32 len : {1, 2, 7, 255, 4096, 65537, 70000}) {
        for (U32 start : {0xFFFFFFFFu, 0u, 0xDEADBEEFu}) {
            EXPECT_EQ(calculateCRC(data.data(), len, start), viaZlib(data.data(), len, start)) << len;
        }
    }
    // Running over parts equals one pass.
    const U32 whole = calculateCRC(data.data(), 70000);
    const U32 split = calculateCRC(data.data() + 1000, 69000, calculateCRC(data.data(), 1000));
    EXPECT_EQ(split, whole);
}

TEST(CRC, StreamFromItsStart) {
    std::vector<U8> data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = U8(i * 31 + 7);
    MemStream s(U32(data.size()), data.data());
    s.setPosition(123);
    EXPECT_EQ(calculateCRCStream(&s), calculateCRC(data.data(), S32(data.size())));
    EXPECT_EQ(s.getPosition(), 0u);
}

// Built before the program starts, the tag dictionary stays empty: nothing adds a tag.
TEST(CRC, TheTagDictionaryIsBuiltEmptyWithTwentyNineBucketsATable) {
    EXPECT_EQ(U32(TagDictionary::BucketCount), 29u);
    EXPECT_TRUE(tagDictionary.isEmpty());
}
