#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

namespace {

// The matcher as it first stood, backtracking through every place a '*' could end: exact but
// exponential, so it only sees short cases here.
bool backtrackingMatch(const char* exp, const char* str, bool caseSensitive) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    bool match = true;
    while (match && *exp && *str) {
        if (*exp == '*') {
            const char next = exp[1];
            for (const char* at = std::strchr(str, next); at; at = *at ? std::strchr(at + 1, next) : nullptr) {
                if (backtrackingMatch(exp + 1, at, caseSensitive))
                    return true;
                if (!*at)
                    break;
            }
            return false;
        }
        if (*exp != '?')
            match = caseSensitive ? *exp == *str : upper(*exp) == upper(*str);
        ++exp;
        ++str;
    }
    return match && *exp == *str;
}

void allWords(const std::string& alphabet, size_t maxLength, std::vector<std::string>& out) {
    out.push_back("");
    for (size_t from = 0; from < out.size(); ++from) {
        if (out[from].size() == maxLength)
            continue;
        for (char c : alphabet)
            out.push_back(out[from] + c);
    }
}

} // namespace

// Every expression of up to six characters against every string of up to four, both case rules:
// the linear matcher answers as the backtracking one did, quirks included ('*' needs some string
// left, the character after it is literal and exact).
TEST(FindMatch, AnswersAsTheBacktrackingMatcherOnEveryShortCase) {
    std::vector<std::string> exps, strs;
    allWords("aB*?", 6, exps);
    allWords("aAb*?", 4, strs);
    size_t differ = 0;
    for (const std::string& e : exps)
        for (const std::string& s : strs)
            for (bool caseSensitive : {false, true})
                if (FindMatch::isMatch(e.c_str(), s.c_str(), caseSensitive) !=
                    backtrackingMatch(e.c_str(), s.c_str(), caseSensitive)) {
                    if (++differ <= 10)
                        ADD_FAILURE() << '"' << e << "\" vs \"" << s << '"' << (caseSensitive ? " (case)" : "");
                }
    EXPECT_EQ(differ, 0u);
}

// A thousand '*a' pieces against forty letters: the backtracking matcher never came back from it
// (twelve pieces already took over a minute).
TEST(FindMatch, ManyStarsCostNoMoreThanTheirLength) {
    std::string exp;
    for (int i = 0; i < 1000; ++i)
        exp += "*a";
    const std::string letters(40, 'a');
    EXPECT_FALSE(FindMatch::isMatch((exp + "b").c_str(), letters.c_str()));
    EXPECT_FALSE(FindMatch::isMatch(exp.c_str(), letters.c_str())); // more a's wanted than there are
    const std::string forty = exp.substr(0, 2 * 39) + "*b";
    EXPECT_TRUE(FindMatch::isMatch(forty.c_str(), (letters + "b").c_str()));
    EXPECT_FALSE(FindMatch::isMatch(forty.c_str(), (letters + "c").c_str()));
    const std::string longString = std::string(100000, 'a') + "b";
    EXPECT_TRUE(FindMatch::isMatch("*a*a*a*a*a*a*a*a*a*a*a*a*ab", longString.c_str()));
    EXPECT_FALSE(FindMatch::isMatch("*a*a*a*a*a*a*a*a*a*a*a*a*ac", longString.c_str()));
}
