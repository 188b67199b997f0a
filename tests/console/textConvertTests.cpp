// Number texts the interpreter writes itself, against the C library's "%d" and "%g", and the
// numbers the string stack carries beside them against what parsing the text gives.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "console/stringStack.h"
#include "console/textConvert.h"
#include "platform/platformString.h"

namespace {

std::vector<S32> wholeCases() {
    std::vector<S32> values = {INT_MIN, INT_MIN + 1, -1000000000, -999999999, -65536, -1001, 1001, 9999, 10000,
                               65535, 999999, 1000000, 999999999, 1000000000, INT_MAX};
    // Around the one- and two-digit shortcuts and the first lengths past them.
    for (S32 v = -1100; v <= 1100; v++)
        values.push_back(v);
    return values;
}

TEST(TextConvert, WholeNumbersMatchPrintf) {
    for (S32 v : wholeCases()) {
        char want[16];
        std::snprintf(want, sizeof(want), "%d", v);
        char got[16];
        std::memset(got, 'x', sizeof(got));
        U32 len = formatScriptInt(got, v);
        EXPECT_STREQ(got, want) << v;
        EXPECT_EQ(len, std::strlen(want)) << v;
    }
}

TEST(TextConvert, FloatsMatchPrintfG) {
    std::vector<F64> values = {0.0,    -0.0,     0.5,       -0.5,     1.0 / 3,  2.5,         99.0,       -99.0,
                               100.0,  999999.0, -999999.0, 1000000., 1e-7,     123456789.0, 16777217.0, 1e300,
                               -1e300, NAN,      INFINITY,  -INFINITY};
    for (S32 v : wholeCases())
        values.push_back((F64)v);
    for (F64 v = -150; v <= 150; v += 0.25)
        values.push_back(v);
    for (F64 v : values) {
        char want[40];
        std::snprintf(want, sizeof(want), "%g", v);
        char got[40];
        U32 len = formatScriptFloat(got, v);
        EXPECT_STREQ(got, want) << v;
        EXPECT_EQ(len, std::strlen(want)) << v;
    }
}

// A number formatted onto the string stack reads back, as an integer and as a float, exactly as
// its text parses.
TEST(TextConvert, StringStackNumbersReadAsTheirText) {
    std::vector<F64> values = {0.0, -0.0, 7.0, -7.0, 42.0, -99.0, 100.0, 2.5, 16777217.0, 999999.0, 1e6, -1e6};
    for (S32 v : wholeCases())
        values.push_back((F64)v);
    for (F64 v : values) {
        STR.setFloatValue(v);
        EXPECT_EQ(STR.getIntValue(), dAtoi(STR.getStringValue())) << v;
        EXPECT_EQ(STR.getFloatValue(), (F64)dAtof(STR.getStringValue())) << v;
    }
    for (S32 v : wholeCases()) {
        STR.setIntValue((U32)v);
        EXPECT_EQ(STR.getIntValue(), dAtoi(STR.getStringValue())) << v;
        EXPECT_EQ(STR.getFloatValue(), (F64)dAtof(STR.getStringValue())) << v;
    }
    STR.setStringValue("");
}

} // namespace
