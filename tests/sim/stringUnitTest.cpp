/*
 * Checks the functions that read, count, replace and remove the pieces of a text split at
 * separator characters. Indexes start at zero, and neighbouring separators are not merged: two in
 * a row enclose an empty unit.
 */
#include "sim/stringUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const char* const kSeps = " \t";
}

TEST(StringUnit, Reading) {
    EXPECT_STREQ(StringUnit::getUnit("a b c", 1, kSeps), "b");
    EXPECT_STREQ(StringUnit::getUnit("a b c", 3, kSeps), "");
    EXPECT_STREQ(StringUnit::getUnit("a  b", 1, kSeps), "");
    EXPECT_STREQ(StringUnit::getUnit("a  b", 2, kSeps), "b");
    EXPECT_STREQ(StringUnit::getUnit("a\tb", 1, kSeps), "b");
    EXPECT_STREQ(StringUnit::getUnit(" a", 0, kSeps), "");

    EXPECT_STREQ(StringUnit::getUnits("a b c d", 1, 2, kSeps), "b c");
    // An end past the last unit is cut to it; an inverted range, a negative start or a start past
    // the end gives an empty text.
    EXPECT_STREQ(StringUnit::getUnits("a b c d", 1, 9, kSeps), "b c d");
    EXPECT_STREQ(StringUnit::getUnits("a b c d", 2, 1, kSeps), "");
    EXPECT_STREQ(StringUnit::getUnits("a b c d", -1, 2, kSeps), "");
    EXPECT_STREQ(StringUnit::getUnits("a b c d", 5, 6, kSeps), "");
    EXPECT_STREQ(StringUnit::getUnits("a\t b", 0, 2, kSeps), "a\t b");

    struct Count {
        const char* text;
        U32 count;
    };
    // A leading separator opens an empty first unit, so " a" counts 2, but a single trailing one
    // adds nothing, so "a b " counts 2 as well.
    for (Count c : {Count{"a b", 2}, Count{"a b ", 2}, Count{" a", 2}, Count{"", 0}, Count{"a  b", 3}})
        EXPECT_EQ(StringUnit::getUnitCount(c.text, kSeps), c.count) << c.text;
}

TEST(StringUnit, Editing) {
    EXPECT_STREQ(StringUnit::setUnit("a b c", 1, "x", kSeps), "a x c");
    // Units 2 and 3 have to exist as empty ones before unit 4, hence three separators after b.
    EXPECT_STREQ(StringUnit::setUnit("a b", 4, "x", kSeps), "a b   x");
    // Padding uses the first character of the separator set, here the tab.
    EXPECT_STREQ(StringUnit::setUnit("a\tb", 3, "x", "\t "), "a\tb\t\tx");
    EXPECT_STREQ(StringUnit::setUnit("", 0, "x", kSeps), "x");
    EXPECT_STREQ(StringUnit::setUnit("a b ", 2, "x", kSeps), "a b x");
    EXPECT_STREQ(StringUnit::setUnit("a b c", 0, "", kSeps), " b c");

    EXPECT_STREQ(StringUnit::removeUnit("a b c", 1, kSeps), "a c");
    EXPECT_STREQ(StringUnit::removeUnit("a b c", 2, kSeps), "a b");
    EXPECT_STREQ(StringUnit::removeUnit("a b c", 0, kSeps), "b c");
    EXPECT_STREQ(StringUnit::removeUnit("a", 0, kSeps), "");
    const char* text = "a b";
    // Compares addresses, not texts: removing a unit that does not exist returns the pointer
    // passed in.
    EXPECT_EQ(StringUnit::removeUnit(text, 5, kSeps), text);
}

TEST(StringUnit, ResultsLongerThanAFixedBufferAreKept) {
    std::string word(5000, 'w');
    std::string text = "a " + word + " c";
    EXPECT_EQ(StringUnit::getUnit(text.c_str(), 1, kSeps), word);
    EXPECT_EQ(StringUnit::setUnit(text.c_str(), 0, word.c_str(), kSeps), word + " " + word + " c");
    EXPECT_EQ(StringUnit::removeUnit(text.c_str(), 0, kSeps), word + " c");
}
