// The math types' text forms, and the math script functions run as a script whose console
// transcript must match the expected one.
#include "simTestSupport.h"

#include "math/mMatrix.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"

#include <fstream>
#include <sstream>

namespace {

// Checks how the math types read and write their text forms, and runs the math script functions
// against a recorded transcript. Table rows drive most tests: a type is looked up by its id, raw
// storage is prepared as the value, texts are set into it, and the value is read back as text
// along with any console message. Further tests cover names, sizes and ids, and show that a value
// with a non-finite number leaves the old one untouched.
struct Row {
    S32* type;
    const char* initial;           // set first as one text ("" for none)
    std::vector<const char*> args; // then set from these texts
    const char* expected;          // read back
    const char* message;           // console output of the second set
};

// Returns the file's bytes unchanged, or an empty string if it cannot be opened, which the
// transcript test checks for.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

class MathTypesTest : public simtest::SimTest {};

TEST_F(MathTypesTest, TextFormsAndMessages) {
    // One text may hold fewer numbers than the type: "1 2" over the Point3F "4 5 6" gives "1 2 6".
    // Separate texts must match the count for points and rectangles, and Box3F takes one text
    // only. A matrix position is less even: "4" alone gives "4 0 0", while "4" and "5" over "1 2
    // 3" give "4 5 3". A wrong count leaves the value as it was, except for a rotation, which
    // falls back to "1 0 0 0". A rotation's axis is also normalised, so "0 2 0 45" reads back as
    // "0 1 0 45".
    const Row rows[] = {
        {&TypePoint2I, "", {"3 -4"}, "3 -4", ""},
        {&TypePoint2I, "1 2", {"7"}, "7 2", ""},
        {&TypePoint2I, "1 2", {"5", "6"}, "5 6", ""},
        {&TypePoint2I, "1 2", {"5", "6", "7"}, "1 2", "Point2I must be set as { x, y } or \"x y\"\n"},
        {&TypePoint2F, "", {"0.5 -1.25"}, "0.5 -1.25", ""},
        {&TypePoint2F, "", {"1"}, "1 0", ""},
        {&TypePoint2F, "1 1", {"x"}, "1 1", ""},
        {&TypePoint3F, "4 5 6", {"1 2"}, "1 2 6", ""},
        {&TypePoint3F, "4 5 6", {"1", "2", "3"}, "1 2 3", ""},
        {&TypePoint3F, "4 5 6", {"1", "2"}, "4 5 6", "Point3F must be set as { x, y, z } or \"x y z\"\n"},
        {&TypePoint4F, "", {"1 2 3 4"}, "1 2 3 4", ""},
        {&TypePoint4F, "", {"1", "2"}, "0 0 0 0", "Point4F must be set as { x, y, z, w } or \"x y z w\"\n"},
        {&TypeRectI, "", {"1 2 30 40"}, "1 2 30 40", ""},
        {&TypeRectI, "", {"1", "2", "3", "4"}, "1 2 3 4", ""},
        {&TypeRectI, "", {"1", "2"}, "0 0 0 0", "RectI must be set as { x, y, w, h } or \"x y w h\"\n"},
        {&TypeRectF, "", {"0.5 1 2 3"}, "0.5 1 2 3", ""},
        {&TypeRectF, "", {"1", "2", "3"}, "0 0 0 0", "RectF must be set as { x, y, w, h } or \"x y w h\"\n"},
        {&TypeBox3F, "", {"-1 -2 -3 1 2 3"}, "-1 -2 -3 1 2 3", ""},
        {&TypeBox3F,
         "",
         {"0", "0", "0", "1", "1", "1"},
         "0 0 0 0 0 0",
         "Box3F must be set as \"xMin yMin zMin xMax yMax zMax\"\n"},
        {&TypeMatrixPosition, "", {"1 2 3"}, "1 2 3", ""},
        {&TypeMatrixPosition, "", {"1 2 3 0.5"}, "1 2 3 0.5", ""},
        {&TypeMatrixPosition, "1 2 3 0.5", {"4"}, "4 0 0", ""},
        {&TypeMatrixPosition, "1 2 3", {"4", "5"}, "4 5 3", ""},
        {&TypeMatrixPosition,
         "1 2 3",
         {"1", "2", "3", "4", "5"},
         "1 2 3",
         "Matrix position must be set as { x, y, z, w } or \"x y z w\"\n"},
        {&TypeMatrixRotation, "", {"0 0 1 90"}, "0 0 1 90", ""},
        {&TypeMatrixRotation, "", {"0", "2", "0", "45"}, "0 1 0 45", ""},
        {&TypeMatrixRotation,
         "0 0 1 90",
         {"0", "0", "1"},
         "1 0 0 0",
         "Matrix rotation must be set as { x, y, z, angle } or \"x y z angle\"\n"},
    };
    for (const Row& row : rows) {
        ConsoleBaseType* type = ConsoleBaseType::getType(*row.type);
        ASSERT_NE(type, nullptr);
        // Names the type and the first text in any failure message; a row therefore needs at least
        // one text.
        SCOPED_TRACE(std::string(type->getTypeClassName()) + " " + row.args[0]);
        // Sixty-four bytes hold a MatrixF of sixteen floats, the largest value in the table.
        alignas(16) U8 storage[64] = {};
        new (storage) MatrixF(true);
        // The two matrix types change only part of a matrix and need a valid one to start from.
        // The others must start from zero: over an identity matrix, a refused Point4F would read
        // back "1 0 0 0" instead of "0 0 0 0".
        if (*row.type != TypeMatrixPosition && *row.type != TypeMatrixRotation)
            std::fill(std::begin(storage), std::end(storage), U8(0));
        const char* initial = row.initial;
        if (*initial)
            type->setData(storage, 1, &initial, nullptr, 0);
        // Drops anything printed while the initial value was set, so the message checked belongs
        // to the second set.
        simtest::clearLines();
        // Copied because the row is const, while setData takes a pointer to changeable text
        // pointers.
        std::vector<const char*> args = row.args;
        type->setData(storage, S32(args.size()), args.data(), nullptr, 0);
        EXPECT_EQ(simtest::transcript(), row.message);
        EXPECT_STREQ(type->getData(storage, nullptr, 0), row.expected);
    }
}

TEST_F(MathTypesTest, RotationLeavesTranslationAndBottomRowAlone) {
    MatrixF m(true);
    // Column 3 holds the translation, which is what the position type reads back below.
    m.setColumn(3, Point3F(7, 8, 9));
    ConsoleBaseType* rotation = ConsoleBaseType::getType(TypeMatrixRotation);
    const char* text = "1 0 0 180";
    rotation->setData(&m, 1, &text, nullptr, 0);
    EXPECT_STREQ(ConsoleBaseType::getType(TypeMatrixPosition)->getData(&m, nullptr, 0), "7 8 9");
    // Half a turn about x turns y and z around, so this diagonal entry becomes cos 180 = -1. It
    // proves the rotation was really applied and the translation did not survive merely because
    // nothing happened.
    EXPECT_FLOAT_EQ(m(1, 1), -1.0f);
    EXPECT_FLOAT_EQ(m(3, 3), 1.0f);
}

TEST_F(MathTypesTest, TypesHaveTheirNamesAndSizes) {
    struct Expect {
        S32* type;
        const char* name;
        U32 size;
    } expects[] = {{&TypePoint2I, "Point2I", 8},
                   {&TypePoint2F, "Point2F", 8},
                   {&TypePoint3F, "Point3F", 12},
                   {&TypePoint4F, "Point4F", 16},
                   {&TypeRectI, "RectI", 16},
                   {&TypeRectF, "RectF", 16},
                   {&TypeMatrixPosition, "MatrixPosition", 4},
                   {&TypeMatrixRotation, "MatrixRotation", 64},
                   {&TypeBox3F, "Box3F", 24}};
    for (const Expect& e : expects) {
        ConsoleBaseType* type = ConsoleBaseType::getType(*e.type);
        ASSERT_NE(type, nullptr) << e.name;
        EXPECT_STREQ(type->getTypeClassName(), e.name);
        // Compares the size the type was registered with. For MatrixPosition that is 4, although
        // the tests here hand it a whole MatrixF.
        EXPECT_EQ(type->getTypeSize(), e.size);
    }
    // Registered in their fixed order, one after another.
    EXPECT_EQ(TypeBox3F - TypePoint2I, 8);
}

// BRASK_UPDATE_TRANSCRIPTS=1 rewrites the expected transcript.
TEST_F(MathTypesTest, ScriptFunctionsTranscript) {
    std::string base = std::string(BRASK_TEST_DATA) + "/sim/mathFunctions";
    std::string source = readFile(base + ".cs");
    // An empty script would otherwise be compared with, or recorded as, an empty transcript.
    ASSERT_FALSE(source.empty());
    Con::evaluate(source.c_str(), false, "mathFunctions.cs");
    std::string got = simtest::transcript();
    // Any value of the variable, even an empty one, switches to rewriting; the comparison is then
    // skipped.
    if (std::getenv("BRASK_UPDATE_TRANSCRIPTS")) {
        std::ofstream(base + ".out", std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(readFile(base + ".out"), got);
}

// Every float-carrying type refuses a value with a number that is not finite, however it is
// given (one text, several texts, part of the numbers), and the member keeps its old value.
TEST_F(MathTypesTest, NonFiniteValuesAreRefusedWholeByEveryFloatType) {
    struct Case {
        S32* type;
        const char* good;
        std::vector<const char*> bad;
    };
    // Each row gives a valid starting value and the texts that must be refused. "1e39" looks like
    // an ordinary number but exceeds the largest F32, about 3.4e38, and so becomes infinite.
    const Case cases[] = {
        {&TypeF32, "1.5", {"nan"}},
        {&TypePoint2F, "1 2", {"nan 0"}},
        {&TypePoint2F, "1 2", {"3 inf"}},
        {&TypePoint3F, "1 2 3", {"nan nan nan"}},
        {&TypePoint3F, "1 2 3", {"0", "0", "-inf"}},
        {&TypePoint3F, "1 2 3", {"1e39"}}, // only x given; still refused
        {&TypePoint4F, "1 2 3 4", {"1 2 3 nan"}},
        {&TypeRectF, "1 2 3 4", {"nan 2 3 4"}},
        {&TypeBox3F, "0 0 0 1 1 1", {"0 0 0 1 1 inf"}},
        {&TypeMatrixPosition, "1 2 3", {"nan 0 0"}},
        {&TypeMatrixRotation, "0 0 1 90", {"0 0 1 nan"}},
        {&TypeMatrixRotation, "0 0 1 90", {"nan", "0", "1", "90"}},
    };
    for (const Case& c : cases) {
        ConsoleBaseType* type = ConsoleBaseType::getType(*c.type);
        ASSERT_NE(type, nullptr);
        SCOPED_TRACE(std::string(type->getTypeName()) + " " + c.bad[0]);
        alignas(16) U8 storage[64] = {};
        new (storage) MatrixF(true);
        const char* good = c.good;
        // The valid value must really be stored first, or finding it unchanged afterwards would
        // prove nothing.
        ASSERT_TRUE(ConsoleBaseType::writeElement(*c.type, storage, 0, 1, &good));
        // Kept as a string of its own, because getData is called again before the two are
        // compared.
        const std::string before = type->getData(storage, nullptr, 0);
        simtest::clearLines();
        std::vector<const char*> args = c.bad;
        EXPECT_FALSE(ConsoleBaseType::writeElement(*c.type, storage, 0, S32(args.size()), args.data(), nullptr, 0,
                                                   "Thing.field"));
        EXPECT_EQ(type->getData(storage, nullptr, 0), before);
        // Only the fixed start of the message is searched for, up to the opening quote, since the
        // quoted value differs from row to row.
        EXPECT_NE(simtest::transcript().find("Thing.field must be finite, not \""), std::string::npos)
            << simtest::transcript();
    }
    // Types that carry no floats are untouched by the check.
    S32 count = 0;
    const char* text = "7";
    EXPECT_TRUE(ConsoleBaseType::writeElement(TypeS32, &count, 0, 1, &text));
    EXPECT_EQ(count, 7);
    // An argument converted the same way.
    Point3F p(1, 2, 3);
    // Here the destination is a plain variable and the last argument a description instead of a
    // field name; a refused text must leave p at 1 2 3.
    EXPECT_FALSE(ConsoleBaseType::convertArgument(TypePoint3F, &p, "nan nan nan", "push velocity"));
    EXPECT_EQ(p, Point3F(1, 2, 3));
    EXPECT_TRUE(ConsoleBaseType::convertArgument(TypePoint3F, &p, "4 5 6", "push velocity"));
    EXPECT_EQ(p, Point3F(4, 5, 6));
}
