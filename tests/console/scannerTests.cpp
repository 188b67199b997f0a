// The main scanner: token rules and their priorities, line counting, and string escapes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/cmdScan.h"
#include "console/compiler.h"
#include "console/console.h"
#include "scriptTestEnvironment.h"

namespace {

struct Token {
    S32 code;
    S32 line;
};

// Scans the text from its start and collects token codes until CMDlex gives 0 or a negative code.
// The stopping code is not kept, so a list alone cannot tell the end of input from a scan error;
// MalformedEscapeEndsTheInput therefore calls CMDlex itself.
std::vector<S32> tokens(const char* text) {
    ScriptTestEnvironment::instance();
    CMDSetScanBuffer(text, nullptr);
    CMDrestart(nullptr);
    std::vector<S32> out;
    for (S32 t = CMDlex(); t > 0; t = CMDlex())
        out.push_back(t);
    return out;
}

TEST(Scanner, RulesAndPriorities) {
    struct Case {
        const char* text;
        std::vector<S32> expected;
    } cases[] = {
        {"e+5", {FLTCONST}},
        {"e5", {IDENT}},
        {".5", {FLTCONST}},
        {"1.", {INTCONST, '.'}},
        {"0x1F", {INTCONST}},
        {"0x", {INTCONST, IDENT}},
        {"%5", {'%', INTCONST}},
        {"%5a", {ILLEGAL_TOKEN}},
        {"$a::b::c", {VAR}},
        {"$a::", {VAR, opCOLONCOLON}},
        {"a::b", {IDENT, opCOLONCOLON, IDENT}},
        {"switch$ switch", {rwSWITCHSTR, rwSWITCH}},
        {"If if", {IDENT, rwIF}},
        {"NL TAB SPC @ NLx", {'@', '@', '@', '@', IDENT}},
        {"<<= >>= !$= $= :: ++ --", {opSLASN, opSRASN, opSTRNE, opSTREQ, opCOLONCOLON, opPLUSPLUS, opMINUSMINUS}},
        {"\"open", {ILLEGAL_TOKEN, IDENT}},
        {"# ` \\", {ILLEGAL_TOKEN, ILLEGAL_TOKEN, ILLEGAL_TOKEN}},
        {"a // comment\n b /* block\n */ c", {IDENT, IDENT, IDENT}},
        {"true false", {INTCONST, INTCONST}},
        {"'tag' \"str\"", {TAGATOM, STRATOM}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, tokens(c.text)) << c.text;
}

// CMDlval is one global that holds the value of the latest token, so each value is checked before
// the next CMDlex call.
TEST(Scanner, TokenValues) {
    ScriptTestEnvironment::instance();
    CMDSetScanBuffer("e+5 0.1 0xFFFFFFFF 007 true $Abc NL", nullptr);
    CMDrestart(nullptr);
    ASSERT_EQ(FLTCONST, CMDlex());
    // With no digits before the exponent the text still scans as a float, and its value is zero.
    EXPECT_EQ(0.0, CMDlval.f);
    ASSERT_EQ(FLTCONST, CMDlex());
    EXPECT_EQ((F64)0.1f, CMDlval.f); // rounded to single precision
    ASSERT_EQ(INTCONST, CMDlex());
    // All 32 bits set, read as a signed S32, give -1; hexadecimal does not turn into a string as
    // an oversized decimal does.
    EXPECT_EQ(-1, CMDlval.i);
    ASSERT_EQ(INTCONST, CMDlex());
    EXPECT_EQ(7, CMDlval.i);
    ASSERT_EQ(INTCONST, CMDlex());
    EXPECT_EQ(1, CMDlval.i);
    ASSERT_EQ(VAR, CMDlex());
    // Compares pointers, not characters: it holds because interning $Abc and $abc yields the same
    // entry, whatever the case.
    EXPECT_EQ(Con::intern("$abc"), CMDlval.s);
    ASSERT_EQ('@', CMDlex());
    // NL, TAB and SPC share the token '@', so only the value tells which character is meant.
    EXPECT_EQ('\n', CMDlval.i);
    EXPECT_EQ(0, CMDlex());
    // Asking again after the end must keep giving 0.
    EXPECT_EQ(0, CMDlex());
}

// A decimal keeps the interpreter's signed 32 bits; one beyond them stands as its own digits, the
// number it writes, never what its low bits happen to hold (4000000000 once counted -294,967,296).
TEST(Scanner, DecimalsBeyondTheSignedRangeStandAsTheirDigits) {
    ScriptTestEnvironment::instance();
    // 2147483647 is the largest signed 32-bit value and 2147483648 the first beyond it. 4294967296
    // is 2^32, whose low 32 bits are all zero, so truncation would show as 0.
    CMDSetScanBuffer("2147483647 2147483648 4000000000 4294967296 99999999999999999999999 007", nullptr);
    CMDrestart(nullptr);
    ASSERT_EQ(INTCONST, CMDlex());
    EXPECT_EQ(2147483647, CMDlval.i);
    for (const char* digits : {"2147483648", "4000000000", "4294967296", "99999999999999999999999"}) {
        ASSERT_EQ(STRATOM, CMDlex());
        EXPECT_STREQ(digits, CMDlval.str);
    }
    // An integer after the oversized ones shows that the switch to STRATOM applies to one token
    // and does not stick.
    ASSERT_EQ(INTCONST, CMDlex());
    EXPECT_EQ(7, CMDlval.i);
    EXPECT_EQ(0, CMDlex());
}

// Names have no length limit: long variable and identifier names are tokens like short ones.
TEST(Scanner, NamesOfAnyLengthAreTokens) {
    ScriptTestEnvironment::instance();
    // With the leading $ or % the names are one character longer, so the lengths tried are 1023,
    // 1024, 1025, 5000 and 5001.
    for (size_t length : {1023u, 1024u, 5000u}) {
        std::string ident(length, 'n');
        std::string text = "$" + ident + " %" + ident + " " + ident;
        CMDSetScanBuffer(text.c_str(), nullptr);
        CMDrestart(nullptr);
        ASSERT_EQ(VAR, CMDlex());
        EXPECT_EQ(Con::intern(("$" + ident).c_str()), CMDlval.s);
        ASSERT_EQ(VAR, CMDlex());
        EXPECT_EQ(Con::intern(("%" + ident).c_str()), CMDlval.s);
        ASSERT_EQ(IDENT, CMDlex());
        EXPECT_EQ(Con::intern(ident.c_str()), CMDlval.s);
        // The end right after three tokens proves that no long name was split in two.
        EXPECT_EQ(0, CMDlex());
    }
    std::string name(2000, 'v');
    // Takes the long name through compiling and running too, as a variable and as a function: the
    // variable holds 4, the function returns 4 + 1, and $long reads back as "5".
    Con::evaluate(
        ("$" + name + " = 4; function " + name + "() { return $" + name + " + 1; } $long = " + name + "();").c_str());
    EXPECT_STREQ("5", Con::getVariable("$long"));
}

TEST(Scanner, OnlyLineFeedsCountLines) {
    ScriptTestEnvironment::instance();
    CMDSetScanBuffer("a\nb\r\nc\rd", nullptr);
    CMDrestart(nullptr);
    std::vector<S32> lines;
    while (CMDlex() > 0)
        lines.push_back(CMDGetLineIndex());
    EXPECT_EQ((std::vector<S32>{1, 2, 3, 3}), lines);
}

TEST(Scanner, MalformedEscapeEndsTheInput) {
    ScriptTestEnvironment::instance();
    CMDSetScanBuffer("\"a\\x4g\" b", nullptr);
    CMDrestart(nullptr);
    EXPECT_EQ(-1, CMDlex());
}

TEST(Escapes, CollapseTable) {
    struct Case {
        const char* in;
        // Ignored when ok is false. Cases with control bytes pass an explicit length to keep a
        // following character out of the hex escape.
        std::string out;
        bool ok;
    } cases[] = {
        {"a\\nb\\tc\\rd", "a\nb\tc\rd", true},
        {"\\x41\\x6a", "Aj", true},
        {"\\x4", "", false},
        {"\\xg1", "", false},
        {"x\\c0", std::string("x\x01", 2), true},
        {"\\c0x", std::string("\x02\x01x", 3), true},
        {"\\cr\\cp\\co\\c9", "\x0f\x10\x11\x0e", true},
        {"\\cz", "", false},
        {"\\q\\\\\\\"", "q\\\"", true},
    };
    for (const Case& c : cases) {
        // collapseEscape rewrites its argument in place, so each literal is first copied to
        // writable memory.
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%s", c.in);
        EXPECT_EQ(c.ok, collapseEscape(buf)) << c.in;
        if (c.ok) {
            EXPECT_EQ(c.out, std::string(buf)) << c.in;
        }
    }
}

TEST(Escapes, ExpandThenCollapseGivesTheTextBack) {
    std::string all;
    // Byte 0 would end the C string, and a leading 1 does not come back alone, as the last check
    // shows.
    for (int c = 2; c < 256; c++)
        all += (char)c;
    // The longest escape, \xNN, takes four characters per byte; one more holds the terminator.
    std::vector<char> expanded(all.size() * 4 + 1);
    expandEscape(expanded.data(), all.c_str());
    EXPECT_NE(nullptr, std::strstr(expanded.data(), "\\x10")); // 16 is not written as \cp
    EXPECT_NE(nullptr, std::strstr(expanded.data(), "\\c7"));  // 11
    std::string roundTrip(expanded.data());
    ASSERT_TRUE(collapseEscape(roundTrip.data()));
    // The collapsed text is shorter than the string's stored size, so c_str() is used to cut it at
    // the new terminator.
    EXPECT_EQ(all, std::string(roundTrip.c_str()));

    char leading[8];
    expandEscape(leading, "\x01");
    EXPECT_STREQ("\\c0", leading);
    ASSERT_TRUE(collapseEscape(leading));
    // A leading \c0 collapses to two bytes, 2 then 1, so this one input does not return as it was.
    EXPECT_STREQ("\x02\x01", leading);
}

} // namespace
