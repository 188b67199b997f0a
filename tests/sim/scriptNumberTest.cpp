// Numbers that scripts hand the engine pass one conversion: a value that is not finite is refused
// (the target keeps its value and the console says so) or, where the number has a range, clamped;
// whole numbers taken from floats saturate. Text and the characters it cuts are tested in core.
#include "simTestSupport.h"

#include "core/color.h"
#include "core/unicode.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

class ScriptNumberTest : public simtest::SimTest {};

TEST_F(ScriptNumberTest, FloatsThatAreNotFiniteAreRefusedAndTheTargetKept) {
    struct Case {
        const char* text;
        bool taken;
        F32 value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},   {"-2", true, -2.0f},   {"abc", true, 0.0f},  {"", true, 0.0f},
        {"nan", false, 7.0f},  {"-nan", false, 7.0f}, {"inf", false, 7.0f}, {"-inf", false, 7.0f},
        {"1e39", false, 7.0f}, {"3e38", true, 3e38f},
    };
    for (const Case& c : cases) {
        simtest::clearLines();
        F32 out = 7.0f;
        EXPECT_EQ(ScriptNumber::toFloat(c.text, "thing level", &out), c.taken) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_EQ(simtest::transcript(),
                  c.taken ? std::string() : "thing level must be finite, not \"" + std::string(c.text) + "\"\n");
    }
}

TEST_F(ScriptNumberTest, RangedFloatsRefuseNaNAndClampTheRest) {
    struct Case {
        const char* text;
        bool taken;
        F32 value;
    };
    const Case cases[] = {{"0.25", true, 0.25f}, {"-3", true, 0.0f},   {"9", true, 1.0f},
                          {"inf", true, 1.0f},   {"-inf", true, 0.0f}, {"nan", false, 0.5f}};
    for (const Case& c : cases) {
        F32 out = 0.5f;
        EXPECT_EQ(ScriptNumber::toFloatIn(c.text, "level", 0.0f, 1.0f, &out), c.taken) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
}

TEST_F(ScriptNumberTest, PointsAndListsAreTakenWholeOrNotAtAll) {
    Point3F p(1, 2, 3);
    EXPECT_TRUE(ScriptNumber::toPoint("4 5", "spot", &p));
    EXPECT_EQ(p, Point3F(4, 5, 0));
    EXPECT_FALSE(ScriptNumber::toPoint("nan 20 0", "spot", &p));
    EXPECT_FALSE(ScriptNumber::toPoint("0 0 inf", "spot", &p));
    EXPECT_EQ(p, Point3F(4, 5, 0));

    F32 transform[7] = {1, 2, 3, 0, 0, 1, 0};
    EXPECT_TRUE(ScriptNumber::toFloatList("7 8", 7, "transform", transform));
    EXPECT_EQ(transform[0], 7.0f);
    EXPECT_EQ(transform[2], 3.0f) << "numbers the text lacks keep their values";
    EXPECT_FALSE(ScriptNumber::toFloatList("0 0 0 0 0 1 nan", 7, "transform", transform));
    EXPECT_EQ(transform[0], 7.0f);
    EXPECT_EQ(transform[6], 0.0f);

    const char* args[3] = {"1", "nan", "3"};
    F32 three[3] = {9, 9, 9};
    EXPECT_FALSE(ScriptNumber::toFloats(args, 3, "colour", three));
    EXPECT_EQ(three[0], 9.0f);
    args[1] = "2";
    EXPECT_TRUE(ScriptNumber::toFloats(args, 3, "colour", three));
    EXPECT_EQ(three[1], 2.0f);
}

TEST_F(ScriptNumberTest, WholeNumbersFromFloatsSaturate) {
    const F64 nan = std::numeric_limits<F64>::quiet_NaN(), inf = std::numeric_limits<F64>::infinity();
    EXPECT_EQ(ScriptNumber::saturateToS32(1e20), 2147483647);
    EXPECT_EQ(ScriptNumber::saturateToS32(-1e20), -2147483647 - 1);
    EXPECT_EQ(ScriptNumber::saturateToS32(nan), 0);
    EXPECT_EQ(ScriptNumber::saturateToS32(-inf), -2147483647 - 1);
    EXPECT_EQ(ScriptNumber::saturateToS32(-7.9), -7);
    EXPECT_EQ(ScriptNumber::saturateToU32(1e20), 4294967295u);
    EXPECT_EQ(ScriptNumber::saturateToU32(-5), 0u);
    EXPECT_EQ(ScriptNumber::saturateToU32(nan), 0u);
    EXPECT_EQ(ScriptNumber::saturateToU32(4294967294.5), 4294967294u);

    // As scripts meet it: mFloor and mCeil of numbers beyond the integers.
    EXPECT_STREQ(
        Con::evaluate("return mFloor(\"1e20\") SPC mCeil(\"-1e20\") SPC mFloor(\"nan\") SPC mCeil(\"inf\") SPC "
                      "mFloor(-2.5) SPC mCeil(2.5);"),
        "2147483647 -2147483648 0 2147483647 -3 3");
}

// A colour bound to a script variable takes the same refusal as every other float type.
TEST_F(ScriptNumberTest, AColourVariableRefusesANumberThatIsNotFinite) {
    static ColorF colour(0.5f, 0.5f, 0.5f, 1.0f);
    Con::addVariable("$testColour", TypeColorF, &colour);
    Con::evaluate("$testColour = \"nan 0 0 1\";");
    EXPECT_EQ(colour.red, 0.5f);
    EXPECT_NE(simtest::transcript().find("must be finite, not \"nan 0 0 1\""), std::string::npos)
        << simtest::transcript();
    Con::evaluate("$testColour = \"0.25 0 0 1\";");
    EXPECT_EQ(colour.red, 0.25f);
    Con::removeVariable("$testColour");
}

// getDynamicField answers at most 255 bytes and keeps the last whole character that fits.
TEST_F(ScriptNumberTest, ADynamicFieldLineKeepsWholeCharacters) {
    std::string value = "a";
    for (int i = 0; i < 200; i++)
        value += "\xC3\xA9";
    Con::setVariable("$long", value.c_str());
    Con::evaluate("$o = new ScriptObject(); $o.note = $long; $line = $o.getDynamicField(0); $o.delete();");
    const std::string line = Con::getVariable("$line");
    // "note", a tab, "a" and 124 whole letters: 254 bytes; a 255th would split the next one.
    EXPECT_EQ(line.size(), 254u);
    EXPECT_EQ(utf8CutLength(line.c_str(), 0xFFFFFFFFu), line.size());
    EXPECT_EQ(line.substr(0, 6), "note\ta");
}

} // namespace
