// The documentation dump: the global functions, and class namespaces without class records (the
// class records and their fields are dumped in the object model's tests).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "scriptTestEnvironment.h"

ConsoleFunction(docProbeUsage, S32, 3, 3, "(board, move) Plays a move.") {
    return 0;
}
ConsoleFunction(docProbeDotted, bool, 1, 1, "obj.docProbeDotted(side)") {
    return true;
}
ConsoleFunction(docProbeHidden, void, 1, 1, "(x); not shown") {}
ConsoleFunction(docProbePlain, const char*, 1, 1, "Just words") {
    return "";
}
// A group opened with usage text and closed without: the closing marker takes the text of the
// one written before it, although the later record registers first.
CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor gDocProbeGroupOpen(nullptr, "DocProbeGroup",
                                                                           "Probe functions.", __FILE__, __COUNTER__);
CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor gDocProbeGroupClose(nullptr, "DocProbeGroup", nullptr,
                                                                            __FILE__, __COUNTER__);

TEST(ConsoleDoc, DumpsGlobalFunctionsAsDeclarations) {
    ScriptTestEnvironment::instance().reset();
    Con::evaluate("function docProbeScript(%a, %b) {}");
    Transcript transcript;
    Con::evaluate("dumpConsoleFunctions();");
    std::string out = transcript.text();
    EXPECT_EQ(out.rfind("namespace Global {\n", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 4), "};\n\n");
    for (const char* expected : {
             "   /*!  Plays a move. */\n   virtual int docProbeUsage(board, move) {}\n",
             "   virtual bool docProbeDotted(side) {}\n",
             "\n   virtual void docProbeHidden(x) {}\n",
             "   /*! Just words */\n   virtual string docProbePlain() {}\n",
             "   virtual Script docProbeScript() {}\n",
             "   virtual int strlen() {}\n",
         })
        EXPECT_NE(out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(out.find("not shown"), std::string::npos);
}

// The records are laid out by the compiler, not always in the order they were written (at
// some optimisation levels one file's come out reversed); the dump lists them as written.
TEST(ConsoleDoc, NativeFunctionsListInTheOrderWritten) {
    ScriptTestEnvironment::instance().reset();
    Transcript transcript;
    Con::evaluate("dumpConsoleFunctions();");
    std::string out = transcript.text();
    size_t last = 0;
    for (const char* name : {" docProbeUsage(", " docProbeDotted(", " docProbeHidden(", " docProbePlain("}) {
        size_t at = out.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

TEST(ConsoleDoc, GroupMarkersWithoutUsageTakeTheEarlierGroupsText) {
    ScriptTestEnvironment::instance().reset();
    std::vector<Namespace::Entry*> markers;
    for (Namespace::Entry* e = Namespace::global()->mFirstEntry; e; e = e->mNextEntry)
        if (e->mKind == Namespace::Entry::KindGroup && std::string(e->cb.mGroupName) == "DocProbeGroup")
            markers.push_back(e);
    ASSERT_EQ(markers.size(), 2u);
    for (Namespace::Entry* e : markers)
        EXPECT_STREQ(e->mUsageText, "Probe functions.") << e->mEntryName;
}

TEST(ConsoleDoc, ClassDumpWithoutClassRecords) {
    ScriptTestEnvironment::instance().reset();
    Con::evaluate("function DocLone::move(%this) {} function DocLeaf::jump(%this) {}");
    Con::lookupNamespace("DocNothing");
    Con::classLinkNamespaces(Con::lookupNamespace("DocLone"), Con::lookupNamespace("DocLeaf"));
    Transcript transcript;
    Con::evaluate("dumpConsoleClasses();");
    std::string out = transcript.text();
    // A class without a parent has a plain header; one with neither entries nor a parent is left out.
    EXPECT_NE(out.find("class  DocLone {\n  public:\n   virtual Script move() {}\n};\n\n"
                       "class  DocLeaf : public DocLone {\n  public:\n   virtual Script jump() {}\n};\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("DocNothing"), std::string::npos);
    EXPECT_EQ(out.find("namespace Global"), std::string::npos);
}
