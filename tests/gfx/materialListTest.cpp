// Material lists in both forms and the material property map with its script function.
#include "imageTestSupport.h"

#include "console/console.h"
#include "core/stream.h"
#include "gfx/materialList.h"
#include "gfx/materialPropertyMap.h"
#include "platform/loadScope.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cstring>
#include <memory>
#include <string>

using namespace imagetest;

namespace {

// Copies by iterator, so the zero bytes inside the binary cases below are kept.
std::vector<U8> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<std::string> namesOf(const MaterialList& list) {
    std::vector<std::string> names;
    for (U32 i = 0; i < list.size(); i++)
        names.push_back(list.getMaterialName(i));
    return names;
}

} // namespace

TEST(MaterialList, BothFormsRoundTripWithoutDirectories) {
    startLogCapture();
    // The names cover a slash, a backslash, no directory at all, and a directory with nothing
    // after it.
    const char* names[] = {"textures/wood.png", "a\\b\\c", "plain", "x/"};
    MaterialList list(4, names);
    Sink binary, text;
    ASSERT_TRUE(list.write(binary.stream()));
    ASSERT_TRUE(list.writeText(text.stream()));
    std::vector<U8> b = binary.bytes(), t = text.bytes();
    EXPECT_EQ(b[0], 1);
    // Writing keeps the directories and closes the text form with an empty line. The names are cut
    // to what follows the last slash or backslash only on reading, as the next checks show.
    EXPECT_EQ(std::string(t.begin(), t.end()), "textures/wood.png\r\na\\b\\c\r\nplain\r\nx/\r\n\r\n");

    MaterialList fromBinary, fromText;
    ByteStream bs(b), ts(t);
    ASSERT_TRUE(fromBinary.read(bs));
    // "x/" keeps nothing after its slash.
    EXPECT_EQ(namesOf(fromBinary), (std::vector<std::string>{"wood.png", "c", "plain", ""}));
    ASSERT_TRUE(fromText.read(ts)); // first byte 't' is not 1: text
    EXPECT_EQ(namesOf(fromText), namesOf(fromBinary));

    MaterialList copy(&fromBinary);
    EXPECT_EQ(namesOf(copy), namesOf(fromBinary));
}

TEST(MaterialList, TextFormCases) {
    startLogCapture();
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::vector<std::string> names;
    };
    // Strings that hold a zero byte need their length given, because the constructor from a plain
    // literal stops at the first zero. The hex escapes stand in a literal of their own, since
    // "\x02ab" would be read as one longer escape. In the last case a line gives at most 1023
    // characters to a name and the rest becomes the next name: 1500 = 1023 + 477, so no character
    // is lost.
    const Case cases[] = {
        {"first byte 2 starts a text name",
         std::string("\x02"
                     "ab\r\ncd\r\n\r\n",
                     10),
         true,
         {"\x02"
          "ab",
          "cd"}},
        {"first byte 0 is an empty list", std::string("\0rest", 5), true, {}},
        {"text to the end of the stream", "one\ntwo", true, {"one", "two"}},
        {"empty stream", "", false, {}},
        {"a long line reads on as the next",
         std::string(1500, 'q') + "\r\n\r\n",
         true,
         {std::string(1023, 'q'), std::string(477, 'q')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U8> bytes = bytesOf(c.bytes);
        ByteStream s(bytes);
        MaterialList list;
        EXPECT_EQ(list.read(s), c.ok);
        EXPECT_EQ(namesOf(list), c.names);
    }
}

TEST(MaterialList, DamagedBinaryListsAreRefused) {
    startLogCapture();
    // The binary form is the byte 1, a 32-bit count with its low byte first, then for each name a
    // length byte and its characters. The first case reads as count 2, length 1, "a", length 0. In
    // the third the bytes FF FF FF 7F make a count of 0x7FFFFFFF with only four bytes left after
    // it.
    const std::string cases[] = {
        std::string("\x01\x02\x00\x00\x00\x01"
                    "a\x00",
                    8), // an empty name
        std::string("\x01\x02\x00\x00\x00\x01"
                    "a",
                    7), // second name missing
        std::string("\x01\xFF\xFF\xFF\x7F\x03"
                    "abc",
                    9),                 // count beyond the stream
        std::string("\x01\x01\x00", 3), // count cut
        std::string("\x01\x01\x00\x00\x00\x09"
                    "abc",
                    9), // name cut
    };
    for (const std::string& c : cases) {
        std::vector<U8> bytes = bytesOf(c);
        ByteStream s(bytes);
        MaterialList list;
        EXPECT_FALSE(list.read(s));
        // A refused list keeps nothing, not even names read before the damage, such as the "a" of
        // the first two cases.
        EXPECT_TRUE(list.empty());
    }
}

// Adds the texture manager to the scratch disc. The base set-up runs first because it creates the
// resource manager with which the list type is then registered; the tear-down goes the other way
// round, so textures go before the resources.
class MaterialTextures : public ScratchDisc {
protected:
    void SetUp() override {
        ScratchDisc::SetUp();
        MaterialList::registerResourceType();
        TextureManager::create();
    }
    void TearDown() override {
        TextureManager::destroy();
        ScratchDisc::TearDown();
    }
};

TEST_F(MaterialTextures, TexturesLoadRelativeToThePath) {
    writeFile("shapes/board/wood.png", readFixture("images/rgb.png"));
    writeFile("shapes/board/list.dml", bytesOf("\x01"
                                               "wood\r\nstone\r\n\r\n"));
    remount();
    Resource<MaterialList> list = ResourceManager->load("shapes/board/list.dml");
    ASSERT_TRUE(bool(list));
    // A .dml is always text, even when its first byte is 1.
    EXPECT_EQ(namesOf(*list), (std::vector<std::string>{"\x01"
                                                        "wood",
                                                        "stone"}));

    MaterialList materials;
    materials.push_back("wood");
    materials.push_back("stone");
    // The empty name never gets a texture, yet the second load below returns true, so such an
    // entry does not count as missing. The first load fails because of "stone" alone, and "wood"
    // is loaded all the same.
    materials.push_back("");
    materials.setTextureType(KeepBitmapTexture);
    EXPECT_FALSE(materials.load("shapes/board"));
    EXPECT_TRUE(bool(materials.getMaterial(0)));
    EXPECT_EQ(materials.getMaterial(0).getWidth(), 13u);
    EXPECT_FALSE(bool(materials.getMaterial(1)));
    writeFile("shapes/board/stone.png", readFixture("images/grey.png"));
    remount();
    // The raw pointer is kept only to compare identities: a reload that made a new object would
    // change it.
    TextureObject* wood = materials.getMaterial(0).getObject();
    EXPECT_TRUE(materials.load("shapes/board"));
    EXPECT_EQ(materials.getMaterial(0).getObject(), wood); // already loaded: kept
    // Unloading drops the textures but keeps the names, so the size stays 3.
    materials.unload();
    EXPECT_FALSE(bool(materials.getMaterial(0)));
    EXPECT_EQ(materials.size(), 3u);
    // Out of range and over-long paths do nothing.
    materials.load(7, "shapes");
    materials.load(0, std::string(600, 'p').c_str());
    EXPECT_FALSE(bool(materials.getMaterial(0)));
}

// The script system is started once per process, while the simulation is started and shut down
// around each test, so objects registered by one test do not reach the next. The log is emptied
// last in the set-up, because tests compare it with exact text and start-up lines would spoil
// that.
class MaterialMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        startScriptSystem();
        Sim::init();
        takeLog();
    }
    void TearDown() override { Sim::shutdown(); }
};

TEST_F(MaterialMapTest, MappingParametersAndOverwrites) {
    MaterialPropertyMap map;
    // The first string is the material name and the others are parameters. The tab before "grain"
    // checks that white space ahead of a value is skipped, and "shiny" is a parameter the map does
    // not know: it gives a warning, but the mapping still succeeds.
    const char* first[] = {"Oakwood",    "sound: 3", "color: 1 0.5 0 0.8 0", "detail: \tgrain", "environment: sky 0.25",
                           "shiny: yes", ""};
    ASSERT_TRUE(map.addMapping(7, first));
    const MaterialPropertyMap::MapEntry* e = map.getMapEntry("OAKWOOD");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sound, 3);
    // The five colour numbers make two colours: 1 0.5 0 is shared, the fourth number is the alpha
    // of the first colour and the fifth that of the second.
    EXPECT_EQ(e->puffColor[0], ColorF(1, 0.5f, 0, 0.8f));
    EXPECT_EQ(e->puffColor[1], ColorF(1, 0.5f, 0, 0));
    EXPECT_STREQ(e->detailMapName, "grain");
    EXPECT_STREQ(e->environMapName, "sky");
    EXPECT_FLOAT_EQ(e->environMapFactor, 0.25f);
    std::string log = takeLog();
    EXPECT_NE(log.find("Warning, misunderstood material parameter: shiny: yes in materialEntry Oakwood"),
              std::string::npos);
    EXPECT_EQ(log.find("overwriting"), std::string::npos);

    // The name differs only in case, so this changes the entry made above and the count stays 1.
    const char* again[] = {"oakWOOD", "environment: water"};
    ASSERT_TRUE(map.addMapping(2, again));
    EXPECT_EQ(map.getEntryCount(), 1u);
    e = map.getMapEntryFromIndex(0);
    // A second mapping clears the detail map it does not mention, but sound and colours keep their
    // earlier values.
    EXPECT_EQ(e->detailMapName, nullptr);
    EXPECT_STREQ(e->environMapName, "water");
    EXPECT_EQ(e->sound, 3);
    EXPECT_EQ(e->puffColor[1], ColorF(1, 0.5f, 0, 0));
    log = takeLog();
    // The warning shows the spelling stored by the first mapping, not the one just passed.
    EXPECT_EQ(log, "Warning, overwriting material properties for: Oakwood\n");
    EXPECT_EQ(map.getIndexFromName("stone"), -1);
    EXPECT_EQ(map.getMapEntryFromIndex(1), nullptr);
    EXPECT_EQ(map.getMapEntryFromIndex(-1), nullptr);
}

// Names are interned and kept for good: a material or map name longer than any material list
// holds is refused whole, the entry as it was, and keeps nothing; so is a new material once the
// map is full, while the materials it holds can still be mapped again.
TEST_F(MaterialMapTest, OverlongNamesAndNewMaterialsPastTheBoundAreRefusedAndKeepNothing) {
    MaterialPropertyMap map;
    const char* stone[] = {"Stone", "detail: grain", "environment: sky 0.25", "sound: 4"};
    ASSERT_TRUE(map.addMapping(4, stone));
    takeLog();

    // This name is exactly as long as allowed. One more character makes the 1024 of the error text
    // below, so the bound is 1023.
    const std::string longest(MaterialPropertyMap::MaxNameLength, 'n');
    // Measured after "Stone" is mapped, so that the memory of the accepted entry is not counted as
    // kept by the refused ones.
    const Memory::HeapFigures base = Memory::heapFigures();
    // The letter makes the long names differ from round to round. Equal names would share one
    // interned string, and a leak would then show up once instead of growing eight times.
    for (char round = 'a'; round < 'a' + 8; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::string big(64 * 1024 + 1, 'x');
        big[0] = round;
        const std::string onePastTheBound = longest + round;
        const std::string detail = "detail: " + big;
        const std::string environment = "environment: " + big + " 0.5";
        // The argument lists hold pointers into the strings declared just above, so those strings
        // must live as long as the cases. The lengths in the errors are those of the names alone:
        // 64 * 1024 + 1 = 65537, without the "detail: " prefix or the factor after the environment
        // map.
        struct Case {
            const char* what;
            std::vector<const char*> argv;
            const char* error;
        } cases[] = {
            {"a long material name", {big.c_str(), "sound: 1"}, "Error, material name of 65537 characters"},
            {"a name one past the bound", {onePastTheBound.c_str()}, "Error, material name of 1024 characters"},
            {"a long detail map", {"Stone", "sound: 9", detail.c_str()}, "Error, map name of 65537 characters"},
            {"a long environment map", {"stone", environment.c_str()}, "Error, map name of 65537 characters"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(map.addMapping(S32(c.argv.size()), const_cast<const char**>(c.argv.data())));
            EXPECT_NE(takeLog().find(c.error), std::string::npos);
        }
        ASSERT_EQ(map.getEntryCount(), 1u);
        const MaterialPropertyMap::MapEntry* e = map.getMapEntry("stone");
        EXPECT_STREQ(e->detailMapName, "grain");
        EXPECT_STREQ(e->environMapName, "sky");
        // The refused detail mapping had a valid "sound: 9" ahead of its long name. That the sound
        // is still 4 shows that parameters are not applied one by one before the refusal.
        EXPECT_EQ(e->sound, 4);
    }
    // (Before, each round kept its three long names: over 1.5 MB.)
    const Memory::HeapFigures now = Memory::heapFigures();
    // Memory kept is what both console heaps lost in free space plus what the host side gained in
    // live bytes. The terms are signed because any of them may go down. The limit of 16 KiB is
    // smaller than a single name of 65537 characters, so keeping just one of those fails the test.
    const S64 kept = S64(base.mem1Free) - S64(now.mem1Free) + S64(base.mem2Free) - S64(now.mem2Free) +
                     S64(now.hostLive) - S64(base.hostLive);
    EXPECT_LT(kept, 16 * 1024);

    // The prefix does not count towards the bound, so a map name of full length is accepted too.
    const std::string detailAtTheBound = "detail: " + longest;
    const char* atTheBound[] = {longest.c_str(), detailAtTheBound.c_str()};
    ASSERT_TRUE(map.addMapping(2, atTheBound));
    EXPECT_EQ(std::strlen(map.getMapEntry(longest.c_str())->detailMapName), size_t(MaterialPropertyMap::MaxNameLength));

    std::vector<std::string> names;
    // Numbering starts at the current count. With "Stone" and the longest name already in, the
    // names are m2 to m4095, which fills the map to exactly 4096.
    for (U32 i = map.getEntryCount(); i < MaterialPropertyMap::MaxEntries; i++)
        names.push_back("m" + std::to_string(i));
    for (const std::string& name : names) {
        const char* argv[] = {name.c_str()};
        ASSERT_TRUE(map.addMapping(1, argv));
    }
    takeLog();
    const char* onePast[] = {"OneTooMany", "sound: 1"};
    EXPECT_FALSE(map.addMapping(2, onePast));
    EXPECT_NE(takeLog().find("Error, the material map holds 4096 materials already: OneTooMany not mapped"),
              std::string::npos);
    EXPECT_EQ(map.getEntryCount(), U32(MaterialPropertyMap::MaxEntries));
    EXPECT_EQ(map.getMapEntry("OneTooMany"), nullptr);
    const char* again[] = {"STONE", "sound: 6"};
    EXPECT_TRUE(map.addMapping(2, again));
    EXPECT_EQ(map.getMapEntry("stone")->sound, 6);
}

TEST_F(MaterialMapTest, ScriptFunctionNeedsTheNamedMap) {
    // The function returns "0" and logs an error when no object of the expected name is
    // registered.
    EXPECT_STREQ(Con::evaluate("return addMaterialMapping(\"Stone\", \"sound: 2\");"), "0");
    EXPECT_NE(takeLog().find("Error, cannot find the global material map object"), std::string::npos);
    MaterialPropertyMap* map = new MaterialPropertyMap;
    ASSERT_TRUE(map->registerObject("MaterialPropertyMap"));
    Sim::getRootGroup()->addObject(map);
    EXPECT_STREQ(Con::evaluate("return addMaterialMapping(\"Stone\", \"sound: 2\", \"color: 0 0 1 1 0.5\");"), "1");
    ASSERT_NE(map->getMapEntry("stone"), nullptr);
    EXPECT_EQ(map->getMapEntry("stone")->sound, 2);
    EXPECT_EQ(map->getMapEntry("stone")->puffColor[1], ColorF(0, 0, 1, 0.5f));
    // The map is an ordinary object: scripts can delete it and the function reports again.
    Con::evaluate("MaterialPropertyMap.delete();");
    // From here on the pointer refers to a deleted object, so the remaining checks ask the
    // simulation and the script function instead. The log is taken only if this check fails.
    EXPECT_EQ(Sim::findObject("MaterialPropertyMap"), nullptr) << takeLog();
    EXPECT_STREQ(Con::evaluate("return addMaterialMapping(\"Stone\");"), "0");
}
