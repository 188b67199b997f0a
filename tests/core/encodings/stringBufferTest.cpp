/*
 * Checks a text buffer that is edited and counted in characters but takes and returns UTF-8 bytes.
 * The tests edit one buffer step by step and read it back through getPtr8, so an expected text
 * depends on the edits before it. The last test covers copies into arrays of fixed size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/stringBuffer.h"

TEST(StringBuffer, EditingSequence) {
    StringBuffer s("hello");
    EXPECT_EQ(s.length(), 5u);
    s.insert(1, "XY");
    EXPECT_STREQ(s.getPtr8(), "hXYello");
    s.insert(99, "!");
    EXPECT_STREQ(s.getPtr8(), "hXYello!");
    s.cut(0, 2);
    EXPECT_STREQ(s.getPtr8(), "Yello!");
    s.cut(5, 1);
    EXPECT_STREQ(s.getPtr8(), "Yello");
    EXPECT_STREQ(s.substring(1, 3).getPtr8(), "ell");
    EXPECT_EQ(s.substring(5, 1).length(), 0u);
    EXPECT_EQ(s.substring(1, 0).length(), 0u);
    EXPECT_STREQ(s.substring(3, 100).getPtr8(), "lo"); // cut to the text
    s.cut(3, 100);
    EXPECT_STREQ(s.getPtr8(), "Yel");
    // The buffer is its own source here, so the three characters must be read correctly even while
    // the text grows.
    s.append(s);
    EXPECT_STREQ(s.getPtr8(), "YelYel");
}

TEST(StringBuffer, Utf8CopyIsCachedUntilChanged) {
    StringBuffer s("caf\xC3\xA9");
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.getChar(3), 0xE9);
    const char* first = s.getPtr8();
    EXPECT_EQ(s.getPtr8(), first);
    EXPECT_STREQ(first, "caf\xC3\xA9");
    s.append(" \xE2\x82\xAC");
    EXPECT_STREQ(s.getPtr8(), "caf\xC3\xA9 \xE2\x82\xAC");
    // The text now has 6 characters: three bytes for each and one for the terminator give 19.
    EXPECT_EQ(s.getUTF8BufferSizeEstimate(), 3u * 6 + 1);
    std::unique_ptr<char[]> sub(s.createSubstring8(3, 3));
    EXPECT_STREQ(sub.get(), "\xC3\xA9 \xE2\x82\xAC");
}

TEST(StringBuffer, CopiesOutAreBounded) {
    StringBuffer s("abcdef");
    U16 units[4] = {9, 9, 9, 9};
    s.get(units, 4);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[2], 'c');
    EXPECT_EQ(units[3], 0);

    char bytes[5];
    s.get(bytes, 5);
    EXPECT_STREQ(bytes, "ab"); // room is kept for a whole 3-byte character

    StringBuffer empty(static_cast<const char*>(nullptr));
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_STREQ(empty.getPtr8(), "");
    StringBuffer copy(s);
    s.set("zz");
    EXPECT_STREQ(copy.getPtr8(), "abcdef");
}
