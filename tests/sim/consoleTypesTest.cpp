// Every text form of the base console types: set from text, read back, and the messages for
// malformed input.
#include "simTestSupport.h"

#include "core/color.h"
#include "core/tVector.h"
#include "sim/consoleTypes.h"
#include "sim/simObjectPtr.h"

#include <functional>

namespace {

// Checks how the console types turn text into stored values and back. The main test is a table:
// each Row names a type, a field of Storage, the arguments to write, the text to read back and the
// console line to expect, and one loop runs every row through writeElement and readElement on a
// fresh Storage. The starting values here matter, because rows with a rejected argument count
// mostly expect to read them back unchanged. Enums, flags, interning, element indexes and long
// lists need extra parameters or several steps, so they have tests of their own.
struct Storage {
    // Stays null when a write is refused, which is why the string rows with two arguments expect a
    // null result and not an empty text.
    const char* text = nullptr;
    U8 byte = 7;
    S32 integer = 5;
    F32 real = 0.5f;
    bool flag = false;
    U32 word = 0;
    Vector<S32> ints;
    Vector<F32> reals;
    Vector<bool> bools;
    ColorF colorF{0.1f, 0.2f, 0.3f, 0.4f};
    ColorI colorI{1, 2, 3, 4};
    SimObjectPtr<SimObject> object;
    Storage() {
        // The lists start filled so that a write has to replace their content: "1 2 3" must read
        // back without the two nines, and a write with no arguments must leave the list empty.
        ints.push_back(9);
        ints.push_back(9);
        reals.push_back(9);
        bools.push_back(true);
    }
};

// One case of the table in TextFormsRoundTrip. The argument pointers are not owned, so the texts
// behind them must outlive the row.
struct Row {
    const char* name;
    // Points to the variable that holds the type id; the loop reads the id through it when the row
    // runs.
    S32* type;
    // Picks the field to use from the Storage it is given, since that object does not exist until
    // the row runs.
    std::function<void*(Storage&)> member;
    std::vector<const char*> args;
    // Null means that readElement itself must return null, which differs from an expected empty
    // text.
    const char* expected;
    const char* message; // the console line, or "" for none
};

// No entry has the value 0, so the 0 stored for an unknown name has no name to read back.
const EnumTable::Enums gDirections[] = {{1, "North"}, {2, "South"}, {4, "East"}};
// The count is written by hand and has to change together with the array.
EnumTable gDirectionTable(3, gDirections);

} // namespace

class ConsoleTypesTest : public simtest::SimTest {};

TEST_F(ConsoleTypesTest, BaseTypeIdsFollowTheFixedOrder) {
    // The position in this array is the expected id: TypeString is 0, TypeS32 is 4 and
    // TypeSimObjectName is 15. A type inserted in the middle shifts those after it, and the loop
    // bound of 16 has to follow the array's length.
    S32* ids[] = {&TypeString, &TypeCaseString, &TypeFilename,     &TypeS8,           &TypeS32,  &TypeS32Vector,
                  &TypeF32,    &TypeF32Vector,  &TypeBool,         &TypeBoolVector,   &TypeEnum, &TypeFlag,
                  &TypeColorF, &TypeColorI,     &TypeSimObjectPtr, &TypeSimObjectName};
    for (S32 i = 0; i < 16; i++) {
        EXPECT_EQ(*ids[i], i);
        // An assertion that ends the test, because the next line calls through this pointer.
        ASSERT_NE(ConsoleBaseType::getType(i), nullptr);
        EXPECT_EQ(ConsoleBaseType::getType(i)->getTypeID(), i);
    }
    // One entry more than there are types; the last is null, and ids outside give null.
    EXPECT_EQ(gConsoleTypeTable.size(), size_t(ConsoleBaseType::getTypeCount()) + 1);
    EXPECT_EQ(gConsoleTypeTable.back(), nullptr);
    EXPECT_EQ(ConsoleBaseType::getType(-1), nullptr);
    EXPECT_EQ(ConsoleBaseType::getType(1000), nullptr);
    EXPECT_STREQ(ConsoleBaseType::getType(TypeS8)->getTypeClassName(), "char");
    EXPECT_STREQ(ConsoleBaseType::getType(TypeSimObjectName)->getTypeClassName(), "SimObjectPtr");
}

TEST_F(ConsoleTypesTest, TextFormsRoundTrip) {
    SimObject* named = new SimObject;
    ASSERT_TRUE(named->registerObject("WhiteRook"));
    // An object without a name tells the two object types apart: TypeSimObjectPtr reads back its
    // id, while TypeSimObjectName reads back an empty text.
    SimObject* nameless = new SimObject;
    ASSERT_TRUE(nameless->registerObject());
    // Kept in a string of its own because several rows hold pointers into it until the loop ends.
    std::string namelessId = nameless->getIdString();

    auto text = [](Storage& s) -> void* { return &s.text; };
    auto byte = [](Storage& s) -> void* { return &s.byte; };
    auto integer = [](Storage& s) -> void* { return &s.integer; };
    auto real = [](Storage& s) -> void* { return &s.real; };
    auto flag = [](Storage& s) -> void* { return &s.flag; };
    auto ints = [](Storage& s) -> void* { return &s.ints; };
    auto reals = [](Storage& s) -> void* { return &s.reals; };
    auto bools = [](Storage& s) -> void* { return &s.bools; };
    auto colorF = [](Storage& s) -> void* { return &s.colorF; };
    auto colorI = [](Storage& s) -> void* { return &s.colorI; };
    auto object = [](Storage& s) -> void* { return &s.object; };

    // Numbers too large for a byte keep their low eight bits: 258 becomes 2, 300 becomes 44 and -1
    // becomes 255. A list given as one text is read as numbers up to the first thing that is not
    // one, so "7 x 9" gives 7 and a bool list of "true" gives nothing; given as separate
    // arguments, the words true and false do count. Colours fill a missing alpha with full
    // opacity, 1 for ColorF and 255 for ColorI.
    const Row rows[] = {
        {"string", &TypeString, text, {"Hello"}, "Hello", ""},
        {"string two args",
         &TypeString,
         text,
         {"a", "b"},
         nullptr,
         "(TypeString) Cannot set multiple args to a single string."},
        {"caseString", &TypeCaseString, text, {"MiXeD"}, "MiXeD", ""},
        {"caseString two args",
         &TypeCaseString,
         text,
         {"a", "b"},
         nullptr,
         "(TypeCaseString) Cannot set multiple args to a single string."},
        {"filename", &TypeFilename, text, {"data/board.dts"}, "data/board.dts", ""},
        {"filename two args",
         &TypeFilename,
         text,
         {"a", "b"},
         nullptr,
         "(TypeFilename) Cannot set multiple args to a single filename."},
        {"S8 wraps", &TypeS8, byte, {"-1"}, "255", ""},
        {"S8 low bits", &TypeS8, byte, {"258"}, "2", ""},
        {"S8 two args", &TypeS8, byte, {"1", "2"}, "7", "(TypeU8) Cannot set multiple args to a single S32."},
        {"S32", &TypeS32, integer, {"-42"}, "-42", ""},
        {"S32 not a number", &TypeS32, integer, {"abc"}, "0", ""},
        {"S32 leading digits", &TypeS32, integer, {"12abc"}, "12", ""},
        {"S32 two args", &TypeS32, integer, {"1", "2"}, "5", "(TypeS32) Cannot set multiple args to a single S32."},
        {"S32 list", &TypeS32Vector, ints, {"1 2 3"}, "1 2 3", ""},
        {"S32 list stops at text", &TypeS32Vector, ints, {"7 x 9"}, "7", ""},
        {"S32 list empty", &TypeS32Vector, ints, {""}, "", ""},
        {"S32 list as args", &TypeS32Vector, ints, {"4", "5", "6"}, "4 5 6", ""},
        {"S32 list no args",
         &TypeS32Vector,
         ints,
         {},
         "",
         "Vector<S32> must be set as { a, b, c, ... } or \"a b c ...\""},
        {"F32", &TypeF32, real, {"1.25"}, "1.25", ""},
        {"F32 two args", &TypeF32, real, {"1", "2"}, "0.5", "(TypeF32) Cannot set multiple args to a single F32."},
        {"F32 list", &TypeF32Vector, reals, {"0.5 1.5"}, "0.5 1.5", ""},
        {"F32 list as args", &TypeF32Vector, reals, {"1", "2.5"}, "1 2.5", ""},
        {"F32 list no args",
         &TypeF32Vector,
         reals,
         {},
         "",
         "Vector<F32> must be set as { a, b, c, ... } or \"a b c ...\""},
        {"bool true", &TypeBool, flag, {"true"}, "1", ""},
        {"bool TRUE", &TypeBool, flag, {"TRUE"}, "1", ""},
        {"bool number", &TypeBool, flag, {"2"}, "1", ""},
        {"bool zero", &TypeBool, flag, {"0"}, "0", ""},
        {"bool empty", &TypeBool, flag, {""}, "0", ""},
        {"bool two args", &TypeBool, flag, {"1", "1"}, "0", "(TypeBool) Cannot set multiple args to a single bool."},
        {"bool list", &TypeBoolVector, bools, {"1 0 5"}, "1 0 1", ""},
        {"bool list as args", &TypeBoolVector, bools, {"true", "false", "5"}, "1 0 1", ""},
        {"bool list of words", &TypeBoolVector, bools, {"true"}, "", ""},
        {"bool list no args",
         &TypeBoolVector,
         bools,
         {},
         "",
         "Vector<bool> must be set as { a, b, c, ... } or \"a b c ...\""},
        {"ColorF three", &TypeColorF, colorF, {"1 0.5 0"}, "1 0.5 0 1", ""},
        {"ColorF one", &TypeColorF, colorF, {"0.2"}, "0.2 0 0 1", ""},
        {"ColorF as three args", &TypeColorF, colorF, {"1", "0", "0"}, "1 0 0 1", ""},
        {"ColorF as four args", &TypeColorF, colorF, {"1", "0", "0", "0.5"}, "1 0 0 0.5", ""},
        {"ColorF two args",
         &TypeColorF,
         colorF,
         {"1", "0"},
         "0.1 0.2 0.3 0.4",
         "Color must be set as { r, g, b [,a] }"},
        {"ColorI wraps", &TypeColorI, colorI, {"300 -1 0 128"}, "44 255 0 128", ""},
        {"ColorI three", &TypeColorI, colorI, {"10 20 30"}, "10 20 30 255", ""},
        {"ColorI as three args", &TypeColorI, colorI, {"10", "20", "30"}, "10 20 30 255", ""},
        {"ColorI two args", &TypeColorI, colorI, {"1", "2"}, "1 2 3 4", "Color must be set as { r, g, b [,a] }"},
        {"object by name", &TypeSimObjectPtr, object, {"whiterook"}, "WhiteRook", ""},
        {"object by id", &TypeSimObjectPtr, object, {namelessId.c_str()}, namelessId.c_str(), ""},
        {"object missing", &TypeSimObjectPtr, object, {"NoSuchThing"}, "", ""},
        {"object two args",
         &TypeSimObjectPtr,
         object,
         {"a", "b"},
         "",
         "(TypeSimObjectPtr) Cannot set multiple args to a single S32."},
        {"object name", &TypeSimObjectName, object, {"WHITEROOK"}, "WhiteRook", ""},
        {"object name of nameless", &TypeSimObjectName, object, {namelessId.c_str()}, "", ""},
        {"object name two args",
         &TypeSimObjectName,
         object,
         {"a", "b"},
         "",
         "(TypeSimObjectName) Cannot set multiple args to a single S32."},
    };

    for (const Row& row : rows) {
        // Adds the row's name to any failure below, as all rows share the same checks.
        SCOPED_TRACE(row.name);
        // New for each row, so no row sees what another one wrote.
        Storage storage;
        simtest::clearLines();
        // The cast is needed because the row is const, which makes data() return pointers to const
        // elements. The count comes from the vector, so a row with empty braces writes with zero
        // arguments.
        ConsoleBaseType::writeElement(*row.type, row.member(storage), 0, S32(row.args.size()),
                                      const_cast<const char**>(row.args.data()));
        const char* got = ConsoleBaseType::readElement(*row.type, row.member(storage), 0);
        if (row.expected)
            EXPECT_STREQ(got, row.expected);
        else
            EXPECT_EQ(got, nullptr);
        // Tests the first character, so message has to be "" and not null when no line is
        // expected.
        if (*row.message) {
            // Guards the index below. If it fails, the whole test ends and the remaining rows do
            // not run.
            ASSERT_EQ(simtest::lines().size(), 1u);
            EXPECT_EQ(simtest::lines()[0].text, row.message);
            // A refused write is reported as an ordinary line, not as a warning or an error.
            EXPECT_EQ(simtest::lines()[0].level, ConsoleLogEntry::Normal);
        } else {
            EXPECT_TRUE(simtest::lines().empty()) << simtest::transcript();
        }
    }
}

TEST_F(ConsoleTypesTest, StringsAreInternedWithTheirFirstCase) {
    const char* first = nullptr;
    const char* second = nullptr;
    const char* a[] = {"ChessBoard"};
    const char* b[] = {"CHESSBOARD"};
    ConsoleBaseType::writeElement(TypeString, &first, 0, 1, a);
    ConsoleBaseType::writeElement(TypeString, &second, 0, 1, b);
    // Compares the pointers, not the text: both spellings must lead to the same stored string. The
    // spelling kept is the first one, so the two writes cannot change places.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "ChessBoard");

    // Written after ChessBoard is already stored, to show that TypeCaseString keeps its own
    // spelling and does not take over the earlier one.
    const char* kept = nullptr;
    const char* c[] = {"CHESSBOARD"};
    ConsoleBaseType::writeElement(TypeCaseString, &kept, 0, 1, c);
    EXPECT_STREQ(kept, "CHESSBOARD");
    EXPECT_NE(kept, first);
}

TEST_F(ConsoleTypesTest, EnumsAndFlags) {
    // Neither 0 nor a value in the table, so the checks below can only pass if the write took
    // place.
    S32 value = 99;
    const char* east[] = {"east"};
    // Names match regardless of case on the way in, and the table's own spelling comes back on the
    // way out.
    ConsoleBaseType::writeElement(TypeEnum, &value, 0, 1, east, &gDirectionTable);
    EXPECT_EQ(value, 4);
    EXPECT_STREQ(ConsoleBaseType::readElement(TypeEnum, &value, 0, &gDirectionTable), "East");
    const char* nowhere[] = {"Up"};
    ConsoleBaseType::writeElement(TypeEnum, &value, 0, 1, nowhere, &gDirectionTable);
    EXPECT_EQ(value, 0);
    EXPECT_STREQ(ConsoleBaseType::readElement(TypeEnum, &value, 0, &gDirectionTable), "");
    // Other argument counts change nothing and say nothing.
    value = 2;
    const char* two[] = {"North", "South"};
    ConsoleBaseType::writeElement(TypeEnum, &value, 0, 2, two, &gDirectionTable);
    EXPECT_EQ(value, 2);

    // The starting bit lies outside the masks used below and must survive each write: setting 0x3
    // gives 0x13, and clearing 0x1 then gives 0x12.
    U32 word = 0x10;
    const char* yes[] = {"true"};
    const char* no[] = {"0"};
    ConsoleBaseType::writeElement(TypeFlag, &word, 0, 1, yes, nullptr, 0x3);
    EXPECT_EQ(word, 0x13u);
    EXPECT_STREQ(ConsoleBaseType::readElement(TypeFlag, &word, 0, nullptr, 0x1), "true");
    ConsoleBaseType::writeElement(TypeFlag, &word, 0, 1, no, nullptr, 0x1);
    EXPECT_EQ(word, 0x12u);
    // Bit 0x2 is still set, but the mask 0x1 looks only at the cleared bit. Flags read back as
    // words, where TypeBool gives 1 or 0.
    EXPECT_STREQ(ConsoleBaseType::readElement(TypeFlag, &word, 0, nullptr, 0x1), "false");
    // A wrong count says so and sets the bits as for true.
    ConsoleBaseType::writeElement(TypeFlag, &word, 0, 0, nullptr, nullptr, 0x1);
    EXPECT_EQ(word, 0x13u);
    // Nothing was cleared earlier in this test, so a count of one also proves that the unknown
    // enum name and the wrong enum count printed nothing.
    ASSERT_EQ(simtest::lines().size(), 1u);
    EXPECT_EQ(simtest::lines()[0].text, "flag must be true or false");
    // A mask of 0 changes nothing and reads as false.
    ConsoleBaseType::writeElement(TypeFlag, &word, 0, 1, no, nullptr, 0);
    EXPECT_EQ(word, 0x13u);
    EXPECT_STREQ(ConsoleBaseType::readElement(TypeFlag, &word, 0, nullptr, 0), "false");
}

TEST_F(ConsoleTypesTest, ElementsAreAddressedByIndex) {
    S32 values[3] = {1, 2, 3};
    const char* nine[] = {"9"};
    // The address passed is that of the array; the index 2 selects the third element. Reading
    // index 1 afterwards shows that its neighbour kept its value.
    ConsoleBaseType::writeElement(TypeS32, values, 2, 1, nine);
    EXPECT_EQ(values[2], 9);
    EXPECT_STREQ(ConsoleBaseType::readElement(TypeS32, values, 1), "2");
}

TEST_F(ConsoleTypesTest, LongBoolListsReadBackWhole) {
    Vector<bool> many;
    for (int i = 0; i < 2000; i++)
        many.push_back(true);
    // Copied into a string so that length and content can be checked on the same text.
    std::string text = ConsoleBaseType::readElement(TypeBoolVector, &many, 0);
    // 2000 digits and the 1999 spaces between them make 3999 characters, so a shortened list or a
    // trailing space would fail.
    EXPECT_EQ(text.size(), 2000u * 2 - 1);
    EXPECT_EQ(text.substr(0, 5), "1 1 1");
}
