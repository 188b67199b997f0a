#include <gtest/gtest.h>

#include <string>

#include "core/findMatch.h"

TEST(FindMatch, IsMatchTable) {
    struct Case {
        const char* exp;
        const char* str;
        bool caseSensitive;
        bool match;
    };
    const Case cases[] = {
        {"*.cs", "MAIN.CS", false, true},
        {"*.cs", "MAIN.CS", true, false},
        {"*.cs", "main.cs.dso", false, false},
        {"*.cs", "a.cs.cs", false, true}, // the second '.' occurrence is tried too
        {"ma?n.cs", "main.cs", true, true},
        {"ma?n.cs", "man.cs", true, false},
        {"abc*", "abc", false, false}, // the string ends while '*' is pending
        {"abc*", "abcd", false, true},
        {"abc*", "abcdef", false, true},
        {"a*c", "ac", false, true},
        {"a*c", "abbbc", false, true},
        {"a*c", "abbbd", false, false},
        {"*", "anything", false, true},
        {"A*B", "axb", false, false}, // the character after '*' is compared exactly
        {"a*B", "axB", false, true},
        {"*?", "a?", false, true}, // '?' after '*' is a literal
        {"*?", "ab", false, false},
        {"", "", false, true},
        {"", "x", false, false},
        {"x", "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindMatch::isMatch(c.exp, c.str, c.caseSensitive), c.match)
            << c.exp << " vs " << c.str << (c.caseSensitive ? " (case)" : "");
    }
}

TEST(FindMatch, MultipleExpressions) {
    EXPECT_TRUE(FindMatch::isMatchMultipleExprs("*.png *.jpg", "x.jpg"));
    EXPECT_TRUE(FindMatch::isMatchMultipleExprs("*.png\t*.jpg", "x.png"));
    EXPECT_FALSE(FindMatch::isMatchMultipleExprs("*.png  *.jpg", "x.gif"));
    EXPECT_FALSE(FindMatch::isMatchMultipleExprs("", "x.gif"));
}

TEST(FindMatch, CollectsUpToTheMaximum) {
    FindMatch fm("*.CS", 2);
    const char* names[] = {"main.cs", "readme.txt", "Init.CS", "extra.cs"};
    EXPECT_TRUE(fm.findMatch(names[0], true)); // matching ignores case whatever the flag
    EXPECT_FALSE(fm.findMatch(names[1]));
    EXPECT_TRUE(fm.findMatch(names[2]));
    EXPECT_FALSE(fm.findMatch(names[3]));
    ASSERT_EQ(fm.numMatches(), 2u);
    EXPECT_EQ(fm.matchList[0], names[0]);
    EXPECT_EQ(fm.matchList[1], names[2]);

    // Candidates longer than any path still match correctly.
    FindMatch longOnes("*X", 1);
    const std::string longName = std::string(5000, 'a') + "x";
    EXPECT_TRUE(longOnes.findMatch(longName.c_str()));
}
