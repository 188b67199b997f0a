/*
 * Feeds short in-memory texts to a tokenizer and checks tokens, line count and error flag. A test
 * opens a stream, moves with advanceToken or regressToken, and reads the current token with
 * getToken. The result of advanceToken is not a test for a token: it is false for the last one too
 * when the text ends right after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memStream.h"
#include "core/tokenizer.h"

namespace {

// A tokenizer over a text held for the test's lifetime.
struct Tok {
    // Members are built in the order declared: the stream takes its size and bytes from text, so
    // text has to come first.
    std::string text;
    MemStream stream;
    Tokenizer t;
    explicit Tok(const std::string& s) : text(s), stream(U32(text.size()), text.data()) {
        t.setName("test.map");
        EXPECT_TRUE(t.openFile(&stream));
    }
};

} // namespace

TEST(Tokenizer, LastTokenAtEndOfText) {
    Tok k("a b");
    EXPECT_TRUE(k.t.advanceToken(false));
    EXPECT_STREQ(k.t.getToken(), "a");
    EXPECT_FALSE(k.t.advanceToken(false));
    EXPECT_STREQ(k.t.getToken(), "b");
    EXPECT_TRUE(k.t.endOfFile());
}

TEST(Tokenizer, CommentsAndLines) {
    Tok cross("x // note\ny\n");
    EXPECT_TRUE(cross.t.advanceToken(true));
    EXPECT_STREQ(cross.t.getToken(), "x");
    EXPECT_TRUE(cross.t.advanceToken(true));
    EXPECT_STREQ(cross.t.getToken(), "y");
    // Lines count from 0, so one break passed gives 1.
    EXPECT_EQ(cross.t.getCurrentLine(), 1u);

    Tok stay("x // note\ny\n");
    EXPECT_TRUE(stay.t.advanceToken(false));
    // With false the scan may not leave its line: the break after the comment stops it, and asking
    // again does not get past it.
    EXPECT_FALSE(stay.t.advanceToken(false));
    EXPECT_STREQ(stay.t.getToken(), "");
    EXPECT_FALSE(stay.t.advanceToken(false));
    EXPECT_STREQ(stay.t.getToken(), "");

    // A run of line breaks counts once; a lone slash is an ordinary character.
    Tok run("a\r\n\r\n\nb/c d");
    EXPECT_TRUE(run.t.advanceToken(true));
    EXPECT_TRUE(run.t.advanceToken(true));
    EXPECT_STREQ(run.t.getToken(), "b/c");
    EXPECT_EQ(run.t.getCurrentLine(), 1u);
}

TEST(Tokenizer, QuotesGroupWords) {
    Tok k("\"hello world\" pre\"fix x\" z");
    EXPECT_TRUE(k.t.advanceToken(false));
    EXPECT_STREQ(k.t.getToken(), "hello world");
    EXPECT_TRUE(k.t.advanceToken(false));
    EXPECT_STREQ(k.t.getToken(), "prefix x");
    EXPECT_TRUE(k.t.tokenICmp("PREFIX X"));
}

TEST(Tokenizer, RegressReadsThePreviousTokenAgain) {
    Tok k("one two three");
    k.t.advanceToken(true);
    k.t.advanceToken(true);
    EXPECT_STREQ(k.t.getToken(), "two");
    // Stepping back makes "one" current again, so the next advance returns "two" and not "three".
    k.t.regressToken(true);
    EXPECT_STREQ(k.t.getToken(), "one");
    k.t.advanceToken(true);
    EXPECT_STREQ(k.t.getToken(), "two");
}

TEST(Tokenizer, MalformedTextEndsTheScanWithoutStopping) {
    Tok openQuote("a \"never closed");
    EXPECT_TRUE(openQuote.t.advanceToken(true));
    EXPECT_FALSE(openQuote.t.advanceToken(true));
    EXPECT_TRUE(openQuote.t.hasError());
    EXPECT_TRUE(openQuote.t.endOfFile());

    Tok brokenLine("\"split\nquote\" b");
    EXPECT_FALSE(brokenLine.t.advanceToken(true));
    EXPECT_TRUE(brokenLine.t.hasError());

    Tok empty("   \n  ");
    // With the second argument true, finding no token sets the error flag.
    EXPECT_FALSE(empty.t.advanceToken(false, true));
    EXPECT_TRUE(empty.t.hasError());
}

TEST(Tokenizer, LongTokensAreCut) {
    const std::string longWord(3000, 'w');
    Tok k(longWord + " next");
    EXPECT_TRUE(k.t.advanceToken(false));
    EXPECT_EQ(std::strlen(k.t.getToken()), Tokenizer::MaxTokenLength);
    // The rest of the long word is dropped, not handed out as a second token.
    EXPECT_FALSE(k.t.advanceToken(false));
    EXPECT_STREQ(k.t.getToken(), "next");
}

TEST(Tokenizer, OpenFileReadsFromTheStartAndReplacesText) {
    std::string first = "alpha beta";
    MemStream s1(U32(first.size()), first.data());
    // Position 6 is the "b" of "beta"; openFile goes back to 0, so "alpha" is still the first
    // token.
    s1.setPosition(6);
    Tokenizer t;
    EXPECT_TRUE(t.openFile(&s1));
    EXPECT_TRUE(t.advanceToken(false));
    EXPECT_STREQ(t.getToken(), "alpha");

    std::string second = "gamma";
    MemStream s2(U32(second.size()), second.data());
    EXPECT_TRUE(t.openFile(&s2));
    EXPECT_FALSE(t.advanceToken(false));
    EXPECT_STREQ(t.getToken(), "gamma");

    // An unreadable stream leaves an empty tokenizer.
    std::string third = "delta";
    MemStream s3(U32(third.size()), third.data(), false, true);
    EXPECT_FALSE(t.openFile(&s3));
    EXPECT_TRUE(t.endOfFile());
}
