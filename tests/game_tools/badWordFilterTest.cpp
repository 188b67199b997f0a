#include "game/tools/badWordFilter.h"

#include "toolsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using toolstest::eval;

namespace {

class BadWordFilterTest : public toolstest::ToolsTest {
protected:
    void SetUp() override {
        ToolsTest::SetUp();
        BadWordFilter::create();
    }
    void TearDown() override {
        BadWordFilter::destroy();
        ToolsTest::TearDown();
    }
};

bool inDefaultSet(char c) {
    return std::strchr("knqwrtlzs", c) != nullptr;
}

// The filter's cases, through the script functions as scripts call them.
TEST_F(BadWordFilterTest, ScriptCases) {
    const std::string letters33(33, 'q');
    const std::string letters32(32, 'p');
    const struct {
        std::string script;
        const char* expected;
    } cases[] = {
        {"return containsBadWords(\"Sh it\");", "1"},
        {"return containsBadWords(\"SH1T\");", "1"},
        {"return containsBadWords(\"shirt\");", "0"},
        {"return containsBadWords(\"\");", "0"},
        // Byte 233 (e with acute accent) in place of e.
        {"return containsBadWords(\"a whor\\xE9!\");", "1"},
        {"return containsBadWords(\"f.u.c.k\");", "1"},
        {"return containsBadWords(\"sh\");", "0"},
        {"return filterString(\"a dick.\", \"*\");", "a ****."},
        {"return filterString(\"no words here\");", "no words here"},
        {"return filterString(\"S-H-1-T\", \"#\");", "#-#-#-#"},
        // Inside longer words too.
        {"return filterString(\"mishitting\", \"x\");", "mixxxxting"},
        {"return addBadWord(\"shitty\");", "0"},
        {"return addBadWord(\"x y\");", "0"},
        {"return addBadWord(\"12\");", "0"},
        {"return addBadWord(\"" + letters33 + "\");", "0"},
        {"return addBadWord(\"" + letters32 + "\");", "1"},
        {"return containsBadWords(\"." + letters32 + ".\");", "1"},
        {"return addBadWord(\"gnome\") SPC containsBadWords(\"GN0ME\");", "1 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// An empty word walks no letters: it is accepted and adds nothing, so no text matches it.
TEST_F(BadWordFilterTest, EmptyWordIsAcceptedAndAddsNothing) {
    const U32 nodes = gBadWordFilter->getNodeCount();
    EXPECT_EQ(eval("return addBadWord(\"\");"), "1");
    EXPECT_EQ(gBadWordFilter->getNodeCount(), nodes);
    EXPECT_EQ(eval("return containsBadWords(\"an ordinary text\") SPC containsBadWords(\"\");"), "0 0");
    EXPECT_EQ(eval("return filterString(\"an ordinary text\", \"*\");"), "an ordinary text");
    EXPECT_EQ(eval("return containsBadWords(\"shit\");"), "1");
}

TEST_F(BadWordFilterTest, DefaultReplacementKeepsLengthAndNonLetters) {
    const std::string out = eval("return filterString(\"a dick.\");");
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out.substr(0, 2), "a ");
    EXPECT_EQ(out[6], '.');
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(inDefaultSet(out[size_t(i)])) << out;
    // From junk position 0 the steps of the junk table pick k, w, n, s.
    EXPECT_EQ(out, "a kwns.");
    // The position carries on: the same text comes out with other letters.
    EXPECT_NE(eval("return filterString(\"a dick.\");"), out);
}

// Decided deviation: an empty replacement text means the default one (it would divide by zero).
TEST_F(BadWordFilterTest, EmptyReplacementUsesTheDefaultDeviation) {
    const std::string out = eval("return filterString(\"a dick.\", \"\");");
    EXPECT_EQ(out, "a kwns.");
    char text[] = "cunt";
    gBadWordFilter->filterString(text, "");
    for (char c : std::string(text))
        EXPECT_TRUE(inDefaultSet(c)) << text;
}

TEST_F(BadWordFilterTest, DefaultReplacementLengths) {
    BadWordFilter filter;
    EXPECT_FALSE(filter.setDefaultReplaceStr("x"));
    EXPECT_FALSE(filter.setDefaultReplaceStr(std::string(32, 'y').c_str()));
    EXPECT_STREQ(filter.getDefaultReplaceStr(), "knqwrtlzs");
    EXPECT_TRUE(filter.setDefaultReplaceStr(std::string(31, 'y').c_str()));
    EXPECT_TRUE(filter.setDefaultReplaceStr("@#"));
    ASSERT_TRUE(filter.addBadWord("shit"));
    char text[] = "shit";
    filter.filterString(text);
    for (char c : std::string(text))
        EXPECT_TRUE(c == '@' || c == '#') << text;
}

// Decided deviation: a word whose end falls where a listed longer word continues cannot be
// recorded, and addBadWord says so instead of reporting success.
TEST_F(BadWordFilterTest, WordEndingInsideALongerWordIsRefusedDeviation) {
    const U32 nodes = gBadWordFilter->getNodeCount();
    EXPECT_EQ(eval("return addBadWord(\"ass\") SPC addBadWord(\"ASSHOL\") SPC containsBadWords(\"ass\");"), "0 0 0");
    EXPECT_EQ(gBadWordFilter->getNodeCount(), nodes);
    // A longer word over a listed one is refused too, with the tree untouched.
    EXPECT_FALSE(gBadWordFilter->addBadWord("assholes"));
    EXPECT_EQ(gBadWordFilter->getNodeCount(), nodes);
}

// Decided deviation: a word needing a node index beyond 0xFFFD is refused, so indexes never reach
// the two marker values.
TEST_F(BadWordFilterTest, WordsBeyondTheLastNodeIndexAreRefusedDeviation) {
    BadWordFilter filter;
    // 32-letter words with distinct first letters pairs each need 31 new nodes.
    std::vector<std::string> added;
    bool refused = false;
    for (U32 n = 0; n < 26 * 26 * 26 && !refused; ++n) {
        std::string word(32, 'a');
        word[0] = char('a' + n % 26);
        word[1] = char('a' + n / 26 % 26);
        word[2] = char('a' + n / 676);
        const U32 before = filter.getNodeCount();
        if (filter.addBadWord(word.c_str())) {
            added.push_back(word);
        } else {
            refused = true;
            EXPECT_EQ(filter.getNodeCount(), before);
            EXPECT_GT(before + 32, U32(BadWordFilter::MaxNodes));
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_LE(filter.getNodeCount(), U32(BadWordFilter::MaxNodes));
    for (const std::string& word : added)
        ASSERT_TRUE(filter.containsBadWords(word.c_str())) << word;
    // A word that needs no new node still fits.
    std::string shortWord = added.front().substr(0, 31) + "z";
    EXPECT_TRUE(filter.addBadWord(shortWord.c_str()));
    EXPECT_TRUE(filter.containsBadWords(shortWord.c_str()));
}

TEST_F(BadWordFilterTest, PreferenceVariableIsBoundAndConsultedByNothing) {
    EXPECT_EQ(eval("return $pref::enableBadWordFilter;"), "1");
    eval("$pref::enableBadWordFilter = false;");
    EXPECT_FALSE(BadWordFilter::filteringEnabled);
    EXPECT_EQ(eval("return containsBadWords(\"shit\");"), "1");
    eval("$pref::enableBadWordFilter = true;");
    EXPECT_TRUE(BadWordFilter::filteringEnabled);
}

TEST_F(BadWordFilterTest, WithoutAFilterScriptsGetNeutralAnswers) {
    BadWordFilter::destroy();
    EXPECT_EQ(eval("return containsBadWords(\"shit\") SPC addBadWord(\"word\");"), "0 0");
    EXPECT_EQ(eval("return filterString(\"shit\");"), "shit");
    // Wrong argument counts are refused before the function runs.
    EXPECT_EQ(eval("return filterString();"), "");
    EXPECT_EQ(eval("return containsBadWords(\"a\", \"b\");"), "");
}

// The letter table against the one derived from Unicode's decomposition of Windows-1252
// (tools/badwordref/gen_remap_table.py).
TEST(BadWordFilterTable, MatchesTheUnicodeDecomposition) {
    static const char expected[256] = {
#include "remapTable.inc"
    };
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(char(BadWordFilter::remapTable[b]), expected[b]) << "byte " << b;
}

std::string unhex(const std::string& text) {
    if (text == "-")
        return "";
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out.empty() ? "-" : out;
}

// Random texts and added words against a naive matcher written from the filter's rules
// (tools/badwordref/gen_filter_corpus.py).
TEST_F(BadWordFilterTest, DifferentialCorpus) {
    std::ifstream in(BRASK_TEST_DATA "/game/badWordCorpus.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    U32 filtered = 0, words = 0, failures = 0;
    while (std::getline(in, line) && failures < 10) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "A") {
            std::string word;
            int expected;
            fields >> word >> expected;
            const bool added = gBadWordFilter->addBadWord(unhex(word).c_str());
            if (added != bool(expected)) {
                ADD_FAILURE() << line;
                ++failures;
            }
            ++words;
        } else {
            std::string replacement, text, result;
            U32 junk;
            int contains;
            fields >> replacement >> text >> result >> junk >> contains;
            std::string buffer = unhex(text);
            if (gBadWordFilter->containsBadWords(buffer.c_str()) != bool(contains)) {
                ADD_FAILURE() << "contains: " << line;
                ++failures;
            }
            const std::string rep = unhex(replacement);
            gBadWordFilter->filterString(buffer.data(), replacement == "-" ? nullptr : rep.c_str());
            if (hex(buffer) != result || gBadWordFilter->getJunkPosition() != junk) {
                ADD_FAILURE() << "filter: " << line << "\n  got " << hex(buffer) << " "
                              << gBadWordFilter->getJunkPosition();
                ++failures;
            }
            ++filtered;
        }
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(filtered, 2000u);
    EXPECT_GT(words, 100u);
}

} // namespace
