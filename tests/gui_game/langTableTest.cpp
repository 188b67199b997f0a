// Language files and tables: reading the files the generator in tests/data/gui_game/lang makes,
// saving, the lookup with fallback, activation, the mod variables and the script interface.
#include "../core_res/scriptDiscFixture.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/memStream.h"
#include "gui/game/langTable.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"

#include "sdk/os/hostConfig.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string fixture(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/gui_game/lang/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LangTableTest : public ScriptDiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        startScripts(LangTable::registerClass);
        for (const char* name : {"empty.lng", "len0.lng", "len512.lng", "len513.lng", "zero.lng", "three.lng",
                                 "cutLength.lng", "cutText.lng", "hugeLength.lng", "english.lng", "spanish.lng",
                                 "french.lng"})
            writeFile(std::string("common/lang/") + name, fixture(name));
        remount();
        takeLog();
    }
    static std::string strings(const LangFile& lang) {
        std::string out;
        for (U32 i = 0; i < lang.getNumStrings(); i++)
            out += std::string("[") + (lang.getString(i) ? lang.getString(i) : "<none>") + "]";
        return out;
    }
};

} // namespace

TEST_F(LangTableTest, ReadsRecordsUntilTheEndOrTheFirstBadOne) {
    struct Case {
        const char* name;
        std::string strings;
        bool warns;
    } cases[] = {
        {"empty.lng", "", false},
        {"len0.lng", "[]", false},
        {"len512.lng", "[" + std::string(512, 'a') + "][next]", false},
        {"len513.lng", "[first]", true},
        {"zero.lng", "[a]", false},
        {"three.lng", "[zero][one][two]", false},
        {"cutLength.lng", "[one]", true},
        {"cutText.lng", "[one]", true},
        {"hugeLength.lng", "[one]", true},
    };
    for (const Case& c : cases) {
        LangFile lang("test");
        std::string path = std::string("common/lang/") + c.name;
        EXPECT_TRUE(lang.load(path.c_str())) << c.name;
        EXPECT_EQ(strings(lang), c.strings) << c.name;
        std::string log = takeLog();
        if (c.warns)
            EXPECT_NE(log.find(path), std::string::npos) << c.name << ": " << log;
        else
            EXPECT_EQ(log, "") << c.name;
    }
    LangFile three;
    ASSERT_TRUE(three.load("common/lang/three.lng"));
    EXPECT_EQ(three.getString(3), nullptr);
    EXPECT_EQ(three.getString(LangFile::InvalidId), nullptr);
    EXPECT_FALSE(three.load("common/lang/missing.lng"));
}

TEST_F(LangTableTest, ALoadReplacesEarlierStringsAndKeepsGaps) {
    LangFile lang;
    lang.addString("old");
    lang.setString(3, "three");
    EXPECT_EQ(strings(lang), "[old][<none>][<none>][three]");
    lang.setString(0, "new");
    EXPECT_STREQ(lang.getString(0), "new");
    ASSERT_TRUE(lang.load("common/lang/three.lng"));
    EXPECT_EQ(strings(lang), "[zero][one][two]");
}

TEST_F(LangTableTest, SavingCutsLongStringsAndRefusesAnEmptyList) {
    LangFile lang;
    char memory[64];
    MemStream empty(sizeof(memory), memory);
    EXPECT_FALSE(lang.save(&empty));
    EXPECT_EQ(empty.getPosition(), 0u);
    useWriteDir();
    EXPECT_FALSE(lang.save("lang/empty.lng"));
    EXPECT_FALSE(std::filesystem::exists(mWrite / "lang/empty.lng"));

    lang.addString(std::string(600, 'x').c_str());
    lang.setString(2, "z");
    ASSERT_TRUE(lang.save("lang/long.lng"));
    std::ifstream in(mWrite / "lang/long.lng", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string want = std::string("\x00\x02\x00\x00", 4) + std::string(512, 'x') + std::string(4, '\0') +
                       std::string("\x01\x00\x00\x00z", 5);
    EXPECT_EQ(bytes, want);
}

TEST_F(LangTableTest, SavingOutsideTheWriteDirectoryFails) {
    LangFile lang;
    lang.addString("a");
    EXPECT_FALSE(lang.save("lang/nowhere.lng"));
    useWriteDir();
    EXPECT_FALSE(lang.save("lang/../../escape.lng"));
    EXPECT_FALSE(lang.save("/tmp/absolute.lng"));
}

TEST_F(LangTableTest, TheFirstLanguageIsReadAtOnceAndBecomesDefaultAndCurrent) {
    LangTable table;
    EXPECT_EQ(table.addLanguage("common/lang/english.lng", "English"), 0);
    EXPECT_EQ(takeLog(), "Language English [common/lang/english.lng] activated.\n");
    EXPECT_EQ(table.getDefaultLanguageIndex(), 0);
    EXPECT_EQ(table.getCurrentLanguage(), 0);
    EXPECT_EQ(table.addLanguage("common/lang/spanish.lng", "Spanish"), 1);
    EXPECT_EQ(table.addLanguage("common/lang/french.lng"), 2);
    EXPECT_EQ(table.addLanguage("common/lang/missing.lng", "Missing"), -1);
    EXPECT_EQ(takeLog(), "");
    EXPECT_FALSE(table.getLanguage(1)->isLoaded());
    EXPECT_EQ(table.getNumLang(), 3);
    EXPECT_STREQ(table.getLangName(1), "Spanish");
    EXPECT_EQ(table.getLangName(2), nullptr);
    EXPECT_EQ(table.getLangName(3), nullptr);
    EXPECT_EQ(table.getLangName(-1), nullptr);
}

TEST_F(LangTableTest, LookupsFallBackToTheDefaultAndSwitchingUnloads) {
    LangTable table;
    table.addLanguage("common/lang/english.lng", "English");
    table.addLanguage("common/lang/spanish.lng", "Spanish");
    table.addLanguage("common/lang/french.lng", "French");
    takeLog();
    table.setCurrentLanguage(1);
    EXPECT_EQ(takeLog(), "Language Spanish [common/lang/spanish.lng] activated.\n");
    EXPECT_STREQ(table.getString(0), "Jugar");
    EXPECT_STREQ(table.getString(5), "Only in English");
    // An empty string is a string: no fallback.
    EXPECT_STREQ(table.getString(3), "");
    EXPECT_EQ(table.getString(6), nullptr);
    EXPECT_EQ(table.getString(LangFile::InvalidId), nullptr);
    EXPECT_EQ(table.getStringLength(5), 15u);
    EXPECT_EQ(table.getStringLength(6), 0u);

    // Making the current language current again keeps it loaded and prints its line again.
    table.setCurrentLanguage(1);
    EXPECT_TRUE(table.getLanguage(1)->isLoaded());
    EXPECT_EQ(takeLog(), "Language Spanish [common/lang/spanish.lng] activated.\n");

    table.setCurrentLanguage(2);
    EXPECT_EQ(takeLog(), "Language French [common/lang/french.lng] activated.\n"
                         "Language Spanish [common/lang/spanish.lng] deactivated.\n");
    EXPECT_FALSE(table.getLanguage(1)->isLoaded());
    table.setCurrentLanguage(0);
    EXPECT_FALSE(table.getLanguage(2)->isLoaded());
    EXPECT_TRUE(table.getLanguage(0)->isLoaded());
    EXPECT_STREQ(table.getString(0), "Play");

    // Out of range: nothing changes, nothing printed.
    takeLog();
    table.setCurrentLanguage(3);
    table.setDefaultLanguage(-1);
    EXPECT_EQ(table.getCurrentLanguage(), 0);
    EXPECT_EQ(table.getDefaultLanguageIndex(), 0);
    EXPECT_EQ(takeLog(), "");

    // A new default unloads the old one unless it is current.
    table.setCurrentLanguage(1);
    table.setDefaultLanguage(2);
    EXPECT_FALSE(table.getLanguage(0)->isLoaded());
    EXPECT_STREQ(table.getString(0), "Jugar");
    EXPECT_STREQ(table.getString(4), nullptr);
}

TEST_F(LangTableTest, AnEmptyFileActivatesButFallsBack) {
    LangTable table;
    EXPECT_EQ(table.addLanguage("common/lang/empty.lng", "Empty"), 0);
    EXPECT_EQ(table.getCurrentLanguage(), 0);
    EXPECT_EQ(table.addLanguage("common/lang/three.lng", "Three"), 1);
    table.setDefaultLanguage(1);
    EXPECT_EQ(table.getCurrentLanguage(), 0);
    EXPECT_STREQ(table.getString(2), "two");
}

TEST_F(LangTableTest, LanguagesBuiltInMemoryAreNeverUnloaded) {
    LangTable table;
    table.addLanguage("common/lang/english.lng");
    LangFile* built = new LangFile("Built");
    built->addString("in memory");
    EXPECT_EQ(table.addLanguage(built), 1);
    table.setCurrentLanguage(1);
    table.setCurrentLanguage(0);
    EXPECT_EQ(takeLog(), "Language (no name) [common/lang/english.lng] activated.\n"
                         "Language Built [(no file)] activated.\n"
                         "Language (no name) [common/lang/english.lng] activated.\n"
                         "Language Built [(no file)] deactivated.\n");
    EXPECT_TRUE(built->isLoaded());
    // A language without file or strings cannot be activated.
    table.addLanguage(new LangFile("Nothing"));
    table.setCurrentLanguage(2);
    EXPECT_EQ(table.getCurrentLanguage(), 0);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(LangTableTest, SanitisedVariableNames) {
    struct Case {
        const char* name;
        U32 size;
        const char* expected; // null: no name
    } cases[] = {
        {"common", 256, "I18N::common"},     {"my mod-2", 256, "I18N::my_mod_2"}, {"a__b", 256, "I18N::a_b"},
        {"x y", 256, "I18N::x_y"},           {"_lead", 256, "I18N::_lead"},       {"caf\xC3\xA9", 256, "I18N::caf_"},
        {"common", 9, nullptr},              {"common", 10, "I18N::com"},         {nullptr, 256, nullptr},
        {"", 256, "I18N::"},
    };
    for (const Case& c : cases) {
        char out[256];
        std::memset(out, '#', sizeof(out));
        const char* result = sanitiseVarName(c.name, out, c.size);
        if (c.expected) {
            EXPECT_EQ(result, out);
            EXPECT_STREQ(out, c.expected) << (c.name ? c.name : "null");
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_STREQ(out, "");
        }
    }
}

namespace {
// What the native mod lookups give to a script running in some file.
ConsoleFunction(langTestCurrentModTable, S32, 1, 1, "") {
    LangTable* table = getCurrentModLangTable();
    return table ? S32(table->getId()) : 0;
}
ConsoleFunction(langTestCurrentModVarName, const char*, 1, 1, "") {
    char* out = Con::getReturnBuffer(256);
    const char* name = getCurrentModVarName(out, 256);
    return name ? name : "<none>";
}
} // namespace

TEST_F(LangTableTest, ModTablesComeFromTheI18NVariables) {
    std::string id = run("%t = new LangTable(); $I18N::common = %t; $I18N::my_mod = %t.getId() @ \"\"; return %t;");
    LangTable* table = dynamic_cast<LangTable*>(Sim::findObject(id.c_str()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(getModLangTable("common"), table);
    EXPECT_EQ(getModLangTable("my-mod"), table);
    EXPECT_EQ(getModLangTable("other"), nullptr);
    EXPECT_EQ(langModTable("common"), table);
    // The variable must hold the id; a name does not work, nor does another object.
    run("$I18N::named = new ScriptObject(NamedObject); $I18N::byname = \"NamedObject\";");
    EXPECT_EQ(getModLangTable("named"), nullptr);
    EXPECT_EQ(getModLangTable("byname"), nullptr);

    EXPECT_EQ(run("return langTestCurrentModVarName() SPC langTestCurrentModTable();", "common/ui/menu.cs"),
              "I18N::common " + id);
    EXPECT_EQ(run("return langTestCurrentModVarName();", "menu.cs"), "<none>");
    EXPECT_EQ(takeLog(), "Illegal CodeBlock path detected in sanitiseVarName() (no mod directory): menu.cs\n");
    EXPECT_EQ(getCurrentModLangTable(), nullptr); // no script running

    std::string longMod(300, 'm');
    EXPECT_EQ(run("return langTestCurrentModVarName();", (longMod + "/x.cs").c_str()), "<none>");
    EXPECT_NE(takeLog().find("too long"), std::string::npos);
    EXPECT_EQ(getModLangTable(longMod.c_str()), nullptr);
    EXPECT_NE(takeLog().find("too long"), std::string::npos);
}

TEST_F(LangTableTest, ScriptMethods) {
    hostConfig().language = 3;
    std::string out = run("%t = new LangTable();"
                          "%r = %t.addLanguage(\"common/lang/english.lng\", \"English\") SPC "
                          "%t.addLanguage(\"common/lang/spanish.lng\") SPC %t.addLanguage(\"common/lang/none.lng\");"
                          "%t.setCurrentLanguage(1);"
                          "%r = %r SPC %t.getString(5) @ \"|\" @ %t.getString(-1) @ \"|\" @ %t.getString(99) @ \"|\";"
                          "%r = %r SPC %t.getCurrentLanguage() SPC %t.getDefaultLanguage() SPC %t.getNumLang();"
                          "%r = %r SPC %t.getLangName(0) @ \"|\" @ %t.getLangName(1) @ \"|\" @ %t.getLangName(7);"
                          "%t.setDefaultLanguage(1); %t.setCurrentLanguage(0);"
                          "%r = %r SPC %t.getString(0);"
                          "%t.delete(); return %r;");
    hostConfig().language = 1;
    EXPECT_EQ(out, "0 1 -1 Only in English||| 1 3 2 English|| Play");
}

TEST_F(LangTableTest, CoreTableFollowsItsObject) {
    EXPECT_EQ(run("return getCoreLangTable();"), "0");
    EXPECT_EQ(getCoreString(0), nullptr);
    run("setCoreLangTable(NoSuchTable); new ScriptObject(NotATable); setCoreLangTable(NotATable);");
    EXPECT_EQ(takeLog(), "setCoreLangTable - Unable to find LanTable 'NoSuchTable'\n"
                         "setCoreLangTable - Unable to find LanTable 'NotATable'\n");
    std::string id = run("%t = new LangTable(Core); %t.addLanguage(\"common/lang/three.lng\"); setCoreLangTable(Core);"
                         "return getCoreLangTable();");
    EXPECT_NE(id, "0");
    EXPECT_STREQ(getCoreString(1), "one");
    EXPECT_EQ(getCoreString(-1), nullptr);
    // Deleting the table clears the setting instead of leaving it pointing at nothing.
    EXPECT_EQ(run("Core.delete(); return getCoreLangTable();"), "0");
    EXPECT_EQ(getCoreLangTable(), nullptr);
}

TEST_F(LangTableTest, LanguageStringsByVariable) {
    EXPECT_STREQ(getLanguageString("$menuPlay"), "<INVALID STRING>");
    run("%t = new LangTable(); %t.addLanguage(\"common/lang/english.lng\"); $I18N::langTable = %t;"
        "$menuQuit = 2; $menuNone = 40; $menuBad = -3;");
    EXPECT_STREQ(getLanguageString("$menuQuit"), "Quit");
    EXPECT_STREQ(getLanguageString("menuQuit"), "Quit");
    EXPECT_EQ(getLanguageString("$menuNone"), nullptr);
    EXPECT_STREQ(getLanguageString("$menuBad"), "<INVALID STRING>");
    EXPECT_STREQ(getLanguageString("$menuUnset"), "<INVALID STRING>");
    EXPECT_STREQ(langTableString(Sim::findObject(Con::getVariable("$I18N::langTable")), 1), "Options");
    EXPECT_EQ(langTableString(nullptr, 1), nullptr);
}

TEST_F(LangTableTest, WrongObjectsAndArgumentCountsAreRefused) {
    EXPECT_EQ(run("%o = new ScriptObject(); %r = LangTable::getNumLang(%o) @ \"|\"; %o.delete(); return %r;"), "|");
    EXPECT_NE(takeLog(), "");
    EXPECT_EQ(run("%t = new LangTable(); %r = %t.getString() @ \"|\" @ %t.addLanguage(); %t.delete(); return %r;"),
              "|");
    EXPECT_NE(takeLog().find("wrong number of arguments"), std::string::npos);
}
