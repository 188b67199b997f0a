// Fields by name: declared and dynamic fields, copying between objects, and the text forms
// that objects write (script text and the console listing).
#include "simTestSupport.h"

#include "core/memStream.h"
#include "sim/scriptObject.h"
#include "sim/simFieldDictionary.h"
#include "sim/simSet.h"
#include "testClasses.h"

#include "sdk/os/hostConfig.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The tests hand names to the by-name accessors and the dictionary as the pointer Con::intern
// returns, not as a raw literal.
const char* slot(const char* name) {
    return Con::intern(name);
}

// Returns just the bytes that write produced: the stream's position after the call is their
// length. The buffer holds 65536 bytes, so a larger object tree needs a larger buffer.
std::string written(SimObject* object, U32 flags = 0) {
    std::vector<char> buffer(1 << 16);
    MemStream stream(U32(buffer.size()), buffer.data(), false, true);
    object->write(stream, 0, flags);
    return std::string(buffer.data(), stream.getPosition());
}

// Read in binary so that the comparison covers line ends too. A file that cannot be opened gives
// an empty string and shows up as a failed comparison.
std::string fixture(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/sim/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class SimFieldsTest : public simtest::SimTest {};

TEST_F(SimFieldsTest, DeclaredFieldsByName) {
    FieldsObject* object = new FieldsObject;
    ASSERT_TRUE(object->registerObject());
    object->setDataField(slot("count"), nullptr, "12");
    // Case matters neither in the field name nor in the value: MODE finds mode, and fast is stored
    // as 2. Reading gives the spelling Fast, not the text that was written.
    object->setDataField(slot("MODE"), nullptr, "fast");
    object->setDataField(slot("slots"), "2", "9");
    object->setDataField(slot("slots"), "3", "5");
    object->setDataField(slot("Test_Values_begingroup"), nullptr, "x");
    EXPECT_EQ(object->mCount, 12);
    EXPECT_EQ(object->mMode, 2);
    EXPECT_EQ(object->mSlots[2], 9);
    EXPECT_STREQ(object->getDataField(slot("count"), nullptr), "12");
    EXPECT_STREQ(object->getDataField(slot("mode"), nullptr), "Fast");
    EXPECT_STREQ(object->getDataField(slot("slots"), "2"), "9");
    // Indices outside the field read as empty and are not stored.
    EXPECT_STREQ(object->getDataField(slot("slots"), "3"), "");
    EXPECT_STREQ(object->getDataField(slot("slots"), nullptr), "");
    EXPECT_STREQ(object->getDataField(slot("count"), "1"), "");
    EXPECT_STREQ(object->getDataField(slot("Test_Values_begingroup"), nullptr), "");
    // Every write by name tells the object, the out-of-range one included; markers do not.
    EXPECT_EQ(object->modified.size(), 4u);
    // Nothing fell through to a dynamic field, not even slots with the index 3 it does not have,
    // so no dictionary was created.
    EXPECT_EQ(object->getFieldDictionary(), nullptr);
    object->deleteObject();
}

TEST_F(SimFieldsTest, DynamicFields) {
    SimObject* object = new SimObject;
    ASSERT_TRUE(object->registerObject());
    EXPECT_STREQ(object->getDataField(slot("colour"), nullptr), "");
    object->setDataField(slot("colour"), nullptr, "white");
    // Name and index are joined into one dynamic name, foo3, so both ways of asking below reach
    // the same entry.
    object->setDataField(slot("foo"), "3", "bar");
    EXPECT_STREQ(object->getDataField(slot("foo3"), nullptr), "bar");
    EXPECT_STREQ(object->getDataField(slot("foo"), "3"), "bar");
    SimFieldDictionary* fields = object->getFieldDictionary();
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->getFieldCount(), 2u);
    // The version follows the set of fields, not their values: black over white leaves it alone,
    // while the empty text removes colour and raises it by one.
    U32 version = fields->getVersion();
    object->setDataField(slot("colour"), nullptr, "black");
    EXPECT_EQ(fields->getVersion(), version);
    object->setDataField(slot("colour"), nullptr, "");
    EXPECT_EQ(fields->getFieldCount(), 1u);
    EXPECT_EQ(fields->getVersion(), version + 1);
    EXPECT_STREQ(object->getDataField(slot("colour"), nullptr), "");

    // Long names and indices are not cut.
    std::string longName(600, 'n');
    object->setDataField(slot(longName.c_str()), "123456", "long");
    EXPECT_STREQ(object->getDataField(slot((longName + "123456").c_str()), nullptr), "long");

    // With dynamic fields switched off, undeclared names are neither stored nor found.
    object->setModDynamicFields(false);
    // foo3 was stored earlier, yet it reads as empty while the switch is off. hidden2 is read
    // after the switch is back on, to show that its write was dropped and not merely concealed.
    object->setDataField(slot("hidden2"), nullptr, "x");
    EXPECT_STREQ(object->getDataField(slot("foo3"), nullptr), "");
    object->setModDynamicFields(true);
    EXPECT_STREQ(object->getDataField(slot("hidden2"), nullptr), "");

    EXPECT_FALSE(object->isLocked());
    object->setLocked(true);
    object->setHidden(false);
    EXPECT_TRUE(object->isLocked());
    EXPECT_FALSE(object->isHidden());
    EXPECT_STREQ(object->getDataField(slot("locked"), nullptr), "true");
    object->deleteObject();
}

TEST_F(SimFieldsTest, UpdatingAFieldKeepsItsPlaceInTheOrder) {
    SimFieldDictionary fields;
    const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (const char* name : names)
        fields.setFieldValue(slot(name), "1");
    // Slot names are compared as pointers, which works because they are interned. No particular
    // order is required, just that a new value for gamma moves no entry.
    std::vector<const char*> before;
    for (SimFieldDictionaryIterator it(&fields); *it; ++it)
        before.push_back((*it)->slotName);
    fields.setFieldValue(slot("gamma"), "2");
    std::vector<const char*> after;
    for (SimFieldDictionaryIterator it(&fields); *it; ++it)
        after.push_back((*it)->slotName);
    EXPECT_EQ(before, after);
    EXPECT_EQ(after.size(), 5u);
    // An object without dynamic fields has a null dictionary, so the iterator must accept null and
    // start out at its end.
    SimFieldDictionaryIterator none(nullptr);
    EXPECT_EQ(*none, nullptr);
}

TEST_F(SimFieldsTest, AssignFieldsFrom) {
    FieldsObject* source = new FieldsObject;
    ASSERT_TRUE(source->registerObject());
    source->setDataField(slot("count"), nullptr, "7");
    source->setDataField(slot("tint"), nullptr, "1 2 3 4");
    source->setDataField(slot("note"), nullptr, "copied");
    FieldsObject* copy = new FieldsObject;
    // Assigning fields works on an object that is not registered. That is why copy and other are
    // freed with delete, while the registered source goes through deleteObject.
    copy->assignFieldsFrom(source);
    EXPECT_EQ(copy->mCount, 7);
    EXPECT_EQ(copy->mTint.alpha, 4);
    EXPECT_STREQ(copy->getDataField(slot("note"), nullptr), "copied");
    // No change notice runs for a copy.
    EXPECT_TRUE(copy->modified.empty());

    // Between classes only the dynamic fields go across.
    SimObject* other = new SimObject;
    other->assignFieldsFrom(source);
    EXPECT_STREQ(other->getDataField(slot("note"), nullptr), "copied");
    EXPECT_STREQ(other->getDataField(slot("count"), nullptr), "");
    EXPECT_EQ(other->getFieldDictionary()->getFieldCount(), 1u);
    delete other;
    delete copy;
    source->deleteObject();
}

TEST_F(SimFieldsTest, WriteMatchesTheFixture) {
    ScriptGroup* board = new ScriptGroup;
    ASSERT_TRUE(board->registerObject("Board"));
    board->setDataField(slot("level"), nullptr, "3");
    ScriptObject* knight = new ScriptObject;
    knight->setDataField(slot("class"), nullptr, "Rider");
    ASSERT_TRUE(knight->registerObject("Knight"));
    knight->setDataField(slot("note"), nullptr, "say \"hi\"\n\ttab\\");
    board->addObject(knight);
    SimObject* plain = new SimObject;
    ASSERT_TRUE(plain->registerObject());
    plain->setInternalName("plain one");
    plain->setDataField(slot("canSaveDynamicFields"), nullptr, "0");
    plain->setDataField(slot("unsaved"), nullptr, "x");
    board->addObject(plain);

    EXPECT_EQ(written(board), fixture("objectTree.txt"));

    // Selected only: an unselected set writes just its selected members, at its own tab stop.
    knight->setSelected(true);
    EXPECT_EQ(written(board, SimObject::SelectedOnly), fixture("selectedKnight.txt"));
    // The board owns knight and plain, so they go with it and are not deleted one by one.
    board->deleteObject();
}

TEST_F(SimFieldsTest, DumpListsFieldsThenMethods) {
    ScriptObject* knight = new ScriptObject;
    knight->setDataField(slot("class"), nullptr, "Rider");
    ASSERT_TRUE(knight->registerObject("DumpKnight"));
    // zeta is set before Apex but expected after it: the listing does not follow the order of
    // setting.
    knight->setDataField(slot("zeta"), nullptr, "last");
    knight->setDataField(slot("Apex"), nullptr, "a \"quoted\" value");
    // A dynamic entry under a declared field's name is not listed.
    knight->getFieldDictionary()->setFieldValue(slot("internalName"), "shadowed");
    simtest::clearLines();
    knight->dump();
    std::string out = simtest::transcript();
    const std::string head = "Member Fields:\n"
                             "  canSaveDynamicFields = \"1\"\n"
                             "  class = \"Rider\"\n"
                             "  parentGroup = \"\"\n"
                             "Tagged Fields:\n"
                             "  Apex = \"a \\\"quoted\\\" value\"\n"
                             "  zeta = \"last\"\n"
                             "Methods:\n";
    // Compared as a prefix, because the list of methods that follows can grow with the classes;
    // two of its entries are looked up instead.
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("  delete() - \n"), std::string::npos);
    EXPECT_NE(out.find("  schedule() - \n"), std::string::npos);
    knight->deleteObject();
}

namespace {

// A fresh write directory for one test, removed afterwards.
class WriteDir {
public:
    std::filesystem::path path;
    // The process id keeps parallel runs apart and the counter keeps instances in one run apart,
    // as in brask-sim-412-0 and brask-sim-412-1. The write directory is one global setting, so
    // keep one WriteDir alive at a time: a second would take it over and clear it for the first.
    WriteDir() {
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("brask-sim-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path);
        hostConfig().writeDir = path.string();
    }
    // The setting is cleared first, so that it does not outlive the directory. remove_all gets an
    // error code because an exception leaving a destructor would end the program.
    ~WriteDir() {
        hostConfig().writeDir.clear();
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::string read(const char* name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

TEST_F(SimFieldsTest, SaveRefusesPathsOutsideTheWriteDirectory) {
    SimObject* object = new SimObject;
    ASSERT_TRUE(object->registerObject());
    // This must run before WriteDir is made: with no write directory set, even a plain relative
    // name is refused.
    EXPECT_FALSE(object->save("saved.cs"));
    WriteDir dir;
    // The third path goes down one level and up two, ending one above the write directory, so
    // checking just the start of a path for dots would miss it.
    for (const char* bad : {"../escape.cs", "/tmp/absolute.cs", "a/../../escape.cs", ""})
        EXPECT_FALSE(object->save(bad)) << bad;
    EXPECT_TRUE(object->save("nested/dir/ok.cs"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "nested/dir/ok.cs"));
    object->deleteObject();
}

TEST_F(SimFieldsTest, SaveReplacesOnlyTheObjectBlockAndReloads) {
    WriteDir dir;
    std::filesystem::create_directories(dir.path / "mods/games");
    {
        // The inner block closes the stream, which puts the text on disk before save reads it.
        // These lines end in a bare line feed; the saved file is expected to use carriage return
        // and line feed, in the kept lines as well.
        std::ofstream old(dir.path / "mods/games/board.cs", std::ios::binary);
        old << "// kept above\n//--- OBJECT WRITE BEGIN ---\nnew SimObject(Stale) {};\n"
               "//--- OBJECT WRITE END ---\n// kept below\n";
    }
    ScriptGroup* board = new ScriptGroup;
    ASSERT_TRUE(board->registerObject("SavedBoard"));
    board->setDataField(slot("squares"), nullptr, "64");
    FieldsObject* near = new FieldsObject;
    ASSERT_TRUE(near->registerObject("NearArt"));
    // Paths are written relative to the saved file, mods/games/board.cs. This one lies below
    // mods/games and becomes ./art/board.png; the other lies elsewhere under mods and becomes
    // ~/common/piece.png.
    near->setDataField(slot("path"), nullptr, "mods/games/art/board.png");
    board->addObject(near);
    FieldsObject* far = new FieldsObject;
    ASSERT_TRUE(far->registerObject("FarArt"));
    far->setDataField(slot("path"), nullptr, "mods/common/piece.png");
    board->addObject(far);

    ASSERT_TRUE(board->save("mods/games/board.cs"));
    std::string text = dir.read("mods/games/board.cs");
    const std::string head = "// kept above\r\n//--- OBJECT WRITE BEGIN ---\r\nnew ScriptGroup(SavedBoard) {\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("      path = \"./art/board.png\";\r\n"), std::string::npos);
    EXPECT_NE(text.find("      path = \"~/common/piece.png\";\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Stale"), std::string::npos);
    const std::string tail = "};\r\n//--- OBJECT WRITE END ---\r\n// kept below\r\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_STREQ(Con::getVariable("$DocRoot"), "");

    // Saving again gives the same file; a begin marker without an end keeps what follows it.
    ASSERT_TRUE(board->save("mods/games/board.cs"));
    // This time the markers and kept lines already end in carriage return and line feed. The block
    // must still be found and no second carriage return added.
    EXPECT_EQ(dir.read("mods/games/board.cs"), text);
    {
        std::ofstream broken(dir.path / "broken.cs", std::ios::binary);
        broken << "//--- OBJECT WRITE BEGIN ---\nprecious line\n";
    }
    ASSERT_TRUE(near->save("broken.cs"));
    EXPECT_NE(dir.read("broken.cs").find("precious line\r\n"), std::string::npos);

    // Running the saved text rebuilds the tree.
    board->deleteObject();
    // The old board must be gone first, or the lookup by name could find it without the script
    // having built anything.
    ASSERT_EQ(Sim::findObject("SavedBoard"), nullptr);
    Con::evaluate(text.c_str());
    SimGroup* again = nullptr;
    ASSERT_TRUE(Sim::findObject("SavedBoard", again));
    EXPECT_STREQ(again->getClassName(), "ScriptGroup");
    EXPECT_STREQ(again->getDataField(slot("squares"), nullptr), "64");
    ASSERT_EQ(again->size(), 2u);
    EXPECT_STREQ(again->at(0)->getName(), "NearArt");
    EXPECT_STREQ(again->at(1)->getName(), "FarArt");
    again->deleteObject();
}

// A float field never takes a number that is not finite: the write is refused whole, the error
// names the field, the old value stays and the object is not told of a change.
TEST_F(SimFieldsTest, NonFiniteFloatsAreRefusedAndTheFieldKeepsItsValue) {
    FieldsObject* object = new FieldsObject;
    ASSERT_TRUE(object->registerObject());
    object->setDataField(slot("scale"), nullptr, "2.5");
    object->modified.clear();
    // 1e39 and -1e39 are finite as written but lie beyond the largest 32-bit float, about 3.4e38,
    // so they are refused just like inf.
    for (const char* bad : {"nan", "NaN", "inf", "-inf", "infinity", "1e39", "-1e39"}) {
        simtest::clearLines();
        object->setDataField(slot("scale"), nullptr, bad);
        EXPECT_EQ(object->mScale, 2.5f) << bad;
        EXPECT_EQ(simtest::transcript(), std::string("FieldsObject.scale must be finite, not \"") + bad + "\"\n");
    }
    EXPECT_TRUE(object->modified.empty());
    // The validator of a ranged float never sees the refused value either.
    object->setDataField(slot("unit"), nullptr, "0.5");
    // The field must stay at 0.5 and not land on a limit of its range, as clamping could make it.
    object->setDataField(slot("unit"), nullptr, "nan");
    EXPECT_EQ(object->mUnit, 0.5f);
    // Large finite values still pass.
    object->setDataField(slot("scale"), nullptr, "3e38");
    EXPECT_EQ(object->mScale, 3e38f);
    object->deleteObject();
}
